// The night presenter's words for a backup that could not be made and a
// generation the pruning leaves: each fault's exact line in the log and on
// standard error.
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
  t.host.errors = &errors;
  NightPresenter say(t.host, *t.out);
  tell(say);
  say.flush();
  return {t.console, errors};
}

TEST(NightPresenterWords, EveryBackupFaultInOneLine) {
  const std::string eio = HostError(EIO).words();
  BackupTrouble over = backup_trouble(BackupFault::OverCap, "/k/2026-12-16");
  over.bytes = 3000;
  over.cap = 2000;
  BackupTrouble stray = backup_trouble(BackupFault::PartLeft, "/k/2026-12-16.part", {}, "NOTES.TXT");
  stray.stays = BackupFault::StrayEntry;
  BackupTrouble not_dir = backup_trouble(BackupFault::PartLeft, "/k/2026-12-16.part");
  not_dir.stays = BackupFault::NoDirectory;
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
    const auto [log, errors] = night_said([&](NightPresenter& say) { say.backup_failed(c.why); });
    const std::string line = "backup: " + c.words + "; no run tonight";
    EXPECT_EQ(log, "\n" + line + "\n") << c.words;
    EXPECT_EQ(errors, "dravelok: " + line + "\n") << c.words;
  }
}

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

}  // namespace
