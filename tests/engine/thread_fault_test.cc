// The run's other threads meet faults too: the helper that reads half of
// USER.BBS beside the run, and the flusher that syncs the new user file
// behind its writer. Counted per thread, the n-th operation of one of them
// is the same operation in every run, so each is failed in turn, once and
// from then on, with the threads running side by side as in a real run.
#include <gtest/gtest.h>

#include "support/board.h"
#include "support/sweep.h"

namespace {

const std::vector<std::string> kThreadSweepArgs = {"X:", "/D4000N", "/30"};

// Buffers small enough that the rewrite shares its gathering with the
// helper over several chunks and asks for flushes behind its writer.
constexpr int kThreadSweepUsers = 600;
const RewriteBuffers kThreadSweepBuffers{16u << 10, 4u << 10, 8u << 10};

struct Swept {
  HostThread thread;
  HostOp op;
  const char* suffix;
};

TEST(ThreadFaults, ExactlyOnceWhicheverOperationOfAThreadFails) {
  TempDir tmp;
  const std::string dir = tmp.file("board");
  const auto records = sweep_users(kThreadSweepUsers);
  TestRun run;
  run.drive_x = dir;
  run.buffers = kThreadSweepBuffers;
  run.share_work = true;
  const Swept swept[] = {
      {HostThread::Helper, HostOp::Read, "USER.BBS"},
      {HostThread::Flusher, HostOp::Sync, "USER.TMP"},
  };
  for (const Swept& s : swept) {
    for (const bool persistent : {false, true}) {
      int met = 0;
      for (int nth = 1;; ++nth) {
        lay_sweep_board(dir, records);
        FaultRule rule{s.op, s.suffix, nth, 5};
        rule.thread = s.thread;
        rule.persistent = persistent;
        run.faults = {rule};
        const RunOutcome out = run(kThreadSweepArgs);
        const std::string fault = std::string(host_op_name(s.op)) + " #" + std::to_string(nth) + " of the " +
                                  (s.thread == HostThread::Helper ? "helper" : "flusher") +
                                  (persistent ? " and every later one" : "");
        if (out.hits.at(0) == 0) {
          EXPECT_EQ(out.code, 0) << fault << " was not met, yet the run failed:\n" << out.console;
          break;
        }
        ++met;
        EXPECT_NE(out.code, 0) << fault << " failed, yet the run succeeded";
        EXPECT_EQ(read_file(dir + "/USER.BBS"), join(records)) << fault << ": the old user file stays in force";
        run.faults.clear();
        const RunOutcome again = run(kThreadSweepArgs);
        EXPECT_EQ(again.code, 0) << "rerun after " << fault << "\n" << again.console;
        EXPECT_EQ(exactly_once(dir, records), "") << "rerun after " << fault;
        if (persistent) break;
      }
      EXPECT_GE(met, 1) << "the sweep must reach the " << host_op_name(s.op) << "s of its thread";
    }
  }
}

}  // namespace
