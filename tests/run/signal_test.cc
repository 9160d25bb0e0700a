// Ctrl-C, kill and hang-ups: before the rotation they stop the run with
// everything undone and end the process by the signal; from the first
// rename on they are let pass; when ignored at the start they stay so.
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/rewrite.h"
#include "support/board.h"
#include "support/recording_events.h"
#include "support/sweep.h"

namespace {

struct Signals : ::testing::Test {
  TempDir dir;
  std::vector<std::vector<uint8_t>> records;
  void SetUp() override {
    records = {make_record({.name = "Sysop", .priv = 10, .days_ago = 0}, 240)};
    for (int i = 1; i < 20; ++i) {
      records.push_back(make_record({.name = "User " + std::to_string(i), .times = static_cast<uint16_t>(i % 2 ? 1 : 5),
                                     .lastread_ptr = static_cast<uint16_t>(i), .days_ago = 3 * i},
                                    240, static_cast<uint32_t>(i)));
    }
    lay_user_file(dir.path, join(records));
    write_file(dir.file("USER.RMV"), {});
  }
  // Runs in a child that raises `signal_number` before the given operation;
  // returns the wait status.
  int run_raising(int signal_number, HostOp at, const char* suffix, int nth, bool ignored_at_start = false) {
    TestRun child;
    child.drive_x = dir.path;
    child.buffers = RewriteBuffers{3 * 240, 3 * 240};  // several chunks
    int seen = 0;
    return child_status(
        child,
        [&](HostOp op, const char* name) {
          if (op == at && std::string(name).ends_with(suffix) && ++seen == nth) ::raise(signal_number);
        },
        [&] {
          if (ignored_at_start) std::signal(signal_number, SIG_IGN);
          return child({"X:", "/20"}).code;
        });
  }
  size_t archived() const { return read_file(dir.file("USER.RMV")).size() / 240; }
};

// Stopped before anything was archived, a run takes back the archive it
// created; one it found stays.
TEST_F(Signals, StopBeforeTheFirstArchivedUserLeavesNoArchiveOfItsOwn) {
  std::filesystem::remove(dir.file("USER.RMV"));
  const int status = run_raising(SIGINT, HostOp::Size, "USER.RMV", 1);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(file_exists(dir.file("USER.RMV")));
  EXPECT_EQ(read_file(dir.file("USER.BBS")), join(records));
  write_file(dir.file("USER.RMV"), {});
  ASSERT_TRUE(WIFSIGNALED(run_raising(SIGINT, HostOp::Size, "USER.RMV", 1)));
  EXPECT_TRUE(file_exists(dir.file("USER.RMV")));
}

TEST_F(Signals, StopBeforeTheRotationUndoesAndEndsByTheSignal) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SetUp();
    const int status = run_raising(sig, HostOp::Write, "USER.RMV", 2);
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << sig;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(archived(), 0u) << "signal " << sig;
    EXPECT_FALSE(file_exists(dir.file("USER.TMP"))) << "signal " << sig;
    EXPECT_EQ(read_file(dir.file("USER.BBS")), join(records));
    EXPECT_FALSE(file_exists(dir.file("DRAVELOK.JNL")));
  }
  // The next run archives each user once.
  TestRun again;
  again.drive_x = dir.path;
  ASSERT_EQ(again({"X:", "/20"}).code, 0);
  const auto rmv = split(read_file(dir.file("USER.RMV")), 240);
  const auto bbs = split(read_file(dir.file("USER.BBS")), 240);
  EXPECT_EQ(rmv.size() + bbs.size(), records.size());
  for (const auto& r : records) {
    EXPECT_EQ(std::count(bbs.begin(), bbs.end(), r) + std::count(rmv.begin(), rmv.end(), stamped(r)), 1);
  }
}

// The run goes through, and says that the interrupt came too late.
TEST_F(Signals, FromTheFirstRenameOnTheRunGoesThrough) {
  TestRun child;
  child.drive_x = dir.path;
  const std::string said = dir.file("said");
  const int status = child_status(
      child, [&](HostOp op, const char* name) { if (op == HostOp::Rename && std::string(name).ends_with("USER.BBS")) ::raise(SIGTERM); },
      [&] {
        const RunOutcome out = child({"X:", "/20"});
        const std::string told = RecordingEvents::joined(out.frame);
        write_file(said, std::vector<uint8_t>(told.begin(), told.end()));
        return out.code;
      });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GT(archived(), 0u);
  EXPECT_EQ(read_file(dir.file("USER.BAK")), join(records));
  const auto bytes = read_file(said);
  const std::string told(bytes.begin(), bytes.end());
  // Said once the run is through, right before the night's line.
  EXPECT_TRUE(contains(told, "\ninterrupt_too_late(15, false)\nnight_result(")) << told;
  // A run that nothing interrupted says nothing of it.
  TestRun quiet;
  quiet.drive_x = dir.path;
  const RunOutcome calm = quiet({"X:", "/20"});
  EXPECT_EQ(calm.code, 0) << calm.console;
  EXPECT_EQ(RecordingEvents::named(calm.frame, "interrupt"), std::vector<std::string>{})
      << RecordingEvents::joined(calm.frame);
  EXPECT_EQ(RecordingEvents::named(calm.events, "interrupt"), std::vector<std::string>{})
      << RecordingEvents::joined(calm.events);
}

// A restore, once USER.RMN takes USER.RMV's place, finishes as a run does,
// and says that the interrupt came too late.
TEST_F(Signals, ARestoreFromItsRenameOnGoesThrough) {
  write_file(dir.file("USER.RMV"), stamped(make_record({.name = "Back Again", .lastread_ptr = 30}, 240, 30)));
  std::filesystem::create_directories(dir.file("A"));
  write_file(dir.file("A/LASTREAD.BBS"), std::vector<uint8_t>(80, 0x55));
  write_file(dir.file("AREA.DAT"), make_area(200, 1, "X:\\A", true));
  TestRun child;
  child.drive_x = dir.path;
  const std::string said = dir.file("said");
  RestoreRequest request;
  request.names = {"Back Again"};
  const int status = child_status(
      child, [&](HostOp op, const char* name) { if (op == HostOp::Rename && std::string(name).ends_with("USER.RMN")) ::raise(SIGINT); },
      [&] {
        const RunOutcome out = child.restore(request);
        const std::string told = RecordingEvents::joined(out.frame);
        write_file(said, std::vector<uint8_t>(told.begin(), told.end()));
        return out.code;
      });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(archived(), 0u);
  EXPECT_EQ(split(read_file(dir.file("USER.BBS")), 240).size(), records.size() + 1);
  const auto bytes = read_file(said);
  EXPECT_TRUE(contains(std::string(bytes.begin(), bytes.end()), "interrupt_too_late(2, true)\n"))
      << std::string(bytes.begin(), bytes.end());
}

TEST_F(Signals, IgnoredAtTheStartStaysIgnored) {
  const int status = run_raising(SIGHUP, HostOp::Write, "USER.RMV", 2, true);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GT(archived(), 1u);
}

}  // namespace
