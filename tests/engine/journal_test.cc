// The journal's reader trusts nothing it cannot prove, and a recovery
// touches nothing when the files are not the ones the journal recorded.
#include "engine/journal.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/board.h"
#include "support/sweep.h"

namespace {

// Checks how a run's journal is read back and how the next run uses it to finish, refuse or repeat
// interrupted work. The decoder is tried first on byte strings built with journal_encode. The
// remaining tests run whole programs on boards in temporary directories, where a hook on the host
// operations stops the process, changes a file mid-run or saves the journal just before it is
// removed. Each then judges the exit code, the recorded events and the bytes left on disk. The
// hook is told of an operation before it takes effect, and the tests of interrupted renames and of
// saved journals depend on that.
JournalEntry sample(JournalStage stage, uint64_t tag) {
  JournalEntry e;
  e.stage = stage;
  e.record_size = 240;
  e.dir.ino = tag;
  e.rmv_length = 480;
  if (stage == JournalStage::Rotate) {
    e.pointers.assign(kPointerWords, 0);
    e.pointers[3] = 0x55;
    e.areas = {{"/srv/bbs/MSG/LASTREAD.BBS", 2, FileId{.dev = 9, .ino = 17}, true},
               {"/srv/bbs/SQL/GENERAL.SQL", 4, FileId{.dev = 9, .ino = 18}, true}};
  }
  return e;
}

// The first vector is taken by value, so appending to it leaves the caller's entry intact for the
// other rows that use it.
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The reader forgives damage at the end and nowhere else. A bad entry after a good one leaves the
// good one in force, and a bad entry alone counts as Empty, but a bad entry with a good one behind
// it is Foreign, for a stopped append cannot leave that.
TEST(Journal, ReaderTakesTheLastGoodEntryAndRefusesWhatWasNotWritten) {
  const auto first = journal_encode(sample(JournalStage::Archive, 1));
  const auto second = journal_encode(sample(JournalStage::Rotate, 2));
  auto bad_crc = second;
  // One flipped bit with the length unchanged: unlike the torn rows, nothing is cut off here, so
  // the entry has to be refused for its content.
  bad_crc[4] ^= 1;
  // This entry and the next go through journal_encode after being spoiled, so their checksums are
  // right and only a check of the fields themselves can refuse them.
  auto nonsense = sample(JournalStage::Rotate, 3);
  nonsense.areas[0].path = "relative/LASTREAD.BBS";  // never written so
  auto odd_width = sample(JournalStage::Rotate, 3);
  odd_width.areas[0].width = 3;  // no message-base type's
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    JournalRead read;
    uint64_t last_tag;
  } cases[] = {
      {"empty file", {}, JournalRead::Empty, 0},
      {"one entry", first, JournalRead::Good, 1},
      {"two entries: the last counts", cat(first, second), JournalRead::Good, 2},
      {"torn last entry", cat(first, std::vector<uint8_t>(second.begin(), second.end() - 9)), JournalRead::Good, 1},
      {"torn header", cat(first, {7, 0, 0}), JournalRead::Good, 1},
      {"bad last entry", cat(first, bad_crc), JournalRead::Good, 1},
      {"only a bad entry", bad_crc, JournalRead::Empty, 0},
      {"bad entry before a good one", cat(bad_crc, first), JournalRead::Foreign, 0},
      {"good checksum, senseless content", journal_encode(nonsense), JournalRead::Foreign, 0},
      {"a slot width no type has", journal_encode(odd_width), JournalRead::Foreign, 0},
      {"some other file, read as a torn entry", std::vector<uint8_t>(100, 'x'), JournalRead::Empty, 0},
  };
  for (const auto& c : cases) {
    JournalEntry last;
    EXPECT_EQ(journal_decode(c.bytes.data(), c.bytes.size(), &last), c.read) << c.what;
    // The tag is compared only where an entry was accepted; the 0 in the other rows is a filler.
    if (c.read == JournalRead::Good) {
      EXPECT_EQ(last.dir.ino, c.last_tag) << c.what;
    }
  }
  // The round trip looks at the second area because its width 4 and inode 18 differ from the first
  // one's 2 and 17, so a mix-up of the two would show.
  JournalEntry back;
  ASSERT_EQ(journal_decode(second.data(), second.size(), &back), JournalRead::Good);
  EXPECT_EQ(back.areas.size(), 2u);
  EXPECT_EQ(back.areas[1].path, "/srv/bbs/SQL/GENERAL.SQL");
  EXPECT_EQ(back.areas[1].width, 4);
  EXPECT_EQ(back.areas[1].id.ino, 18u);
  EXPECT_EQ(back.areas[1].id.dev, 9u);
  EXPECT_EQ(back.pointers[3], 0x55u);
  EXPECT_EQ(back.rmv_length, 480u);
}

// A board that a run left between its two renames, and what each way of
// disturbing it must lead to.
struct Interrupted : ::testing::Test {
  TempDir tmp;
  // Initialised from tmp, so it must stay declared after it.
  std::string dir = tmp.file("board");
  std::vector<std::vector<uint8_t>> records;
  TestRun run;
  // With a limit of 30 days, Gone at 90 days is archived, while Sysop at 0 and Stays at 2 are
  // kept.
  const std::vector<std::string> args = {"X:", "/30"};

  // Runs before each test of the fixture, and is called again by the test that disturbs the board
  // in several ways, so it must be able to start over on a used directory.
  void SetUp() override {
    run.drive_x = dir;
    // Clears what an earlier call left; an old journal or USER.TMP would otherwise be picked up by
    // the child run below.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/A");
    records = {make_record({.name = "Sysop", .priv = 10, .days_ago = 0}, 240),
               make_record({.name = "Gone", .times = 1, .lastread_ptr = 3, .days_ago = 90}, 240, 1),
               make_record({.name = "Stays", .days_ago = 2}, 240, 2)};
    write_file(dir + "/USER.BBS", join(records));
    write_file(dir + "/AREA.DAT", make_area(200, 1, "X:\\A", true));
    // Sixteen bytes make eight slots of two bytes. The filler is not zero, so a slot that was
    // reset stands out: Gone's pointer 3 is the slot at bytes 6 and 7.
    write_file(dir + "/A/LASTREAD.BBS", std::vector<uint8_t>(16, 0x77));
    // Stop between the rotation's two renames.
    TestRun child;
    child.drive_x = dir;
    // The run is stopped in a child process, since the hook ends the process it is called in and
    // the test itself has to go on.
    const int status = child_status(
        child,
        [&](HostOp op, const char* name) {
          // _exit leaves without unwinding or destructors, so no cleanup code of the run can tidy
          // the board. The name given for a rename is its source, so USER.TMP marks the second
          // rename.
          if (op == HostOp::Rename && std::string(name).ends_with("USER.TMP")) _exit(kStoppedHere);
        },
        [&] { return child(args).code; });
    // The special exit status proves that the hook stopped the child; a run that finished or
    // failed earlier would return another one.
    ASSERT_EQ(WEXITSTATUS(status), kStoppedHere);
    // USER.BBS being gone shows that the first rename took place and the second did not.
    ASSERT_FALSE(file_exists(dir + "/USER.BBS"));
  }
  // Takes the contents in a fixed order, so two snapshots can be compared as a whole. USER.BBS
  // does not exist on the interrupted board, yet it is listed, so a recovery that wrongly created
  // it would be noticed.
  std::vector<std::vector<uint8_t>> snapshot() const {
    std::vector<std::vector<uint8_t>> files;
    for (const char* f : {"/USER.BBS", "/USER.BAK", "/USER.TMP", "/USER.RMV", "/DRAVELOK.JNL", "/A/LASTREAD.BBS"}) {
      files.push_back(read_file(dir + f));
    }
    return files;
  }
};

TEST_F(Interrupted, RecoveryFinishesTheRotationAndTheLastreadPass) {
  const RunOutcome out = run(args);
  EXPECT_EQ(out.code, 0) << out.console;
  // The events are expected in this order: the recovery completes first, then the same run goes on
  // to its ordinary scan, with the two users who remain.
  EXPECT_TRUE(RecordingEvents::has_run(out.events, {"recovery_started()", "recovery_renamed(USER.TMP, USER.BBS)",
                                                   "recovery_areas_reset(1)", "scan_started(2, "}))
      << RecordingEvents::joined(out.events);
  // Exactly one stamped record: neither the recovery nor the scan after it archived Gone a second
  // time.
  EXPECT_EQ(read_file(dir + "/USER.RMV"), stamped(records[1]));
  // Low byte of slot 3, at 3 * 2 = 6; it held 0x77 before.
  EXPECT_EQ(read_file(dir + "/A/LASTREAD.BBS")[6], 0);
  EXPECT_FALSE(file_exists(dir + "/DRAVELOK.JNL"));
}

TEST_F(Interrupted, NothingIsTouchedWhenTheFilesAreNotTheJournals) {
  // The common tail of the two mismatch events; the rows put the file's name in front of it.
  const std::string unmatched = ", " + RecordingEvents::fact(Mismatch{Disagreement::NotRecorded}) + ")";
  const struct {
    const char* what;
    std::function<void()> disturb;
    std::string told;  // the one refusal, with the file that gave it away
  } cases[] = {
      {"USER.BBS made anew", [&] { write_file(dir + "/USER.BBS", records[0]); },
       "recovery_mismatch(X:\\USER.BBS" + unmatched},
      {"USER.TMP replaced", [&] {
         // Removed first so that the new USER.TMP is another file; writing over the old one in
         // place could keep the identity the journal recorded.
         std::filesystem::remove(dir + "/USER.TMP");
         write_file(dir + "/USER.TMP", records[0]);
       }, "recovery_mismatch(X:\\USER.TMP" + unmatched},
      {"a journal from elsewhere", [&] {
         auto j = read_file(dir + "/DRAVELOK.JNL");
         // Puts twelve bytes that are no valid entry before the board's own good one, which is the
         // order the reader calls Foreign.
         j.insert(j.begin(), {4, 0, 0, 0, 1, 2, 3, 4, 'a', 'b', 'c', 'd'});
         write_file(dir + "/DRAVELOK.JNL", j);
       }, "journal_foreign(X:\\DRAVELOK.JNL)"},
  };
  for (const auto& c : cases) {
    // Each disturbance needs a freshly interrupted board, not the one the previous case spoiled.
    SetUp();
    c.disturb();
    // Taken after the disturbance, so the comparison shows what the refused run did and not what
    // the test did.
    const auto before = snapshot();
    const RunOutcome out = run(args);
    EXPECT_EQ(out.code, 2) << c.what;
    EXPECT_EQ(out.events.back(), c.told) << c.what << "\n" << RecordingEvents::joined(out.events);
    // Leaves room for the start and the mismatch only: a rename or an area reset told besides them
    // would make three.
    EXPECT_TRUE(RecordingEvents::named(out.events, "recovery_").size() <= 2u) << "told the start at most";
    EXPECT_TRUE(snapshot() == before) << c.what;
  }
}

TEST_F(Interrupted, BoardCopiedElsewhereWithItsJournalIsRefused) {
  const std::string copy = tmp.file("copy");
  std::filesystem::copy(dir, copy, std::filesystem::copy_options::recursive);
  run.drive_x = copy;
  const RunOutcome out = run(args);
  EXPECT_EQ(out.code, 2);
  EXPECT_TRUE(RecordingEvents::has_run(
      out.events, {"recovery_started()",
                   "recovery_mismatch(X:\\, " + RecordingEvents::fact(Mismatch{Disagreement::OtherDirectory}) + ")"}))
      << RecordingEvents::joined(out.events);
  EXPECT_TRUE(file_exists(copy + "/DRAVELOK.JNL"));
}

// Test mode tells the same recovery steps as a real run but holds them back. USER.BBS is thus
// still absent afterwards, no scan is started, and the exit code is 2 and not 0.
TEST_F(Interrupted, TestModeSaysWhatItWouldDo) {
  const auto before = snapshot();
  const RunOutcome out = run({"X:", "/30", "/T"});
  EXPECT_EQ(out.code, 2);
  EXPECT_TRUE(RecordingEvents::has_run(
      out.events, {"recovery_started()", "recovery_renamed(USER.TMP, USER.BBS)", "recovery_areas_reset(1)"}))
      << RecordingEvents::joined(out.events);
  EXPECT_TRUE(RecordingEvents::named(out.events, "scan_started").empty());
  // The run's presenter tells them as what it would do.
  EXPECT_TRUE(contains(out.console, "\nWould: Recovering an interrupted run")) << out.console;
  EXPECT_TRUE(snapshot() == before);
}

TEST_F(Interrupted, AFailedStepStopsTheRecoveryAndKeepsTheJournal) {
  // The second rename fails again, this time inside the recovery and as an error the program can
  // handle, not as a stop.
  run.faults = {FaultRule{HostOp::Rename, "USER.TMP"}};
  const RunOutcome out = run(args);
  EXPECT_EQ(out.code, 2);
  EXPECT_EQ(RecordingEvents::named(out.events, "recovery_failed("),
            std::vector<std::string>{"recovery_failed(" + RecordingEvents::fact(RecoveryStep::RenameTmp) + ")"})
      << RecordingEvents::joined(out.events);
  EXPECT_TRUE(file_exists(dir + "/DRAVELOK.JNL"));
  // With the fault gone, the same command finishes from the journal that was kept, and Gone is
  // still archived only once.
  run.faults.clear();
  EXPECT_EQ(run(args).code, 0);
  EXPECT_EQ(read_file(dir + "/USER.RMV"), stamped(records[1]));
}

TEST(ChangedDuringRun, ACallerAddedSinceTheScanStopsTheRotation) {
  TempDir tmp;
  const auto users = join({make_record({.name = "Sysop", .priv = 10, .days_ago = 0}, 240),
                           make_record({.name = "Gone", .times = 1, .days_ago = 90}, 240, 1)});
  lay_user_file(tmp.path, users);
  const auto newcomer = make_record({.name = "Newcomer", .days_ago = 0}, 240, 9);
  TestRun run;
  run.drive_x = tmp.path;
  bool added = false;
  // Called for each operation of a run; the flag lets the newcomer in at the first write to
  // USER.TMP only. It must fire in test mode too, or the change expected there would never happen.
  run.observe = [&](HostOp op, const char* name) {
    // A board node appends its new caller while the rewrite runs.
    if (!added && op == HostOp::Write && std::string(name).ends_with("USER.TMP")) {
      write_file(tmp.file("USER.BBS"), join({users, newcomer}));
      added = true;
    }
  };
  for (const char* mode : {"/S", "/T"}) {
    // The previous mode left the newcomer in the file, so both the file and the flag are set back
    // before the next one.
    write_file(tmp.file("USER.BBS"), users);
    added = false;
    const RunOutcome out = run({"X:", "/30", mode});
    EXPECT_EQ(out.code, 10) << mode;
    // The rewrite counts the two users it scanned; the newcomer came later and shows up only in
    // the check that follows it.
    EXPECT_TRUE(RecordingEvents::has_run(out.events, {"rewrite_done(2, 1, 1)", "user_file_changed_meanwhile(",
                                                      "old_file_in_force()"}))
        << RecordingEvents::joined(out.events);
    EXPECT_TRUE(RecordingEvents::named(out.events, "new_file_in_force").empty());
    EXPECT_EQ(read_file(tmp.file("USER.BBS")), join({users, newcomer})) << "the caller stays";
    // Gone stays in USER.BBS because the old file remains in force, so archiving him as well would
    // leave him in both files.
    EXPECT_TRUE(read_file(tmp.file("USER.RMV")).empty()) << mode;
    EXPECT_FALSE(file_exists(tmp.file("USER.TMP")));
    EXPECT_FALSE(file_exists(tmp.file("USER.BAK")));
    EXPECT_FALSE(file_exists(tmp.file("DRAVELOK.JNL")));
  }
}

// A run that went through lets its journal go without waiting for the
// removal to be durable. Should a power cut bring the journal back, the next
// run finds its work done: with USER.BBS as the run left it, it finishes
// with nothing to change; once the board has given the freed lastread slot
// to a new caller, it finishes too and leaves his slot alone.
TEST(JournalLetGo, BroughtBackByAPowerCutItChangesNothing) {
  for (const bool board_wrote : {false, true}) {
    TempDir tmp;
    std::filesystem::create_directories(tmp.file("A"));
    const auto records = join({make_record({.name = "Sysop", .priv = 10, .days_ago = 0}, 240),
                               make_record({.name = "Gone", .times = 1, .lastread_ptr = 3, .days_ago = 90}, 240, 1),
                               make_record({.name = "Stays", .lastread_ptr = 1, .days_ago = 2}, 240, 2)});
    write_file(tmp.file("USER.BBS"), records);
    write_file(tmp.file("AREA.DAT"), make_area(200, 1, "X:\\A", true));
    write_file(tmp.file("A/LASTREAD.BBS"), std::vector<uint8_t>(16, 0x77));
    TestRun run;
    run.drive_x = tmp.path;
    std::vector<uint8_t> journal;
    // The journal is read at the moment of its removal, while it is still there; that is the state
    // a power cut could bring back.
    run.observe = [&](HostOp op, const char* name) {
      if (op == HostOp::Remove && std::string(name).ends_with("DRAVELOK.JNL")) journal = read_file(tmp.file("DRAVELOK.JNL"));
    };
    ASSERT_EQ(run({"X:", "/30"}).code, 0);
    // An empty copy would mean that the hook never saw the removal, and the rest of the test would
    // prove nothing.
    ASSERT_FALSE(journal.empty());
    ASSERT_FALSE(file_exists(tmp.file("DRAVELOK.JNL")));
    write_file(tmp.file("DRAVELOK.JNL"), journal);  // the removal was not yet on the disk
    chmod(tmp.file("DRAVELOK.JNL").c_str(), 0600);   // as the run made it
    if (board_wrote) {
      // The newcomer is given pointer 3, the one Gone held, so resetting that slot again from the
      // old journal would wipe his position.
      const auto newcomer = make_record({.name = "Newcomer", .lastread_ptr = 3, .days_ago = 0}, 240, 9);
      write_file(tmp.file("USER.BBS"), join({read_file(tmp.file("USER.BBS")), newcomer}));
      auto slots = read_file(tmp.file("A/LASTREAD.BBS"));
      // Slot 3 lies at bytes 6 and 7 with the low byte first, so 0x34 and 0x12 read as 0x1234.
      slots[6] = 0x34;  // he has read up to message 0x1234
      slots[7] = 0x12;
      write_file(tmp.file("A/LASTREAD.BBS"), slots);
    }
    // Both are read after the newcomer's changes, so they are what the rerun must leave as it is.
    const auto rmv = read_file(tmp.file("USER.RMV"));
    const auto slots = read_file(tmp.file("A/LASTREAD.BBS"));
    TestRun rerun;
    rerun.drive_x = tmp.path;
    const RunOutcome out = rerun({"X:", "/30"});
    // Without a newcomer the slot is already zero and a second reset would not show; with one,
    // 0x1234 has to survive.
    EXPECT_EQ(read_file(tmp.file("A/LASTREAD.BBS")), slots) << board_wrote;
    EXPECT_EQ(read_file(tmp.file("USER.RMV")), rmv) << "Gone is archived once";
    if (board_wrote) {
      EXPECT_EQ(out.code, 0) << out.console;
      const std::vector<std::string> kept = RecordingEvents::named(out.events, "recovery_slots_kept(");
      ASSERT_EQ(kept.size(), 1u) << RecordingEvents::joined(out.events);
      // One slot was kept, and the reason given is that its holder has called since.
      EXPECT_TRUE(kept[0].ends_with(", 1, " + RecordingEvents::fact(RunEvents::SlotsKept::CalledSince) + ")")) << kept[0];
      EXPECT_FALSE(file_exists(tmp.file("DRAVELOK.JNL")));
      EXPECT_EQ(split(read_file(tmp.file("USER.BBS")), 240).size(), 3u) << "the newcomer stays";
    } else {
      EXPECT_EQ(out.code, 0) << out.console;
      EXPECT_FALSE(file_exists(tmp.file("DRAVELOK.JNL")));
      EXPECT_EQ(split(read_file(tmp.file("USER.BBS")), 240).size(), 2u);
    }
  }
}

}  // namespace

namespace {

// An area that fails after the rotation stays in the journal until it is
// reset: a rerun that fails it again does nothing else, the next one
// resets it and goes on.
TEST(AreasLeftForTheNextRun, StayInTheJournalUntilTheyAreReset) {
  TempDir tmp;
  const auto records = sweep_users(12);
  lay_sweep_board(tmp.path, records);
  TestRun run;
  run.drive_x = tmp.path;
  // The same arguments serve all four runs, so only the journal and the fault decide what each of
  // them does.
  const std::vector<std::string> args = {"X:", "/D40N", "/30"};
  // By either name: as AREA.DAT gives it, and as the journal records it.
  run.faults = {FaultRule{HostOp::Write, "LASTREAD.BBS", 1, 5}};
  const RunOutcome failed = run(args);
  EXPECT_EQ(failed.code, 9);
  EXPECT_TRUE(RecordingEvents::has_run(failed.events, {"pass_failed(1, 2)", "areas_left_for_next_run()"}))
      << RecordingEvents::joined(failed.events);
  EXPECT_TRUE(file_exists(tmp.file("DRAVELOK.JNL")));
  // Exit 9 names each failed file, with the write's error.
  const auto unwritten = [](const RunOutcome& out) {
    std::vector<std::string> files;
    for (const std::string& e : RecordingEvents::named(out.events, "lastread_unwritten(")) {
      // Matched by the end of the event, since the path in front differs between the first run and
      // a recovery.
      if (e.ends_with("LASTREAD.BBS, errno " + std::to_string(EIO) + ")")) files.push_back(e);
    }
    return files.size();
  };
  EXPECT_EQ(unwritten(failed), 1u) << RecordingEvents::joined(failed.events);

  // Taken after the failed run, whose rotation had already gone through; the rerun may not touch
  // this file.
  const auto before = read_file(tmp.file("USER.BBS"));
  const RunOutcome again = run(args);  // the same write fails once more
  EXPECT_EQ(again.code, 9);
  EXPECT_TRUE(RecordingEvents::has_run(again.events, {"recovery_started()", "lastread_unwritten(", "recovery_areas_reset(0)",
                                                      "recovery_areas_failed(1, 1)", "recovery_areas_kept()"}))
      << RecordingEvents::joined(again.events);
  // While an area is still left over, the run ends with the recovery and starts no scan of its
  // own.
  EXPECT_TRUE(RecordingEvents::named(again.events, "scan_started").empty());
  EXPECT_EQ(unwritten(again), 1u) << RecordingEvents::joined(again.events);
  EXPECT_EQ(read_file(tmp.file("USER.BBS")), before);
  // However often it fails, the journal holds one entry naming what is
  // left: it never grows.
  const size_t kept = read_file(tmp.file("DRAVELOK.JNL")).size();
  EXPECT_EQ(run(args).code, 9);
  EXPECT_EQ(read_file(tmp.file("DRAVELOK.JNL")).size(), kept);

  run.faults.clear();
  const RunOutcome done = run(args);
  EXPECT_EQ(done.code, 0) << done.console;
  EXPECT_TRUE(RecordingEvents::has_run(done.events, {"recovery_started()", "recovery_areas_reset(1)"}))
      << RecordingEvents::joined(done.events);
  // Compared with the records as first laid, so the four runs together must have neither lost nor
  // doubled a user; an empty string means nothing was found amiss.
  EXPECT_EQ(exactly_once(tmp.path, records), "");
}

}  // namespace
