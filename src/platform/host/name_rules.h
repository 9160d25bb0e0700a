// The rules of names every host keeps alike, in one place: how a drive
// letter is mapped, which anchored directory a name lies in, and how a
// name not there as written is looked up case-blind.
#ifndef DRAVELOK_PLATFORM_HOST_NAME_RULES_H_
#define DRAVELOK_PLATFORM_HOST_NAME_RULES_H_

#include <functional>
#include <string>
#include <vector>

#include "platform/host/errors.h"
#include "platform/host/names.h"

class Host;

/// How a host spells its paths.
enum class DriveStyle : uint8_t {
  Slashes,  // "/" only; an unmapped drive letter is dropped (Linux, the memory host)
  Windows,  // "\\" and "/" alike, letters case-blind; an unmapped drive letter stays
};

/// A DOS name as the host's file system takes it: a leading "X:" replaced
/// by the value of DRAVELOK_DRIVE_X (from host.getenv) and a separator
/// when that is set and not empty; then every separator the style's own.
std::string host_map_drive(Host& host, const char* dos_name, DriveStyle style);

/// The anchor, of `anchors` (the latest last, which wins), that the mapped
/// name lies in: *rest receives the name after it, "" for the anchored
/// directory itself. Null when the name is not the directory or one entry
/// directly in it. Both sides are compared as the file system sees them:
/// "E:ANNOUNCE.SQL" names an entry of the current directory once its drive
/// is mapped, and never one called "E:ANNOUNCE.SQL".
const DirAnchor* host_anchor_of(const std::vector<const DirAnchor*>& anchors, const std::string& mapped,
                                DriveStyle style, std::string* rest);

/// What a case-blind look-up asks of a file system of "/" paths.
struct CaseBlindLookup {
  /// Whether the path exists as written.
  std::function<bool(const std::string& path)> exists;
  /// The entry of a directory ("." for the current one) that matches a
  /// name case-blind; missing() for none, ENOTUNIQ for two or more.
  std::function<HostError(const std::string& dir, const std::string& name, std::string* found)> find_entry;
};

/// The path as written when it exists, else each component as written when
/// that exists and its unique case-blind match otherwise; from the first
/// component with no match on, the rest as written. ENOTUNIQ when two
/// names match a component.
HostError host_resolve_case_blind(const std::string& path, const CaseBlindLookup& look, std::string* resolved);

#endif  // DRAVELOK_PLATFORM_HOST_NAME_RULES_H_
