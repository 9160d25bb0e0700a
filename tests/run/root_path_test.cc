// Runs as root over a path that another account could steer: a directory
// on the way that root or the board's account does not own alone refuses
// the run before anything is written, wherever it lies; a board whose way
// is root's and the board account's runs.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "support/board.h"
#include "support/spawn.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOther = 65534;  // an unprivileged account
constexpr uint32_t kSize = 240;
// Two bytes per slot, so eight bytes are the slots of pointers 0 to 3. The fill is not zero, so a
// slot the run resets stands out: pointer 1 clears bytes 2 and 3 and leaves the other six at 0xAA.
const std::vector<uint8_t> kSlotsBefore(8, 0xAA);

// The name expected in the refusal and "running as" messages. An account without a passwd entry
// goes by its number in decimal, so the tests also hold on a system that has no entry for it.
std::string other_name() {
  const struct passwd* pw = getpwuid(kOther);
  return pw != nullptr ? pw->pw_name : std::to_string(kOther);
}

// Every regular file under `dir` and its bytes, links not followed; the
// lock file, which a run that reached the board leaves, aside.
std::map<std::string, std::vector<uint8_t>> snapshot(const std::string& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && !e.is_symlink() && e.path().filename() != kLockFileName) {
      files[e.path().string()] = read_file(e.path().string());
    }
  }
  return files;
}

// lchown changes a link itself and not what it points to, which the link cases depend on. The uid
// serves as group id too. A failed ASSERT leaves only this helper; the calling test goes on,
// marked as failed.
void own(const std::string& path, uid_t uid) { ASSERT_EQ(lchown(path.c_str(), uid, uid), 0) << path; }

// tmp/srv/p/board with three users (the one-timer, lastread pointer 1, is
// archived by /30) and one area, whose path AREA.DAT gives in capitals
// while the directories are in lower case.
struct RootPath : ::testing::Test {
  TempDir tmp;
  std::string srv, p, board, general;

  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test here works on a half-laid
    // board.
    if (geteuid() != 0) GTEST_SKIP() << "needs root: only a run as root walks its paths this way";
    ASSERT_EQ(chmod(tmp.path.c_str(), 0755), 0);  // the board's account must reach its board
    srv = tmp.file("srv");
    p = srv + "/p";
    board = p + "/board";
    general = board + "/msg/general";
    fs::create_directories(general);
    // create_directories leaves the modes to the umask. They are set outright here because a
    // group-writable directory would itself be a reason for refusal.
    for (const std::string& dir : {srv, p, board, board + "/msg", general}) chmod(dir.c_str(), 0755);
    write_file(board + "/USER.BBS",
               join({make_record({.name = "Sysop", .times = 900}, kSize, 0),
                     make_record({.name = "One Timer", .times = 1, .lastread_ptr = 1, .days_ago = 5000}, kSize, 1),
                     make_record({.name = "Regular", .times = 20, .lastread_ptr = 2}, kSize, 2)}));
    write_file(board + "/AREA.DAT",
               join({make_area(200, 0, "", true), make_area(200, 1, "C:\\SRV\\P\\BOARD\\MSG\\GENERAL")}));
    write_file(general + "/LASTREAD.BBS", kSlotsBefore);
  }

  // The environment variable makes C: stand for the temporary directory, so "C:/srv/p/board/"
  // leads to `board`. The user directory goes in front of the options; `args` is a copy, so the
  // caller's list stays as it was.
  Outcome dravelok(const std::string& user_dir, std::vector<std::string> args) {
    args.insert(args.begin(), user_dir);
    return spawn(DRAVELOK_EXE, args, tmp.path, {"DRAVELOK_DRIVE_C=" + tmp.path});
  }
};

TEST_F(RootPath, AWayAnotherAccountControlsIsRefusedBeforeAnyChange) {
  const std::string other = other_name();
  const std::string secret = tmp.file("secret");  // root's alone
  // `lay` spoils a freshly copied tree, and `refused` with `why` is what the message must then
  // say. The defaults let a row leave out the user directory and the listing option.
  const struct {
    const char* what;
    std::function<void()> lay;
    std::string refused;  // the directory named
    std::string why;
    std::string user_dir = "C:/srv/p/board/";
    std::string print = "";
  } cases[] = {
      {"the board's parent another account's", [&] { own(p, kOther); }, p, "owned by " + other},
      {"the parent another account's and writable by all",
       [&] {
         own(p, kOther);
         chmod(p.c_str(), 0777);
       },
       p, "owned by " + other + " and writable by its group and others"},
      {"the parent root's and writable by its group", [&] { chmod(p.c_str(), 0775); }, p,
       "owned by root and writable by its group"},
      {"the board swapped for a link to a root-owned decoy",
       [&] {
         // The refusal must name the parent and not the link, because the parent comes first on
         // the way down.
         fs::rename(board, tmp.file("decoy"));
         fs::create_directory_symlink(tmp.file("decoy"), board);
         own(board, kOther);
         own(p, kOther);
       },
       p, "owned by " + other},
      {"a link of another account on the way",
       [&] {
         // The relative target leads from srv/via to srv/p. Everything behind the link is left as
         // it was, so the link's own owner is the only reason to refuse.
         fs::create_directory_symlink("p", srv + "/via");
         own(srv + "/via", kOther);
       },
       srv + "/via", "a symbolic link owned by " + other, "C:/srv/via/board/"},
      {"an area's directory another account's, the area a link to root's own",
       [&] {
         // Here the way to the board itself is in order, and only the way on to an area is not.
         // Changing the owner of `general` touches the link; the directory behind it stays root's.
         fs::create_directory(secret);
         chmod(secret.c_str(), 0700);
         write_file(secret + "/LASTREAD.BBS", kSlotsBefore);
         fs::remove_all(general);
         fs::create_directory_symlink(secret, general);
         own(general, kOther);
         own(board + "/msg", kOther);
       },
       board + "/msg", "owned by " + other},
      {"the listing's directory another account's",
       [&] {
         fs::create_directory(srv + "/out");
         own(srv + "/out", kOther);
       },
       srv + "/out", "owned by " + other, "C:/srv/p/board/", "/PC:/srv/out/LIST.TXT"},
  };
  // Kept outside srv, since each round deletes srv and copies the board back from here.
  const std::string pristine = tmp.file("pristine");
  fs::copy(board, pristine, fs::copy_options::recursive);
  for (const auto& c : cases) {
    // Once in test mode and once for real; in the second round /30 merely stands twice on the
    // command line.
    for (const char* mode : {"/T", "/30"}) {
      // The owners, modes and links of the last round must go first. The secret and decoy
      // directories lie outside srv and need their own removal: a rename onto a decoy that still
      // holds files would fail.
      fs::remove_all(srv);
      fs::remove_all(secret);
      fs::remove_all(tmp.file("decoy"));
      fs::create_directories(p);
      fs::copy(pristine, board, fs::copy_options::recursive);
      c.lay();
      // Taken after `lay`, so the laid-out trap does not count as a change made by the run.
      const auto before = snapshot(tmp.path);
      std::vector<std::string> args = {"/30", "/L", mode};
      if (!c.print.empty()) args.push_back(c.print);
      const Outcome out = dravelok(c.user_dir, args);
      EXPECT_EQ(out.code, 2) << c.what << " " << mode << "\n" << out.out << out.err;
      EXPECT_TRUE(out.out.ends_with("\nDirectory " + c.refused + " is not safe for root (" + c.why +
                                    "): nothing done\a\n\n"))
          << c.what << "\n" << out.out;
      EXPECT_TRUE(contains(out.err, "dravelok: " + c.refused + ": " + c.why + "; as root, the run goes only"))
          << c.what << "\n" << out.err;
      // The run that goes ahead as the board's account announces it with this line, so a refusal
      // has to come before that point.
      EXPECT_FALSE(contains(out.err, "running as")) << c.what;
      EXPECT_TRUE(snapshot(tmp.path) == before) << c.what << " " << mode << ": a file changed";
    }
  }
}

// dravelok-restore takes the same frame: refused as the run is.
TEST_F(RootPath, TheRestoreIsRefusedTheSameWay) {
  // The archive holds the very user asked for, so the refusal cannot come from a name that was not
  // found.
  write_file(board + "/USER.RMV", stamped(make_record({.name = "Gone", .times = 3}, kSize, 3)));
  own(p, kOther);
  const auto before = snapshot(tmp.path);
  const Outcome out = spawn(RESTORE_EXE, {"--dir", board, "Gone"}, tmp.path);
  EXPECT_EQ(out.code, 2) << out.out << out.err;
  EXPECT_TRUE(contains(out.out, "\nDirectory " + p + " is not safe for root (owned by " + other_name() +
                                    "): nothing done\a\n\n"))
      << out.out;
  EXPECT_TRUE(contains(out.err, "dravelok-restore: " + p + ": owned by " + other_name() + "; as root")) << out.err;
  EXPECT_TRUE(snapshot(tmp.path) == before) << "a file changed";
}

TEST_F(RootPath, AWayOfRootAndTheBoardsAccountRuns) {
  const std::string other = other_name();
  // `as_other` tells whether the run must announce the board's account and leave USER.BBS owned by
  // it; otherwise the file must be root's.
  const struct {
    const char* what;
    std::function<void()> lay;
    std::string user_dir = "C:/srv/p/board/";
    bool as_other = false;
  } cases[] = {
      {"the board its account's under root's parents",
       [&] {
         // The iterator yields what lies below the board but not the board itself, which therefore
         // gets its owner separately.
         for (const auto& e : fs::recursive_directory_iterator(board)) own(e.path().string(), kOther);
         own(board, kOther);
       },
       "C:/srv/p/board/", true},
      {"a sticky parent that all may write", [&] { chmod(p.c_str(), 01777); }},
      {"a link of root's on the way", [&] { fs::create_directory_symlink("p", srv + "/via"); }, "C:/srv/via/board/"},
      {"a way through the parent and back", [] {}, "C:/srv/p/board/msg/../"},
  };
  const std::string pristine = tmp.file("pristine");
  fs::copy(board, pristine, fs::copy_options::recursive);
  for (const auto& c : cases) {
    fs::remove_all(srv);
    fs::create_directories(p);
    fs::copy(pristine, board, fs::copy_options::recursive);
    c.lay();
    const Outcome out = dravelok(c.user_dir, {"/30"});
    EXPECT_EQ(out.code, 0) << c.what << "\n" << out.out << out.err;
    EXPECT_EQ(contains(out.err, "dravelok: running as " + other + " for the board's files\n"), c.as_other)
        << c.what << "\n" << out.err;
    // One record's length of archive means that the one-timer alone was archived.
    EXPECT_EQ(split(read_file(board + "/USER.RMV"), kSize).size(), 1u) << c.what;
    std::vector<uint8_t> slots = kSlotsBefore;
    slots[2] = slots[3] = 0;  // the one-timer's pointer 1
    EXPECT_EQ(read_file(general + "/LASTREAD.BBS"), slots) << c.what;
    struct stat st {};
    ASSERT_EQ(stat((board + "/USER.BBS").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.as_other ? kOther : 0u) << c.what;
  }
}

// Each area's directory is walked to from its parent's kept descriptor;
// a board of many areas never holds one descriptor per area.
TEST_F(RootPath, ManyAreasKeepFewDescriptorsOpen) {
  // Far above the limit of 100 checked below, so one descriptor kept per area could not pass.
  constexpr int kAreas = 600;
  std::vector<std::vector<uint8_t>> areas = {make_area(200, 0, "", true)};
  for (int i = 0; i < kAreas; ++i) {
    const std::string name = "A" + std::to_string(i);
    fs::create_directories(board + "/msg/" + name);
    write_file(board + "/msg/" + name + "/LASTREAD.BBS", kSlotsBefore);
    areas.push_back(make_area(200, 1, "X:\\SRV\\P\\BOARD\\MSG\\" + name));
  }
  write_file(board + "/AREA.DAT", join(areas));
  size_t most = 0;
  // This run takes place inside the test process, so /proc/self/fd lists the run's own
  // descriptors; a spawned program's would not appear there.
  TestRun run;
  run.drive_x = tmp.path;
  run.observe = [&](HostOp, const char*) {
    // Sampled at each observed host operation, keeping the highest count. The descriptor that
    // reads /proc/self/fd is counted too.
    most = std::max<size_t>(most, std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
  };
  ASSERT_EQ(run({"X:/srv/p/board/", "/30"}).code, 0);
  EXPECT_LT(most, 100u);
  std::vector<uint8_t> slots = kSlotsBefore;
  slots[2] = slots[3] = 0;
  // Each area must really have been reset, or a low count could simply mean that areas were passed
  // over.
  for (int i = 0; i < kAreas; ++i) {
    EXPECT_EQ(read_file(board + "/msg/A" + std::to_string(i) + "/LASTREAD.BBS"), slots) << i;
  }
}

// A night as root backs the board up with its account's rights: a file
// that account cannot read, which AREA.DAT names, refuses the night and
// no backup holds its bytes; the backup it makes is the account's, and no
// one else may read it.
TEST_F(RootPath, TheNightsBackupHasTheBoardAccountsRights) {
  const std::string secret = tmp.file("secret");
  fs::create_directories(secret);
  chmod(secret.c_str(), 0700);
  const std::vector<uint8_t> root_only(300, 0x5A);
  write_file(secret + "/ROOT.SQL", root_only);
  chmod((secret + "/ROOT.SQL").c_str(), 0600);
  for (const auto& e : fs::recursive_directory_iterator(board)) own(e.path().string(), kOther);
  own(board, kOther);
  const std::string backups = tmp.file("backups");
  fs::create_directories(backups);
  own(backups, kOther);
  const std::vector<uint8_t> areas = read_file(board + "/AREA.DAT");
  const std::vector<std::string> env = {"DRAVELOK_DRIVE_C=" + tmp.path, "DRAVELOK_LIMITS=/30", "DRAVELOK_BACKUPS=" + backups,
                                        "DRAVELOK_LOG=" + tmp.file("night.log"), "DRAVELOK_MAX_ARCHIVE=0"};
  std::vector<uint8_t> steered = areas;
  const std::vector<uint8_t> planted = make_area(200, 2, "C:\\SECRET\\ROOT");
  steered.insert(steered.end(), planted.begin(), planted.end());
  write_file(board + "/AREA.DAT", steered);
  const auto before = snapshot(board);
  // A night refuses a fixed clock: it runs on the machine's.
  const Surroundings night{.running_clock = true};
  Outcome out = spawn(NIGHTLY_EXE, {}, board, env, night);
  EXPECT_EQ(out.code, 20) << out.err;
  EXPECT_TRUE(contains(out.err, secret + "/ROOT.SQL: cannot be read (Permission denied)")) << out.err;
  auto after = snapshot(board);
  after.erase(board + "/" + kLockFileName);  // the lock's, made and left by every run that reaches the board
  EXPECT_EQ(after, before);
  for (const auto& [path, bytes] : snapshot(backups)) {
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), root_only.begin(), root_only.begin() + 32), bytes.end()) << path;
  }
  write_file(board + "/AREA.DAT", areas);
  out = spawn(NIGHTLY_EXE, {}, board, env, night);
  ASSERT_EQ(out.code, 0) << out.err;
  // The one line a night on standard error; whom the run became, in the log.
  EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), 1) << out.err;
  const auto log = read_file(tmp.file("night.log"));
  EXPECT_TRUE(contains(std::string(log.begin(), log.end()), "dravelok: running as " + other_name() + " for the board's files\n"));
  size_t copies = 0;
  for (const auto& e : fs::recursive_directory_iterator(backups)) {
    struct stat st {};
    ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOther) << e.path();
    EXPECT_EQ(st.st_mode & 077, 0u) << e.path() << " may be read by others";
    copies += S_ISREG(st.st_mode) ? 1 : 0;
  }
  EXPECT_EQ(copies, 4u) << "USER.BBS, AREA.DAT, the lastread file and the manifest";
}

}  // namespace
