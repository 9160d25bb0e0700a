// A journal is a claim, and anyone who may write the user directory can
// make one: from what any reader of USER.BBS and USER.RMV knows (their
// identities, lengths and records), with a good checksum. An entry whose
// word alone would lose a user or leave one in both files is refused, in
// any format, and the board stays byte for byte as it was.
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "board/journal_entry.h"
#include "platform/testing/memory_host.h"
#include "support/board.h"
#include "support/sweep.h"
#include "userfile/user_record.h"

namespace {

const std::vector<std::string> kForgeryArgs = {"X:", "/D40N", "/30"};
const std::string kJournal = kMemoryBoard + "/DRAVELOK.JNL";

// The same entry as the format before this one wrote it: no origin,
// counts, stamp or checksums of records, which that format never had (and
// no areas, which it recorded without their numbers; none is needed here).
std::vector<uint8_t> as_format_2(JournalEntry e) {
  constexpr size_t kBeforeProof = 4 + 1 + 1 + 4 + 4 * 32 + 8 + 8;
  constexpr size_t kProof = 1 + 1 + 4 + 16 + 4 + 4;
  e.areas.clear();
  const std::vector<uint8_t> framed = journal_encode(e);
  std::vector<uint8_t> payload(framed.begin() + 8, framed.end());
  payload[4] = 2;
  payload.erase(payload.begin() + kBeforeProof, payload.begin() + kBeforeProof + kProof);
  std::vector<uint8_t> out(8);
  put_u32(out.data(), static_cast<uint32_t>(payload.size()));
  put_u32(out.data() + 4, crc32_of(payload.data(), payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

FileId id_of(MemoryHost& host, const std::string& path) {
  FileId id;
  EXPECT_FALSE(host.name_id(path.c_str(), &id)) << path;
  return id;
}

// Users already archived earlier the same day: their records carry the
// stamp this run's archived users get, so a forged cut passes every check
// of the stamp.
std::vector<uint8_t> archived_earlier_today() {
  std::vector<std::vector<uint8_t>> gone;
  for (int i = 0; i < 5; ++i) {
    gone.push_back(stamped(make_record({.name = "Earlier " + std::to_string(i), .times = 4, .days_ago = 90}, kSweepSize,
                                       100 + static_cast<uint32_t>(i))));
  }
  return join(gone);
}

// Lays the board, runs it once whole (its end into *finished, when asked)
// and again cut as a crash would cut it just before the rotation's first
// rename: that state, journal and all.
MemoryHost::Disk crashed_at_rotation(MemorySweep& s, const std::vector<std::vector<uint8_t>>& records,
                                     const std::vector<uint8_t>& earlier, MemoryHost::Disk* finished = nullptr) {
  lay_sweep_board(s.disk, kMemoryBoard, records, earlier);
  const MemoryHost::Disk laid = s.disk.disk();
  int operations = 0;
  int rotation = 0;
  s.run.observe = [&](HostOp op, const char* name) {
    ++operations;
    if (rotation == 0 && op == HostOp::Rename && std::string(name).ends_with("USER.BBS")) rotation = operations;
  };
  EXPECT_EQ(s.run(kForgeryArgs).code, 0);
  s.run.observe = nullptr;
  EXPECT_GT(rotation, 0);
  if (finished != nullptr) *finished = s.disk.disk();
  s.disk.set_disk(laid);
  EXPECT_TRUE(cut_before(s, rotation, MemoryHost::Cut::Crash, [&] { s.run(kForgeryArgs); }));
  return s.disk.disk();
}

struct Forgery {
  const char* what;
  // The board the forger finds: a run crashed at its rotation (journal
  // and all), or one whose run went through (no journal left).
  bool after_crash;
  std::function<std::vector<uint8_t>(MemoryHost&, const JournalEntry& genuine)> forge;
  Mismatch why;  // how the recovery found the files disagree
};

TEST(JournalForgery, AnEntryThatWouldLoseOrDoubleAUserIsRefused) {
  MemorySweep s;
  const std::string& dir = kMemoryBoard;
  const auto records = sweep_users(30);
  const auto earlier = archived_earlier_today();
  MemoryHost::Disk finished;
  const MemoryHost::Disk crashed = crashed_at_rotation(s, records, earlier, &finished);
  s.disk.set_disk(finished);
  ASSERT_GE(s.disk.file(dir + "/USER.BBS")->size(), 3 * kSweepSize) << "the sysop and two callers kept";
  s.disk.set_disk(crashed);
  JournalEntry genuine;
  const auto left = *s.disk.file(kJournal);
  ASSERT_EQ(journal_decode(left.data(), left.size(), &genuine), JournalRead::Good);
  ASSERT_EQ(genuine.stage, JournalStage::Rotate);
  ASSERT_EQ(genuine.rmv_length, earlier.size());

  // A restore's entry that would cut the last two users off USER.BBS (all
  // but the sysop): neither is in USER.RMV.
  const auto cut_two = [&](MemoryHost& host, const JournalEntry& g) {
    JournalEntry e;
    e.origin = JournalOrigin::Restore;
    e.stage = JournalStage::Restore;
    e.record_size = kSweepSize;
    e.dir = g.dir;
    e.bbs = id_of(host, dir + "/USER.BBS");
    e.bbs_length = e.bbs.size;
    e.bbs.size -= 2 * kSweepSize;
    e.appended = 2;
    const auto bbs = *host.file(dir + "/USER.BBS");
    e.bbs_before_crc = crc32_of(bbs.data() + e.bbs.size - kSweepSize, kSweepSize);
    e.rmv = id_of(host, dir + "/USER.RMV");
    e.rmv_length = e.rmv.size;
    return e;
  };
  const Forgery forgeries[] = {
      {"the rotation's stage moved on to the lastread pass", true,
       [](MemoryHost&, const JournalEntry& g) {
         JournalEntry e = g;
         e.stage = JournalStage::Lastread;
         return journal_encode(e);
       },
       {Disagreement::NotRotated}},
      {"the archive's stage back, with USER.RMV to be cut to nothing", true,
       [](MemoryHost&, const JournalEntry& g) {
         JournalEntry e = g;
         e.stage = JournalStage::Archive;
         e.rmv_length = 0;
         e.rmv_before_crc = 0;
         return journal_encode(e);
       },
       {Disagreement::CutUserNotInBbs}},
      {"the same in the older format", true,
       [](MemoryHost&, const JournalEntry& g) {
         JournalEntry e = g;
         e.stage = JournalStage::Archive;
         e.rmv_length = 0;
         return as_format_2(e);
       },
       {Disagreement::CutUserNotInBbs}},
      {"records of half the size, in the older format", true,
       [](MemoryHost&, const JournalEntry& g) {
         JournalEntry e = g;
         e.stage = JournalStage::Archive;
         e.record_size = kSweepSize / 2;
         e.rmv_length -= kSweepSize / 2;
         return as_format_2(e);
       },
       {Disagreement::RecordSize, 240, 120}},
      {"a restore that would cut two users off USER.BBS", false,
       [&](MemoryHost& host, const JournalEntry& g) { return journal_encode(cut_two(host, g)); },
       {Disagreement::CutUserNotInRmv}},
      {"the same in the older format", false,
       [&](MemoryHost& host, const JournalEntry& g) { return as_format_2(cut_two(host, g)); },
       {Disagreement::CutUserNotInRmv}},
  };
  for (const Forgery& f : forgeries) {
    for (bool dry : {false, true}) {
      s.disk.set_disk(f.after_crash ? crashed : finished);
      const auto journal = f.forge(s.disk, genuine);
      if (f.after_crash) {
        s.disk.put_file(kJournal, journal);  // the run's own file, 0600, rewritten
      } else {
        HostFile file;
        ASSERT_FALSE(s.disk.open(kJournal.c_str(), OpenMode::CreateExclusive, &file));
        ASSERT_FALSE(s.disk.write_at(&file, journal.data(), journal.size(), 0));
        s.disk.close(&file);
      }
      const auto before = memory_snapshot(s.disk, dir);
      std::vector<std::string> args = kForgeryArgs;
      if (dry) args.push_back("/T");
      const RunOutcome out = s.run(args);
      const std::string what = std::string(f.what) + (dry ? " (test mode)" : "");
      EXPECT_EQ(out.code, 2) << what << "\n" << out.console;
      const std::vector<std::string> refused = RecordingEvents::named(out.events, "recovery_mismatch(");
      ASSERT_EQ(refused.size(), 1u) << what << "\n" << RecordingEvents::joined(out.events);
      EXPECT_TRUE(refused[0].ends_with(", " + RecordingEvents::fact(f.why) + ")")) << what << "\n" << refused[0];
      EXPECT_TRUE(memory_snapshot(s.disk, dir) == before) << what << ": a refusal changed the board";
    }
  }
  // The genuine entry, for contrast, finishes the run.
  s.disk.set_disk(crashed);
  EXPECT_EQ(s.run(kForgeryArgs).code, 0);
  EXPECT_EQ(exactly_once(s.files(), dir, records, earlier), "");
}

// A journal its group or others may write could be anyone's word: refused,
// the board unchanged, its mode named. One they may only read (as earlier
// versions left it, with USER.BBS's mode) is the run's own and is followed.
TEST(JournalForgery, AJournalOthersMayWriteIsRefusedOneTheyMayReadIsFollowed) {
  MemorySweep s;
  const std::string& dir = kMemoryBoard;
  const auto records = sweep_users(30);
  const MemoryHost::Disk crashed = crashed_at_rotation(s, records, {});
  for (const uint32_t mode : {0660u, 0602u, 0644u}) {
    s.disk.set_disk(crashed);
    HostFile journal;
    ASSERT_FALSE(s.disk.open(kJournal.c_str(), OpenMode::AppendExisting, &journal));
    FileId id;
    ASSERT_FALSE(s.disk.file_id(&journal, &id));
    id.mode = (id.mode & ~0777u) | mode;
    ASSERT_FALSE(s.disk.set_owner(&journal, id));
    s.disk.close(&journal);
    const auto before = memory_snapshot(s.disk, dir);
    const RunOutcome out = s.run(kForgeryArgs);
    char bits[8];
    std::snprintf(bits, sizeof bits, "%04o", mode);
    if ((mode & 022) != 0) {
      EXPECT_EQ(out.code, 2) << bits << "\n" << out.console;
      EXPECT_EQ(RecordingEvents::named(out.events, "journal_not_private("),
                std::vector<std::string>{"journal_not_private(DRAVELOK.JNL, X:\\DRAVELOK.JNL, " +
                                         s.disk.account_name(id.uid) + ", " + std::to_string(id.mode) + ")"})
          << RecordingEvents::joined(out.events);
      EXPECT_TRUE(memory_snapshot(s.disk, dir) == before) << bits << ": a refusal changed the board";
    } else {
      EXPECT_EQ(out.code, 0) << bits << "\n" << out.console;
      EXPECT_EQ(exactly_once(s.files(), dir, records), "") << bits;
    }
  }
}

}  // namespace
