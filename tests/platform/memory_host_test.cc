// The in-memory host the sweeps run on: its disk keeps what a real one
// would after a power loss or a crash, a dead host changes nothing, and a
// run on it does what the same run does on Linux.
#include "platform/testing/memory_host.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/sweep.h"

namespace {

using Cut = MemoryHost::Cut;
using Bytes = std::vector<uint8_t>;

const Bytes kOld = {'o', 'l', 'd'};
const Bytes kNew = {'n', 'e', 'w', '!'};

// A board directory /b on drive X: holding F (durable, "old").
struct Memory {
  std::map<std::string, std::string> vars = {{"DRAVELOK_DRIVE_X", "/b"}};
  MemoryHost host{[this](const char* name) -> const char* {
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  }};
  Memory() { host.put_file("/b/F", kOld); }
  HostError write(const char* name, OpenMode mode, const Bytes& bytes) {
    HostFile f;
    if (HostError err = host.open(name, mode, &f)) return err;
    return host.write_at(&f, bytes.data(), bytes.size(), 0);
  }
  HostError write_synced(const char* name, OpenMode mode, const Bytes& bytes) {
    HostFile f;
    if (HostError err = host.open(name, mode, &f)) return err;
    if (HostError err = host.write_at(&f, bytes.data(), bytes.size(), 0)) return err;
    return host.sync(&f);
  }
  std::optional<Bytes> at(const char* path) const { return host.file(path); }
};

// What each kind of change leaves after a power loss, and after a crash.
TEST(MemoryHost, PowerLossKeepsOnlyWhatWasSyncedAndACrashKeepsThePageCache) {
  struct Case {
    const char* what;
    std::function<void(Memory&)> change;
    std::optional<Bytes> f_after_power, g_after_power;  // /b/F and /b/G
    std::optional<Bytes> f_after_crash, g_after_crash;
  };
  const Case cases[] = {
      {"a write never synced", [](Memory& m) { ASSERT_FALSE(m.write("X:F", OpenMode::WriteExisting, kNew)); },
       kOld, std::nullopt, Bytes{'n', 'e', 'w', '!'}, std::nullopt},
      {"a synced write", [](Memory& m) { ASSERT_FALSE(m.write_synced("X:F", OpenMode::WriteExisting, kNew)); },
       kNew, std::nullopt, kNew, std::nullopt},
      {"a truncation never synced",
       [](Memory& m) {
         HostFile f;
         ASSERT_FALSE(m.host.open("X:F", OpenMode::WriteExisting, &f));
         ASSERT_FALSE(m.host.truncate(&f, 1));
       },
       kOld, std::nullopt, Bytes{'o'}, std::nullopt},
      {"a write made durable by sync_fs through another file",
       [](Memory& m) {
         m.host.put_file("/b/G", kOld);
         ASSERT_FALSE(m.write("X:F", OpenMode::WriteExisting, kNew));
         HostFile g;
         ASSERT_FALSE(m.host.open("X:G", OpenMode::Read, &g));
         ASSERT_FALSE(m.host.sync_fs(&g));
       },
       kNew, kOld, kNew, kOld},
      {"a write synced through a duplicate once the file was closed",
       [](Memory& m) {
         HostFile copy;
         {
           HostFile f;
           ASSERT_FALSE(m.host.open("X:F", OpenMode::WriteExisting, &f));
           ASSERT_FALSE(m.host.duplicate(&f, &copy));
           ASSERT_FALSE(m.host.write_at(&f, kNew.data(), kNew.size(), 0));
         }
         ASSERT_FALSE(m.host.sync(&copy));
       },
       kNew, std::nullopt, kNew, std::nullopt},
      {"a new file synced, its directory not",
       [](Memory& m) { ASSERT_FALSE(m.write_synced("X:G", OpenMode::CreateExclusive, kNew)); },
       kOld, std::nullopt, kOld, kNew},
      {"a new file whose directory was synced, its data not",
       [](Memory& m) {
         ASSERT_FALSE(m.write("X:G", OpenMode::WriteTruncate, kNew));
         ASSERT_FALSE(m.host.sync_dir("X:"));
       },
       kOld, Bytes{}, kOld, kNew},
      {"a rename, its directory not synced", [](Memory& m) { ASSERT_FALSE(m.host.rename("X:F", "X:G")); },
       kOld, std::nullopt, std::nullopt, kOld},
      {"a rename and its directory synced",
       [](Memory& m) {
         ASSERT_FALSE(m.host.rename("X:F", "X:G"));
         ASSERT_FALSE(m.host.sync_dir("X:"));
       },
       std::nullopt, kOld, std::nullopt, kOld},
      {"a synced file replacing another, the directory not synced",
       [](Memory& m) {
         ASSERT_FALSE(m.write_synced("X:G", OpenMode::CreateExclusive, kNew));
         ASSERT_FALSE(m.host.replace("X:G", "X:F"));
       },
       kOld, std::nullopt, kNew, std::nullopt},
      {"a remove, its directory not synced", [](Memory& m) { ASSERT_FALSE(m.host.remove("X:F")); },
       kOld, std::nullopt, std::nullopt, std::nullopt},
      {"a remove and its directory synced",
       [](Memory& m) {
         ASSERT_FALSE(m.host.remove("X:F"));
         ASSERT_FALSE(m.host.sync_dir("X:"));
       },
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    for (const Cut how : {Cut::PowerLoss, Cut::Crash}) {
      Memory m;
      c.change(m);
      m.host.cut(how);
      m.host.revive();
      const bool power = how == Cut::PowerLoss;
      EXPECT_EQ(m.at("/b/F"), power ? c.f_after_power : c.f_after_crash) << c.what << (power ? ", power" : ", crash");
      EXPECT_EQ(m.at("/b/G"), power ? c.g_after_power : c.g_after_crash) << c.what << (power ? ", power" : ", crash");
    }
  }
}

// The journal tells files by inode: a file keeps its identity through a
// cut, and one renamed durably is found by it under its new name.
TEST(MemoryHost, IdentitiesSurviveACut) {
  for (const Cut how : {Cut::PowerLoss, Cut::Crash}) {
    Memory m;
    FileId before;
    ASSERT_FALSE(m.host.name_id("X:F", &before));
    ASSERT_FALSE(m.host.rename("X:F", "X:G"));
    ASSERT_FALSE(m.host.sync_dir("X:"));
    m.host.cut(how);
    m.host.revive();
    FileId after;
    ASSERT_FALSE(m.host.name_id("X:G", &after));
    EXPECT_TRUE(same_file(before, after));
    EXPECT_EQ(after.size, kOld.size());
  }
}

// From the cut on, every operation fails and nothing changes, not even
// through a file opened before it; the state is the one at the cut.
TEST(MemoryHost, ADeadHostChangesNothing) {
  Memory m;
  HostFile f;
  ASSERT_FALSE(m.host.open("X:F", OpenMode::WriteExisting, &f));
  ASSERT_FALSE(m.write("X:F", OpenMode::WriteExisting, kNew));  // in the page cache only
  m.host.cut(Cut::Crash);
  const MemoryHost::Disk at_cut = m.host.disk();
  const Bytes more = {'x', 'y'};
  EXPECT_EQ(m.host.write_at(&f, more.data(), more.size(), 0), HostError(EIO));
  EXPECT_EQ(m.host.append(&f, more.data(), more.size()), HostError(EIO));
  EXPECT_EQ(m.host.truncate(&f, 0), HostError(EIO));
  EXPECT_EQ(m.host.sync(&f), HostError(EIO));
  EXPECT_EQ(m.write("X:G", OpenMode::CreateExclusive, more), HostError(EIO));
  EXPECT_EQ(m.host.rename("X:F", "X:H"), HostError(EIO));
  EXPECT_EQ(m.host.replace("X:F", "X:H"), HostError(EIO));
  EXPECT_EQ(m.host.remove("X:F"), HostError(EIO));
  EXPECT_EQ(m.host.sync_dir("X:"), HostError(EIO));
  DirLock lock;
  EXPECT_EQ(m.host.lock_dir("X:", &lock), HostError(EIO));
  FileId id;
  EXPECT_EQ(m.host.name_id("X:F", &id), HostError(EIO));
  m.host.write_out("late", 4);
  EXPECT_TRUE(m.host.disk() == at_cut);
  EXPECT_EQ(m.host.out, "");
  f = HostFile();
  m.host.revive();
  EXPECT_EQ(m.at("/b/F"), kNew);
  // After a restart no lock is held and the files open again.
  EXPECT_FALSE(m.host.lock_dir("X:", &lock));
  EXPECT_FALSE(m.host.open("X:F", OpenMode::Read, &f));
}

// Names as PosixHost takes them: drive letters, case-blind components, a
// name two entries match, and names reached through an anchor.
TEST(MemoryHost, NamesResolveAsOnLinux) {
  Memory m;
  m.host.put_file("/b/msg/general/lastread.bbs", {7});
  m.host.make_dirs("/b/Twin");
  m.host.make_dirs("/b/TWIN");
  m.vars["DRAVELOK_DRIVE_E"] = "";
  EXPECT_EQ(m.host.map_name("X:\\MSG\\GENERAL"), "/b//MSG/GENERAL");
  EXPECT_EQ(m.host.map_name("E:\\x"), "/x");
  EXPECT_EQ(m.host.map_name("Z:ANNOUNCE.SQL"), "ANNOUNCE.SQL");
  std::string path;
  ASSERT_FALSE(m.host.path("X:\\MSG\\GENERAL\\LASTREAD.BBS", &path));
  EXPECT_EQ(path, "/b//msg/general/lastread.bbs");
  ASSERT_FALSE(m.host.path("X:\\MSG\\NEW\\LASTREAD.BBS", &path));
  EXPECT_EQ(path, "/b//msg/NEW/LASTREAD.BBS") << "the rest stays as written";
  EXPECT_EQ(m.host.path("X:\\twin\\A", &path), HostError(ENOTUNIQ));
  HostFile f;
  EXPECT_FALSE(m.host.open("X:f", OpenMode::Read, &f)) << "F, case-blind";
  EXPECT_EQ(m.host.rename("X:MSG\\GENERAL\\LASTREAD.BBS", "X:f"), HostError(EEXIST));
  EXPECT_EQ(m.host.open("X:msg", OpenMode::Read, &f), HostError(EISDIR));
  EXPECT_TRUE(m.host.open("X:NONE", OpenMode::Read, &f).missing());

  // Anchored, the directory is reached as it was opened even once renamed.
  DirAnchor anchor;
  ASSERT_FALSE(m.host.anchor_dir("X:\\MSG\\GENERAL\\", &anchor));
  ASSERT_FALSE(m.host.rename("X:msg", "X:old"));
  ASSERT_FALSE(m.host.open("X:\\MSG\\GENERAL\\LASTREAD.BBS", OpenMode::Read, &f));
  uint8_t byte = 0;
  size_t got = 0;
  ASSERT_FALSE(m.host.read_at(&f, &byte, 1, 0, &got));
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(byte, 7);
}

// The same runs on Linux and in memory, one after another on one board: a
// test run, an archiving run with the listing, a sort, a restore and a run
// that finds nothing to do. Each gives the same console, exit code and
// files, byte for byte.
TEST(MemoryHost, RunsDoWhatTheyDoOnLinux) {
  const auto records = sweep_users(14);
  TempDir tmp;
  const std::string dir = tmp.file("board");
  lay_sweep_board(dir, records);
  TestRun on_disk;
  on_disk.drive_x = dir;
  MemorySweep s;
  lay_sweep_board(s.disk, kMemoryBoard, records);
  RestoreRequest back;
  back.names = {"User 3"};
  const struct {
    const char* what;
    std::function<RunOutcome(TestRun&)> run;
  } steps[] = {
      {"test run", [](TestRun& r) { return r({"X:", "/D40N", "/30", "/T", "/PX:LIST.TXT"}); }},
      {"archiving run", [](TestRun& r) { return r({"X:", "/D40N", "/30", "/PX:LIST.TXT", "/L"}); }},
      {"sort", [](TestRun& r) { return r({"X:", "/S"}); }},
      {"restore", [&](TestRun& r) { return r.restore(back); }},
      {"nothing to archive", [](TestRun& r) { return r({"X:", "/D4000N"}); }},
  };
  for (const auto& step : steps) {
    const RunOutcome linux_run = step.run(on_disk);
    const RunOutcome memory_run = step.run(s.run);
    EXPECT_EQ(linux_run.code, 0) << step.what << "\n" << linux_run.console;
    EXPECT_EQ(memory_run.code, linux_run.code) << step.what;
    std::string console = linux_run.console;
    for (size_t at; (at = console.find(dir)) != std::string::npos;) console.replace(at, dir.size(), kMemoryBoard);
    EXPECT_EQ(memory_run.console, console) << step.what;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(s.disk.names(kMemoryBoard), names) << step.what;
    for (const std::string& name : names) {
      if (name == "A") continue;
      EXPECT_EQ(s.disk.file(kMemoryBoard + "/" + name), read_file(dir + "/" + name)) << step.what << ": " << name;
    }
    for (const char* name : {"A/LASTREAD.BBS", "A/ECHOMAIL.SQL"}) {
      EXPECT_EQ(s.disk.file(kMemoryBoard + "/" + name), read_file(dir + "/" + name)) << step.what << ": " << name;
    }
  }
  EXPECT_TRUE(s.disk.file(kMemoryBoard + "/USER.RMV").has_value()) << "the runs archived someone";
}

}  // namespace
