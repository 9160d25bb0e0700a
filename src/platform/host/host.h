// The host layer: the one place that talks to the operating system.
//
// Every file, clock, environment, memory, console and process operation of
// the program goes through a Host, an object passed in to whatever needs
// it: PosixHost talks to Linux and WinHost to Windows (SystemHost is the
// one built for), and tests substitute one that wraps it (or
// an in-memory file system) to fix the clock and the environment and make
// any single operation fail, come up short or stop the process. Nothing
// above this layer calls the system or reads errno.
//
// A Host is the set of its facets, one small interface per concern (the
// headers of platform/host/): a host that cannot do one takes its null
// facet (null_facets.h), and a wrapper forwards what it leaves alone
// (ForwardingHost).
#ifndef DRAVELOK_PLATFORM_HOST_HOST_H_
#define DRAVELOK_PLATFORM_HOST_HOST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock_setting.h"
#include "platform/host/clock.h"
#include "platform/host/console.h"
#include "platform/host/dirs.h"
#include "platform/host/errors.h"
#include "platform/host/files.h"
#include "platform/host/names.h"
#include "platform/host/process.h"
#include "platform/host/spooler.h"
#include "platform/host/threads.h"

/// The system, as the program sees it. Every method may be called from the
/// run's thread; read_at and the file's own operations also from
/// the host's helper and flusher threads.
class Host : public virtual HostNames,
             public virtual HostTrust,
             public virtual HostFiles,
             public virtual HostDirs,
             public virtual HostProcess,
             public virtual HostSignals,
             public virtual HostConsole,
             public virtual HostMemory,
             public virtual HostClock,
             public virtual HostSpooler,
             public virtual HostThreads {
 public:
  Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;
  ~Host() override = default;
};

/// What is built on any host's own operations.

/// The host path of a DOS name, made absolute against `current_dir`
/// (HostNames::current_dir(); no link resolved).
std::string host_absolute_path(Host& host, const char* dos_name, const std::string& current_dir);
/// The same against the current directory.
std::string host_absolute_path(Host& host, const char* dos_name);
/// The same without the case-blind look: as long as what that gives.
std::string host_absolute_path_as_written(Host& host, const char* dos_name, const std::string& current_dir);
/// How a sysop opens dravelok's manual on this system: "man dravelok" on
/// Linux, the HTML page beside the programs on Windows, which has no man.
const char* host_manual_pointer();
/// Whether a host path is absolute ("/..." on Linux, "X:\\..." or
/// "\\\\..." on Windows).
bool host_path_absolute(const std::string& path);
/// Whether host paths are Windows' own (drive letters, backslashes), where
/// the conventions of a system differ (default places, the separator).
bool host_windows_paths();
/// Where the last separator of a host path stands ("/", and "\\" too on
/// Windows), or npos.
size_t host_last_separator(const std::string& path);
/// A DOS name as a system of "/" paths takes it: a leading "X:" replaced by
/// the value of DRAVELOK_DRIVE_X (from host.getenv) and "/" when that is
/// set and not empty, and dropped otherwise; then every backslash a "/".
std::string host_map_slashed_name(Host& host, const char* dos_name);
/// An absolute path with "//", "." and ".." taken out by its words alone
/// (no link resolved): two spellings of one name compare equal.
std::string host_normal_path(const std::string& absolute);

/// Flushing behind a writer on a thread of its own, for any host: the
/// thread syncs a duplicate of the file through `host` (see FlushBehind and
/// HostThreads::flush_behind_start). A flush asked for before the end is done
/// before the end returns, so that a failure of it is never lost.
void host_flush_behind_start(Host& host, FlushBehind* flush, HostFile* file);
void host_flush_behind(FlushBehind* flush);
HostError host_flush_behind_end(FlushBehind* flush);

/// Reads every piece of a batch, a large batch shared with the helper,
/// which reads through `twin` when that is open (see HostFiles::open_twin).
/// Returns how many leading pieces were read whole: the first that failed
/// or came up short ends the count (later ones may have been read or not).
size_t host_read_pieces(Host& host, HostFile* file, const ReadPiece* pieces, size_t count, HostFile* twin = nullptr);

/// An array of `T` (plain data) from a host's memory, freed when it goes
/// out of scope; empty (null) when memory was short.
template <typename T>
struct HostArray {
  T* data = nullptr;
  Host* host = nullptr;
  HostArray() = default;
  HostArray(Host& h, size_t count) : data(static_cast<T*>(h.alloc(count * sizeof(T)))), host(&h) {}
  HostArray(const HostArray&) = delete;
  HostArray& operator=(const HostArray&) = delete;
  HostArray(HostArray&& other) noexcept : data(other.data), host(other.host) { other.data = nullptr; }
  HostArray& operator=(HostArray&& other) noexcept {
    if (this != &other) {
      if (host != nullptr) host->free(data);
      data = other.data;
      host = other.host;
      other.data = nullptr;
    }
    return *this;
  }
  ~HostArray() {
    if (host != nullptr) host->free(data);
  }
  explicit operator bool() const { return data != nullptr; }
  T& operator[](size_t i) const { return data[i]; }
};

/// While it lives, the trusted walk of a run as root is on (see
/// HostTrust::trust_begin).
struct PathTrust {
  explicit PathTrust(Host& h) : host(h), on(h.trust_begin()) {}
  ~PathTrust() { host.trust_end(); }
  PathTrust(const PathTrust&) = delete;
  PathTrust& operator=(const PathTrust&) = delete;
  Host& host;
  bool on;
};

#endif  // DRAVELOK_PLATFORM_HOST_HOST_H_
