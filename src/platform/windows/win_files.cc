// Files by handle on Windows.
#include <windows.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/cp437.h"
#include "platform/host/name_rules.h"
#include "platform/text.h"
#include "platform/windows/win_handles.h"
#include "platform/windows/win_host.h"
#include "platform/windows/win_text.h"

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
    if (t.rest.empty()) return HostError(HostOp::Open, EISDIR);
    const ULONG nt_disposition = disposition == OPEN_ALWAYS ? FILE_OPEN_IF
                                 : disposition == CREATE_NEW ? FILE_CREATE
                                                             : FILE_OPEN;
    if (HostError err = open_relative(handle_of(t.anchor->handle), t.rest, access | FILE_READ_ATTRIBUTES, nt_disposition,
                                      FILE_NON_DIRECTORY_FILE | (no_link ? FILE_OPEN_REPARSE_POINT : 0), &h)) {
      return err.as(HostOp::Open);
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
        return HostError(HostOp::Open, EISDIR);
      }
      return win_errno(error).as(HostOp::Open);
    }
  }
  BY_HANDLE_FILE_INFORMATION info;
  HostError err;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    err = HostError(HostOp::Open, EINVAL);  // a device (CON, NUL, COM1) or a pipe
  } else if (!GetFileInformationByHandle(h, &info)) {
    err = win_errno(GetLastError()).as(HostOp::Open);
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && no_link) {
    err = HostError(HostOp::Open, ELOOP);
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    err = HostError(HostOp::Open, EISDIR);
  }
  if (!err && mode == OpenMode::WriteTruncate) {
    FILE_END_OF_FILE_INFO end{};
    if (!SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end)) {
      err = win_errno(GetLastError()).as(HostOp::Open);
    }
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
    return open_relative(handle_of(t.anchor->handle), t.rest, access, FILE_OPEN, FILE_OPEN_REPARSE_POINT, handle);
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
  if (HostError err = target(dos_name, &t)) return err.as(HostOp::Open);
  void* h = nullptr;
  if (HostError err = open_handle(t, mode, &h)) return err.as(HostOp::Open);
  if (HostError err = fill_id(h, &file->opened)) {
    CloseHandle(h);
    return err.as(HostOp::Open);
  }
  file->handle = host_handle_of(h);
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
    if (!WriteFile(h, in + done, chunk, &n, &o)) return win_errno(GetLastError()).as(HostOp::Write);
    if (n == 0) return HostError(HostOp::Write, ENOSPC);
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
    if (!ReadFile(handle_of(file->handle), out + *got, chunk, &n, &o)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return win_errno(error).as(HostOp::Read);
    }
    if (n == 0) break;
    *got += n;
  }
  return {};
}

HostError WinHost::write_at(HostFile* file, const void* buffer, size_t length, uint64_t offset) {
  return write_all(handle_of(file->handle), buffer, length, offset);
}

HostError WinHost::write_pieces(HostFile* file, const WritePiece* pieces, size_t count) {
  // No ring of writes here: one call each.
  for (size_t i = 0; i < count; ++i) {
    if (HostError err = write_at(file, pieces[i].buffer, pieces[i].length, pieces[i].offset)) return err;
  }
  return {};
}

HostError WinHost::append(HostFile* file, const void* buffer, size_t length) {
  return write_all(handle_of(file->handle), buffer, length, UINT64_MAX);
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
    if (HostError err = read_at(from, buffer.data(), want, from_offset, &got)) return err.as(HostOp::Write);
    if (got == 0) return HostError(HostOp::Write, EIO);  // the source ended before its length
    const bool zeros = std::all_of(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(got),
                                   [](unsigned char b) { return b == 0; });
    if (!zeros || to_offset < end_of_copy) {
      if (HostError err = write_at(to, buffer.data(), got, to_offset)) return err.as(HostOp::Write);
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
  if (!GetFileSizeEx(handle_of(file->handle), &n)) return win_errno(GetLastError()).as(HostOp::Size);
  *size = static_cast<uint64_t>(n.QuadPart);
  return {};
}

HostError WinHost::truncate(HostFile* file, uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFileInformationByHandle(handle_of(file->handle), FileEndOfFileInfo, &end, sizeof end)) {
    return win_errno(GetLastError()).as(HostOp::Truncate);
  }
  return {};
}

HostError WinHost::sync(HostFile* file) {
  const HANDLE h = handle_of(file->handle);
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
  return win_errno(error).as(HostOp::Sync);
}

// Flushing a whole volume takes an administrator: the file's own flush is
// what there is, and each file the run wrote is flushed by its own sync.
HostError WinHost::sync_fs(HostFile* file) { return sync(file); }

void WinHost::close(HostFile* file) {
  if (file->handle.valid()) CloseHandle(handle_of(file->handle));
  file->handle = HostHandle();
}

HostError WinHost::file_id(HostFile* file, FileId* id) {
  return fill_id(handle_of(file->handle), id).as(HostOp::Stat);
}

HostError WinHost::name_id(const char* dos_name, FileId* id) {
  *id = FileId{};
  Target t;
  if (HostError err = target(dos_name, &t)) return err.as(HostOp::Stat);
  if (t.anchor != nullptr && t.rest.empty()) return fill_id(handle_of(t.anchor->handle), id).as(HostOp::Stat);
  // The name itself, a link as a link; neither read nor written.
  void* h = nullptr;
  if (HostError err = open_name(t, FILE_READ_ATTRIBUTES, &h)) return err.as(HostOp::Stat);
  const HostError err = fill_id(h, id).as(HostOp::Stat);
  CloseHandle(h);
  return err;
}

// A file made in a directory inherits that directory's access list, as the
// file it replaces did: there is no owner to hand over by number. Only a
// file that was read-only stays so.
HostError WinHost::set_owner(HostFile* file, const FileId& from) {
  if ((from.mode & 0200) != 0) return {};
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(handle_of(file->handle), FileBasicInfo, &basic, sizeof basic)) {
    return win_errno(GetLastError()).as(HostOp::Owner);
  }
  basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  if (!SetFileInformationByHandle(handle_of(file->handle), FileBasicInfo, &basic, sizeof basic)) {
    return win_errno(GetLastError()).as(HostOp::Owner);
  }
  return {};
}

void WinHost::open_twin(HostFile* file, HostFile* twin) {
  close(twin);
  if (!file->is_open()) return;
  // The handle's own file, whatever has become of its name since.
  const HANDLE h = ReOpenFile(handle_of(file->handle), GENERIC_READ, kShareAll, 0);
  if (h == INVALID_HANDLE_VALUE) return;
  twin->handle = host_handle_of(h);
  twin->host = this;
  twin->name = file->name;
  twin->opened = file->opened;
}

HostError WinHost::duplicate(HostFile* file, HostFile* copy) {
  close(copy);
  HANDLE h = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, handle_of(file->handle), process, &h, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return win_errno(GetLastError()).as(HostOp::Open);
  }
  copy->handle = host_handle_of(h);
  copy->host = this;
  copy->name = file->name;
  copy->opened = file->opened;
  return {};
}

// Standard output takes a handle of its own that only appends, so that
// every write lands at the end whatever else writes the file.
HostError WinHost::out_to_file(HostFile* file) {
  (void)flush_out();
  HANDLE appending = ReOpenFile(handle_of(file->handle), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, 0);
  if (appending == INVALID_HANDLE_VALUE) {
    if (!DuplicateHandle(GetCurrentProcess(), handle_of(file->handle), GetCurrentProcess(), &appending, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return win_errno(GetLastError()).as(HostOp::Redirect);
    }
    LARGE_INTEGER none{};
    SetFilePointerEx(appending, none, nullptr, FILE_END);
  }
  if (!SetStdHandle(STD_OUTPUT_HANDLE, appending)) {
    const HostError err = win_errno(GetLastError()).as(HostOp::Redirect);
    CloseHandle(appending);
    return err;
  }
  return {};
}
