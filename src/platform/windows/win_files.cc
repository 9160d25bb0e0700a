// Names, directories and files on Windows.
//
// Every file is opened sharing reading, writing and deletion with others:
// a run renames and removes files it still has open (the rotation moves
// USER.BBS while the scan's handle lives), which Linux allows and Windows
// allows only under FILE_SHARE_DELETE.
#include <windows.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/cp437.h"
#include "platform/host/name_rules.h"
#include "platform/text.h"
#include "platform/windows/win_host.h"
#include "platform/windows/win_text.h"

// The widths of Windows' own types carry offsets and moments, never the C
// library's: off_t is 32 bits in MinGW-w64 and its time_t may be either.
// An offset goes to the system as an OVERLAPPED's two DWORD halves or a
// LARGE_INTEGER, a moment as FILETIME's 64-bit count of 100 ns ticks.
static_assert(sizeof(DWORD) == 4 && sizeof(LONGLONG) == 8 && sizeof(LARGE_INTEGER) == 8,
              "file offsets are 64 bits: two DWORD halves or one LARGE_INTEGER");
static_assert(sizeof(FILETIME) == 8, "moments are 64-bit tick counts");

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handle_of(int fd) { return LongToHandle(fd); }
int fd_of(HANDLE h) { return HandleToLong(h); }

// 100 ns ticks since 1601 as nanoseconds since 1970.
int64_t unix_ns(int64_t ticks) { return (ticks - 116444736000000000LL) * 100; }
int64_t ticks_of(const FILETIME& t) {
  return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

// Linux's numbering of a file's type and permission bits (see FileId).
uint32_t mode_of(DWORD attributes) {
  const uint32_t write = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0 : 0200;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return 0120000 | 0777;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0040000 | 0555 | write;
  return 0100000 | 0444 | write;
}

HostError fill_id(HANDLE h, FileId* id) {
  *id = FileId{};
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return win_errno(GetLastError());
  id->dev = info.dwVolumeSerialNumber;
  id->ino = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  id->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  id->mtime_ns = unix_ns(ticks_of(info.ftLastWriteTime));
  // The change time moves with renames, attributes and data alike, as
  // Linux's ctime does; where the system cannot tell, the write time.
  FILE_BASIC_INFO basic;
  id->ctime_ns = GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)
                     ? unix_ns(basic.ChangeTime.QuadPart)
                     : id->mtime_ns;
  id->mode = mode_of(info.dwFileAttributes);
  if (GetFileType(h) != FILE_TYPE_DISK) id->mode = 0020000 | 0666;  // a device or a pipe
  return {};
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The directory part of a host path ("" for the current one).
std::string parent_of(const std::string& path) {
  size_t cut = path.size();
  while (cut > 0 && !is_separator(path[cut - 1])) --cut;
  if (cut == 0) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : "";
  return path.substr(0, cut);
}

// Opens `name` relative to the directory open as `dir`, as openat does:
// the name is looked up in that very directory, wherever it is now.
HostError open_relative(HANDLE dir, const std::wstring& name, ACCESS_MASK access, ULONG disposition, ULONG options,
                        HANDLE* out) {
  UNICODE_STRING object;
  object.Buffer = const_cast<wchar_t*>(name.c_str());
  object.Length = object.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &object, OBJ_CASE_INSENSITIVE, dir, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE h = nullptr;
  const NTSTATUS status = NtCreateFile(&h, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                                       kShareAll, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  constexpr NTSTATUS kFileIsADirectory = static_cast<NTSTATUS>(0xC00000BAL);
  if (status == kFileIsADirectory) return EISDIR;
  if (status < 0) return win_errno(RtlNtStatusToDosError(status));
  *out = h;
  return {};
}

// The system's own form of a long path ("\\?\C:\..." as "\??\C:\..."),
// which a rename by handle takes.
std::wstring nt_path(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) return L"\\??\\" + path.substr(4);
  return path;
}

}  // namespace

// ---- Names ------------------------------------------------------------------

std::string WinHost::map_name(const char* dos_name) {
  // The names stand as DOS wrote them; a drive may be pointed elsewhere
  // (DRAVELOK_DRIVE_X), as tests do with a temporary directory.
  return host_map_drive(*this, dos_name, DriveStyle::Windows);
}

HostError WinHost::path(const char* dos_name, std::string* path) {
  *path = map_name(dos_name);
  return {};
}

HostError WinHost::find_entry(const std::string& dir, const std::string& name, std::string* found) {
  found->clear();
  // A pattern would match other names; a name with a separator is no entry.
  if (name.empty() || name.find_first_of("*?\\/") != std::string::npos) return ENOENT;
  std::string where = dir.empty() || dir == "." ? std::string() : dir;
  if (!where.empty() && !is_separator(where.back()) && where.back() != ':') where += '\\';
  WIN32_FIND_DATAW data;
  const HANDLE h = FindFirstFileExW(win_long_path(where + name).c_str(), FindExInfoBasic, &data,
                                    FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return win_errno(GetLastError());
  FindClose(h);
  *found = win_narrow(data.cFileName);
  return {};
}

HostError WinHost::find_in_dir(const char* dos_dir, const std::string& name, std::string* found) {
  std::string dir;
  (void)path(dos_dir, &dir);
  return find_entry(dir, name, found);
}

std::string WinHost::current_dir() {
  std::wstring cwd(MAX_PATH, L'\0');
  DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
  if (n >= cwd.size()) {
    cwd.resize(n);
    n = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
  }
  if (n == 0 || n >= cwd.size()) return {};
  cwd.resize(n);
  std::string out = win_narrow(cwd);
  if (!is_separator(out.back())) out += '\\';
  return out;
}

// The anchor of a mapped name and the rest after it: "" for the directory
// itself, or one entry of it; null when the name is not directly in an
// anchored directory. The prefix is compared case-blind, as the file
// system compares names.
const DirAnchor* WinHost::anchor_of(const std::string& mapped, std::string* rest) {
  return host_anchor_of(anchors_, mapped, DriveStyle::Windows, rest);
}

HostError WinHost::target(const char* dos_name, Target* t) {
  const std::string mapped = map_name(dos_name);
  std::string rest;
  t->anchor = anchor_of(mapped, &rest);
  t->rest = t->anchor != nullptr ? win_wide(rest) : std::wstring();
  t->path = win_long_path(mapped);
  return {};
}

HostError WinHost::anchor_dir(const char* dos_dir, DirAnchor* anchor) {
  std::string dir = map_name(dos_dir);
  // Opened once; every name directly in it is then opened relative to
  // this handle (NtCreateFile with the handle as its root, the openat of
  // Windows), never through the path again.
  const HANDLE h = CreateFileW(win_long_path(dir.empty() ? "." : dir).c_str(), FILE_LIST_DIRECTORY |
                               FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win_errno(GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(h);
    return ENOTDIR;
  }
  anchor->fd = fd_of(h);
  anchor->host = this;
  anchor->prefix = dos_dir;
  anchor->mapped = dir;
  anchors_.push_back(anchor);
  return {};
}

void WinHost::release_anchor(DirAnchor* anchor) {
  anchors_.erase(std::remove(anchors_.begin(), anchors_.end(), anchor), anchors_.end());
  if (anchor->fd >= 0) CloseHandle(handle_of(anchor->fd));
  anchor->fd = -1;
  anchor->host = nullptr;
}

// ---- Files by handle ------------------------------------------------------------

HostError WinHost::open_handle(const Target& t, OpenMode mode, void** handle) {
  DWORD access = GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  // No mode that writes goes through a link, junction or other reparse
  // point: it is opened as itself, and refused below.
  bool no_link = true;
  switch (mode) {
    case OpenMode::Read:
      access = GENERIC_READ;
      no_link = false;
      break;
    case OpenMode::ReadNoLink: access = GENERIC_READ; break;
    case OpenMode::WriteTruncate:  // emptied below, once known to be a regular file
    case OpenMode::WriteAppend: disposition = OPEN_ALWAYS; break;
    case OpenMode::WriteExisting:
    case OpenMode::CheckWritable:
    case OpenMode::AppendExisting: break;
    case OpenMode::CreateExclusive: disposition = CREATE_NEW; break;
  }
  HANDLE h = INVALID_HANDLE_VALUE;
  if (t.anchor != nullptr) {
    if (t.rest.empty()) return EISDIR;
    const ULONG nt_disposition = disposition == OPEN_ALWAYS ? FILE_OPEN_IF
                                 : disposition == CREATE_NEW ? FILE_CREATE
                                                             : FILE_OPEN;
    if (HostError err = open_relative(handle_of(t.anchor->fd), t.rest, access | FILE_READ_ATTRIBUTES, nt_disposition,
                                      FILE_NON_DIRECTORY_FILE | (no_link ? FILE_OPEN_REPARSE_POINT : 0), &h)) {
      return err;
    }
  } else {
    h = CreateFileW(t.path.c_str(), access | FILE_READ_ATTRIBUTES, kShareAll, nullptr, disposition,
                    FILE_ATTRIBUTE_NORMAL | (no_link ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // A directory refuses an open as a file with "access denied".
      const DWORD found = GetFileAttributesW(t.path.c_str());
      if (error == ERROR_ACCESS_DENIED && found != INVALID_FILE_ATTRIBUTES &&
          (found & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return EISDIR;
      }
      return win_errno(error);
    }
  }
  BY_HANDLE_FILE_INFORMATION info;
  HostError err;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    err = EINVAL;  // a device (CON, NUL, COM1) or a pipe
  } else if (!GetFileInformationByHandle(h, &info)) {
    err = win_errno(GetLastError());
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && no_link) {
    err = ELOOP;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    err = EISDIR;
  }
  if (!err && mode == OpenMode::WriteTruncate) {
    FILE_END_OF_FILE_INFO end{};
    if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) err = win_errno(GetLastError());
  }
  if (err) {
    CloseHandle(h);
    return err;
  }
  *handle = h;
  return {};
}

HostError WinHost::open_name(const Target& t, uint32_t access, void** handle) {
  if (t.anchor != nullptr) {
    if (t.rest.empty()) return EISDIR;
    return open_relative(handle_of(t.anchor->fd), t.rest, access, FILE_OPEN, FILE_OPEN_REPARSE_POINT, handle);
  }
  const HANDLE h = CreateFileW(t.path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win_errno(GetLastError());
  *handle = h;
  return {};
}

HostError WinHost::open(const char* dos_name, OpenMode mode, HostFile* file) {
  close(file);
  file->name = dos_name;
  Target t;
  if (HostError err = target(dos_name, &t)) return err;
  void* h = nullptr;
  if (HostError err = open_handle(t, mode, &h)) return err;
  if (HostError err = fill_id(h, &file->opened)) {
    CloseHandle(h);
    return err;
  }
  file->fd = fd_of(h);
  file->host = this;
  return {};
}

namespace {

OVERLAPPED at_offset(uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

// Writes at `offset`, or at the end of the file for UINT64_MAX.
HostError write_all(HANDLE h, const void* buffer, size_t length, uint64_t offset) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < length) {
    // At the end of the file is both offset words all ones.
    OVERLAPPED o = at_offset(offset == UINT64_MAX ? UINT64_MAX : offset + done);
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(length - done, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(h, in + done, chunk, &n, &o)) return win_errno(GetLastError());
    if (n == 0) return ENOSPC;
    done += n;
  }
  return {};
}

}  // namespace

HostError WinHost::read_at(HostFile* file, void* buffer, size_t length, uint64_t offset, size_t* got) {
  *got = 0;
  auto* out = static_cast<unsigned char*>(buffer);
  while (*got < length) {
    OVERLAPPED o = at_offset(offset + *got);
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(length - *got, 1u << 30));
    DWORD n = 0;
    if (!ReadFile(handle_of(file->fd), out + *got, chunk, &n, &o)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return win_errno(error);
    }
    if (n == 0) break;
    *got += n;
  }
  return {};
}

HostError WinHost::write_at(HostFile* file, const void* buffer, size_t length, uint64_t offset) {
  return write_all(handle_of(file->fd), buffer, length, offset);
}

HostError WinHost::write_pieces(HostFile* file, const WritePiece* pieces, size_t count) {
  // No ring of writes here: one call each.
  for (size_t i = 0; i < count; ++i) {
    if (HostError err = write_at(file, pieces[i].buffer, pieces[i].length, pieces[i].offset)) return err;
  }
  return {};
}

HostError WinHost::append(HostFile* file, const void* buffer, size_t length) {
  return write_all(handle_of(file->fd), buffer, length, UINT64_MAX);
}

HostError WinHost::copy_range(HostFile* from, uint64_t from_offset, HostFile* to, uint64_t to_offset,
                              uint64_t length) {
  // Through a buffer; a run of zeros past the copy's current end is left
  // unwritten, as a hole would be (the caller sets the length afterwards).
  std::vector<unsigned char> buffer(256 * 1024);
  uint64_t end_of_copy = 0;
  if (size(to, &end_of_copy)) end_of_copy = UINT64_MAX;
  while (length > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(length, buffer.size()));
    size_t got = 0;
    if (HostError err = read_at(from, buffer.data(), want, from_offset, &got)) return err;
    if (got == 0) return EIO;  // the source ended before its length
    const bool zeros = std::all_of(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(got),
                                   [](unsigned char b) { return b == 0; });
    if (!zeros || to_offset < end_of_copy) {
      if (HostError err = write_at(to, buffer.data(), got, to_offset)) return err;
    }
    from_offset += got;
    to_offset += got;
    length -= got;
  }
  return {};
}

HostError WinHost::size(HostFile* file, uint64_t* size) {
  *size = 0;
  LARGE_INTEGER n;
  if (!GetFileSizeEx(handle_of(file->fd), &n)) return win_errno(GetLastError());
  *size = static_cast<uint64_t>(n.QuadPart);
  return {};
}

HostError WinHost::truncate(HostFile* file, uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFileInformationByHandle(handle_of(file->fd), FileEndOfFileInfo, &end, sizeof end)) {
    return win_errno(GetLastError());
  }
  return {};
}

HostError WinHost::sync(HostFile* file) {
  const HANDLE h = handle_of(file->fd);
  if (FlushFileBuffers(h)) return {};
  DWORD error = GetLastError();
  // Windows flushes only through a handle that may write, where Linux
  // syncs a file opened to read as well: the same file once more, for
  // writing, does it.
  if (error == ERROR_ACCESS_DENIED) {
    const HANDLE writer = ReOpenFile(h, GENERIC_WRITE, kShareAll, 0);
    if (writer != INVALID_HANDLE_VALUE) {
      const bool flushed = FlushFileBuffers(writer) != 0;
      error = GetLastError();
      CloseHandle(writer);
      if (flushed) return {};
    }
  }
  return win_errno(error);
}

// Flushing a whole volume takes an administrator: the file's own flush is
// what there is, and each file the run wrote is flushed by its own sync.
HostError WinHost::sync_fs(HostFile* file) { return sync(file); }

void WinHost::close(HostFile* file) {
  if (file->fd >= 0) CloseHandle(handle_of(file->fd));
  file->fd = -1;
}

HostError WinHost::file_id(HostFile* file, FileId* id) { return fill_id(handle_of(file->fd), id); }

HostError WinHost::name_id(const char* dos_name, FileId* id) {
  *id = FileId{};
  Target t;
  if (HostError err = target(dos_name, &t)) return err;
  if (t.anchor != nullptr && t.rest.empty()) return fill_id(handle_of(t.anchor->fd), id);
  // The name itself, a link as a link; neither read nor written.
  void* h = nullptr;
  if (HostError err = open_name(t, FILE_READ_ATTRIBUTES, &h)) return err;
  const HostError err = fill_id(h, id);
  CloseHandle(h);
  return err;
}

// A file made in a directory inherits that directory's access list, as the
// file it replaces did: there is no owner to hand over by number. Only a
// file that was read-only stays so.
HostError WinHost::set_owner(HostFile* file, const FileId& from) {
  if ((from.mode & 0200) != 0) return {};
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(handle_of(file->fd), FileBasicInfo, &basic, sizeof basic)) {
    return win_errno(GetLastError());
  }
  basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  if (!SetFileInformationByHandle(handle_of(file->fd), FileBasicInfo, &basic, sizeof basic)) {
    return win_errno(GetLastError());
  }
  return {};
}

void WinHost::open_twin(HostFile* file, HostFile* twin) {
  close(twin);
  if (!file->is_open()) return;
  // The handle's own file, whatever has become of its name since.
  const HANDLE h = ReOpenFile(handle_of(file->fd), GENERIC_READ, kShareAll, 0);
  if (h == INVALID_HANDLE_VALUE) return;
  twin->fd = fd_of(h);
  twin->host = this;
  twin->name = file->name;
  twin->opened = file->opened;
}

HostError WinHost::duplicate(HostFile* file, HostFile* copy) {
  close(copy);
  HANDLE h = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, handle_of(file->fd), process, &h, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return win_errno(GetLastError());
  }
  copy->fd = fd_of(h);
  copy->host = this;
  copy->name = file->name;
  copy->opened = file->opened;
  return {};
}

// ---- Files by name ------------------------------------------------------------

HostError WinHost::remove(const char* dos_name) {
  Target t;
  if (HostError err = target(dos_name, &t)) return err;
  // The name itself goes (a link as a link); a directory is refused, as
  // unlink refuses one.
  void* h = nullptr;
  if (HostError err = open_name(t, DELETE | FILE_READ_ATTRIBUTES, &h)) return err;
  BY_HANDLE_FILE_INFORMATION info;
  HostError err;
  if (!GetFileInformationByHandle(h, &info)) {
    err = win_errno(GetLastError());
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
             (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    err = EISDIR;
  } else {
    // The name goes at once where the system can (POSIX semantics, as
    // Linux has it); elsewhere when the last handle on the file closes.
    FILE_DISPOSITION_INFO_EX posix{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
    FILE_DISPOSITION_INFO classic{TRUE};
    // FileDispositionInfoEx, which the compiler's headers name only for
    // Windows 10 1607 on.
    constexpr auto kDispositionEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
    if (!SetFileInformationByHandle(h, kDispositionEx, &posix, sizeof posix) &&
        !SetFileInformationByHandle(h, FileDispositionInfo, &classic, sizeof classic)) {
      err = win_errno(GetLastError());
    }
  }
  CloseHandle(h);
  return err;
}

namespace {

// Renames the file open as `h` to `name` (relative to `root` when that is
// set, else a full path in the system's form). `posix`: the flags of the
// newer call, which replaces a file that is still open (POSIX semantics,
// Windows 10 from 1709 on NTFS); false when the system lacks it.
HostError rename_handle(HANDLE h, HANDLE root, const std::wstring& name, bool replacing, bool posix, bool* lacking) {
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // FileRenameInformationEx takes flags where the older call takes a
  // boolean: replace if exists (1), POSIX semantics (2).
  info->Flags = posix ? (replacing ? 1u : 0u) | 2u : 0u;
  if (!posix) info->ReplaceIfExists = replacing ? TRUE : FALSE;
  info->RootDirectory = root;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  // The native call, whose classes are FileRenameInformation (10) and
  // FileRenameInformationEx (65): not every system's
  // SetFileInformationByHandle passes a root directory on.
  IO_STATUS_BLOCK io{};
  const auto kind = static_cast<FILE_INFORMATION_CLASS>(posix ? 65 : 10);
  const NTSTATUS status = NtSetInformationFile(h, &io, info, static_cast<ULONG>(buffer.size()), kind);
  constexpr NTSTATUS kNotImplemented = static_cast<NTSTATUS>(0xC0000002L);
  constexpr NTSTATUS kInvalidClass = static_cast<NTSTATUS>(0xC0000003L);
  constexpr NTSTATUS kNotSupported = static_cast<NTSTATUS>(0xC00000BBL);
  constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);
  *lacking = posix && (status == kNotImplemented || status == kInvalidClass || status == kNotSupported ||
                       status == kInvalidParameter);
  if (status < 0) return win_errno(RtlNtStatusToDosError(status));
  return {};
}

}  // namespace

HostError WinHost::move(const char* from_dos_name, const char* to_dos_name, bool replacing) {
  Target from, to;
  if (HostError err = target(from_dos_name, &from)) return err;
  if (HostError err = target(to_dos_name, &to)) return err;
  if (to.anchor != nullptr && to.rest.empty()) return EISDIR;
  if (replacing) {
    // Linux replaces a file that is open; Windows does so only under POSIX
    // semantics, which the newer call asks for. Without it, the older ways
    // below refuse a target that is open (EACCES).
    void* h = nullptr;
    if (HostError err = open_name(from, DELETE | SYNCHRONIZE, &h)) return err;
    bool lacking = false;
    const HostError err = rename_handle(h, to.anchor != nullptr ? handle_of(to.anchor->fd) : nullptr,
                                        to.anchor != nullptr ? to.rest : nt_path(to.path), true, true, &lacking);
    CloseHandle(h);
    if (!lacking) return err;
  }
  if (from.anchor == nullptr && to.anchor == nullptr) {
    // Write-through: the call returns once the move is on the disk.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replacing ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(from.path.c_str(), to.path.c_str(), flags)) return win_errno(GetLastError());
    return {};
  }
  // In an anchored directory the file is renamed through its own handle,
  // opened relative to the anchor, and the new name is given relative to
  // the anchor too: neither goes through the path again. Such a rename
  // never copies (another volume fails, EXDEV), so there is nothing for
  // write-through to wait for; NTFS logs the change in its journal.
  void* h = nullptr;
  if (HostError err = open_name(from, DELETE | SYNCHRONIZE, &h)) return err;
  bool lacking = false;
  const HostError err = rename_handle(h, to.anchor != nullptr ? handle_of(to.anchor->fd) : nullptr,
                                      to.anchor != nullptr ? to.rest : nt_path(to.path), replacing, false, &lacking);
  CloseHandle(h);
  return err;
}

HostError WinHost::rename(const char* from_dos_name, const char* to_dos_name) {
  return move(from_dos_name, to_dos_name, false);
}

HostError WinHost::replace(const char* from_dos_name, const char* to_dos_name) {
  return move(from_dos_name, to_dos_name, true);
}

// NTFS journals its metadata: a directory's entries are durable once the
// change is logged, and renames are written through (see move). Nothing
// is left to flush, so this only checks that the directory is there.
HostError WinHost::sync_dir(const char* dos_dir) {
  Target t;
  if (HostError err = target(dos_dir, &t)) return err;
  if (t.anchor != nullptr && t.rest.empty()) return {};
  const DWORD found = GetFileAttributesW(t.path.c_str());
  if (found == INVALID_FILE_ATTRIBUTES) return win_errno(GetLastError());
  return (found & FILE_ATTRIBUTE_DIRECTORY) != 0 ? HostError() : HostError(ENOTDIR);
}

bool WinHost::is_dir(const char* dos_name) {
  Target t;
  if (target(dos_name, &t)) return false;
  if (t.anchor != nullptr) {
    if (t.rest.empty()) return true;
    HANDLE h = nullptr;
    if (open_relative(handle_of(t.anchor->fd), t.rest, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, &h)) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool dir = GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(h);
    return dir;
  }
  const DWORD found = GetFileAttributesW(t.path.c_str());
  return found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Open to its owner, the system and the administrators alone, as 0700 is
// on Linux, whatever the folder above hands down; what is made in it
// inherits that. Where the system cannot say so, the parent's list holds.
HostError WinHost::make_dir(const char* dos_name) {
  Target t;
  if (HostError err = target(dos_name, &t)) return err;
  PSECURITY_DESCRIPTOR own_only = nullptr;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  if (ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;OW)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
                                                           SDDL_REVISION_1, &own_only, nullptr)) {
    attributes.lpSecurityDescriptor = own_only;
  }
  const BOOL made = CreateDirectoryW(t.path.c_str(), &attributes);
  const DWORD error = GetLastError();
  if (own_only != nullptr) LocalFree(own_only);
  if (!made) return win_errno(error);
  return {};
}

HostError WinHost::remove_dir(const char* dos_name) {
  Target t;
  if (HostError err = target(dos_name, &t)) return err;
  // A junction or link to a folder would go as a link; it is refused
  // instead, so that what it names is never touched.
  const DWORD found = GetFileAttributesW(t.path.c_str());
  if (found == INVALID_FILE_ATTRIBUTES) return win_errno(GetLastError());
  if ((found & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || (found & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
  if (!RemoveDirectoryW(t.path.c_str())) return win_errno(GetLastError());
  return {};
}

HostError WinHost::list_dir(const char* dos_dir, std::vector<std::string>* names) {
  names->clear();
  Target t;
  if (HostError err = target(dos_dir, &t)) return err;
  const DWORD found = GetFileAttributesW(t.path.c_str());
  if (found == INVALID_FILE_ATTRIBUTES) return win_errno(GetLastError());
  if ((found & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ELOOP;
  if ((found & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
  std::wstring pattern = t.path;
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry;
  const HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? HostError() : win_errno(error);
  }
  HostError err;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names->push_back(win_narrow(name));
  } while (FindNextFileW(h, &entry));
  if (GetLastError() != ERROR_NO_MORE_FILES) err = win_errno(GetLastError());
  FindClose(h);
  return err;
}

// Standard output takes a handle of its own that only appends, so that
// every write lands at the end whatever else writes the file.
HostError WinHost::out_to_file(HostFile* file) {
  (void)flush_out();
  HANDLE appending = ReOpenFile(handle_of(file->fd), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, 0);
  if (appending == INVALID_HANDLE_VALUE) {
    if (!DuplicateHandle(GetCurrentProcess(), handle_of(file->fd), GetCurrentProcess(), &appending, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return win_errno(GetLastError());
    }
    LARGE_INTEGER none{};
    SetFilePointerEx(appending, none, nullptr, FILE_END);
  }
  if (!SetStdHandle(STD_OUTPUT_HANDLE, appending)) {
    const HostError err = win_errno(GetLastError());
    CloseHandle(appending);
    return err;
  }
  return {};
}

bool WinHost::parent_is_dir(const char* dos_name) {
  const std::string parent = parent_of(map_name(dos_name));
  const DWORD found = GetFileAttributesW(win_long_path(parent.empty() ? "." : parent).c_str());
  return found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

HostError WinHost::dir_owner(const char* dos_dir, uint32_t* uid, uint32_t* gid) {
  // No numbered owners here; the run never asks, since it never runs as root.
  *uid = 0;
  *gid = 0;
  return is_dir(dos_dir) ? HostError() : HostError(ENOENT);
}
