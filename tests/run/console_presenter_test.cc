// The presenter's words for what the steps tell: each event's exact text on
// standard output and standard error, where the steps' own tests check the
// facts alone.
#include "run/console_presenter.h"

#include <functional>
#include <gtest/gtest.h>

#include "support/board.h"

namespace {

// What one telling left on the two streams. They are kept apart because a message may go to either
// one or to both, often in different words: the console line is short, and standard error carries
// the full path and the reason.
struct Said {
  std::string out;
  std::string err;
};

// Runs tell on a fresh host and presenter, so no text or state passes from one case to the next,
// and gives back both streams whole. With preview true the presenter words the steps as things a
// run would do.
Said say(const std::function<void(ConsolePresenter&)>& tell, bool preview = false) {
  TestHost t;
  std::string errors;
  // The host holds a pointer to this local string, so it has to be set before tell runs; the text
  // is copied into the result before the string goes away.
  t.host.errors = &errors;
  t.presenter->set_preview(preview);
  tell(*t.presenter);
  // Console text goes through an output object, so it is flushed before t.console is read. Without
  // this the end of a message could be left out of the comparison.
  t.out->flush();
  return {t.console, errors};
}

// One message with its whole expected text on both streams. An empty string is a check too: the
// call must write nothing there. The sort's memory message, for example, leaves standard error
// empty, while a dropped listing leaves the console empty.
struct PresenterCase {
  const char* what;
  std::function<void(ConsolePresenter&)> tell;
  std::string out;
  std::string err;
};

// Compares for equality and not for a part of the text, so leading line breaks, blank lines at the
// end and the bell count as well. EXPECT lets the loop go on after a mismatch, so one run shows
// all the wrong messages, with c.what naming the case.
void check(const std::vector<PresenterCase>& cases, bool preview = false) {
  for (const PresenterCase& c : cases) {
    const Said said = say(c.tell, preview);
    EXPECT_EQ(said.out, c.out) << c.what;
    EXPECT_EQ(said.err, c.err) << c.what;
  }
}

// The tests put no file at this path. The sizes, counts and errors that a step would have found
// are handed over as arguments, so they can be combined freely.
const char kBbs[] = "/b/USER.BBS";

// A line of standard error: the path as the host makes it absolute.
std::string reason_line(const char* path, const std::string& why) {
  // A fresh host is needed just to resolve the path. Passing the expected path through the host's
  // own two functions keeps the tests true where an absolute path takes another form than
  // /b/USER.BBS. The result has the shape "dravelok: PATH: WHY" and one line end.
  TestHost t;
  return "dravelok: " + host_normal_path(host_absolute_path(t.host, path)) + ": " + why + "\n";
}

// The system's words for an error number differ between platforms, so they are asked for here and
// not written out in the expected texts.
std::string eio() { return HostError(EIO).words(); }

// Messages of the reading step. Where a file cannot be used, the console line keeps its fixed
// wording and the exact cause goes to standard error. Failing to open the file and failing to read
// it share one console line, for instance, and only the words "read error" on standard error tell
// them apart.
TEST(ConsolePresenterWords, TheScan) {
  // The two constants frame the counts: with 3 expected and 2 read, the line is "Size=3, but only
  // 2 records could be read". The calls pass those two counts, then the length in bytes and the
  // record size, and the reason is chosen from these last two first.
  const std::string corrupt = "\nUserfile seems to be corrupt\a\nSize=";
  // The reasons have an order. Length 0 gives "the file is empty" although its record size of 180
  // is too short as well. Next comes a record size below 240. After that 580 bytes at 240 are 2
  // whole records, 480 bytes, with 100 over. Last, 720 bytes are exactly 3 records, so the length
  // is fine and the count read, 1, names the record that could not be read.
  const std::string end = " records could be read\nDRAVELOK terminated!\n\n";
  // The name is cut after 25 characters, at "Longer Tha", and keys 3 print as eight hexadecimal
  // digits, 00000003. The vector is captured by reference, which holds because check runs the
  // function before the test ends.
  auto user = make_record({.name = "A Name That Is Longer Than Twenty-Five", .priv = 2, .times = 123, .keys = 3}, 240);
  // In the user line the days away, 10, and the last hexadecimal value are arguments, whereas
  // level, keys, times and name come out of the record. The size limits are tried just past the
  // edge: 65536 records against the 65535 supported.
  check({
      {"start", [](ConsolePresenter& p) { p.scan_started(6, "16 Dec 26"); },
       "\nStart reading 6 USER records of USER.BBS, at 16 Dec 26", ""},
      {"a user", [&](ConsolePresenter& p) { p.scan_user(5, user.data(), 10, 0x06F40C03); },
       "\n   5 Normal 00000003 times=123  away=10   06F40C03 A Name That Is Longer Tha", ""},
      {"empty", [](ConsolePresenter& p) { p.user_file_corrupt(kBbs, 0, 1, 0, 180); }, corrupt + "0, but only 1" + end,
       reason_line("/b/USER.BBS", "the file is empty")},
      {"short records", [](ConsolePresenter& p) { p.user_file_corrupt(kBbs, 0, 1, 100, 180); },
       corrupt + "0, but only 1" + end,
       reason_line("/b/USER.BBS", "records of 180 bytes are shorter than the 240 bytes read for each")},
      {"odd size", [](ConsolePresenter& p) { p.user_file_corrupt(kBbs, 5, 4, 1100, 220); },
       corrupt + "5, but only 4" + end,
       reason_line("/b/USER.BBS", "records of 220 bytes are shorter than the 240 bytes read for each")},
      {"torn", [](ConsolePresenter& p) { p.user_file_corrupt(kBbs, 3, 2, 580, 240); }, corrupt + "3, but only 2" + end,
       reason_line("/b/USER.BBS",
                   "580 bytes: 2 whole records of 240 bytes and 100 bytes over; a user file is a whole number of "
                   "records")},
      {"a record not whole", [](ConsolePresenter& p) { p.user_file_corrupt(kBbs, 3, 1, 720, 240); },
       corrupt + "3, but only 1" + end, reason_line("/b/USER.BBS", "record 1 cannot be read whole")},
      {"record size", [](ConsolePresenter& p) { p.record_size_refused(kBbs, 180); },
       "\nRecord size 180 too small, at least 240 needed\a\nDRAVELOK terminated!\n\n",
       reason_line("/b/USER.BBS", "records of 180 bytes are shorter than the 240 bytes read for each")},
      {"too large", [](ConsolePresenter& p) { p.user_file_too_large(kBbs, 65536, 240); },
       "\nUserfile too large: 65536 records, at most 65535 supported\a\nDRAVELOK terminated!\n\n",
       reason_line("/b/USER.BBS", "65536 records of 240 bytes")},
      {"no memory", [](ConsolePresenter& p) { p.sort_memory_short(); }, "\nNot enough memory for sort-array\n\n", ""},
      {"unopenable", [](ConsolePresenter& p) { p.user_file_unopenable(kBbs, HostError(EIO), false); },
       "\nCould not open <OLD> ORLENTA userfile - /b/USER.BBS -\n\n", reason_line("/b/USER.BBS", eio())},
      {"unreadable", [](ConsolePresenter& p) { p.user_file_unreadable(kBbs, HostError(EIO)); },
       "\nCould not open <OLD> ORLENTA userfile - /b/USER.BBS -\n\n",
       reason_line("/b/USER.BBS", "read error: " + eio())},
  });
}

// Messages of writing the new user file and the archive. Console lines about a file that fails
// give its bare name, such as USER.TMP, while standard error gives the full path, so the two
// expected texts differ for the same call.
TEST(ConsolePresenterWords, TheRewrite) {
  // Builds the grounds that keep a user from being archived. The flag for keys is worked out from
  // the mask itself, so a case cannot claim keys with an empty mask or hide a mask that has some.
  const auto held = [](bool balance, uint16_t hundredths, bool permanent, uint32_t keys) {
    return Protections{balance, hundredths, permanent, keys != 0, keys};
  };
  // Amounts are hundredths with two places kept: 1234 is 12.34, 5 is 0.05 and 65535 is 655.35.
  // Keys are named by bit, the lowest eight as 1 to 8 and the others as a to x: 257 has bits 0 and
  // 8 and gives 1a, and 0x80000001 has bits 0 and 31 and gives 1x. Several grounds follow each
  // other on one line, balance first, then the permanent status, then keys.
  check({
      {"balance", [&](ConsolePresenter& p) { p.archiving_suppressed(8, "Balance Guy", held(true, 1234, false, 0)); },
       "\nArchiving of (#8) Balance Guy  suppressed because of:\n Netmail balance (12.34)", ""},
      {"large balance", [&](ConsolePresenter& p) { p.archiving_suppressed(9, "Debtor", held(true, 65535, false, 0)); },
       "\nArchiving of (#9) Debtor  suppressed because of:\n Netmail balance (655.35)", ""},
      {"permanent", [&](ConsolePresenter& p) { p.archiving_suppressed(10, "Permanent", held(false, 0, true, 0)); },
       "\nArchiving of (#10) Permanent  suppressed because of:\n 'permanent'-status", ""},
      {"keys", [&](ConsolePresenter& p) { p.archiving_suppressed(11, "Key Holder", held(false, 0, false, 257)); },
       "\nArchiving of (#11) Key Holder  suppressed because of:\n Key/Locks: 1a", ""},
      {"all three",
       [&](ConsolePresenter& p) { p.archiving_suppressed(12, "Everything", held(true, 5, true, 0x80000001u)); },
       "\nArchiving of (#12) Everything  suppressed because of:\n Netmail balance (0.05) 'permanent'-status"
       " Key/Locks: 1x",
       ""},
      {"started", [](ConsolePresenter& p) { p.rewrite_started(); }, "\nCreating new userfile", ""},
      {"new file", [](ConsolePresenter& p) { p.new_file_unopenable("/b/USER.TMP", EIO); },
       "\nCould not open <NEW> ORLENTA userfile - USER.TMP -\n", reason_line("/b/USER.TMP", eio())},
      {"archive", [](ConsolePresenter& p) { p.archive_unopenable("/b/USER.RMV", EIO); },
       "\nCould not open file with archived users: - USER.RMV -\n", reason_line("/b/USER.RMV", eio())},
      {"archive write", [](ConsolePresenter& p) { p.archive_unwritable("/b/USER.RMV", ENOSPC); },
       "\nCould not write USER.RMV\a", reason_line("/b/USER.RMV", HostError(ENOSPC).words())},
      {"read", [](ConsolePresenter& p) { p.user_file_unreadable_in_rewrite(); }, "\nCould not read USER.BBS\a", ""},
      {"listing dropped", [](ConsolePresenter& p) { p.listing_dropped("/b/LIST.TXT"); }, "",
       reason_line("/b/LIST.TXT", "the listing of this run is not kept, since its user file did not come into force; "
                                  "an earlier listing stays as it was")},
  });
}

// Messages of putting the new file in force. They have to leave no doubt about which user file
// counts afterwards, so the failure over the length says that the old one is still active and what
// to do next.
TEST(ConsolePresenterWords, TheRotation) {
  // The flag in new_file_wrong_length tells whether the file could be measured. With true the
  // reason compares 1 whole record found with 2 written; with false the 0 that is passed is not
  // printed, since it was never counted. rename_failed takes the two bare names for the console
  // and a path for standard error. The last message starts without a line break, unlike the others
  // here, so it begins wherever the text before it ended.
  check({
      {"in force", [](ConsolePresenter& p) { p.new_file_in_force(2); }, "\nNew userfile contains 2 active users\n", ""},
      {"wrong length", [](ConsolePresenter& p) { p.new_file_wrong_length("/b/USER.TMP", true, 1, 2); },
       "\nNew userfile - USER.TMP - incorrect length,\a\n'disk full' is most probable cause,"
       "\nOld userfile still active\nSolve problem and rerun DRAVELOK\n\n",
       reason_line("/b/USER.TMP", "1 whole records, 2 written")},
      {"not measured", [](ConsolePresenter& p) { p.new_file_wrong_length("/b/USER.TMP", false, 0, 2); },
       "\nNew userfile - USER.TMP - incorrect length,\a\n'disk full' is most probable cause,"
       "\nOld userfile still active\nSolve problem and rerun DRAVELOK\n\n",
       reason_line("/b/USER.TMP", "could not be flushed or measured")},
      {"rename", [](ConsolePresenter& p) { p.rename_failed("USER.TMP", "USER.BBS", "/b/USER.TMP", HostError(EIO)); },
       "\nError renaming USER.TMP -> USER.BBS", reason_line("/b/USER.TMP", eio())},
      {"unflushed", [](ConsolePresenter& p) { p.user_dir_unflushed(); },
       "\nWarning: could not flush the user directory", ""},
      {"changed", [](ConsolePresenter& p) { p.user_file_changed_meanwhile(kBbs); },
       "\nUSER.BBS was changed during the run\a", reason_line(kBbs, "written by another program since it was read")},
      {"old in force", [](ConsolePresenter& p) { p.old_file_in_force(); }, "\nOld userfile still active\n\n", ""},
      {"rewritten", [](ConsolePresenter& p) { p.rewrite_done(2, 1, 1); },
       "\nOf input of 2 records: 1 re-written, 1 archived", ""},
      {"areas left", [](ConsolePresenter& p) { p.areas_left_for_next_run(); },
       "DRAVELOK.JNL keeps those areas: the next run resets them first\n\n", ""},
  });
}

// Messages about AREA.DAT and the lastread files, from reading the areas to the end of the pass.
// They keep apart a refusal before anything was written, which says "nothing done", and a pass
// that ran and failed in some areas.
TEST(ConsolePresenterWords, TheLastreadPass) {
  // areas_unusable and pass_failed both take 1 of 2, so the words alone carry that difference. The
  // three refusals of a lastread file share one console line, "Could not open", and differ on
  // standard error; the error number matters for the unknowable file, whose reason is the system's
  // own words, while the other two pass an empty error.
  check({
      {"missing", [](ConsolePresenter& p) { p.lastread_missing("/b/A/LASTREAD.BBS"); },
       "\nCould not open /b/A/LASTREAD.BBS", ""},
      {"preview", [](ConsolePresenter& p) { p.lastread_preview("/b/A/LASTREAD.BBS"); }, "\n  /b/A/LASTREAD.BBS", ""},
      {"preview user", [](ConsolePresenter& p) { p.lastread_preview_user(2, 5); },
       "\n  ..archived user 2, lastread-pointer 5", ""},
      {"unwritten", [](ConsolePresenter& p) { p.lastread_unwritten("/b/L.BBS", EIO); }, "",
       reason_line("/b/L.BBS", "could not be written: " + eio())},
      {"no AREA.DAT", [](ConsolePresenter& p) { p.area_dat_unreadable("/b/AREA.DAT", ENOENT); },
       "\nCould not open /b/AREA.DAT file,\nlastread-pointers NOT updated for archived users\n\n",
       reason_line("/b/AREA.DAT", HostError(ENOENT).words())},
      {"unsupported", [](ConsolePresenter& p) { p.area_dat_unsupported("/b/AREA.DAT"); },
       "\nSorry, unsupported format (version) of AREA.DAT-file!\nDRAVELOK 1.2b works only for ORLENTA VESK 2.00!",
       reason_line("/b/AREA.DAT", "no ADAT identifier and record length at its start")},
      {"skipped", [](ConsolePresenter& p) { p.area_skipped(1, "/b/AREA.DAT"); }, "\nArea 1 skipped: invalid path",
       reason_line("/b/AREA.DAT", "area 1: its path has no end within the record, or its lastread file's name is "
                                  "longer than 127 characters")},
      {"long path",
       [](ConsolePresenter& p) { p.areas_beyond_journal("/b/AREA.DAT", {JournalOverflow::Kind::PathTooLong, "/b/P"}); },
       "\nAREA.DAT names more message areas than DRAVELOK.JNL can record: nothing done\a\n\n",
       reason_line("/b/AREA.DAT", "the path /b/P is longer than the 4096 bytes the journal records")},
      {"many areas",
       [](ConsolePresenter& p) {
         // The fields are the kind, a path, the number of areas and the bytes they need. The path
         // is empty because this kind does not name one. 40000000 bytes is above the 33554432
         // printed beside it, a limit that the presenter supplies itself.
         p.areas_beyond_journal("/b/AREA.DAT", {JournalOverflow::Kind::AreasTooLarge, "", 70000, 40000000});
       },
       "\nAREA.DAT names more message areas than DRAVELOK.JNL can record: nothing done\a\n\n",
       reason_line("/b/AREA.DAT", "70000 message areas take 40000000 bytes in the journal, more than the 33554432 an "
                                  "entry may hold")},
      {"unusable", [](ConsolePresenter& p) { p.areas_unusable(1, 2); },
       "\nLastread pointers could not be updated in 1 of 2 message areas: nothing done\a\n\n", ""},
      {"pass started", [](ConsolePresenter& p) { p.pass_started(); },
       "\nUpdating lastread pointers for archived users", ""},
      {"pass done", [](ConsolePresenter& p) { p.pass_done(); },
       "\nLastread pointers in all message areas updated for all archived users\n\n", ""},
      {"pass failed", [](ConsolePresenter& p) { p.pass_failed(1, 2); },
       "\nLastread pointers NOT updated in 1 of 2 message areas\n\n", ""},
      {"unrecorded",
       [](ConsolePresenter& p) { p.lastread_refused("/b/L.BBS", RunEvents::LastreadRefusal::Unrecorded, {}); },
       "\nCould not open /b/L.BBS", reason_line("/b/L.BBS", "the journal does not record which file this was")},
      {"unknowable",
       [](ConsolePresenter& p) { p.lastread_refused("/b/L.BBS", RunEvents::LastreadRefusal::Unknowable, EIO); },
       "\nCould not open /b/L.BBS", reason_line("/b/L.BBS", eio())},
      {"replaced", [](ConsolePresenter& p) { p.lastread_refused("/b/L.BBS", RunEvents::LastreadRefusal::Replaced, {}); },
       "\nCould not open /b/L.BBS", reason_line("/b/L.BBS", "not the file that was there when AREA.DAT was read")},
  });
}

// Messages of finishing or refusing an interrupted run. The expected texts are put together from
// shared parts, since a recovery that stops over a mismatch has to give the same advice whatever
// the mismatch is.
TEST(ConsolePresenterWords, TheRecovery) {
  // The first half of the console text when the files and the journal disagree. It is kept apart
  // from the advice because a journal the program did not write has another first line and the
  // same advice after it.
  const std::string stopped = "\nRecovery stopped: the user files do not match DRAVELOK.JNL\a";
  // This text promises that nothing was changed, so it fits a recovery that stops before its first
  // step. A step that fails has its own shorter message, checked further down, without this
  // promise.
  const std::string advice =
      "\nNothing was changed. Put back the files as the interrupted run left them, or check"
      "\nUSER.BBS, USER.BAK, USER.TMP and USER.RMV by hand and then remove DRAVELOK.JNL\n\n";
  // One row for each disagreement listed, with the reason it must give. A mismatch can carry two
  // numbers, first what was found and then what the journal says: 3 records against 2, or 240
  // bytes against 320. The rows without numbers have wordings that print none.
  const struct {
    Mismatch m;
    const char* why;
  } mismatches[] = {
      {{Disagreement::NotRecorded}, "missing, or not the file DRAVELOK.JNL recorded"},
      {{Disagreement::OtherDirectory}, "not the directory DRAVELOK.JNL was written in"},
      {{Disagreement::BeforeRestoredOther}, "its records before the restored users are not those DRAVELOK.JNL recorded"},
      {{Disagreement::BeforeRunOther}, "its records before this run's are not those DRAVELOK.JNL recorded"},
      {{Disagreement::AppendedCount, 3, 2}, "3 records after the length DRAVELOK.JNL recorded, where it says 2"},
      {{Disagreement::AppendedUnstamped},
       "a record after the length DRAVELOK.JNL recorded does not carry the run's archive stamp"},
      {{Disagreement::RecordSize, 240, 320}, "its records are 240 bytes long, where DRAVELOK.JNL says 320"},
      {{Disagreement::NotRotated}, "still the file the interrupted run read, which DRAVELOK.JNL says was replaced"},
      {{Disagreement::CutUserNotInBbs},
       "a record after the length DRAVELOK.JNL recorded is a user USER.BBS does not hold"},
      {{Disagreement::CutUserNotInRmv},
       "a record after the length DRAVELOK.JNL recorded is a user USER.RMV does not hold"},
      {{Disagreement::NoWholeEntry}, "holds no whole entry"},
  };
  // The same path is passed for all the rows, even where the words speak of a directory or of the
  // journal, because the sentence depends on the kind and the path is simply put in front of it.
  for (const auto& c : mismatches) {
    const Said said = say([&](ConsolePresenter& p) { p.recovery_mismatch("/b/USER.RMV", c.m); });
    // The console text may not vary with the kind; a new disagreement needs its words on standard
    // error alone.
    EXPECT_EQ(said.out, stopped + advice) << c.why;
    EXPECT_EQ(said.err, reason_line("/b/USER.RMV", c.why));
  }
  // Ties each recovery step to the words that name it. A step added to the presenter needs a row
  // here, since the loop below tries just the steps that are listed.
  const struct {
    RecoveryStep step;
    const char* what;
  } steps[] = {
      {RecoveryStep::CutArchive, "cutting back USER.RMV"},   {RecoveryStep::CutUserFile, "cutting back USER.BBS"},
      {RecoveryStep::RemoveTmp, "removing USER.TMP"},        {RecoveryStep::RemoveRmn, "removing USER.RMN"},
      {RecoveryStep::RemoveBak, "removing USER.BAK"},        {RecoveryStep::RenameTmp, "renaming USER.TMP"},
      {RecoveryStep::RenameBbs, "renaming USER.BBS"},        {RecoveryStep::RenameRmn, "renaming USER.RMN"},
      {RecoveryStep::FlushUserDir, "flushing the user directory"}, {RecoveryStep::RemoveJournal, "removing the journal"},
  };
  for (const auto& s : steps) {
    // Only the console is compared here. The message ends with the bell and a blank line and does
    // not say that nothing was changed, as earlier steps may already have been done.
    EXPECT_EQ(say([&](ConsolePresenter& p) { p.recovery_failed(s.step); }).out,
              std::string("\nRecovery stopped: ") + s.what + " failed\a\n\n");
  }
  // What a recovery says while it goes well. These lines go to the console and leave standard
  // error empty. Two of them are told again below in preview.
  const std::vector<PresenterCase> told = {
      {"start", [](ConsolePresenter& p) { p.recovery_started(); }, "\nRecovering an interrupted run", ""},
      {"renamed", [](ConsolePresenter& p) { p.recovery_renamed("USER.TMP", "USER.BBS"); },
       "\n  Renamed USER.TMP -> USER.BBS", ""},
      {"reset", [](ConsolePresenter& p) { p.recovery_areas_reset(1); }, "\n  Lastread slots reset in 1 message areas", ""},
  };
  check(told);
  // The journal's mode is passed as 0100622 and printed as 0622, so the bits for the kind of file
  // are dropped. The slots left alone are tried with counts 1, 2 and 3: one gives "slot", the
  // others "slots", and each count comes with a different ground. Those three write to standard
  // error alone, while the failure of whole areas goes to the console.
  check({
      {"foreign", [](ConsolePresenter& p) { p.journal_foreign("/b/DRAVELOK.JNL"); },
       "\nDRAVELOK.JNL is not a journal this program wrote\a" + advice,
       reason_line("/b/DRAVELOK.JNL", "not a journal this program wrote: an entry it cannot read, or of a version it "
                                      "does not know; nothing done")},
      {"not a file", [](ConsolePresenter& p) { p.journal_not_a_file("DRAVELOK.JNL", "/b/DRAVELOK.JNL", "a named pipe"); },
       "\nDRAVELOK.JNL is a named pipe, not a journal: nothing done\a\n\n",
       reason_line("/b/DRAVELOK.JNL", "a named pipe where the journal belongs; remove it or move it away")},
      {"not private", [](ConsolePresenter& p) { p.journal_not_private("DRAVELOK.JNL", "/b/DRAVELOK.JNL", "bob", 0100622); },
       "\nDRAVELOK.JNL may have been written by another account: nothing done\a\n\n",
       reason_line("/b/DRAVELOK.JNL",
                   "owned by bob with mode 0622; a journal is followed only when the account the run works as owns it "
                   "and no other may write it: if a run of this board left it, give it to that account (chown, chmod "
                   "600) and run again; removed, an interrupted run's users could be left twice")},
      {"area gone", [](ConsolePresenter& p) { p.recovery_area_gone("/b/A/ECHOMAIL.SQL"); },
       "\nCould not open /b/A/ECHOMAIL.SQL",
       reason_line("/b/A/ECHOMAIL.SQL", "gone or replaced since the interrupted run, here and where AREA.DAT puts its "
                                        "area: its slots are not reset")},
      {"areas failed", [](ConsolePresenter& p) { p.recovery_areas_failed(1, 1); },
       "\nLastread pointers NOT updated in 1 of 1 message areas", ""},
      {"areas kept", [](ConsolePresenter& p) { p.recovery_areas_kept(); },
       "\nNothing else done: DRAVELOK.JNL keeps those areas for the next run\a\n\n", ""},
      {"record 0", [](ConsolePresenter& p) { p.recovery_slots_kept("/b/L.BBS", 1, RunEvents::SlotsKept::RecordZero); },
       "", reason_line("/b/L.BBS", "1 lastread slot left alone: record 0's, which /L never resets")},
      {"called since",
       [](ConsolePresenter& p) { p.recovery_slots_kept("/b/L.BBS", 2, RunEvents::SlotsKept::CalledSince); }, "",
       reason_line("/b/L.BBS", "2 lastread slots left alone: held by users who called since the interrupted run")},
      {"replaced",
       [](ConsolePresenter& p) { p.recovery_slots_kept("/b/L.BBS", 3, RunEvents::SlotsKept::UserFileReplaced); }, "",
       reason_line("/b/L.BBS", "3 lastread slots left alone: USER.BBS was replaced since the interrupted run, and its "
                               "users hold them")},
  });
  // A dry run tells the same steps as what it would do.
  const std::vector<PresenterCase> would = {
      {"start", [](ConsolePresenter& p) { p.recovery_started(); }, "\nWould: Recovering an interrupted run", ""},
      {"renamed", [](ConsolePresenter& p) { p.recovery_renamed("USER.TMP", "USER.BBS"); },
       "\nWould:   Renamed USER.TMP -> USER.BBS", ""},
  };
  // In preview "Would: " goes in after the leading line break and before the rest of the text. The
  // two spaces that indent a rename stay, which is why the expected line has three spaces between
  // the colon and "Renamed".
  check(would, true);
}

// Messages of bringing archived users back. A refusal has two texts: the console explains in a
// sentence, and standard error starts with the name or option that was asked for. Position means
// the place in USER.RMV, and the user number means the place in USER.BBS.
TEST(ConsolePresenterWords, TheRestore) {
  // Both dates are counted back from 16 Dec 2026: 90 days give 2026-09-17 for Carl and 80 days
  // give 2026-09-27 for Dora. The archive date in the candidate lines comes from the stamp that
  // stamped() puts on the record, and the level Normal from make_record's default.
  const auto carl = stamped(make_record({.name = "Carl", .city = "Oslo", .times = 1, .days_ago = 90}, 240));
  // Dora is shown at position 12 and Carl at position 0 to check the padding: one digit and two
  // digits take the same room, so the names start in the same column.
  const auto dora = stamped(make_record({.name = "Dora", .city = "Bergen", .times = 1, .days_ago = 80}, 240));
  // dravelok-restore signs its own lines; the words are the same.
  check({
      {"back", [](ConsolePresenter& p) { p.restore_returning("Carl", 0, 3, 3, 2, 1); },
       "\nRestored Carl (position 0 of USER.RMV) as user 3 of USER.BBS, lastread pointer 3 (2 was taken)", ""},
      {"back twice archived", [](ConsolePresenter& p) { p.restore_returning("Eve", 2, 3, 9, 9, 2); },
       "\nRestored Eve (position 2 of USER.RMV) as user 3 of USER.BBS, lastread pointer 9; 2 copies leave USER.RMV",
       ""},
      {"done", [](ConsolePresenter& p) { p.restore_done(); }, "\n\n", ""},
      {"finished user", [](ConsolePresenter& p) { p.restore_finished_user("Carl", 3); },
       "\nThe interrupted restore brought back Carl as user 3 of USER.BBS", ""},
      {"finished instead", [](ConsolePresenter& p) { p.restore_finished_instead("/b/DRAVELOK.JNL"); },
       "\nNothing else done: this run finished the interrupted restore\n\n",
       reason_line("/b/DRAVELOK.JNL", "an interrupted restore was finished instead; nobody else was restored")},
      {"night unknown", [](ConsolePresenter& p) { p.restore_night_unknown("01 Jan 26"); },
       "\nNobody in USER.RMV was archived on 01 Jan 26",
       "dravelok: --archived-on 01 Jan 26: no archived user carries this date\n"},
      {"nothing", [](ConsolePresenter& p) { p.restore_nothing(); }, "\nNothing restored\n\n", ""},
      {"unknown", [](ConsolePresenter& p) { p.restore_name_unknown("Zoe", 0); }, "\nNo archived user is named 'Zoe'",
       "dravelok: Zoe: no archived user of this name\n"},
      {"unknown, the nearest", [](ConsolePresenter& p) { p.restore_name_unknown("Karl", 1); },
       "\nNo archived user is named 'Karl'; the nearest archived names:",
       "dravelok: Karl: no archived user of this name; the nearest are listed with their positions\n"},
      {"ambiguous", [](ConsolePresenter& p) { p.restore_name_ambiguous("carl", 2); },
       "\n'carl' names 2 different archived users; choose one by its position:",
       "dravelok: carl: names 2 different archived users; choose one with --position\n"},
      {"candidate", [&](ConsolePresenter& p) { p.restore_candidate(0, carl.data()); },
       "\n  --position 0     Carl                           Normal       last call 2026-09-17 Oslo, archived 16 Dec 26",
       ""},
      {"candidate far", [&](ConsolePresenter& p) { p.restore_candidate(12, dora.data()); },
       "\n  --position 12    Dora                           Normal       last call 2026-09-27 Bergen, archived 16 Dec 26",
       ""},
      {"beyond", [](ConsolePresenter& p) { p.restore_position_beyond(5, 2); },
       "\nUSER.RMV has no position 5 (it holds 2 users)", "dravelok: --position 5: beyond the end of USER.RMV\n"},
      {"holds another", [](ConsolePresenter& p) { p.restore_position_holds_other(1, "Dora", "Carl"); },
       "\nPosition 1 of USER.RMV holds 'Dora', not 'Carl'",
       "dravelok: --position 1=Carl: position 1 of USER.RMV holds Dora\n"},
      {"active", [](ConsolePresenter& p) { p.restore_already_active("CARL", 3, "Carl"); },
       "\n'CARL' is active already: user 3 of USER.BBS is 'Carl'",
       "dravelok: CARL: already active, user 3 of USER.BBS (Carl)\n"},
      {"name active", [](ConsolePresenter& p) { p.restore_name_active("Carl", 0, 3); },
       "\n'Carl' (position 0 of USER.RMV) is user 3 of USER.BBS already; --allow-duplicate restores a second user "
       "of this name",
       "dravelok: Carl: already user 3 of USER.BBS\n"},
      {"name twice", [](ConsolePresenter& p) { p.restore_name_twice("Carl", 2, 0); },
       "\n'Carl' (position 2 of USER.RMV) has the name of position 0, restored in this run too; --allow-duplicate "
       "restores both",
       "dravelok: Carl: also the name of position 0 of USER.RMV, restored in this run\n"},
  });
  // restore_returning has a preview wording of its own, "Would restore", and not "Would:
  // Restored". Its numbers are the position, the new user number, the pointer given, the pointer
  // he had before and the copies that leave the archive. Here both pointers are 7, so no "was
  // taken" follows; in the case above, 3 against 2 adds it. One copy adds nothing, two add "2
  // copies leave USER.RMV".
  check({{"would", [](ConsolePresenter& p) { p.restore_returning("Dora", 1, 4, 7, 7, 1); },
          "\nWould restore Dora (position 1 of USER.RMV) as user 4 of USER.BBS, lastread pointer 7", ""}},
        true);
}

// What the command line said of an argument it refused, as the run parses
// it: the console's line and the reason on standard error.
TEST(ConsolePresenterWords, TheCommandLine) {
  // Each row is a command line whose last argument is the one refused; those before it are
  // accepted, which shows that a good option draws no line of its own here. Several are near
  // misses: /3O ends in a letter and not a zero, /D90NT has one letter too many, and in /K1! just
  // the ! is refused while key 1 stands.
  const struct {
    std::vector<const char*> args;  // after the program's name
    std::string out;
    std::string err;
  } cases[] = {
      {{"/Q"}, "\nInvalid parameter '/Q', ignored", "dravelok: /Q: not an option of this program\n"},
      {{"/D90N", "/30", "\xE2\x80\x93T"}, "\nInvalid command-line option, '\xE2\x80\x93T' ignored",
       "dravelok: \xE2\x80\x93T: only the user and the area directory stand without a slash\n"},
      {{"/D90N", "/3O"}, "\nParameter '/3O' is not a number of days from 1 to 32767 with nothing after it, not accepted",
       "dravelok: /3O: not a number of days from 1 to 32767 with nothing after it\n"},
      {{"/D90NT"}, "\nParameter '/D90NT' is not a number of days from 1 to 32767 with nothing after it, not accepted",
       "dravelok: /D90NT: not a number of days from 1 to 32767 with nothing after it\n"},
      {{"/D90Q"}, "\nInvalid privilege, parameter '/D90Q' ignored",
       "dravelok: /D90Q: no privilege letter (T D L N W P F E C A) after the days\n"},
      {{"/30", "/K1!"}, "\nInvalid key/lock value '!' ignored", "dravelok: /K1!: keys are 1 to 8 and a to x, or * for all\n"},
  };
  for (const auto& c : cases) {
    // The program's name goes first because parse_options takes its arguments in the form main
    // gets them. The pointers refer to string literals, so they stay valid for the whole test.
    std::vector<const char*> argv{"dravelok"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    TestHost t;
    RunSettings settings;
    CommandLineNotes said;
    // The real parser makes the notes, so the test covers the path from argument to message and
    // not the presenter alone. A change in how an argument is judged shows up here as well.
    parse_options(t.host, static_cast<int>(argv.size()), argv.data(), &settings, &said);
    CommandLineNotes refused;
    for (const ArgumentNote& n : said.notes) {
      // The parser's notes are marked as refused or not, and just the refused ones are passed on,
      // so a remark about an accepted argument cannot get into the compared text.
      if (n.refused) refused.notes.push_back(n);
    }
    const Said told = say([&](ConsolePresenter& p) { p.argument_notes(refused); });
    // The last argument is the refused one in each row, so it serves as the label when a
    // comparison fails.
    EXPECT_EQ(told.out, c.out) << c.args.back();
    EXPECT_EQ(told.err, c.err) << c.args.back();
  }
  check({{"refused", [](ConsolePresenter& p) { p.command_line_refused(); },
          "\nCommand line not accepted: nothing done\n\n", ""}});
}

// The run's own lines around the steps: the sort, the end of a dry run,
// the night's one line, an interrupt too late.
TEST(ConsolePresenterWords, TheRunsOwn) {
  // The counters agree with each other as they would after a run: 2 kept and 1 archived make the 3
  // read. The dry-run line prints all three.
  RunCounters counters;
  counters.rewritten_count = 2;
  counters.archived_count = 1;
  counters.records_read = 3;
  // Two records of 240 bytes, the size of a new file that keeps 2 users. It is passed by pointer,
  // and a null pointer stands for a file that could not be measured: the line about USER.TMP is
  // then left out, and the summary is still given.
  const uint64_t bytes = 480;
  const std::string kept = "dravelok: test mode: nothing was changed; a real run would keep 2 and archive 1 of 3 users\n";
  // Areas of other types are counted apart from the message areas: 2 of 2 are reset here, and the
  // 1 passed over is told after them and not added to the 2.
  NightResult one{.kept = 2, .archived = 1, .read = 3, .areas = 2, .areas_reset = 2, .other_types = 1};
  // all_users changes the middle of the sentence: the slots are then those of all users but record
  // 0, with /L named as the reason. The counts of users and areas read as before.
  NightResult all{.kept = 3, .archived = 0, .read = 3, .all_users = true, .areas = 2, .areas_reset = 2,
                  .other_types = 1};
  // No field for areas is set, so they count as 0. The line still says "0 of 0 message areas", and
  // the part about other types is left out altogether.
  NightResult none{.kept = 3, .archived = 0, .read = 3};
  // Tries two things at once: fewer areas reset than there are, 1 of 3, and the plural, "2 areas"
  // in place of "1 area".
  NightResult two_others{.kept = 3, .archived = 0, .read = 3, .areas = 3, .areas_reset = 1, .other_types = 2};
  // The night's line and the late interrupts go to standard error and leave the console untouched.
  // For an interrupt the first argument is the signal number as printed, and the flag picks the
  // sentence for a restore over the one for a run.
  check({
      {"sort", [](ConsolePresenter& p) { p.sort_started(); }, "\nSorting USER records", ""},
      {"dry run", [&](ConsolePresenter& p) { p.dry_run_result(counters, "/b/USER.TMP", &bytes); }, "",
       kept + reason_line("/b/USER.TMP", "the new user file a real run would put in force, kept to look at (480 bytes)")},
      {"dry run, unmeasured", [&](ConsolePresenter& p) { p.dry_run_result(counters, "/b/USER.TMP", nullptr); }, "",
       kept},
      {"night", [&](ConsolePresenter& p) { p.night_result(one); }, "",
       "dravelok: kept 2 and archived 1 of 3 users; lastread slots reset in 2 of 2 message areas; 1 area of "
       "another type passed over\n"},
      {"night /L", [&](ConsolePresenter& p) { p.night_result(all); }, "",
       "dravelok: kept 3 and archived 0 of 3 users; lastread slots of all users but record 0 reset in 2 of 2 "
       "message areas (/L); 1 area of another type passed over\n"},
      {"night, no areas", [&](ConsolePresenter& p) { p.night_result(none); }, "",
       "dravelok: kept 3 and archived 0 of 3 users; lastread slots reset in 0 of 0 message areas\n"},
      {"night, areas of other types", [&](ConsolePresenter& p) { p.night_result(two_others); }, "",
       "dravelok: kept 3 and archived 0 of 3 users; lastread slots reset in 1 of 3 message areas; 2 areas of "
       "another type passed over\n"},
      {"too late", [](ConsolePresenter& p) { p.interrupt_too_late(15, false); }, "",
       "dravelok: interrupted (signal 15) after the new user file took effect: too late to stop, so the run "
       "finished\n"},
      {"too late, restore", [](ConsolePresenter& p) { p.interrupt_too_late(2, true); }, "",
       "dravelok: interrupted (signal 2) once the users were back: too late to stop, so the restore finished\n"},
  });
}

// A board refused before any step, and whom a run as root works as; the
// program's lines around a dry run and a restore.
TEST(ConsolePresenterWords, TheFrame) {
  // A lock file that was found but not accepted. The mode holds the file kind as well, 0100600,
  // and the message must show just 0600. The owner is account 0, whose name is asked of the host
  // and not written out here.
  FileId lock;
  lock.mode = 0100600;
  lock.uid = 0;
  // A directory open to all: from mode 040777 the presenter has to work out "writable by its group
  // and others" itself, as no flag tells it so.
  FileId open_dir;
  open_dir.mode = 040777;
  // A step on the way to the board that is a symbolic link. The message then says "a symbolic link
  // owned by", where the next one, a plain directory, says "owned by" and adds who may write it.
  UntrustedDir way;
  way.path = "/b/x";
  way.uid = 0;
  way.link = true;
  UntrustedDir writable;
  writable.path = "/b";
  writable.uid = 0;
  writable.group_writable = true;
  // Passed by address as the board's account. When it is root, the rule names root alone; with a
  // null pointer the account is not known, and the rule speaks of root or the board's account.
  const uint32_t root = 0;
  // The end of the reason when two files that steer the run have different owners. The test gives
  // both of them account 0, so the same name appears twice in the line; the wording is what is
  // checked here.
  const std::string kRule = "as root, the run takes the rights of the one account other than root that owns the "
                            "user directory, the AREA.DAT directory, AREA.DAT or the journal";
  // Accounts as the host names them (a Windows host by number).
  const std::string who = TestHost().host.account_name(0);
  // Details that are easy to break: process 0 means the holder is unknown, and the bracket is left
  // out; an empty directory shows as a dot on the console. board_unlockable with a FileId
  // describes that file and does not print the error's words; without one, EIO is told against the
  // directory, but a file swapped during locking is told against DRAVELOK.LCK. The flag of
  // running_as moves the same sentence from standard error to the console, where it gets a line
  // break in front.
  check({
      {"in use", [](ConsolePresenter& p) { p.board_in_use("/b/", 42); },
       "\nUser directory /b/ is in use by another run\a\n\n",
       reason_line("/b/", "another dravelok run or restore is working on this board (process 42)")},
      {"in use, holder unknown", [](ConsolePresenter& p) { p.board_in_use("", 0); },
       "\nUser directory . is in use by another run\a\n\n",
       reason_line("", "another dravelok run or restore is working on this board")},
      {"lock file foreign", [&](ConsolePresenter& p) { p.board_unlockable("/b/", HostError(EPERM), &lock); },
       "\nCannot lock user directory /b/\a\n\n",
       reason_line("/b/DRAVELOK.LCK", "owned by " + who + " with mode 0600; the lock file must be a regular file of "
                                      "one name, of the account the run works as, open to no other: remove it while "
                                      "no run works on the board")},
      {"lock swapped", [](ConsolePresenter& p) { p.board_unlockable("/b/", host_error_changed(), nullptr); },
       "\nCannot lock user directory /b/\a\n\n",
       reason_line("/b/DRAVELOK.LCK", "given to another file while it was being locked; try again")},
      {"lock failed", [](ConsolePresenter& p) { p.board_unlockable("/b/", EIO, nullptr); },
       "\nCannot lock user directory /b/\a\n\n", reason_line("/b/", eio())},
      {"way, account unknown", [&](ConsolePresenter& p) { p.way_untrusted(way, nullptr); },
       "\nDirectory /b/x is not safe for root (a symbolic link owned by " + who + "): nothing done\a\n\n",
       reason_line("/b/x", "a symbolic link owned by " + who + "; as root, the run goes only through directories and "
                           "links that root or the board's account owns, and only through directories that no one "
                           "else may write unless they are sticky")},
      {"way, root's board", [&](ConsolePresenter& p) { p.way_untrusted(writable, &root); },
       "\nDirectory /b is not safe for root (owned by " + who + " and writable by its group): nothing done\a\n\n",
       reason_line("/b", "owned by " + who + " and writable by its group; as root, the run goes only through "
                         "directories and links that root owns, and only through directories that no one else may "
                         "write unless they are sticky")},
      {"owner unreadable", [](ConsolePresenter& p) { p.owner_unreadable("/b/", "/b/AREA.DAT", EIO); },
       "\nCannot take the rights of the owner of user directory /b/\a\n\n", reason_line("/b/AREA.DAT", eio())},
      {"steering writable", [&](ConsolePresenter& p) { p.steering_writable(false, "/b", open_dir); },
       "\nDirectory /b is not safe for root (writable by its group and others): nothing done\a\n\n",
       reason_line("/b", "owned by " + who + " and writable by its group and others; as root, the run takes no "
                         "orders from a board directory (sticky or not), AREA.DAT or journal that anyone but its "
                         "owner may write (chmod go-w)")},
      {"owners differ", [&](ConsolePresenter& p) { p.steering_owners_differ("/b/", "/b/AREA.DAT", true, 0, "/b", 0); },
       "\nThe files of user directory /b/ belong to different accounts\a\n\n",
       reason_line("/b/AREA.DAT", "a symbolic link owned by " + who + ", while /b is " + who + "'s; " + kRule)},
      {"listing foreign", [&](ConsolePresenter& p) { p.listing_file_foreign("/t/LIST.TXT", 0, 0); },
       "\nFile /t/LIST.TXT is not safe for root (owned by " + who + "): nothing done\a\n\n",
       reason_line("/t/LIST.TXT", "owned by " + who + "; as root, the listing goes only into a file of root's, or a "
                                  "new one: remove it or name another")},
      {"directory unopenable", [](ConsolePresenter& p) { p.dir_unopenable("/b/", true, EIO); },
       "\nCannot open directory /b/\a\n\n", reason_line("/b/", eio())},
      {"account unbecomable", [](ConsolePresenter& p) { p.account_unbecomable("/b/", 0, 5, "root", EPERM); },
       "\nCannot take the rights of the owner of user directory /b/\a\n\n",
       reason_line("/b/", HostError(EPERM).words())},
      {"running as, on the console", [](ConsolePresenter& p) { p.running_as("bbs", true); },
       "\ndravelok: running as bbs for the board's files\n", ""},
      {"running as", [](ConsolePresenter& p) { p.running_as("bbs", false); }, "",
       "dravelok: running as bbs for the board's files\n"},
      {"test mode", [](ConsolePresenter& p) { p.test_mode_started(); }, "",
       "dravelok: test mode: USER.BBS, USER.RMV and the lastread files stay unchanged\n"},
      {"print file", [](ConsolePresenter& p) { p.print_file_refused("USER.BBS", "/b/USER.BBS"); },
       "\nPrint file 'USER.BBS' is a file of the board, not accepted",
       reason_line("/b/USER.BBS", "a file of the board, which the listing would replace")},
      {"no directory", [](ConsolePresenter& p) { p.restore_dir_missing("/nowhere/"); }, "",
       "dravelok: /nowhere/: no such directory\n"},
  });
  // The look names the limits given, without the dry run and the listing,
  // and the board's USER.BBS when a directory was given.
  RunSettings settings;
  // One backslash, written twice for C++. The suggested path is this directory with USER.BBS
  // added, so the expected text has X:\USER.BBS.
  settings.user_dir = "X:\\";
  // Of these arguments just /D90N and /30 may come back in the suggestion, in the same order,
  // although /T stands between them. The directory is not copied from X: here but taken from the
  // settings, which is why both are filled in.
  const char* const argv[] = {"dravelok", "X:", "/D90N", "/T", "/30", "/PLIST.TXT"};
  // 6 is the length of argv with the program's name included. A count that is too small would lose
  // /30 or another late limit from the suggestion.
  check({{"look", [&](ConsolePresenter& p) { p.look_suggested(settings, 6, argv); }, "",
          "dravelok: test mode writes USER.TMP and opens the lastread files for writing; for a look that writes "
          "nothing: dravelok-show --limits '/D90N /30' --list 'X:\\USER.BBS'\n"}});
}

// The grounds for not using a night's backup. The console says the same for all of them, and
// standard error names the file and what is wrong with it.
TEST(ConsolePresenterWords, AnUndoRefused) {
  // Makes a refusal over a file of the backup that is damaged or not as the manifest says. The
  // refusal's own kind is left at its default, so the flaw inside has to supply the words.
  // board_path is the board file that the copy was made from; when given it stands in brackets
  // after the copy's path, and when empty the brackets are left out too.
  const auto flawed = [](BackupFlaw::Kind kind, const std::string& board_path = {}) {
    UndoRefusal r;
    r.file = "/k/2026-12-16/F001";
    r.board_path = board_path;
    r.flaw.kind = kind;
    return r;
  };
  // Makes a refusal of another kind, where the flaw is left unset and must not be printed. The
  // file may be empty, as with a night that has no backup: the line then starts with the option,
  // "--undo 2026-12-16".
  const auto refused = [](UndoRefusal::Kind kind, const std::string& file, const std::string& board_path = {}) {
    UndoRefusal r;
    r.kind = kind;
    r.file = file;
    r.board_path = board_path;
    return r;
  };
  // The fields below are the details that certain flaws need in their sentence. Here it is the
  // error number, which comes out as the system's words.
  UndoRefusal unreadable = flawed(BackupFlaw::Kind::Unreadable, "/b/USER.BBS");
  unreadable.flaw.err = EIO;
  UndoRefusal odd = flawed(BackupFlaw::Kind::NotRegular);
  odd.flaw.file_kind = "a directory";
  UndoRefusal header = flawed(BackupFlaw::Kind::BadHeader);
  header.flaw.line = 1;
  UndoRefusal night_line = flawed(BackupFlaw::Kind::BadNight);
  night_line.flaw.line = 2;
  UndoRefusal copy_line = flawed(BackupFlaw::Kind::BadCopyLine);
  copy_line.flaw.line = 4;
  // size is what the copy has now and recorded is what the manifest says. 480 against 720 must
  // come out in this order, since turned round it would describe a file that grew.
  UndoRefusal size = flawed(BackupFlaw::Kind::SizeDiffers, "/b/USER.BBS");
  size.flaw.size = 480;
  size.flaw.recorded = 720;
  // The manifest names another night than the one asked for. The sentence holds both: the stored
  // one in full with its time, and the asked one as the date passed to undo_backup_refused.
  UndoRefusal other = refused(UndoRefusal::Kind::OtherNight, "/k/2026-12-16/MANIFEST");
  other.night = "2026-12-15T03:00:00";
  // The fifth value of the overflow, 3, is the number of users, which this kind prints in front of
  // the areas and bytes. The kind used for areas in the lastread pass leaves it out.
  UndoRefusal unrecordable = refused(UndoRefusal::Kind::Unrecordable, "/b/AREA.DAT");
  unrecordable.overflow = {JournalOverflow::Kind::ValuesTooLarge, "", 70000, 40000000, 3};
  const struct {
    UndoRefusal why;
    std::string err;  // the line on standard error, after "dravelok: "
  } cases[] = {
      {unreadable, std::string("/k/2026-12-16/F001 (/b/USER.BBS): ") + HostError(EIO).words()},
      {odd, "/k/2026-12-16/F001: not a regular file but a directory"},
      {flawed(BackupFlaw::Kind::TooLong), "/k/2026-12-16/F001: too long for a manifest"},
      {flawed(BackupFlaw::Kind::NotWhole), "/k/2026-12-16/F001: could not be read whole"},
      {flawed(BackupFlaw::Kind::NoLineEnd), "/k/2026-12-16/F001: does not end with a whole line"},
      {header, "/k/2026-12-16/F001: line 1 is not \"dravelok-backup 1\""},
      {night_line, "/k/2026-12-16/F001: line 2 is not \"night YYYY-MM-DDTHH:MM:SS\""},
      {copy_line, "/k/2026-12-16/F001: line 4 is not \"FNNN SIZE CRC-32 PATH\""},
      {flawed(BackupFlaw::Kind::NoNightLine), "/k/2026-12-16/F001: holds no night line"},
      {size, "/k/2026-12-16/F001 (/b/USER.BBS): 480 bytes, where the manifest says 720"},
      {flawed(BackupFlaw::Kind::Shorter, "/b/A/L.BBS"), "/k/2026-12-16/F001 (/b/A/L.BBS): shorter than the manifest says"},
      {flawed(BackupFlaw::Kind::CrcDiffers, "/b/A/L.BBS"),
       "/k/2026-12-16/F001 (/b/A/L.BBS): its CRC-32 is not the one the manifest gives"},
      {refused(UndoRefusal::Kind::NoCopyOf, "/k/2026-12-16/MANIFEST", "/b/USER.BBS"),
       "/k/2026-12-16/MANIFEST: names no copy of /b/USER.BBS"},
      {refused(UndoRefusal::Kind::NoBackup, ""), "--undo 2026-12-16: no backup of that night"},
      {other, "/k/2026-12-16/MANIFEST: the backup of the night of 2026-12-15T03:00:00, not of 2026-12-16"},
      {refused(UndoRefusal::Kind::AreaUnusable, "/b/AREA.DAT"), "/b/AREA.DAT: names an area that cannot be used"},
      {unrecordable, "/b/AREA.DAT: 3 users' slots in 70000 message areas take 40000000 bytes in the journal, more "
                     "than the 33554432 an entry may hold"},
  };
  // The prefix "dravelok: " is added here and the paths are compared as they were given, not
  // through reason_line. This message prints a path without making it absolute, so the expected
  // text needs no help from the host.
  for (const auto& c : cases) {
    const Said said = say([&](ConsolePresenter& p) { p.undo_backup_refused("2026-12-16", c.why); });
    EXPECT_EQ(said.out, "\nThe backup of 2026-12-16 cannot be used: nothing undone\n\n") << c.err;
    EXPECT_EQ(said.err, "dravelok: " + c.err + "\n");
  }
}

// A night undone: a date refused, a user the backup did not hold, the
// values put back and what the next night's limits would do.
TEST(ConsolePresenterWords, AnUndoSaid) {
  // The advice about limits takes the value of DRAVELOK_LIMITS or null when it is unset, whether a
  // run would refuse it, the users brought back, how many of them would be archived again, and a
  // suggestion with its changes. Unset and refused limits are told before any count matters: both
  // cases pass 7 and 0, and neither number is printed.
  const struct {
    const char* what;
    std::function<void(ConsolePresenter&)> tell;
    std::string out;
    std::string err;
  } cases[] = {
      {"not a date", [](ConsolePresenter& p) { p.undo_date_refused("2026-13-01"); },
       "\n'2026-13-01' is not a date: nothing undone\n\n",
       "dravelok: --undo 2026-13-01: not a date (YYYY-MM-DD from 1980 to 2079)\n"},
      {"not in the backup", [](ConsolePresenter& p) { p.undo_user_not_in_backup("User 11", "2026-12-16"); },
       "\nUser 11 is not in the backup of 2026-12-16: his lastread slots are zeroed",
       "dravelok: User 11: not in USER.BBS of the backup of 2026-12-16; lastread slots zeroed\n"},
      {"values of many", [](ConsolePresenter& p) { p.undo_values_put_back(7, 2, "2026-12-16"); },
       "Lastread positions of 7 users put back from the backup of 2026-12-16 in 2 message areas\n", ""},
      {"values of one", [](ConsolePresenter& p) { p.undo_values_put_back(1, 1, "2026-12-16"); },
       "Lastread positions of 1 user put back from the backup of 2026-12-16 in 1 message area\n", ""},
      {"limits unset", [](ConsolePresenter& p) { p.undo_limits_advice(nullptr, false, 7, 0, "", {}); },
       "DRAVELOK_LIMITS is not set: the next night archives none of them unless it is\n\n", ""},
      {"limits refused", [](ConsolePresenter& p) { p.undo_limits_advice("/D40Q", true, 7, 0, "", {}); },
       "DRAVELOK_LIMITS '/D40Q' is not accepted by a run: the next night does nothing until it is mended\n\n", ""},
      {"none again", [](ConsolePresenter& p) { p.undo_limits_advice("/D40N /30", false, 7, 0, "/D40N /30", {}); },
       "The next night's limits, DRAVELOK_LIMITS '/D40N /30', archive none of them again\n\n", ""},
      {"some again",
       [](ConsolePresenter& p) {
         // 5 of the 7 users would go again, so the text offers limits that keep them and lists the
         // changes in brackets, joined by a comma. This is the one advice here that also writes to
         // standard error; with 0 users the console line is enough.
         p.undo_limits_advice("/D40N /30", false, 7, 5, "/D61N /45", {"/D40N to /D61N", "/30 to /45"});
       },
       "The next night would archive 5 of these 7 users again: change DRAVELOK_LIMITS '/D40N /30' to '/D61N /45' "
       "(/D40N to /D61N, /30 to /45), or give them a key or the permanent status\n\n",
       "dravelok: DRAVELOK_LIMITS: the next night archives 5 of the users brought back again; '/D61N /45' keeps them\n"},
  };
  // These messages are told outside preview, and each one is compared on both streams, so a
  // console line that should have no counterpart on standard error is checked for that as well.
  for (const auto& c : cases) {
    const Said said = say(c.tell);
    EXPECT_EQ(said.out, c.out) << c.what;
    EXPECT_EQ(said.err, c.err) << c.what;
  }
}

}  // namespace
