// The rules of names every host shares: both styles of paths are checked
// on every system, Windows' too, where a Linux build would otherwise
// leave them to the tests under wine.
#include "platform/host/name_rules.h"

#include <cctype>
#include <cerrno>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/memory_host.h"

namespace {

struct DriveCase {
  const char* dos_name;
  DriveStyle style;
  const char* expected;
};

TEST(NameRules, DriveMapping) {
  const std::map<std::string, std::string> vars = {
      {"DRAVELOK_DRIVE_X", "/srv/bbs"}, {"DRAVELOK_DRIVE_W", "C:\\BBS\\"}, {"DRAVELOK_DRIVE_E", ""}};
  MemoryHost host([&](const char* name) -> const char* {
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  });
  const DriveCase cases[] = {
      {"X:\\USER.BBS", DriveStyle::Slashes, "/srv/bbs//USER.BBS"},
      {"x:MSG\\GENERAL", DriveStyle::Slashes, "/srv/bbs/MSG/GENERAL"},
      {"E:ANNOUNCE.SQL", DriveStyle::Slashes, "ANNOUNCE.SQL"},       // set but empty: dropped
      {"Q:\\AREA.DAT", DriveStyle::Slashes, "/AREA.DAT"},            // not set: dropped
      {"MSG\\A/B", DriveStyle::Slashes, "MSG/A/B"},
      {"X:\\USER.BBS", DriveStyle::Windows, "\\srv\\bbs\\USER.BBS"},  // one separator, the leading ones skipped
      {"W:\\\\MSG/GENERAL", DriveStyle::Windows, "C:\\BBS\\MSG\\GENERAL"},
      {"E:ANNOUNCE.SQL", DriveStyle::Windows, "E:ANNOUNCE.SQL"},     // set but empty: the drive stays
      {"Q:\\AREA.DAT", DriveStyle::Windows, "Q:\\AREA.DAT"},
      {"MSG/A\\B", DriveStyle::Windows, "MSG\\A\\B"},
      {"", DriveStyle::Windows, ""},
  };
  for (const DriveCase& c : cases) {
    EXPECT_EQ(host_map_drive(host, c.dos_name, c.style), c.expected)
        << c.dos_name << (c.style == DriveStyle::Windows ? " (Windows)" : " (slashes)");
  }
}

struct AnchorCase {
  const char* mapped;
  DriveStyle style;
  int anchor;  // index of the anchor found, -1 for none
  const char* rest;
};

TEST(NameRules, AnchorOfAName) {
  DirAnchor board, area, current, wide;
  board.mapped = "/srv/bbs/";
  area.mapped = "/srv/bbs/MSG";
  current.mapped = "";
  wide.mapped = "C:\\BBS\\MSG";
  const std::vector<const DirAnchor*> slashed = {&current, &board, &area};
  const std::vector<const DirAnchor*> windows = {&wide};
  const AnchorCase cases[] = {
      {"/srv/bbs/USER.BBS", DriveStyle::Slashes, 1, "USER.BBS"},
      {"/srv/bbs/", DriveStyle::Slashes, 1, ""},
      {"/srv/bbs/MSG", DriveStyle::Slashes, 2, ""},       // the latest anchor wins
      {"/srv/bbs/MSG/A", DriveStyle::Slashes, -1, ""},    // not directly in any
      {"/srv/bbs/msg/", DriveStyle::Slashes, -1, ""},     // case counts: in board's, but not directly
      {"USER.BBS", DriveStyle::Slashes, 0, "USER.BBS"},   // the current directory's
      {"/srv/bbs/..", DriveStyle::Slashes, -1, ""},
      {"C:\\BBS\\MSG", DriveStyle::Windows, 0, ""},
      {"c:/bbs/msg\\LASTREAD.BBS", DriveStyle::Windows, 0, "LASTREAD.BBS"},
      {"C:\\BBS\\MSG2", DriveStyle::Windows, -1, ""},     // a longer name is not inside
      {"C:\\BBS\\MSG\\A\\B", DriveStyle::Windows, -1, ""},
      {"C:\\BBS\\MSG\\X:Y", DriveStyle::Windows, -1, ""},
      {"C:\\BBS", DriveStyle::Windows, -1, ""},
  };
  for (const AnchorCase& c : cases) {
    const auto& anchors = c.style == DriveStyle::Windows ? windows : slashed;
    std::string rest = "untouched";
    const DirAnchor* found = host_anchor_of(anchors, c.mapped, c.style, &rest);
    const DirAnchor* expected = c.anchor < 0 ? nullptr : anchors[static_cast<size_t>(c.anchor)];
    EXPECT_EQ(found, expected) << c.mapped;
    if (expected != nullptr) {
      EXPECT_EQ(rest, c.rest) << c.mapped;
    }
  }
}

// A file system of a few names, listed as a host lists them.
struct Listing {
  std::set<std::string> paths;
  std::map<std::string, std::vector<std::string>> dirs;
  std::vector<std::string> asked;  // the directories listed, in order
  CaseBlindLookup lookup() {
    return {[this](const std::string& path) { return paths.count(path) > 0; },
            [this](const std::string& dir, const std::string& name, std::string* found) -> HostError {
              asked.push_back(dir);
              int matches = 0;
              for (const std::string& entry : dirs[dir]) {
                if (entry.size() != name.size()) continue;
                bool same = true;
                for (size_t i = 0; i < entry.size(); ++i) same = same && std::toupper(entry[i]) == std::toupper(name[i]);
                if (!same) continue;
                *found = entry;
                ++matches;
              }
              if (matches == 0) return ENOENT;
              return matches > 1 ? HostError(ENOTUNIQ) : HostError();
            }};
  }
};

TEST(NameRules, CaseBlindResolution) {
  Listing fs;
  fs.paths = {"/", "/bbs", "/bbs/user.bbs", "/bbs/msg", "/bbs/msg/general", "msg", "msg/Two", "msg/TWO"};
  fs.dirs = {{"/", {"bbs"}}, {"/bbs", {"user.bbs", "msg"}}, {"/bbs/msg", {"general"}}, {".", {"msg"}},
             {"msg", {"Two", "TWO"}}};
  struct Case {
    const char* path;
    HostError err;
    const char* resolved;
  } cases[] = {
      {"/bbs/user.bbs", {}, "/bbs/user.bbs"},              // there as written: nothing listed
      {"/BBS/USER.BBS", {}, "/bbs/user.bbs"},
      {"/bbs/MSG/General", {}, "/bbs/msg/general"},
      {"/BBS/USER.TMP", {}, "/bbs/USER.TMP"},              // a file to be made: the rest as written
      {"/BBS/NONE/USER.BBS", {}, "/bbs/NONE/USER.BBS"},
      {"MSG/x", {}, "msg/x"},                              // relative: "." listed
      {"msg/two", ENOTUNIQ, "msg/two"},                    // two match
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    std::string resolved;
    EXPECT_EQ(host_resolve_case_blind(c.path, fs.lookup(), &resolved), c.err) << c.path;
    if (!c.err) {
      EXPECT_EQ(resolved, c.resolved) << c.path;
    }
  }
  fs.asked.clear();
  std::string resolved;
  ASSERT_FALSE(host_resolve_case_blind("/bbs/user.bbs", fs.lookup(), &resolved));
  EXPECT_TRUE(fs.asked.empty());
  ASSERT_FALSE(host_resolve_case_blind("/BBS/msg", fs.lookup(), &resolved));
  EXPECT_EQ(fs.asked, std::vector<std::string>{"/"});
}

}  // namespace
