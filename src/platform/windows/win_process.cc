// The Windows host's process side: the board lock, console events, the
// console's bytes, the environment, memory, the clock and the spooler.
#include <windows.h>
#include <winspool.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <io.h>

#include "platform/host/signal_flag.h"
#include "platform/text.h"
#include "platform/windows/win_handles.h"
#include "platform/windows/win_host.h"
#include "platform/windows/win_text.h"

const char* WinHost::getenv(const char* name) { return environment_ ? environment_(name) : std::getenv(name); }

// ---- The board lock -------------------------------------------------------------

// The lock is a byte of a lock file in the board's directory, taken with
// LockFileEx: the directory itself cannot be locked so, and a directory
// handle that shares no rights would refuse the process's own current
// directory and every other open of it (the run's anchors, its listings).
// The file is Linux's lock file too, the same byte of it, so that a run
// on either system excludes the other's on a shared directory; like
// Linux's it stays (hidden) once made, since a file that goes with its
// last handle could be made anew and locked by a second run while the
// first still holds the old one. The system releases the lock with the
// process.
HostError WinHost::lock_dir(const char* dos_dir, DirLock* lock) {
  std::string name = map_name(dos_dir);
  if (!name.empty() && name.back() != '\\' && name.back() != ':') name += '\\';
  name += kLockFileName;
  const std::wstring path = win_long_path(name);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win_errno(GetLastError()).as(HostOp::Lock);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return host_error_untrusted().as(HostOp::Lock);
  }
  OVERLAPPED at{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD error = GetLastError();
    CloseHandle(h);
    const bool held = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
    return (held ? HostError(EWOULDBLOCK) : win_errno(error)).as(HostOp::Lock);
  }
  lock->handle = host_handle_of(h);
  lock->host = this;
  return {};
}

void WinHost::unlock(DirLock* lock) {
  if (lock->handle.valid()) CloseHandle(handle_of(lock->handle));
  lock->handle = HostHandle();
  lock->host = nullptr;
}

HostError WinHost::become(uint32_t, uint32_t, std::string* user) {
  // No account is switched to: the run is never root here.
  user->clear();
  return HostError(HostOp::Owner, EPERM);
}

// ---- Console events ---------------------------------------------------------------

namespace {

// The handler runs on a thread of the system's and reaches nothing but the
// signal flag, as on Linux.
BOOL WINAPI note_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // Both as an interrupt: the run ends where it may.
      signal_flag_note(SIGINT);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the process moments after this returns, wherever
      // the run is: it stops now, and its journal finishes or undoes the
      // rest at the next start.
      (void)signal_flag_catch(SIGTERM);
      std::fflush(stdout);
      TerminateProcess(GetCurrentProcess(), 128 + SIGTERM);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void WinHost::signals_begin() {
  signal_flag_reset();
  SetConsoleCtrlHandler(note_event, TRUE);
}

int WinHost::signal_caught() { return signal_flag_caught(); }

void WinHost::signals_discard() { signal_flag_discard(); }

int WinHost::signal_let_pass() { return signal_flag_let_pass(); }

void WinHost::signals_end() {
  SetConsoleCtrlHandler(note_event, FALSE);
  signal_flag_clear();
}

void WinHost::die_by_signal(int) {
  (void)flush_out();
  // What an interrupted console program ends with.
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

// ---- The console's bytes -----------------------------------------------------------

namespace {

constexpr size_t kOutKept = 64 * 1024;

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// Bytes to a standard handle: a real console takes them as UTF-16, a file
// or a pipe as they are (UTF-8, as on Linux). False when they could not go.
bool write_handle(HANDLE h, const char* bytes, size_t length) {
  if (length == 0) return true;
  if (is_console(h)) {
    const std::wstring text = win_console_text(std::string(bytes, length));
    DWORD n = 0;
    return WriteConsoleW(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) != 0;
  }
  size_t done = 0;
  while (done < length) {
    DWORD n = 0;
    if (!WriteFile(h, bytes + done, static_cast<DWORD>(length - done), &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

void WinHost::write_out(const char* bytes, size_t length) {
  if (out_cut_) return;
  out_.append(bytes, length);
  if (out_.size() >= kOutKept) (void)flush_out();
}

namespace {

// How many bytes at the end of `text` begin a UTF-8 character that has not
// come whole yet: held back from a console, which takes whole characters.
size_t incomplete_tail(const std::string& text) {
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace

bool WinHost::flush_out() {
  // A closed output drops the rest; the run goes on (see PosixHost).
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const size_t held = is_console(out) ? incomplete_tail(out_) : 0;
  if (!out_cut_ && !write_handle(out, out_.data(), out_.size() - held)) out_cut_ = true;
  out_.erase(0, out_.size() - held);
  if (out_cut_) out_.clear();
  return !out_cut_;
}

void WinHost::write_err(const char* bytes, size_t length) {
  (void)write_handle(GetStdHandle(STD_ERROR_HANDLE), bytes, length);
}

bool WinHost::outputs_shared() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (is_console(out) || is_console(err)) return is_console(out) && is_console(err);
  // The same file, or the same pipe: by the volume and the file's 128-bit
  // identity (which a pipe has too, where the older call knows none).
  FILE_ID_INFO a, b;
  if (GetFileInformationByHandleEx(out, FileIdInfo, &a, sizeof a) &&
      GetFileInformationByHandleEx(err, FileIdInfo, &b, sizeof b)) {
    return a.VolumeSerialNumber == b.VolumeSerialNumber &&
           std::memcmp(&a.FileId, &b.FileId, sizeof a.FileId) == 0;
  }
  BY_HANDLE_FILE_INFORMATION x, y;
  if (!GetFileInformationByHandle(out, &x) || !GetFileInformationByHandle(err, &y)) return false;
  return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// Windows names no character set in the environment: a console there
// speaks UTF-16 (UTF-8 to a file or a pipe). A locale set as on Linux (in
// a Unix-like shell) is taken at its word, as there.
std::string WinHost::locale_codeset() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = getenv(name);
    if (value == nullptr || value[0] == '\0') continue;
    std::string upper;
    for (const char* p = value; *p != '\0'; ++p) upper += ascii_upper(*p);
    if (upper.find("UTF-8") != std::string::npos || upper.find("UTF8") != std::string::npos) return "UTF-8";
    return "ANSI_X3.4-1968";
  }
  return "UTF-8";
}

// ---- The clock ------------------------------------------------------------

int64_t WinHost::now() {
  if (clock_.state == ClockSetting::State::Fixed) return clock_.at;
  FILETIME t;
  GetSystemTimeAsFileTime(&t);
  const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  return (ticks - 116444736000000000LL) / 10000000;
}

int32_t WinHost::utc_offset(int64_t when) {
  // The local time of that moment by the system's own time zone rules.
  const int64_t ticks = when * 10000000 + 116444736000000000LL;
  FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
  SYSTEMTIME utc_parts, local_parts;
  if (!FileTimeToSystemTime(&utc, &utc_parts) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc_parts, &local_parts)) {
    return 0;
  }
  FILETIME local;
  if (!SystemTimeToFileTime(&local_parts, &local)) return 0;
  const int64_t local_ticks =
      static_cast<int64_t>((static_cast<uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime);
  return static_cast<int32_t>((local_ticks - ticks) / 10000000);
}

const ClockSetting& WinHost::clock_setting() { return clock_; }

// ---- The print spooler -----------------------------------------------------------------

namespace {

class SystemSpooler final : public PrintSpooler {
 public:
  bool default_printer(std::wstring* name) override {
    DWORD n = 0;
    GetDefaultPrinterW(nullptr, &n);
    if (n == 0) return false;
    name->assign(n, L'\0');
    if (!GetDefaultPrinterW(name->data(), &n)) return false;
    name->resize(n > 0 ? n - 1 : 0);
    return true;
  }
  bool open(const std::wstring& printer, void** handle) override {
    HANDLE h = nullptr;
    if (!OpenPrinterW(const_cast<wchar_t*>(printer.c_str()), &h, nullptr)) return false;
    *handle = h;
    return true;
  }
  bool start(void* handle, const wchar_t* document, const wchar_t* datatype) override {
    DOC_INFO_1W doc{};
    doc.pDocName = const_cast<wchar_t*>(document);
    doc.pDatatype = const_cast<wchar_t*>(datatype);
    return StartDocPrinterW(handle, 1, reinterpret_cast<BYTE*>(&doc)) != 0 && StartPagePrinter(handle) != 0;
  }
  bool write(void* handle, const void* bytes, uint32_t length, uint32_t* written) override {
    DWORD n = 0;
    const bool ok = WritePrinter(handle, const_cast<void*>(bytes), length, &n) != 0;
    *written = n;
    return ok;
  }
  bool end(void* handle) override { return EndPagePrinter(handle) != 0 && EndDocPrinter(handle) != 0; }
  void close(void* handle) override { ClosePrinter(handle); }
  uint32_t last_error() override { return GetLastError(); }
};

}  // namespace

PrintSpooler& system_spooler() {
  static SystemSpooler spooler;
  return spooler;
}

// A listing for PRN or LPT1-3 is one RAW job on the default printer: its
// bytes (code page 437, CR LF) go to the printer as they stand. The job's
// number in jobs_ stands for the pipe, and 1 for the process.
HostError WinHost::spawn_spooler(HostHandle* pipe, int* pid) {
  *pipe = HostHandle();
  *pid = -1;
  std::wstring printer;
  if (!spooler_->default_printer(&printer)) return HostError(HostOp::Spawn, ENOENT);  // no printer to print on
  void* handle = nullptr;
  if (!spooler_->open(printer, &handle)) return win_errno(spooler_->last_error()).as(HostOp::Spawn);
  if (!spooler_->start(handle, L"DRAVELOK listing", L"RAW")) {
    const HostError err = win_errno(spooler_->last_error()).as(HostOp::Spawn);
    spooler_->close(handle);
    return err;
  }
  std::lock_guard<std::mutex> hold(jobs_lock_);
  jobs_.push_back(handle);
  *pipe = HostHandle(static_cast<intptr_t>(jobs_.size() - 1));
  *pid = 1;
  return {};
}

HostError WinHost::write_fd(HostHandle pipe, const void* buffer, size_t length) {
  const intptr_t job = pipe.raw();
  void* handle = nullptr;
  {
    std::lock_guard<std::mutex> hold(jobs_lock_);
    if (job < 0 || static_cast<size_t>(job) >= jobs_.size() || jobs_[static_cast<size_t>(job)] == nullptr) {
      return HostError(HostOp::Write, EBADF);
    }
    handle = jobs_[static_cast<size_t>(job)];
  }
  const auto* in = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < length) {
    uint32_t n = 0;
    const auto chunk = static_cast<uint32_t>(std::min<size_t>(length - done, 1u << 20));
    if (!spooler_->write(handle, in + done, chunk, &n)) {
      return win_errno(spooler_->last_error()).as(HostOp::Write);
    }
    if (n == 0) return HostError(HostOp::Write, ENOSPC);
    done += n;
  }
  return {};
}

int WinHost::finish_spooler(HostHandle pipe, int pid) {
  const intptr_t job = pipe.raw();
  void* handle = nullptr;
  {
    std::lock_guard<std::mutex> hold(jobs_lock_);
    if (job < 0 || static_cast<size_t>(job) >= jobs_.size()) return -1;
    handle = jobs_[static_cast<size_t>(job)];
    jobs_[static_cast<size_t>(job)] = nullptr;
  }
  if (handle == nullptr || pid <= 0) return -1;
  // The job prints once its document ends; a job that could not end is
  // reported as a spooler that failed.
  const bool ended = spooler_->end(handle);
  spooler_->close(handle);
  return ended ? 0 : 1;
}
