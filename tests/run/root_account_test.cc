// Root gives no account more than it has: a board account (an unprivileged
// account that owns some of the board's files, as a board's nodes do)
// plays its attacks against the sysop's run as root. Whatever it plants,
// the run changes nothing that account could not change itself, reads
// nothing it could not read, and loses or doubles no user.
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "board/journal_entry.h"
#include "support/board.h"
#include "support/spawn.h"
#include "support/sweep.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kBoard = 65534;  // the board's account
constexpr uid_t kThird = 61234;  // a third account, with no entry of its own

std::string name_of(uid_t uid) {
  const struct passwd* pw = getpwuid(uid);
  return pw != nullptr ? pw->pw_name : std::to_string(uid);
}

void own(const std::string& path, uid_t uid, gid_t gid = static_cast<gid_t>(-1)) {
  ASSERT_EQ(lchown(path.c_str(), uid, gid == static_cast<gid_t>(-1) ? uid : gid), 0) << path;
}

// Every user of `records` once in USER.BBS or USER.RMV, by name: the runs
// here are whole processes on today's clock, whose archive stamp is
// today's.
std::string every_user_once(const std::string& board, const std::vector<std::vector<uint8_t>>& records) {
  auto held = split(read_file(board + "/USER.BBS"), kSweepSize);
  for (auto& r : split(read_file(board + "/USER.RMV"), kSweepSize)) held.push_back(r);
  if (held.size() != records.size()) return std::to_string(held.size()) + " records for " + std::to_string(records.size()) + " users";
  for (size_t i = 0; i < records.size(); ++i) {
    const auto n = std::count_if(held.begin(), held.end(), [&](const std::vector<uint8_t>& r) {
      return std::equal(r.begin(), r.begin() + 36, records[i].begin());
    });
    if (n != 1) return "user " + std::to_string(i) + " held " + std::to_string(n) + " times";
  }
  return "";
}

// tmp (C:) holds the board and, beside it, root's own directory `secret`
// (0700) with a lastread file of 64 KiB and a file the SQL rule finds
// case-blind. The board's AREA.DAT names both, as a hostile board account
// would write it.
struct RootAccount : ::testing::Test {
  TempDir tmp;
  std::string board, secret;
  std::vector<std::vector<uint8_t>> records = sweep_users(40);
  std::vector<uint8_t> root_lastread = std::vector<uint8_t>(65536, 0x5A);
  std::vector<uint8_t> root_dump = std::vector<uint8_t>(2000, 0x3C);

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the attacks are on a run as root";
    ASSERT_EQ(chmod(tmp.path.c_str(), 0755), 0);
    board = tmp.file("board");
    secret = tmp.file("secret");
    lay_sweep_board(board, records);
    for (const auto& e : fs::recursive_directory_iterator(board)) {
      if (e.is_directory()) chmod(e.path().c_str(), 0755);
    }
    chmod(board.c_str(), 0755);
    fs::create_directory(secret);
    ASSERT_EQ(chmod(secret.c_str(), 0700), 0);
    write_file(secret + "/LASTREAD.BBS", root_lastread);
    write_file(secret + "/dump.sql", root_dump);
    write_file(board + "/AREA.DAT", join({read_file(board + "/AREA.DAT"), make_area(300, 1, "C:\\SECRET"),
                                          make_area(300, 2, "C:\\SECRET\\DUMP")}));
  }

  // The usual set-up of a board run by its own account: the board
  // directory and everything in it that account's.
  void board_account_owns_all() {
    own(board, kBoard);
    for (const auto& e : fs::recursive_directory_iterator(board)) own(e.path().string(), kBoard);
  }

  Outcome dravelok(std::vector<std::string> args) {
    args.insert(args.begin(), "C:/board/");
    return spawn(DRAVELOK_EXE, args, tmp.path, {"DRAVELOK_DRIVE_C=" + tmp.path, "DRAVELOK_DRIVE_X=" + board});
  }

  // Root's own files as they were.
  void expect_root_files_untouched(const std::string& what) {
    EXPECT_EQ(read_file(secret + "/LASTREAD.BBS"), root_lastread) << what;
    EXPECT_EQ(read_file(secret + "/dump.sql"), root_dump) << what;
  }
};

TEST_F(RootAccount, TheRunTakesTheAccountOfEveryFileThatSteersIt) {
  const std::string bbs = name_of(kBoard);
  const struct {
    const char* what;
    std::function<void()> lay;
    int code;
    std::string says;  // on standard error
  } cases[] = {
      {"root's directories, the board account's USER.BBS and AREA.DAT",
       [&] {
         own(board + "/USER.BBS", kBoard);
         own(board + "/AREA.DAT", kBoard);
       },
       2, board + ": Permission denied for " + bbs + "; as root, the run takes the rights of the one account"},
      {"the same, once the sysop gave the directory to that account",
       [&] {
         own(board + "/USER.BBS", kBoard);
         own(board + "/AREA.DAT", kBoard);
         own(board, kBoard);
       },
       9, "dravelok: running as " + bbs + " for the board's files"},
      {"all root's, AREA.DAT writable by the board's group",
       [&] {
         own(board + "/AREA.DAT", 0, kBoard);
         chmod((board + "/AREA.DAT").c_str(), 0664);
       },
       2, board + "/AREA.DAT: owned by root and writable by its group; as root, the run takes no orders"},
      {"AREA.DAT a link of the board account's to root's own",
       [&] {
         write_file(secret + "/AREA.DAT",
                    join({make_area(300, 1, "C:\\SECRET\\HIDDEN", true), make_area(300, 1, "C:\\SECRET\\HIDDEN\\PATH")}));
         fs::remove(board + "/AREA.DAT");
         fs::create_symlink(secret + "/AREA.DAT", board + "/AREA.DAT");
         board_account_owns_all();
       },
       9, "dravelok: running as " + bbs + " for the board's files"},
      {"two accounts: the directory the board's, AREA.DAT a third's",
       [&] {
         board_account_owns_all();
         own(board + "/AREA.DAT", kThird);
       },
       2, "AREA.DAT: owned by " + name_of(kThird) + ", while " + board + " is " + bbs + "'s; as root"},
  };
  const std::string pristine = tmp.file("pristine");
  fs::copy(board, pristine, fs::copy_options::recursive);
  for (const auto& c : cases) {
    for (const char* mode : {"/T", ""}) {
      fs::remove_all(board);
      fs::copy(pristine, board, fs::copy_options::recursive);
      chmod(board.c_str(), 0755);
      c.lay();
      const auto bbs_before = read_file(board + "/USER.BBS");
      std::vector<std::string> args = {"/D40N", "/30"};
      if (*mode != '\0') args.push_back(mode);
      const Outcome out = dravelok(args);
      const std::string what = std::string(c.what) + " " + mode;
      // Exit 9: areas the account may not write (or an AREA.DAT it may not
      // read) stop the run before any change, as for any other account.
      EXPECT_EQ(out.code, c.code) << what << "\n" << out.out << out.err;
      EXPECT_TRUE(contains(out.err, c.says)) << what << "\n" << out.err;
      EXPECT_FALSE(contains(out.out + out.err, "HIDDEN")) << what << ": root's AREA.DAT was read";
      expect_root_files_untouched(what);
      EXPECT_EQ(read_file(board + "/USER.BBS"), bbs_before) << what;
      EXPECT_FALSE(file_exists(board + "/USER.RMV")) << what;
      EXPECT_EQ(every_user_once(board, records), "") << what;
    }
  }
}

// What the run's account gets besides its uid. An account without an entry
// of its own takes its files' group, and a `chown 61234 DIR` leaves root's
// there: root's group would open what root's group may write (a 0750
// directory, 0660 files), which the account itself cannot.
TEST_F(RootAccount, AnAccountWithoutAnEntryGetsNoGroupOfRoots) {
  ASSERT_EQ(getpwuid(kThird), nullptr) << "needs an account without an entry";
  ASSERT_EQ(chmod(secret.c_str(), 0750), 0);
  ASSERT_EQ(chmod((secret + "/LASTREAD.BBS").c_str(), 0660), 0);
  ASSERT_EQ(chmod((secret + "/dump.sql").c_str(), 0660), 0);
  own(board, kThird, 0);
  for (const auto& e : fs::recursive_directory_iterator(board)) own(e.path().string(), kThird, 0);
  const auto bbs_before = read_file(board + "/USER.BBS");
  const Outcome out = dravelok({"/D40N", "/30"});
  EXPECT_EQ(out.code, 2) << out.out << out.err;
  EXPECT_TRUE(contains(out.err, "no entry of its own, and its files' group is root's")) << out.err;
  expect_root_files_untouched("an account without an entry, root's group");
  EXPECT_EQ(read_file(board + "/USER.BBS"), bbs_before);
  EXPECT_FALSE(file_exists(board + "/USER.RMV"));
  // Root's directory, the account's files: the chown that standard error
  // gives must be one the next run takes.
  for (const auto& e : fs::recursive_directory_iterator(board)) own(e.path().string(), kThird);
  own(board, 0);
  const std::string advice = "chown " + std::to_string(kThird) + ":" + std::to_string(kThird) + " " + board;
  const Outcome refused = dravelok({"/D40N", "/30"});
  EXPECT_EQ(refused.code, 2) << refused.out << refused.err;
  ASSERT_TRUE(contains(refused.err, advice)) << refused.err;
  own(board, kThird);
  const Outcome taken = dravelok({"/D40N", "/30"});
  EXPECT_TRUE(contains(taken.err, "running as " + std::to_string(kThird))) << taken.err;
  EXPECT_FALSE(contains(taken.err, "root's")) << taken.err;
  expect_root_files_untouched("the account's own group");
}

// A board directory that others may write, as a sticky one shared by the
// nodes of several accounts: whatever another account plants there (an
// archive of its own, to read the archived users from) steers the run.
TEST_F(RootAccount, ABoardDirectoryOthersMayWriteIsRefused) {
  write_file(board + "/AREA.DAT", empty_area_dat());
  ASSERT_EQ(chmod((board + "/USER.BBS").c_str(), 0600), 0);
  const std::string planted = board + "/USER.RMV";
  for (const mode_t mode : {01777, 01775}) {
    fs::remove(planted);
    ASSERT_EQ(chmod(board.c_str(), mode), 0);
    own(board, 0, mode == 01775 ? kBoard : 0);
    write_file(planted, {});
    own(planted, kBoard);
    const auto bbs_before = read_file(board + "/USER.BBS");
    const Outcome out = dravelok({"/D40N", "/30"});
    EXPECT_EQ(out.code, 2) << std::oct << mode << "\n" << out.out << out.err;
    EXPECT_TRUE(contains(out.err, "as root, the run takes no orders from")) << out.err;
    EXPECT_EQ(fs::file_size(planted), 0u) << std::oct << mode << ": archived users in another account's file";
    EXPECT_EQ(read_file(board + "/USER.BBS"), bbs_before);
  }
}

// A listing the sysop sends to a shared, sticky place: a file another
// account made there beforehand would receive every user of a board that
// account may not read.
TEST_F(RootAccount, TheListingGoesIntoNoFileOfAnotherAccount) {
  write_file(board + "/AREA.DAT", empty_area_dat());
  ASSERT_EQ(chmod((board + "/USER.BBS").c_str(), 0600), 0);
  const std::string pub = tmp.file("pub");
  fs::create_directory(pub);
  ASSERT_EQ(chmod(pub.c_str(), 01777), 0);
  const std::string planted = pub + "/LIST.TXT";
  write_file(planted, {});
  own(planted, kBoard);
  for (const char* mode : {"/T", ""}) {
    std::vector<std::string> args = {"/PC:/pub/LIST.TXT", "/D40N", "/30"};
    if (*mode != '\0') args.push_back(mode);
    const auto bbs_before = read_file(board + "/USER.BBS");
    const Outcome out = dravelok(args);
    EXPECT_EQ(out.code, 2) << mode << "\n" << out.out << out.err;
    EXPECT_TRUE(contains(out.err, planted + ": owned by " + name_of(kBoard) + "; as root, the listing")) << out.err;
    EXPECT_EQ(fs::file_size(planted), 0u) << mode << ": the users in another account's file";
    EXPECT_EQ(read_file(board + "/USER.BBS"), bbs_before) << mode;
  }
  // Root's own file there, or a new one, takes the listing.
  own(planted, 0);
  const Outcome out = dravelok({"/PC:/pub/LIST.TXT"});
  EXPECT_EQ(out.code, 0) << out.out << out.err;
  EXPECT_GT(fs::file_size(planted), 0u);
}

// A copy of a board in root's own (0700) place, as `cp -a` leaves it: the
// board account cannot reach it, so neither can the run that takes its
// rights.
TEST_F(RootAccount, ABoardTheAccountCannotReachIsNotWrittenForIt) {
  const std::string vault = tmp.file("vault");
  fs::create_directory(vault);
  ASSERT_EQ(chmod(vault.c_str(), 0700), 0);
  board_account_owns_all();
  fs::rename(board, vault + "/board");
  const auto before = read_file(vault + "/board/USER.BBS");
  const Outcome out = spawn(DRAVELOK_EXE, {"C:/vault/board/", "/D40N", "/30"}, tmp.path, {"DRAVELOK_DRIVE_C=" + tmp.path, "DRAVELOK_DRIVE_X=" + vault + "/board"});
  EXPECT_EQ(out.code, 2) << out.out << out.err;
  EXPECT_TRUE(contains(out.out, "\nCannot open directory C:/vault/board/")) << out.out;
  EXPECT_TRUE(contains(out.err, "Permission denied")) << out.err;
  EXPECT_EQ(read_file(vault + "/board/USER.BBS"), before);
  EXPECT_FALSE(file_exists(vault + "/board/USER.RMV"));
  EXPECT_FALSE(file_exists(vault + "/board/USER.TMP"));
}

// A journal in the board's directory, as its account (or another) could
// have written it: the lastread stage of a run, with a good checksum,
// naming root's 64 KiB file by its device and inode.
std::vector<uint8_t> planted_journal(const std::string& board, const std::string& target) {
  struct stat dir {};
  struct stat file {};
  EXPECT_EQ(stat(board.c_str(), &dir), 0);
  EXPECT_EQ(stat(target.c_str(), &file), 0);
  JournalEntry e;
  e.stage = JournalStage::Lastread;
  e.record_size = kSweepSize;
  e.dir.dev = dir.st_dev;
  e.dir.ino = dir.st_ino;
  e.bbs.ino = 1;  // a USER.BBS replaced since: every slot but the callers' is reset
  e.tmp.ino = 2;
  e.pointers.assign(kPointerWords, ~uint64_t{0});
  JournalArea area;
  area.path = target;
  area.width = 4;
  area.id.dev = file.st_dev;
  area.id.ino = file.st_ino;
  e.areas.push_back(area);
  return journal_encode(e);
}

TEST_F(RootAccount, AJournalOnlyTheRunsOwnAccountCouldHaveWritten) {
  const std::string bbs = name_of(kBoard);
  const struct {
    const char* what;
    uid_t owner;
    mode_t mode;
    int code;
    std::string says;
  } cases[] = {
      {"the board account's own, 0600: followed with its rights", kBoard, 0600, -1, "running as " + bbs},
      {"the board account's, readable by all (as earlier versions left it)", kBoard, 0644, -1, "running as " + bbs},
      {"root's, in the board account's directory", 0, 0600, 2,
       "DRAVELOK.JNL: owned by root with mode 0600; a journal is followed only"},
      {"a third account's", kThird, 0600, 2, "DRAVELOK.JNL: owned by " + name_of(kThird) + ", while"},
      {"the board account's, writable by its group", kBoard, 0660, 2, "writable by its group; as root"},
  };
  board_account_owns_all();
  const std::string pristine = tmp.file("pristine");
  fs::copy(board, pristine, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  for (const auto& c : cases) {
    fs::remove_all(board);
    fs::copy(pristine, board, fs::copy_options::recursive);
    board_account_owns_all();
    const std::string journal = board + "/DRAVELOK.JNL";
    write_file(journal, planted_journal(board, secret + "/LASTREAD.BBS"));
    own(journal, c.owner);
    ASSERT_EQ(chmod(journal.c_str(), c.mode), 0);
    const auto bbs_before = read_file(board + "/USER.BBS");
    const Outcome out = dravelok({"/D40N", "/30"});
    if (c.code >= 0) {
      EXPECT_EQ(out.code, c.code) << c.what << "\n" << out.out << out.err;
    }
    EXPECT_TRUE(contains(out.err, c.says)) << c.what << "\n" << out.err;
    expect_root_files_untouched(c.what);
    EXPECT_EQ(fs::file_size(secret + "/LASTREAD.BBS"), 65536u) << c.what;
    if (c.code == 2) {
      EXPECT_EQ(read_file(board + "/USER.BBS"), bbs_before) << c.what;
      EXPECT_TRUE(file_exists(journal)) << c.what << ": the evidence stays";
    }
  }
}

// Runs `hold` as `uid` in a child that then waits; the board is tried
// while it holds whatever it could take.
struct Holder {
  pid_t pid = -1;
  int ready[2] = {-1, -1};
  Holder(uid_t uid, const std::function<void()>& hold) {
    if (pipe(ready) != 0) return;
    pid = fork();
    if (pid == 0) {
      if (setgid(uid) != 0 || setuid(uid) != 0) _exit(3);
      hold();
      if (write(ready[1], "x", 1) != 1) _exit(4);
      pause();
      _exit(0);
    }
    char c;
    if (read(ready[0], &c, 1) != 1) pid = -1;
  }
  ~Holder() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(ready[0]);
    close(ready[1]);
  }
};

TEST_F(RootAccount, OnlyTheBoardsWritersCanHoldItsLock) {
  write_file(board + "/AREA.DAT", join({make_area(300, 1, "X:\\A", true), make_area(300, 2, "X:\\A\\ECHOMAIL")}));
  board_account_owns_all();
  ASSERT_EQ(dravelok({"/D4000N"}).code, 0) << "a first run makes the lock file";
  const std::string lock = board + "/" + kLockFileName;
  struct stat st {};
  ASSERT_EQ(lstat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kBoard);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Another account locks everything it can reach: the directory (flock),
  // USER.BBS and AREA.DAT for reading (fcntl), and the lock file, which it
  // cannot open.
  bool lock_file_opened = true;
  {
    Holder other(kThird, [&] {
      const int dir = open(board.c_str(), O_RDONLY | O_DIRECTORY);
      if (dir >= 0) (void)flock(dir, LOCK_EX | LOCK_NB);
      for (const char* name : {"/USER.BBS", "/AREA.DAT"}) {
        const int fd = open((board + name).c_str(), O_RDONLY);
        struct flock l {};
        l.l_type = F_RDLCK;
        l.l_whence = SEEK_SET;
        if (fd >= 0) (void)fcntl(fd, F_SETLK, &l);
      }
      lock_file_opened = open(lock.c_str(), O_RDONLY) >= 0;
      if (lock_file_opened) _exit(5);
    });
    ASSERT_GT(other.pid, 0) << "the other account could open the lock file";
    const Outcome out = dravelok({"/D40N", "/30"});
    EXPECT_EQ(out.code, 0) << out.out << out.err;
    EXPECT_EQ(every_user_once(board, records), "");
  }
  // A lock file that is not the run's own account's refuses the board,
  // its owner named.
  own(lock, kThird);
  const Outcome refused = dravelok({"/D4000N"});
  EXPECT_EQ(refused.code, 2) << refused.out << refused.err;
  EXPECT_TRUE(contains(refused.out, "\nCannot lock user directory C:/board/")) << refused.out;
  EXPECT_TRUE(contains(refused.err, lock + ": owned by " + name_of(kThird) + " with mode 0600; the lock file must be"))
      << refused.err;
  own(lock, kBoard);
  chmod(lock.c_str(), 0644);
  const Outcome open_to_all = dravelok({"/D4000N"});
  EXPECT_EQ(open_to_all.code, 2);
  EXPECT_TRUE(contains(open_to_all.err, "owned by " + name_of(kBoard) + " with mode 0644")) << open_to_all.err;
}

}  // namespace
