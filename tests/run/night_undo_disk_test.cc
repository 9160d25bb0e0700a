// A night and its undo on a board on disk, through the system's own host
// (Linux's, or Windows' under wine): the backup read by its board paths as
// --board-files names them, the users back, their slots back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "board/journal_entry.h"
#include "platform/console.h"
#include "platform/host/system_host.h"
#include "run/board_files.h"
#include "run/night_undo.h"
#include "support/board.h"
#include "support/sweep.h"
#include "userfile/user_record.h"

namespace {

// Runs `body` with the board's directory as the current one, as a sysop
// runs the programs.
template <typename Body>
auto in_dir(const std::string& dir, const Body& body) {
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  auto result = body();
  std::filesystem::current_path(was);
  return result;
}

// The backup a night makes: every file --board-files names, copied, with
// the manifest of their sizes, CRC-32s and board paths.
void back_up(TestRun& run, const std::string& board, const std::string& generation) {
  std::filesystem::create_directories(generation);
  std::vector<std::string> found, missing;
  std::vector<AreaOnTwoBoards> two_boards;
  in_dir(board, [&] {
    SystemHost host{run.environment()};  // drive X: as the runs map it
    board_files(host, RunSettings{}, &found, &missing, &two_boards);
    return 0;
  });
  std::vector<NightCopy> copies;
  for (size_t i = 0; i < found.size(); ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "F%03u", static_cast<unsigned>(i + 1));
    copies.push_back({found[i], read_file(found[i])});
    write_file((std::filesystem::path(generation) / name).string(), copies.back().bytes);
  }
  const std::string manifest = backup_manifest("2026-12-16T04:30:00", copies);
  write_file((std::filesystem::path(generation) / "MANIFEST").string(),
             std::vector<uint8_t>(manifest.begin(), manifest.end()));
}

TEST(NightUndoOnDisk, UsersAndSlotsComeBackThroughTheSystemsHost) {
  TempDir board;
  TempDir backups;
  const auto before = sweep_users(8);
  lay_sweep_board(board.path, before);
  const std::string lastread = (std::filesystem::path(board.path) / "A" / "LASTREAD.BBS").string();
  const std::string echomail = (std::filesystem::path(board.path) / "A" / "ECHOMAIL.SQL").string();
  const auto lastread_before = distinct_slots(2, 32, 0xA0);
  const auto echomail_before = distinct_slots(4, 32, 0xB0);
  write_file(lastread, lastread_before);
  write_file(echomail, echomail_before);
  TestRun run;
  run.drive_x = board.path;
  run.env["DRAVELOK_LIMITS"] = "/D40N /30";
  const std::string generation = (std::filesystem::path(backups.path) / "2026-12-16").string();
  back_up(run, board.path, generation);
  const RunOutcome night = in_dir(board.path, [&] { return run({"X:", "/D40N", "/30"}); });
  ASSERT_EQ(night.code, 0) << night.console;
  const size_t archived = read_file(board.file("USER.RMV")).size() / kSweepSize;
  ASSERT_GE(archived, 3u);
  // A caller since took the pointer the night freed from User 3.
  auto bbs = read_file(board.file("USER.BBS"));
  const auto newcomer = make_record({.name = "Newcomer", .lastread_ptr = 3, .days_ago = 0}, kSweepSize, 77);
  bbs.insert(bbs.end(), newcomer.begin(), newcomer.end());
  write_file(board.file("USER.BBS"), bbs);
  const RunOutcome out = in_dir(board.path, [&] {
    return run.program([&](Host& host) {
      Console console(host, "dravelok-nightly");
      return run_night_undo(host, console, NightUndoRequest{"2026-12-16", generation});
    });
  });
  ASSERT_EQ(out.code, 0) << out.console << out.errors;
  EXPECT_TRUE(read_file(board.file("USER.RMV")).empty());
  const auto users = split(read_file(board.file("USER.BBS")), kSweepSize);
  ASSERT_EQ(users.size(), before.size() + 1);
  EXPECT_EQ(users[before.size() - archived], newcomer);
  for (size_t i = before.size() - archived + 1; i < users.size(); ++i) {
    auto as_was = users[i];
    const uint16_t now = user_lastread_ptr(as_was.data());
    const auto was = std::find_if(before.begin(), before.end(), [&](const auto& r) {
      put_u16(as_was.data() + kLastreadPtrOffset, user_lastread_ptr(r.data()));
      return r == as_was;
    });
    ASSERT_NE(was, before.end()) << "user " << i << " is not one of the board before the night";
    const uint16_t old = user_lastread_ptr(was->data());
    EXPECT_EQ(now == old, old != 3) << "user " << i;
    EXPECT_EQ(slot_at(read_file(lastread), 2, now), slot_at(lastread_before, 2, old)) << "user " << i;
    EXPECT_EQ(slot_at(read_file(echomail), 4, now), slot_at(echomail_before, 4, old)) << "user " << i;
  }
  EXPECT_EQ(slot_at(read_file(lastread), 2, 3), std::vector<uint8_t>(2, 0)) << "the newcomer's slot as the night left it";
  EXPECT_FALSE(file_exists(board.file("DRAVELOK.JNL")));
}

}  // namespace
