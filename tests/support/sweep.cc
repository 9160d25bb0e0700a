/*
 * Lays a small board of user records, on disk or in a MemoryHost, and judges what a run left of
 * it. The records from sweep_users are the reference: lay_sweep_board writes them, and the checks
 * later compare the files against that same vector. exactly_once judges a completed run,
 * breach_after_fault the state after a fault, and both return "" when all holds or else the first
 * breach found. They read through BoardFiles, so the same checks serve both kinds of board.
 * cut_before runs a body with the memory disk cut at a chosen operation.
 */
#include "support/sweep.h"

#include <algorithm>
#include <filesystem>

#include "userfile/user_record.h"

// The Sysop is always record 0, even when users is 0 or 1. The others vary by index: user 3 gets
// times 1 and 44 days, user 4 times 7 and 57 days. Each takes its index as lastread pointer, and
// the laid files have 32 slots, so pointers past 31 have no slot there. Records must differ from
// one another, because exactly_once counts equal ones.
std::vector<std::vector<uint8_t>> sweep_users(int users) {
  std::vector<std::vector<uint8_t>> records = {make_record({.name = "Sysop", .priv = 10, .days_ago = 0}, kSweepSize)};
  for (int i = 1; i < users; ++i) {
    UserSpec u{.name = "User " + std::to_string(i), .times = static_cast<uint16_t>(i % 3 == 0 ? 1 : 7),
               .lastread_ptr = static_cast<uint16_t>(i), .days_ago = 5 + 13 * i};
    records.push_back(make_record(u, kSweepSize, static_cast<uint32_t>(i)));
  }
  return records;
}

void lay_sweep_board(const std::string& dir, const std::vector<std::vector<uint8_t>>& records,
                     const std::vector<uint8_t>& earlier) {
  // Clears whatever an earlier run left, such as a journal or backup that the checks would
  // otherwise see.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/A");
  write_file(dir + "/USER.BBS", join(records));
  // With no earlier records the archive is absent, not an empty file.
  if (!earlier.empty()) write_file(dir + "/USER.RMV", earlier);
  write_file(dir + "/AREA.DAT", join({make_area(300, 1, "X:\\A", true), make_area(300, 2, "X:\\A\\ECHOMAIL")}));
  // Filled with nonzero bytes so that a zeroed slot stands out: 64 bytes make 32 slots of two, and
  // the 128 below make 32 slots of four.
  write_file(dir + "/A/LASTREAD.BBS", std::vector<uint8_t>(64, 0x33));
  write_file(dir + "/A/ECHOMAIL.SQL", std::vector<uint8_t>(128, 0x44));
}

// Unlike the disk overload, this removes nothing first, so a host used before keeps its other
// files.
void lay_sweep_board(MemoryHost& host, const std::string& dir, const std::vector<std::vector<uint8_t>>& records,
                     const std::vector<uint8_t>& earlier) {
  host.make_dirs(dir + "/A");
  host.put_file(dir + "/USER.BBS", join(records));
  if (!earlier.empty()) host.put_file(dir + "/USER.RMV", earlier);
  host.put_file(dir + "/AREA.DAT", join({make_area(300, 1, "X:\\A", true), make_area(300, 2, "X:\\A\\ECHOMAIL")}));
  host.put_file(dir + "/A/LASTREAD.BBS", std::vector<uint8_t>(64, 0x33));
  host.put_file(dir + "/A/ECHOMAIL.SQL", std::vector<uint8_t>(128, 0x44));
}

BoardFiles disk_files() { return BoardFiles{read_file, file_exists}; }

// Both functions hold the host by reference, so it must outlive the result. A missing file reads
// as empty.
BoardFiles memory_files(const MemoryHost& host) {
  return BoardFiles{[&host](const std::string& path) { return host.file(path).value_or(std::vector<uint8_t>{}); },
                    [&host](const std::string& path) { return host.exists(path); }};
}

namespace {

// "" when the slot of pointer p is zero in both lastread files.
std::string slots_zeroed(const BoardFiles& files, const std::string& dir, uint16_t p) {
  // Pointer 5 means bytes 10 and 11 of LASTREAD.BBS and 20 to 23 of ECHOMAIL.SQL. A file too short
  // to hold the slot counts as not zeroed, and the size test must come first to keep the reads in
  // range.
  const auto lastread = files.read(dir + "/A/LASTREAD.BBS");
  const auto echomail = files.read(dir + "/A/ECHOMAIL.SQL");
  if (lastread.size() < 2u * p + 2 || lastread[2 * p] != 0 || lastread[2 * p + 1] != 0) return "slot not zeroed";
  if (echomail.size() < 4u * p + 4 || get_u32(echomail.data() + 4 * p) != 0) return ".SQL slot not zeroed";
  return "";
}

}  // namespace

std::string exactly_once(const std::string& dir, const std::vector<std::vector<uint8_t>>& records,
                         const std::vector<uint8_t>& earlier) {
  return exactly_once(disk_files(), dir, records, earlier);
}

std::string exactly_once(const BoardFiles& files, const std::string& dir,
                         const std::vector<std::vector<uint8_t>>& records, const std::vector<uint8_t>& earlier) {
  const auto bbs = files.read(dir + "/USER.BBS");
  const auto rmv = files.read(dir + "/USER.RMV");
  if (bbs.size() % kSweepSize != 0 || rmv.size() % kSweepSize != 0) return "a part record";
  // The size is compared first because std::equal reads as many bytes from rmv as earlier holds.
  if (rmv.size() < earlier.size() || !std::equal(earlier.begin(), earlier.end(), rmv.begin())) {
    return "earlier archive changed";
  }
  const auto kept = split(bbs, kSweepSize);
  const auto gone = split(std::vector<uint8_t>(rmv.begin() + static_cast<long>(earlier.size()), rmv.end()), kSweepSize);
  // This total rules out strangers: with 10 records, 7 kept and 3 gone, and each user found once
  // below, no place is left for any other record.
  if (kept.size() + gone.size() != records.size()) return "records added or lost";
  for (size_t i = 0; i < records.size(); ++i) {
    const auto in_bbs = std::count(kept.begin(), kept.end(), records[i]);
    // An archived record is looked for in its stamped form, a kept one byte for byte as it was
    // laid.
    const auto in_rmv = std::count(gone.begin(), gone.end(), stamped(records[i]));
    if (in_bbs + in_rmv != 1) return "user " + std::to_string(i) + " held " + std::to_string(in_bbs + in_rmv) + " times";
    // Slots are checked only for users who moved to the archive.
    if (in_rmv == 1) {
      const std::string slots = slots_zeroed(files, dir, get_u16(records[i].data() + kLastreadPtrOffset));
      if (!slots.empty()) return slots + " for user " + std::to_string(i);
    }
  }
  if (files.exists(dir + "/DRAVELOK.JNL")) return "journal left behind";
  return "";
}

// run works on top of disk through a pointer to this object's own member, so a plain memberwise
// copy would still point at the original's disk.
MemorySweep::MemorySweep() {
  run.drive_x = kMemoryBoard;
  run.base = &disk;
  disk.cwd = kMemoryBoard + "/";
}

// stop counts observed operations from 1. A stop of 0, or one beyond the last operation, never
// cuts and gives false, so a caller can raise stop from 1 until false to cover every operation.
bool cut_before(MemorySweep& sweep, int stop, MemoryHost::Cut how, const std::function<void()>& body) {
  int seen = 0;
  sweep.run.observe = [&](HostOp, const char*) {
    if (++seen == stop) sweep.disk.cut(how);
  };
  body();
  // The observer refers to this function's locals, so it must be gone before the return.
  sweep.run.observe = nullptr;
  // Read before revive, as this is what tells whether the cut came.
  const bool reached = sweep.disk.dead();
  sweep.disk.revive();
  return reached;
}

// What must hold right after any single fault: no user lost or twice,
// whole records only; returns a description of the first breach, or "".
std::string breach_after_fault(const BoardFiles& files, const std::string& dir, const std::vector<std::vector<uint8_t>>& records,
                   int code) {
  const auto in_force = files.read(dir + "/USER.BBS");
  const auto archive = files.read(dir + "/USER.RMV");
  if (in_force.size() % kSweepSize != 0) return "user file holds a part record";
  if (archive.size() % kSweepSize != 0) return "archive holds a part record";
  const auto kept = split(in_force, kSweepSize);
  const auto gone = split(archive, kSweepSize);
  // Presence is tested here, not counted, so a record twice within one file is not noticed by this
  // loop.
  for (size_t i = 0; i < records.size(); ++i) {
    const bool here = std::find(kept.begin(), kept.end(), records[i]) != kept.end();
    const bool archived = std::find(gone.begin(), gone.end(), stamped(records[i])) != gone.end();
    if (!here && !archived) return "user " + std::to_string(i) + " lost";
    if (here && archived) return "user " + std::to_string(i) + " in both files";
  }
  // The reverse check: each archived record must be the stamped form of a laid user, so a board
  // laid with other, earlier archive records would be reported here.
  for (const auto& r : gone) {
    if (std::find_if(records.begin(), records.end(), [&](const auto& s) { return stamped(s) == r; }) == records.end()) {
      return "archive holds a record that is no user";
    }
  }
  // Once the user file differs from what was laid, USER.BAK must hold the laid bytes in full; an
  // untouched user file needs no backup.
  if (in_force != join(records) && files.read(dir + "/USER.BAK") != join(records)) return "rotated without the backup";
  // Code 1 is not in the list, so it is reported like any other unknown code.
  const int allowed[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  if (std::find(std::begin(allowed), std::end(allowed), code) == std::end(allowed)) return "unknown exit code";
  return "";
}

namespace {

void snapshot_into(const MemoryHost& host, const std::string& dir, const std::string& below,
                   std::map<std::string, std::vector<uint8_t>>* files) {
  for (const std::string& name : host.names(dir + below)) {
    const std::string path = below + "/" + name;
    // A name without file contents is taken for a directory and walked in turn, so an empty
    // directory leaves no entry.
    if (const auto bytes = host.file(dir + path)) {
      (*files)[path] = *bytes;
    } else {
      snapshot_into(host, dir, path, files);
    }
  }
}

}  // namespace

// Keys are relative to dir and start with a slash, as in "/A/LASTREAD.BBS", so snapshots of boards
// in different directories can be compared directly.
std::map<std::string, std::vector<uint8_t>> memory_snapshot(const MemoryHost& host, const std::string& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  snapshot_into(host, dir, "", &files);
  return files;
}
