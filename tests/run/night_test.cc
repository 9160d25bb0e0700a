#include "run/nightly.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <map>

#include "board/journal_entry.h"
#include "platform/testing/fault_host.h"
#include "platform/testing/memory_host.h"
#include "run/night_backup.h"
#include "support/board.h"
#include "support/recording_night.h"
#include "support/sweep.h"

namespace {

// kTestNow's local date in UTC, the night every test here runs on.
const std::string kNight = "2026-12-16";
const std::string kBackups = "/var/backups";
const std::string kGeneration = kBackups + "/" + kNight;

// The board's files in the order a backup takes them.
const char* const kBoardFiles[] = {"USER.BBS", "USER.RMV", "AREA.DAT", "A/LASTREAD.BBS", "A/ECHOMAIL.SQL"};

// A board in memory, its directory the current one, and a night's settings.
struct NightBoard {
  std::map<std::string, std::string> env = {
      {"DRAVELOK_DRIVE_X", kMemoryBoard},
      {"DRAVELOK_LIMITS", "/D40N /30"},
      {"DRAVELOK_BACKUPS", kBackups},
      {"DRAVELOK_LOG", "/var/log/night.log"},
      {"DRAVELOK_MAX_ARCHIVE", "0"},
  };
  MemoryHost disk{[this](const char* name) -> const char* {
    auto found = env.find(name);
    return found != env.end() ? found->second.c_str() : nullptr;
  }};
  std::vector<std::vector<uint8_t>> records = sweep_users(30);
  RecordingNight heard;  // the last night's own events

  NightBoard() {
    disk.fixed_now = kTestNow;
    // Earlier archived users, so that USER.RMV is a file of the backup too.
    lay_sweep_board(disk, kMemoryBoard, records, stamped(records[1]));
    disk.cwd = kMemoryBoard + "/";
    disk.make_dirs("/var");
  }
  int night(const NightRequest& request = {}) { return night_through(disk, request); }
  int night_through(Host& host, const NightRequest& request = {}) {
    disk.errors.clear();
    heard.events.clear();
    return run_nightly_in(host, request, &heard);
  }
  std::map<std::string, std::vector<uint8_t>> board() const {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const char* name : kBoardFiles) {
      if (auto bytes = disk.file(kMemoryBoard + "/" + name)) files[name] = *bytes;
    }
    return files;
  }
  std::string text(const std::string& path) const {
    auto bytes = disk.file(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }
  uint32_t mode(const std::string& path) {
    FileId id;
    return disk.name_id(path.c_str(), &id) ? 0 : id.mode & 07777;
  }
};

// The manifest a backup of `files` (by board name) on the test night holds.
std::string manifest_of(const std::map<std::string, std::vector<uint8_t>>& files) {
  std::vector<NightCopy> copies;
  for (const char* name : kBoardFiles) copies.push_back({kMemoryBoard + "/" + name, files.at(name)});
  return backup_manifest(kNight + "T12:00:00", copies);
}

// How many bytes the board's files come to.
uint64_t bytes_of(const std::map<std::string, std::vector<uint8_t>>& files) {
  uint64_t bytes = 0;
  for (const auto& [name, content] : files) bytes += content.size();
  return bytes;
}

// "" when the generation holds `files` whole, as copies and in the manifest.
// The night's events, one a line, for a failure's message.
std::string told(const NightBoard& b) { return RecordingEvents::joined(b.heard.events); }

std::string whole_backup(NightBoard& b, const std::map<std::string, std::vector<uint8_t>>& files) {
  if (b.text(kGeneration + "/MANIFEST") != manifest_of(files)) return "manifest: " + b.text(kGeneration + "/MANIFEST");
  int n = 0;
  for (const char* name : kBoardFiles) {
    char copy[8];
    std::snprintf(copy, sizeof copy, "F%03d", ++n);
    if (b.disk.file(kGeneration + "/" + copy) != files.at(name)) return std::string(copy) + " is not " + name;
  }
  if (b.disk.names(kGeneration).size() != files.size() + 1) return "more files than the board's";
  return "";
}

TEST(NightGuard, LimitsFromTheEnvironment) {
  struct Case {
    const char* text;
    uint64_t users;
    uint64_t limit;
  };
  // The default: a tenth of the users, never fewer than 20 nor more than 200.
  for (const Case& c : {Case{nullptr, 50, 20}, Case{nullptr, 1000, 100}, Case{nullptr, 5000, 200}, Case{"15", 1000, 15},
                        Case{"5%", 1000, 50}, Case{"100%", 7, 7}}) {
    NightGuard guard;
    if (c.text != nullptr) {
      ASSERT_TRUE(parse_night_guard(c.text, &guard)) << c.text;
    }
    EXPECT_FALSE(night_guard_off(guard));
    EXPECT_EQ(night_guard_limit(guard, c.users), c.limit) << (c.text != nullptr ? c.text : "default") << " of " << c.users;
  }
  NightGuard off;
  ASSERT_TRUE(parse_night_guard("0", &off));
  EXPECT_TRUE(night_guard_off(off));
  for (const char* bad : {"", "x", "-1", "101%", "%", "1.5", "10 %", "20k"}) {
    NightGuard guard;
    EXPECT_FALSE(parse_night_guard(bad, &guard)) << bad;
  }
}

TEST(NightTime, DatesTypedAndTheNightsLocalDate) {
  int32_t day = 0;
  ASSERT_TRUE(night_date_day("2024-02-29", &day));
  EXPECT_EQ(day, 19782);
  for (const char* bad : {"2027-02-29", "2027-1-04", "2027-01-04x", "27-01-04", "2027/01/04", ""}) {
    EXPECT_FALSE(night_date_day(bad, &day)) << bad;
  }
  // An hour east of UTC, 23:30 UTC is already the next day.
  MemoryHost host;
  host.fixed_utc_offset = 3600;
  const NightTime t = night_time_at(host, kTestNow + 11 * 3600 + 1800);
  EXPECT_EQ(t.date, "2026-12-17");
  EXPECT_EQ(t.stamp, "2026-12-17T00:30:00");
  ASSERT_TRUE(night_date_day(t.date, &day));
  EXPECT_EQ(t.day, day);
}

TEST(NightBackup, HoldsTheBoardBeforeTheNightAndARerunKeepsIt) {
  NightBoard b;
  const auto before = b.board();
  b.env["DRAVELOK_TODAY"] = "";  // set but empty is not set
  ASSERT_EQ(b.night(), 0) << b.disk.errors;
  EXPECT_NE(b.board().at("USER.BBS"), before.at("USER.BBS")) << "the run archived nobody";
  EXPECT_EQ(whole_backup(b, before), "");
  EXPECT_EQ(b.mode(kGeneration), 0700u);
  EXPECT_EQ(b.mode(kGeneration + "/F001"), 0600u);
  EXPECT_EQ(b.mode(kGeneration + "/MANIFEST"), 0600u);
  EXPECT_FALSE(b.disk.exists(kGeneration + ".part"));
  // Durable once the night has begun: a power cut now keeps it.
  MemoryHost::Disk night = b.disk.disk();
  b.disk.cut(MemoryHost::Cut::PowerLoss);
  b.disk.revive();
  EXPECT_EQ(whole_backup(b, before), "") << "lost to a power cut";
  b.disk.set_disk(night);
  // Standard error holds the run's one line and nothing else.
  EXPECT_EQ(std::count(b.disk.errors.begin(), b.disk.errors.end(), '\n'), 1) << b.disk.errors;
  EXPECT_TRUE(contains(b.disk.errors, "dravelok: kept ")) << b.disk.errors;
  const std::string started = "night_started(" + kNight + "T12:00:00, /board/, /D40N /30, " + kGeneration + ", null)";
  const std::string ended = "night_ended(" + kNight + "T12:00:00, " + kNight + ", 0)";
  ASSERT_FALSE(b.heard.events.empty());
  EXPECT_EQ(b.heard.events.front(), started) << told(b);
  EXPECT_EQ(b.heard.events.back(), ended) << told(b);
  EXPECT_EQ(RecordingEvents::named(b.heard.events, "backup_made("),
            (std::vector<std::string>{"backup_made(" + kGeneration + ", 5, " + std::to_string(bytes_of(before)) + ")"}))
      << told(b);
  // A second night the same day keeps the backup of the board before the first.
  ASSERT_EQ(b.night(), 0) << b.disk.errors;
  EXPECT_EQ(whole_backup(b, before), "");
  EXPECT_EQ(b.heard.events, (std::vector<std::string>{started, "backup_kept(" + kGeneration + ")", ended})) << told(b);
  // The log: one dated line at the start of each night, one at its end.
  const std::string log = b.text("/var/log/night.log");
  const std::string start = kNight + "T12:00:00 dravelok-nightly 1.2b: the night of /board/, limits \"/D40N /30\", backup " +
                            kGeneration + "\n";
  EXPECT_EQ(log.find(start), 0u) << log;
  EXPECT_NE(log.find(start, 1), std::string::npos) << log;
  const std::string end = kNight + "T12:00:00 dravelok-nightly: the night of " + kNight + " ended: done, exit status 0\n";
  EXPECT_EQ(log.size() - log.rfind(end), end.size()) << log;
}

// A night cut, by a crash or a power loss, at each sync of its backup:
// what is under the night's date is whole or not there, the board is as it
// was, and the next night makes the backup and runs.
TEST(NightBackup, CutAtEachSyncThenRerun) {
  for (const MemoryHost::Cut how : {MemoryHost::Cut::Crash, MemoryHost::Cut::PowerLoss}) {
    int reached = 0;
    for (int stop = 1;; ++stop) {
      NightBoard b;
      const auto before = b.board();
      FaultHost host(b.disk);
      host.no_sync = false;
      int syncs = 0;
      host.hook = [&](HostOp op, const char* name, uint64_t*) {
        // The backup's own syncs, and that of the directory the backups
        // directory is made in.
        const bool backup_sync = (op == HostOp::Sync || op == HostOp::SyncDir) && name != nullptr &&
                                 std::string(name).rfind("/var", 0) == 0;
        if (backup_sync && ++syncs == stop) b.disk.cut(how);
        return 0;
      };
      (void)b.night_through(host);
      if (!b.disk.dead()) break;
      reached = stop;
      b.disk.revive();
      const std::string at = (how == MemoryHost::Cut::Crash ? "crash" : "power loss") + std::string(" at sync ") +
                             std::to_string(stop);
      if (b.disk.exists(kGeneration)) {
        EXPECT_EQ(whole_backup(b, before), "") << at;
      }
      EXPECT_EQ(b.board(), before) << at << ": the run began before its backup was durable";
      ASSERT_EQ(b.night(), 0) << at << ": " << b.disk.errors;
      EXPECT_EQ(whole_backup(b, before), "") << at;
      EXPECT_FALSE(b.disk.exists(kGeneration + ".part")) << at;
    }
    // The backups directory made, each copy, the manifest, the generation
    // and the backups directory.
    EXPECT_EQ(reached, 1 + 5 + 3);
  }
}

TEST(NightBackup, RefusedBackupMeansNoRunAndOneLine) {
  struct Case {
    const char* variable;
    const char* value;
    std::string told;  // the start of backup_failed's facts
  };
  for (const Case& c : {Case{"DRAVELOK_BACKUPS", "/var/file/backups", "backup_failed(#6, /var/file/backups, , errno 20, "},
                        Case{"DRAVELOK_BACKUP_MAX", "1K", "backup_failed(#5, " + kGeneration + ", , errno 0, "}}) {
    NightBoard b;
    b.disk.put_file("/var/file", {1});
    b.env[c.variable] = c.value;
    const auto before = b.board();
    EXPECT_EQ(b.night(), kNightBackupFailed) << c.variable;
    EXPECT_EQ(b.board(), before) << c.variable;
    EXPECT_FALSE(b.disk.exists(kGeneration)) << c.variable;
    EXPECT_EQ(std::count(b.disk.errors.begin(), b.disk.errors.end(), '\n'), 1) << b.disk.errors;
    const std::vector<std::string> failed = RecordingEvents::named(b.heard.events, "backup_failed(");
    ASSERT_EQ(failed.size(), 1u) << told(b);
    EXPECT_TRUE(failed[0].starts_with(c.told)) << told(b);
    if (std::string(c.variable) == "DRAVELOK_BACKUP_MAX") {
      EXPECT_TRUE(failed[0].ends_with(", " + std::to_string(bytes_of(before)) + ", 1024, #0)")) << told(b);
    }
    EXPECT_TRUE(b.heard.events.back().starts_with("night_ended(") && b.heard.events.back().ends_with(", 20)"))
        << told(b);
  }
}

TEST(NightBackup, AFileTheAccountCannotReadRefusesTheNight) {
  NightBoard b;
  FaultHost host(b.disk);
  host.faults.push_back(Fault{HostOp::Open, "ECHOMAIL.SQL", 1, EACCES});
  const auto before = b.board();
  EXPECT_EQ(b.night_through(host), kNightBackupFailed);
  EXPECT_EQ(b.board(), before);
  EXPECT_EQ(RecordingEvents::named(b.heard.events, "backup_failed("),
            (std::vector<std::string>{"backup_failed(#2, /board/A/ECHOMAIL.SQL, , errno 13, 0, 0, #0)"}))
      << told(b);
  EXPECT_FALSE(b.disk.exists(kGeneration));
}

TEST(NightGuard, HeldBackThenAccepted) {
  NightBoard b;
  b.env["DRAVELOK_MAX_ARCHIVE"] = "1";
  const auto before = b.board();
  ASSERT_EQ(b.night(), kNightHeldBack);
  EXPECT_EQ(b.board(), before);
  EXPECT_FALSE(b.disk.exists(kBackups)) << "a night held back made a backup";
  EXPECT_EQ(std::count(b.disk.errors.begin(), b.disk.errors.end(), '\n'), 1) << b.disk.errors;
  // The guard tells the limits, its own, the count and the most it lets go.
  unsigned going = 0;
  const std::vector<std::string> held = RecordingEvents::named(b.heard.events, "held_back(");
  ASSERT_EQ(held.size(), 1u) << told(b);
  ASSERT_EQ(std::sscanf(held[0].c_str(), "held_back(/D40N /30, 1, false, %u, 30, 1)", &going), 1) << told(b);
  EXPECT_EQ(held[0], "held_back(/D40N /30, 1, false, " + std::to_string(going) + ", 30, 1)") << told(b);
  EXPECT_GT(going, 1u);
  // Fewer than would go is still held back; as many lets the night through.
  NightRequest accept;
  accept.accept = true;
  accept.accept_at_most = going - 1;
  EXPECT_EQ(b.night(accept), kNightHeldBack);
  EXPECT_EQ(b.board(), before);
  EXPECT_EQ(RecordingEvents::named(b.heard.events, "held_back("),
            (std::vector<std::string>{"held_back(/D40N /30, 1, true, " + std::to_string(going) + ", 30, " +
                                      std::to_string(going - 1) + ")"}))
      << told(b);
  accept.accept_at_most = going;
  ASSERT_EQ(b.night(accept), 0) << b.disk.errors;
  EXPECT_EQ(whole_backup(b, before), "");
  EXPECT_EQ(split(*b.disk.file(kMemoryBoard + "/USER.RMV"), kSweepSize).size(), going + 1);
}

TEST(NightSettings, RefusedBeforeAnythingIsTouched) {
  struct Case {
    const char* variable;
    const char* value;
    const char* told;
  };
  for (const Case& c : {Case{"DRAVELOK_TODAY", "2026-12-16", "today_refused(2026-12-16)"},
                        Case{"DRAVELOK_LIMITS", " ", "limits_unset()"},
                        Case{"DRAVELOK_KEEP_NIGHTS", "two", "setting_wrong(#0, two)"},
                        Case{"DRAVELOK_MAX_ARCHIVE", "lots", "setting_wrong(#1, lots)"},
                        Case{"DRAVELOK_BACKUP_MAX", "0", "setting_wrong(#2, 0)"},
                        Case{"DRAVELOK_BACKUP_MAX", "99999999999G", "setting_wrong(#2, 99999999999G)"}}) {
    NightBoard b;
    b.env[c.variable] = c.value;
    const auto before = b.board();
    EXPECT_EQ(b.night(), kNightRefused) << c.variable;
    EXPECT_EQ(b.board(), before) << c.variable;
    EXPECT_FALSE(b.disk.exists("/var/log/night.log")) << c.variable;
    EXPECT_FALSE(b.disk.exists(kBackups)) << c.variable;
    EXPECT_EQ(b.heard.events, std::vector<std::string>{c.told}) << c.variable << "\n" << told(b);
  }
}

TEST(NightPrune, OnlyGenerationsOlderThanTheNightsToKeep) {
  NightBoard b;
  b.env["DRAVELOK_KEEP_NIGHTS"] = "14";
  const auto generation = [&](const std::string& name, const char* file) {
    b.disk.put_file(kBackups + "/" + name + "/" + file, {7});
  };
  generation("2026-11-30", "MANIFEST");       // 16 days before: goes
  generation("2026-12-01.part", "F001");      // 15 days before, cut short: goes
  generation("2026-12-02", "F001");           // 14 days before: stays
  generation("2026-11-01", "NOTES.TXT");      // old, but holds what no backup writes
  generation("2026-11-02x", "MANIFEST");      // not a generation's name
  b.disk.put_file(kBackups + "/2026-11-03", {1});  // a file, not a generation
  ASSERT_EQ(b.night(), 0) << b.disk.errors;
  const std::vector<std::string> left = b.disk.names(kBackups);
  EXPECT_EQ(left, (std::vector<std::string>{"2026-11-01", "2026-11-02x", "2026-11-03", "2026-12-02", kNight}));
  EXPECT_EQ(RecordingEvents::named(b.heard.events, "not_pruned("),
            (std::vector<std::string>{"not_pruned(#14, /var/backups/2026-11-01, NOTES.TXT, errno 0, 0, 0, #0)",
                                      "not_pruned(#17, /var/backups/2026-11-03, , errno 0, 0, 0, #0)"}))
      << told(b);
  EXPECT_EQ(RecordingEvents::named(b.heard.events, "pruned("),
            (std::vector<std::string>{"pruned(2026-11-30)", "pruned(2026-12-01.part)"}))
      << told(b);
}

TEST(NightLog, OwnGenerationsWhenItGrows) {
  MemoryHost host;
  host.put_file("/log/night.log", std::vector<uint8_t>(100, 'a'));
  host.put_file("/log/night.log.1", {'b'});
  host.put_file("/log/night.log.2", {'c'});
  rotate_own_log(host, "/log/night.log", 100, 2);
  EXPECT_EQ(host.names("/log"), (std::vector<std::string>{"night.log", "night.log.1", "night.log.2"}))
      << "a log no larger than the most was moved";
  host.put_file("/log/night.log", std::vector<uint8_t>(101, 'a'));
  rotate_own_log(host, "/log/night.log", 100, 2);
  EXPECT_FALSE(host.exists("/log/night.log"));
  EXPECT_EQ(host.file("/log/night.log.1"), std::vector<uint8_t>(101, 'a'));
  EXPECT_EQ(host.file("/log/night.log.2"), std::vector<uint8_t>{'b'});
}

}  // namespace
