// What the Windows host's files share (see win_handles.h).
#include "platform/windows/win_handles.h"

#include "platform/windows/win_text.h"

// The widths of Windows' own types carry offsets and moments, never the C
// library's: off_t is 32 bits in MinGW-w64 and its time_t may be either.
// An offset goes to the system as an OVERLAPPED's two DWORD halves or a
// LARGE_INTEGER, a moment as FILETIME's 64-bit count of 100 ns ticks.
static_assert(sizeof(DWORD) == 4 && sizeof(LONGLONG) == 8 && sizeof(LARGE_INTEGER) == 8,
              "file offsets are 64 bits: two DWORD halves or one LARGE_INTEGER");
static_assert(sizeof(FILETIME) == 8, "moments are 64-bit tick counts");

namespace {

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

}  // namespace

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

std::string parent_of(const std::string& path) {
  size_t cut = path.size();
  while (cut > 0 && !is_separator(path[cut - 1])) --cut;
  if (cut == 0) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : "";
  return path.substr(0, cut);
}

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

std::wstring nt_path(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0) return L"\\??\\" + path.substr(4);
  return path;
}
