// The night presenter's words: each event's exact lines in the log and on
// standard error, a backup that could not be made and a generation the
// pruning leaves for each fault.
#include "run/night_presenter.h"

#include <functional>
#include <gtest/gtest.h>
#include <utility>

#include "support/board.h"

namespace {

using BackupFault = BackupTrouble::Fault;

// What the night's presenter wrote for `tell`: the log, standard error.
std::pair<std::string, std::string> night_said(const std::function<void(NightPresenter&)>& tell) {
  TestHost t;
  std::string errors;
  // The host keeps only a pointer to this string, so the string has to outlive the calls made
  // through `tell`; being a local of the same function, it does.
  t.host.errors = &errors;
  NightPresenter say(t.host, *t.out);
  tell(say);
  // Flushed before the console is read, so that lines the presenter may still hold are in the log
  // that the caller compares.
  say.flush();
  // Both texts go into the returned pair as its own strings, so the caller can use them after the
  // host and the presenter are gone.
  return {t.console, errors};
}

// Each row holds one trouble and the middle of its line; the loop adds the frame that the rows
// share. A row with `{}` for its error expects no words in brackets, while one with EIO expects
// the error's words, here after the reason.
TEST(NightPresenterWords, EveryBackupFaultInOneLine) {
  // The expected lines take the error's words from HostError itself, so the test doesn't depend on
  // how a platform phrases EIO.
  const std::string eio = HostError(EIO).words();
  // The size and the cap are set by hand after the call. They differ, 3000 against 2000, so a line
  // that swapped them would fail.
  BackupTrouble over = backup_trouble(BackupFault::OverCap, "/k/2026-12-16");
  over.bytes = 3000;
  over.cap = 2000;
  // A leftover .part directory carries two faults: PartLeft says what stopped the backup, and
  // `stays` says why the leftover could not be cleared away. The line joins them as "left by an
  // earlier backup and" plus the second reason, which here names the entry NOTES.TXT.
  BackupTrouble stray = backup_trouble(BackupFault::PartLeft, "/k/2026-12-16.part", {}, "NOTES.TXT");
  stray.stays = BackupFault::StrayEntry;
  // With neither an entry nor an error the line ends at "no directory". The pruning words the same
  // fault with an added remark about links, so the two texts are checked apart.
  BackupTrouble not_dir = backup_trouble(BackupFault::PartLeft, "/k/2026-12-16.part");
  not_dir.stays = BackupFault::NoDirectory;
  // Of the three leftovers this is the one with an error code, so its line names the entry F001
  // and ends with the error in brackets.
  BackupTrouble stuck = backup_trouble(BackupFault::PartLeft, "/k/2026-12-16.part", EIO, "F001");
  stuck.stays = BackupFault::EntryNotRemoved;
  const struct {
    BackupTrouble why;
    std::string words;
  } cases[] = {
      {backup_trouble(BackupFault::TwoBoards, "/b/A/L.BBS", {}, "/c/A/L.BBS"),
       "/b/A/L.BBS and /c/A/L.BBS: one area names a lastread file on two boards"},
      {backup_trouble(BackupFault::Unreadable, "/b/USER.BAK", EIO), "/b/USER.BAK: cannot be read (" + eio + ")"},
      {backup_trouble(BackupFault::LineBreak, "/b/AB"), "/b/AB: a name with a line break, which the manifest cannot hold"},
      {backup_trouble(BackupFault::Unknown, "/b/USER.RMV", EIO), "/b/USER.RMV (" + eio + ")"},
      {over, "/k/2026-12-16: the board's files come to 3000 bytes, more than the cap of 2000 (DRAVELOK_BACKUP_MAX)"},
      {backup_trouble(BackupFault::NotMade, "/k", EIO), "/k: cannot be made (" + eio + ")"},
      {backup_trouble(BackupFault::CopyNotMade, "/b/USER.BBS", EIO, "/k/p/F001"),
       "/b/USER.BBS: its copy /k/p/F001 cannot be made (" + eio + ")"},
      {backup_trouble(BackupFault::CopyNotWritten, "/b/USER.BBS", EIO, "/k/p/F001"),
       "/b/USER.BBS: its copy /k/p/F001 cannot be written (" + eio + ")"},
      {backup_trouble(BackupFault::CopyNotSynced, "/b/USER.BBS", EIO, "/k/p/F001"),
       "/b/USER.BBS: its copy /k/p/F001 cannot be synced (" + eio + ")"},
      {backup_trouble(BackupFault::ManifestUnwritten, "/k/p/MANIFEST", EIO), "/k/p/MANIFEST cannot be written (" + eio + ")"},
      {backup_trouble(BackupFault::NotSynced, "/k/p", EIO), "/k/p: cannot be synced (" + eio + ")"},
      {backup_trouble(BackupFault::NotNamed, "/k/2026-12-16", EIO), "/k/2026-12-16: cannot be named (" + eio + ")"},
      {stray, "/k/2026-12-16.part: left by an earlier backup and holds NOTES.TXT, which no backup writes"},
      {not_dir, "/k/2026-12-16.part: left by an earlier backup and no directory"},
      {stuck, "/k/2026-12-16.part: left by an earlier backup and F001 cannot be removed (" + eio + ")"},
  };
  for (const auto& c : cases) {
    // The lambda holds `c` by reference, which is sound because night_said calls it before it
    // returns. Each row gets a new host, so no text carries over from the row before.
    const auto [log, errors] = night_said([&](NightPresenter& say) { say.backup_failed(c.why); });
    const std::string line = "backup: " + c.words + "; no run tonight";
    // The log gets an empty line before the event and no program name; standard error gets the
    // "dravelok: " prefix and no empty line. Whole texts are compared, so any extra output fails
    // too.
    EXPECT_EQ(log, "\n" + line + "\n") << c.words;
    EXPECT_EQ(errors, "dravelok: " + line + "\n") << c.words;
  }
}

// Some of these faults also stop a backup, but here they only keep an old generation in place, so
// the line starts with "not pruned: " and says nothing about tonight's run. EntryNotRemoved names
// a file inside the generation, NotRemoved the generation itself.
TEST(NightPresenterWords, WhyAGenerationStays) {
  const std::string eio = HostError(EIO).words();
  const struct {
    BackupTrouble why;
    std::string words;
  } cases[] = {
      {backup_trouble(BackupFault::NotListed, "/k", EIO), "/k: cannot be listed (" + eio + ")"},
      {backup_trouble(BackupFault::StrayEntry, "/k/2026-11-01", {}, "NOTES.TXT"),
       "/k/2026-11-01: holds NOTES.TXT, which no backup writes"},
      {backup_trouble(BackupFault::EntryNotRemoved, "/k/2026-11-01", EIO, "F002"),
       "/k/2026-11-01: F002 cannot be removed (" + eio + ")"},
      {backup_trouble(BackupFault::NotRemoved, "/k/2026-11-01", EIO), "/k/2026-11-01: cannot be removed (" + eio + ")"},
      {backup_trouble(BackupFault::NoDirectory, "/k/2026-11-03"), "/k/2026-11-03: no directory (a link is never followed)"},
  };
  for (const auto& c : cases) {
    const auto [log, errors] = night_said([&](NightPresenter& say) { say.not_pruned(c.why); });
    EXPECT_EQ(log, "\nnot pruned: " + c.words + "\n") << c.words;
    EXPECT_EQ(errors, "dravelok: not pruned: " + c.words + "\n") << c.words;
  }
}

// The settings refused before the log, the guard, the backup kept or made,
// the pruning and the night's end.
TEST(NightPresenterWords, EachEventsLines) {
  // Written out as a setting, 10% is a plain share: 3 of 30 users. A default NightGuard is also a
  // tenth, but is raised to at least 20, so the two need different words.
  NightGuard tenth;
  // An assertion that ends the test, since the rows below would otherwise show a guard that was
  // not parsed.
  ASSERT_TRUE(parse_night_guard("10%", &tenth));
  NightGuard one;
  ASSERT_TRUE(parse_night_guard("1", &one));
  // The count to pass to --accept is the number that would be archived, 25, not the limit of 20: a
  // smaller number would hold the night back again.
  const std::string held_default =
      "held back: the limits \"/D40N /30\" would archive 25 of 30 users, more than 20 (the default guard: 10% of the "
      "users, at least 20, at most 200); nothing changed; to let it through: dravelok-nightly --accept 25";
  const std::string held_share =
      "held back: the limits \"/D40N /30\" would archive 25 of 30 users, more than 3 (DRAVELOK_MAX_ARCHIVE=10%); "
      "nothing changed; to let it through: dravelok-nightly --accept 25";
  const std::string held_one =
      "held back: the limits \"/D40N /30\" would archive 7 of 30 users, more than 1 (DRAVELOK_MAX_ARCHIVE=1); "
      "nothing changed; to let it through: dravelok-nightly --accept 7";
  // The guard in this row is still the setting 1, but the flag after it says that --accept was
  // given, so the line names --accept 6 as the limit. 7 is more than 6, and the advice is to
  // accept 7.
  const std::string held_accept =
      "held back: the limits \"/D40N /30\" would archive 7 of 30 users, more than 6 (--accept 6); nothing changed; "
      "to let it through: dravelok-nightly --accept 7";
  // These rows hold whole texts, with the empty line and the prefix, because the events differ in
  // where they are told. Refused settings go to standard error alone, a night held back goes to
  // both places, and the remaining events go to the log alone.
  const struct {
    const char* what;
    std::function<void(NightPresenter&)> tell;
    // An empty text here or in `errors` is a check as well: nothing at all may be written there.
    std::string log;
    std::string errors;
  } cases[] = {
      {"today", [](NightPresenter& p) { p.today_refused("2026-12-16"); }, "",
       "dravelok: DRAVELOK_TODAY=2026-12-16: a real night takes today from the clock; unset it (nothing done)\n"},
      {"no limits", [](NightPresenter& p) { p.limits_unset(); }, "",
       "dravelok: DRAVELOK_LIMITS is not set: no limits, no night (see man dravelok-nightly)\n"},
      {"keep nights", [](NightPresenter& p) { p.setting_wrong(NightSetting::KeepNights, "two"); }, "",
       "dravelok: DRAVELOK_KEEP_NIGHTS=two: not a number of nights; nothing done\n"},
      {"max archive", [](NightPresenter& p) { p.setting_wrong(NightSetting::MaxArchive, "lots"); }, "",
       "dravelok: DRAVELOK_MAX_ARCHIVE=lots: not a number of users (N) nor a share of them (N%); nothing done\n"},
      {"backup max", [](NightPresenter& p) { p.setting_wrong(NightSetting::BackupMax, "99999999999G"); }, "",
       "dravelok: DRAVELOK_BACKUP_MAX=99999999999G: not a size in bytes (N, or N with K, M or G); nothing done\n"},
      {"held by default", [](NightPresenter& p) { p.held_back(HeldBack{"/D40N /30", NightGuard{}, false, 25, 30, 20}); },
       "\n" + held_default + "\n", "dravelok: " + held_default + "\n"},
      {"held by a share", [&](NightPresenter& p) { p.held_back(HeldBack{"/D40N /30", tenth, false, 25, 30, 3}); },
       "\n" + held_share + "\n", "dravelok: " + held_share + "\n"},
      {"held by a number", [&](NightPresenter& p) { p.held_back(HeldBack{"/D40N /30", one, false, 7, 30, 1}); },
       "\n" + held_one + "\n", "dravelok: " + held_one + "\n"},
      {"held by --accept", [&](NightPresenter& p) { p.held_back(HeldBack{"/D40N /30", one, true, 7, 30, 6}); },
       "\n" + held_accept + "\n", "dravelok: " + held_accept + "\n"},
      {"kept", [](NightPresenter& p) { p.backup_kept("/k/2026-12-16"); },
       "\nbackup: /k/2026-12-16 kept, made before the first night of the day\n", ""},
      {"made", [](NightPresenter& p) { p.backup_made("/k/2026-12-16", 5, 8232); },
       "\nbackup: /k/2026-12-16, 5 files, 8232 bytes\n", ""},
      {"left out", [](NightPresenter& p) { p.backup_left_out("/b/A/ECHOMAIL.SQL"); },
       "\nbackup: /b/A/ECHOMAIL.SQL: no regular file, left out\n", ""},
      {"pruned", [](NightPresenter& p) { p.pruned("2026-12-01.part"); }, "\npruned: 2026-12-01.part\n", ""},
      {"test mode", [](NightPresenter& p) { p.test_mode_unguarded(); },
       "\ntest mode: no guard and no backup, since nothing changes\n", ""},
      {"ended, done", [](NightPresenter& p) { p.night_ended("2026-12-16T12:00:00", "2026-12-16", 0); },
       "\n2026-12-16T12:00:00 dravelok-nightly: the night of 2026-12-16 ended: done, exit status 0\n", ""},
      {"ended, no backup", [](NightPresenter& p) { p.night_ended("2026-12-16T12:00:00", "2026-12-16", kNightBackupFailed); },
       "\n2026-12-16T12:00:00 dravelok-nightly: the night of 2026-12-16 ended: no backup, so no run, exit status 20\n", ""},
      {"ended, held back", [](NightPresenter& p) { p.night_ended("2026-12-16T12:00:00", "2026-12-16", kNightHeldBack); },
       "\n2026-12-16T12:00:00 dravelok-nightly: the night of 2026-12-16 ended: held back by the guard, nothing changed, "
       "exit status 21\n",
       ""},
  };
  for (const auto& c : cases) {
    // Some of the stored functions refer to the guards declared at the top of this test, so they
    // may only be called while those are alive, as they are here.
    const auto [log, errors] = night_said(c.tell);
    EXPECT_EQ(log, c.log) << c.what;
    EXPECT_EQ(errors, c.errors) << c.what;
  }
}

}  // namespace
