/*
 * Checks how the lastread slots of selected users are zeroed in one area's file, judged by the
 * bytes left in it and the events recorded. reset_now runs the whole path: users are picked from
 * the entries, their slot numbers gathered, the file written and the pending sync finished. A test
 * sets the mode through dry_run or reset_all first. Slots take two bytes in the files passed as
 * type 1 and four in those passed as type 2.
 */
#include "lastread/slot_reset.h"

#include <gtest/gtest.h>

#include <memory>

#include "board/run_context.h"
#include "engine/board_writers.h"
#include "support/board.h"

namespace {

// One area's reset, made durable at once as a pass does at its end.
SlotReset reset_now(const RunContext& ctx, const SortEntry* entries, const char* name, int type) {
  PendingSync pending;
  // 1024 words of 64 bits give 65536 bits, one for each 16-bit slot number, and all start as zero.
  std::vector<uint64_t> selected(65536 / 64);
  const SelectedUsers users = selected_users(ctx, entries);
  selected_pointers(users, selected.data());
  ExpectedFile expected;
  if (ctx.host.name_id(name, &expected.id)) expected.id = FileId{};  // none there
  const SlotReset r = reset_lastread_slots(ctx.host, *ctx.writer, *ctx.events, users, selected.data(), name, expected,
                                           type, 0, &pending, true);
  // A write can still fail when it is made durable, after the reset has returned, so one entry in
  // failed turns the result into Failed whatever r says.
  std::vector<size_t> failed;
  finish_pending_sync(*ctx.writer, *ctx.events, &pending, &failed);
  return !failed.empty() ? SlotReset::Failed : r;
}

// From here on the plain name SlotReset means the fixture and hides the result type, so reset_now
// has to stand above it. Members are built in the order declared: th before context, context
// before ctx.
struct SlotReset : ::testing::Test {
  TempDir dir;
  TestHost th;
  RecordingEvents told;
  std::vector<SortEntry> entries;
  std::unique_ptr<RunContext> context = std::make_unique<RunContext>(th.host);
  RunContext& ctx = *context;
  std::unique_ptr<BoardWriter> writer;
  SlotReset() {
    ctx.events = &told;
    dry_run(false);
    // Entry 0 (record 0) is archived too: its slot must stay untouched.
    entries = {{0, 1, 0, 1, 0}, {4, 3, 0x06000000, 0, 0}, {2, 5, 0, 1, 0}, {7, 5, 0, 1, 0}, {3, 0, 0, 1, 0}, {9, 40, 0, 1, 0}};
    ctx.counters.record_count = static_cast<uint16_t>(entries.size());
  }
  std::string name(const char* file) const { return on_drive_c(dir.file(file)); }
  // A dry run (/T) tells each user and holds its writes back.
  void dry_run(bool on) {
    told.each_user = on;
    // This destroys the old writer, so ctx.writer has to be pointed at the new one before the next
    // reset.
    writer = make_board_writer(th.host, on);
    ctx.writer = writer.get();
  }
  // /L: every user's slot but record 0's.
  void reset_all() {
    RunSettings s = ctx.settings;
    s.reset_all_lastread = true;
    take_settings(ctx, std::move(s));
  }
};

TEST_F(SlotReset, ZeroesArchivedUsersSlotsOnlyAndGrowsTheFile) {
  write_file(dir.file("LASTREAD.BBS"), std::vector<uint8_t>(20, 0xAB));
  write_file(dir.file("AREA.SQL"), std::vector<uint8_t>(40, 0xCD));
  reset_now(ctx, entries.data(), name("LASTREAD.BBS").c_str(), 1);
  reset_now(ctx, entries.data(), name("AREA.SQL").c_str(), 2);
  std::vector<uint8_t> want16(20, 0xAB);
  // Records 2 and 7 share slot 5 and record 3 has slot 0: bytes 10, 11, 0 and 1 here. Slot 40
  // starts at byte 80, so the file ends at 82, or at 164 with four-byte slots.
  for (int slot : {5, 0}) want16[2 * slot] = want16[2 * slot + 1] = 0;
  want16.resize(82, 0);  // slot 40 lies beyond the end
  EXPECT_EQ(read_file(dir.file("LASTREAD.BBS")), want16);
  std::vector<uint8_t> want32(40, 0xCD);
  for (int slot : {5, 0}) std::fill_n(want32.begin() + 4 * slot, 4, 0);
  want32.resize(164, 0);
  EXPECT_EQ(read_file(dir.file("AREA.SQL")), want32);
  EXPECT_TRUE(told.events.empty());
}

TEST_F(SlotReset, ResetAllSelectsEveryEntryButTheFirst) {
  reset_all();
  write_file(dir.file("LASTREAD.BBS"), std::vector<uint8_t>(12, 0xAB));
  // Slot 2 in place of 40 lies within the 12 bytes, so the file keeps its six slots.
  entries[5].lastread_ptr = 2;
  reset_now(ctx, entries.data(), name("LASTREAD.BBS").c_str(), 1);
  // Slots 3 (kept user), 5, 0 and 2 are zeroed; slot 1 of entry 0 stays.
  const std::vector<uint8_t> want = {0, 0, 0xAB, 0xAB, 0, 0, 0, 0, 0xAB, 0xAB, 0, 0};
  EXPECT_EQ(read_file(dir.file("LASTREAD.BBS")), want);
}

TEST_F(SlotReset, TestModeListsAndWritesNothing) {
  dry_run(true);
  // Ten bytes hold slots 0 to 4, so zeroing slots 5 and 40 would make the file grow.
  const std::vector<uint8_t> before(10, 0x77);
  write_file(dir.file("LASTREAD.BBS"), before);
  reset_now(ctx, entries.data(), name("LASTREAD.BBS").c_str(), 1);
  EXPECT_EQ(read_file(dir.file("LASTREAD.BBS")), before);
  EXPECT_EQ(told.events, (std::vector<std::string>{"lastread_preview(" + name("LASTREAD.BBS") + ")",
                                                   "lastread_preview_user(2, 5)", "lastread_preview_user(7, 5)",
                                                   "lastread_preview_user(3, 0)", "lastread_preview_user(9, 40)"}));
  told.clear();
  reset_all();
  // The count, not the length of entries, bounds the selection: of entries 0 and 1 the first is
  // passed over, which leaves record 4.
  ctx.counters.record_count = 2;
  reset_now(ctx, entries.data(), name("LASTREAD.BBS").c_str(), 1);
  EXPECT_EQ(told.events, (std::vector<std::string>{"lastread_preview(" + name("LASTREAD.BBS") + ")",
                                                   "lastread_preview_user(4, 3)"}));
}

TEST_F(SlotReset, MissingFileIsReportedAndNotCreated) {
  for (const bool dry : {false, true}) {
    dry_run(dry);
    told.clear();
    reset_now(ctx, entries.data(), name("NONE.SQL").c_str(), 2);
    EXPECT_EQ(told.events, std::vector<std::string>{"lastread_missing(" + name("NONE.SQL") + ")"});
    EXPECT_FALSE(file_exists(dir.file("NONE.SQL")));
  }
}

TEST_F(SlotReset, OneRecordUserFileWritesNothingButOpensTheFile) {
  // Only entry 0 is left, and it is passed over even under reset_all; its slot 1 is bytes 2 and 3
  // of this file.
  ctx.counters.record_count = 1;
  reset_all();
  write_file(dir.file("LASTREAD.BBS"), std::vector<uint8_t>(4, 0x55));
  reset_now(ctx, entries.data(), name("LASTREAD.BBS").c_str(), 1);
  EXPECT_EQ(read_file(dir.file("LASTREAD.BBS")), std::vector<uint8_t>(4, 0x55));
}

TEST_F(SlotReset, KeptUserWhoseKeyIsZeroKeepsHisSlot) {
  // A corrupt level can give a kept user the key 0; only the archive mark counts.
  entries[1] = {4, 3, 0, 0, 0};
  write_file(dir.file("LASTREAD.BBS"), std::vector<uint8_t>(8, 0xAB));
  reset_now(ctx, entries.data(), name("LASTREAD.BBS").c_str(), 1);
  EXPECT_EQ(read_file(dir.file("LASTREAD.BBS"))[6], 0xAB);
}

}  // namespace
