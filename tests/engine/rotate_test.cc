/*
 * Runs the engine against a temporary board and checks how the rewritten user file USER.TMP takes
 * the place of USER.BBS, which moves to USER.BAK. Most tests lay the files through the fixture,
 * inject host faults by operation and file name, and then compare exit code, told events and the
 * files left on disk. One test builds a RunContext by hand and calls check_and_rotate directly.
 * The recurring rule is that a failed run leaves the old users readable in USER.BBS or USER.BAK,
 * and that a rerun can finish from there.
 */
#include "engine/rotate.h"

#include <filesystem>
#include <memory>
#include <gtest/gtest.h>

#include "engine/board_writers.h"
#include "engine/journal.h"
#include "board/run_context.h"
#include "support/board.h"

namespace {

// Expected entries may be cut short, as in "rename_failed(USER.TMP, USER.BBS, ", where the rest
// depends on the error.
bool has_run(const RunOutcome& out, const std::vector<std::string>& run) {
  return RecordingEvents::has_run(out.events, run);
}

// Three records of 240 bytes, last on 0, 50 and 2 days ago. With /10 only Stale is archived, so
// the new file holds 2 records, 480 bytes, and USER.RMV gets 240. The single area is of type 1 at
// X:\A, which makes A/LASTREAD.BBS its lastread file.
struct Rotation : ::testing::Test {
  TempDir dir;
  TestRun run;
  std::vector<uint8_t> original;
  Rotation() {
    run.drive_x = dir.path;
    original = join({make_record({.name = "Sysop", .priv = 10, .days_ago = 0}, 240),
                     make_record({.name = "Stale", .times = 1, .days_ago = 50}, 240, 1),
                     make_record({.name = "Fresh", .days_ago = 2}, 240, 2)});
    write_file(dir.file("USER.BBS"), original);
    write_file(dir.file("AREA.DAT"), make_area(200, 1, "X:\\A", true));
  }
  // Takes the files as they are for the ones this run scanned and wrote.
  void adopt_files(RunContext* ctx) {
    EXPECT_EQ(ctx->host.name_id((dir.path + "/USER.BBS").c_str(), &ctx->journal.entry.bbs), HostError());
    EXPECT_EQ(ctx->host.name_id((dir.path + "/USER.TMP").c_str(), &ctx->journal.entry.tmp), HostError());
  }
  // Lays a new lastread file but leaves the user files as they are, so a second call in one test
  // starts from what the first run left. The given faults replace the earlier ones; an empty list
  // clears them.
  RunOutcome go(std::vector<FaultRule> faults) {
    std::filesystem::create_directories(dir.file("A"));
    write_file(dir.file("A/LASTREAD.BBS"), std::vector<uint8_t>(8, 0x11));
    run.faults = std::move(faults);
    return run({"X:", "/10"});
  }
};

TEST_F(Rotation, FirstRunWithoutBackupCompletes) {
  const RunOutcome out = go({});
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(read_file(dir.file("USER.BAK")), original);
  EXPECT_EQ(split(read_file(dir.file("USER.BBS")), 240).size(), 2u);
  EXPECT_FALSE(file_exists(dir.file("USER.TMP")));
  EXPECT_TRUE(has_run(out, {"new_file_in_force(2)", "pass_started()"})) << RecordingEvents::joined(out.events);
}

TEST_F(Rotation, ShortNewFileIsAWrongLength) {
  const RewriteBuffers one_chunk = kDefaultRewriteBuffers;
  // A chunk per record and a flush behind the writer after each but the last.
  const RewriteBuffers flushed_behind{240, kDefaultRewriteBuffers.window_bytes, 240};
  const struct {
    // A rule gives the operation, the file name's ending, which occurrence fails, the error, a
    // byte limit, the thread, and whether later occurrences fail too. In the first case error 0
    // with limit 240 cuts the write after one of the two records, so 240 bytes stand where 480 are
    // due.
    FaultRule fault;
    RewriteBuffers buffers;
    bool flush_thread = false;
  } cases[] = {
      {FaultRule{HostOp::Write, "USER.TMP", 1, 0, 240}, one_chunk},
      {FaultRule{HostOp::Sync, "USER.TMP"}, one_chunk},
      // The flush behind the writer, which ends after the sync before the
      // rotation, fails: that sync need not have said so.
      {FaultRule{HostOp::Sync, "USER.TMP", 2}, flushed_behind},
      // The same on the flusher's own thread, beside the writer: its first
      // flush, and every flush.
      {FaultRule{HostOp::Sync, "USER.TMP", 1, 5, UINT64_MAX, HostThread::Flusher}, flushed_behind, true},
      {FaultRule{HostOp::Sync, "USER.TMP", 1, 28, UINT64_MAX, HostThread::Flusher, true}, flushed_behind, true},
      {FaultRule{HostOp::Open, "USER.TMP", 2}, one_chunk},
      {FaultRule{HostOp::Size, "USER.TMP"}, one_chunk},
  };
  for (const auto& c : cases) {
    const FaultRule& fault = c.fault;
    run.buffers = c.buffers;
    run.flush_thread = c.flush_thread;
    const RunOutcome out = go({fault});
    EXPECT_EQ(out.code, 3) << host_op_name(fault.op);
    EXPECT_GE(out.hits.at(0), 1) << "the fault was met";
    EXPECT_EQ(RecordingEvents::named(out.events, "new_file_wrong_length(").size(), 1u) << RecordingEvents::joined(out.events);
    EXPECT_TRUE(RecordingEvents::named(out.events, "new_file_in_force(").empty());
    // The next case depends on this as well, since USER.BBS is not laid again inside the loop.
    EXPECT_EQ(read_file(dir.file("USER.BBS")), original);
    EXPECT_FALSE(file_exists(dir.file("USER.BAK")));
    EXPECT_EQ(read_file(dir.file("A/LASTREAD.BBS")), std::vector<uint8_t>(8, 0x11)) << "no lastread pass";
    EXPECT_TRUE(read_file(dir.file("USER.RMV")).empty()) << "the archived user is back in USER.BBS only";
    EXPECT_FALSE(file_exists(dir.file("DRAVELOK.JNL")));
    EXPECT_FALSE(file_exists(dir.file("USER.TMP"))) << "a failed run leaves no new file behind";
    std::filesystem::remove(dir.file("USER.RMV"));
  }
  // A dry run on a full disk frees what it wrote, and does not say that it
  // went through.
  run.buffers = one_chunk;
  run.faults = {FaultRule{HostOp::Write, "USER.TMP", 1, 0, 240}};
  const RunOutcome dry = run({"X:", "/10", "/T"});
  EXPECT_EQ(dry.code, 3);
  EXPECT_FALSE(file_exists(dir.file("USER.TMP")));
  EXPECT_EQ(RecordingEvents::named(dry.frame, "dry_run_result"), std::vector<std::string>{})
      << RecordingEvents::joined(dry.frame);
  EXPECT_EQ(read_file(dir.file("USER.BBS")), original);
}

// A dry run that goes through keeps USER.TMP as its preview and says where
// and how large it is.
TEST_F(Rotation, DryRunKeepsTheNewFileToLookAt) {
  std::filesystem::create_directories(dir.file("A"));
  const RunOutcome out = run({"X:", "/10", "/T"});
  EXPECT_EQ(out.code, 0) << out.console;
  EXPECT_EQ(split(read_file(dir.file("USER.TMP")), 240).size(), 2u);
  EXPECT_EQ(RecordingEvents::named(out.frame, "dry_run_result"),
            std::vector<std::string>{"dry_run_result(kept 2 archived 1 of 3, X:\\USER.TMP, 480)"})
      << RecordingEvents::joined(out.frame);
}

// The length check counts whole records: 2 * 240 + 100 = 580 bytes hold 2, which meets a count of
// 2 but not one of 3, which needs 720.
TEST_F(Rotation, TrailingPartOfARecordIsAcceptedAndKept) {
  TestHost th;
  RecordingEvents told;
  auto ctx = std::make_unique<RunContext>(th.host);
  ctx->events = &told;
  const std::unique_ptr<BoardWriter> writer = make_board_writer(th.host, false);
  // The context gets a plain pointer while the test keeps ownership, so the writer must outlive
  // both check_and_rotate calls.
  ctx->writer = writer.get();
  const std::string user_dir = on_drive_c(dir.path) + "/";
  RunSettings settings;
  settings.user_dir = user_dir;
  take_settings(*ctx, std::move(settings));
  ctx->counters.record_size = 240;
  ctx->counters.rewritten_count = 2;
  auto tmp = original;
  tmp.resize(2 * 240 + 100, 0x42);
  write_file(dir.file("USER.TMP"), tmp);
  adopt_files(ctx.get());
  EXPECT_EQ(check_and_rotate(*ctx).code, ExitCode::Ok);
  EXPECT_EQ(read_file(dir.file("USER.BBS")), tmp);
  EXPECT_EQ(told.events, std::vector<std::string>{"new_file_in_force(2)"});
  ctx->counters.rewritten_count = 3;  // now the same file is one record short
  // The first rotation renamed USER.TMP to USER.BBS, so the file is laid again and both ids are
  // taken anew.
  write_file(dir.file("USER.TMP"), tmp);
  adopt_files(ctx.get());
  EXPECT_EQ(check_and_rotate(*ctx).code, ExitCode::WrongLength);
}

TEST_F(Rotation, FailedSecondRenamePutsTheOldFileBack) {
  const RunOutcome out = go({FaultRule{HostOp::Rename, "USER.TMP"}});
  EXPECT_EQ(out.code, 4);
  // new_file_in_force(2) is told after a failed rename too, so it does not prove that the new file
  // took over; the exit code and the absent pass_started do.
  EXPECT_TRUE(has_run(out, {"rename_failed(USER.TMP, USER.BBS, ", "new_file_in_force(2)"})) << RecordingEvents::joined(out.events);
  EXPECT_TRUE(RecordingEvents::named(out.events, "pass_started").empty());
  EXPECT_EQ(read_file(dir.file("USER.BBS")), original);
  EXPECT_FALSE(file_exists(dir.file("USER.BAK")));
  EXPECT_FALSE(file_exists(dir.file("USER.TMP"))) << "the old file is in force: the new one goes";
  EXPECT_EQ(read_file(dir.file("A/LASTREAD.BBS")), std::vector<uint8_t>(8, 0x11));
  EXPECT_TRUE(read_file(dir.file("USER.RMV")).empty()) << "the archived user is back in USER.BBS only";
  EXPECT_FALSE(file_exists(dir.file("DRAVELOK.JNL")));
}

TEST_F(Rotation, FailedRestoreIsReported) {
  // A rename rule matches the source name. The USER.BAK rule therefore lets USER.BBS move to
  // USER.BAK and fails only the way back, which leaves no USER.BBS at all.
  const RunOutcome out = go({FaultRule{HostOp::Rename, "USER.TMP"}, FaultRule{HostOp::Rename, "USER.BAK"}});
  EXPECT_EQ(out.code, 4);
  EXPECT_TRUE(has_run(out, {"rename_failed(USER.TMP, USER.BBS, ", "rename_failed(USER.BAK, USER.BBS, "}))
      << RecordingEvents::joined(out.events);
  EXPECT_EQ(read_file(dir.file("USER.BAK")), original);  // the old users are safe there
  EXPECT_EQ(split(read_file(dir.file("USER.TMP")), 240).size(), 2u) << "the only copy of the new file stays";
  // The journal stays, and the next run finishes the rotation first.
  ASSERT_TRUE(file_exists(dir.file("DRAVELOK.JNL")));
  const RunOutcome again = go({});
  EXPECT_EQ(again.code, 0) << again.console;
  EXPECT_TRUE(has_run(again, {"recovery_started()", "recovery_renamed(USER.TMP, USER.BBS)", "recovery_areas_reset(1)"}))
      << RecordingEvents::joined(again.events);
  // After recovery the same run does its own rotation, so the 480-byte file it had just put in
  // force moves on to USER.BAK, replacing the original 720 bytes.
  EXPECT_EQ(read_file(dir.file("USER.BAK")).size(), 2u * 240) << "the recovered file became the backup";
  EXPECT_EQ(read_file(dir.file("USER.RMV")).size(), 240u) << "the archived user once";
  EXPECT_FALSE(file_exists(dir.file("DRAVELOK.JNL")));
}

TEST_F(Rotation, UndeletableBackupStopsBothRenames) {
  // A directory with something in it can be neither deleted like a file nor replaced by renaming a
  // file over it.
  std::filesystem::create_directories(dir.file("USER.BAK/keep"));
  const RunOutcome out = go({});
  EXPECT_EQ(out.code, 4);
  EXPECT_TRUE(has_run(out, {"rename_failed(USER.BBS, USER.BAK, ", "rename_failed(USER.TMP, USER.BBS, ",
                            "new_file_in_force(2)"}))
      << RecordingEvents::joined(out.events);
  EXPECT_EQ(read_file(dir.file("USER.BBS")), original);
}

TEST_F(Rotation, DirectorySyncFailureOnlyWarns) {
  // The first flush is the journal's; the second follows the renames.
  const RunOutcome out = go({FaultRule{HostOp::SyncDir, "", 2}});
  // The renames are already made at this point, so the failure is told as a warning and the run
  // still ends with 0.
  EXPECT_EQ(out.code, 0);
  EXPECT_TRUE(has_run(out, {"user_dir_unflushed()", "new_file_in_force("})) << RecordingEvents::joined(out.events);
}

TEST_F(Rotation, NewFileTakesTheModeOfTheOldOne) {
  // A rename carries the new file's own mode along, so the old mode must be given to it
  // explicitly. 0640 differs from the 0644 that a new file commonly gets, so a lost mode would
  // show.
  std::filesystem::permissions(dir.file("USER.BBS"), std::filesystem::perms(0640));
  ASSERT_EQ(go({}).code, 0);
  EXPECT_EQ(std::filesystem::status(dir.file("USER.BBS")).permissions(), std::filesystem::perms(0640));
}

}  // namespace
