#include "engine/recovery.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/journal.h"
#include "lastread/area_walk.h"
#include "lastread/slot_reset.h"
#include "lastread/slot_values.h"
#include "platform/host/host.h"
#include "platform/text.h"
#include "userfile/record_reader.h"
#include "userfile/user_record.h"

namespace {


// The files fit no state the journal allows: nothing is touched. `file`
// is the one that gave it away ("" for the user directory), `why` how.
ExitCode mismatch(const RunContext& ctx, const char* file,
                  const std::string& why = "missing, or not the file DRAVELOK.JNL recorded") {
  if (file[0] == '\0') {
    ctx.events->recovery_mismatch(ctx.settings.user_dir, "not the directory DRAVELOK.JNL was written in");
  } else {
    ctx.events->recovery_mismatch(user_file(ctx, file), why);
  }
  return ExitCode::Refused;
}

ExitCode stopped(const RunContext& ctx, const char* what) {
  ctx.events->recovery_failed(what);
  return ExitCode::Refused;
}

struct Name {
  std::string dos;
  FileId id;
  bool exists = false;
};

Name look(const RunContext& ctx, const char* file) {
  Name n;
  n.dos = user_file(ctx, file);
  n.exists = !ctx.host.name_id(n.dos.c_str(), &n.id);
  return n;
}

bool is(const Name& n, const FileId& recorded) { return n.exists && recorded.ino != 0 && same_file(n.id, recorded); }

// The same file, still of the size and time recorded: a rename keeps both,
// while an inode number freed and given to a new file would not.
bool is_as_left(const Name& n, const FileId& recorded) {
  return is(n, recorded) && n.id.size == recorded.size && n.id.mtime_ns == recorded.mtime_ns;
}

// A user as two files may both hold him: his record without what archiving
// and a restore change in it (the city field with the stamp, the last
// call, the lastread pointer).
bool changed_by_archiving(uint32_t at) {
  return (at >= kCityOffset && at < kCityOffset + kCityWidth) || (at >= kLastreadPtrOffset && at < kLastreadPtrOffset + 2) ||
         (at >= kLastCallDateOffset && at < kLastCallDateOffset + 4);
}

uint64_t user_hash(const uint8_t* record, uint32_t rs) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t i = 0; i < rs; ++i) {
    if (!changed_by_archiving(i)) h = (h ^ record[i]) * 1099511628211ull;
  }
  return h;
}

bool same_user(const uint8_t* a, const uint8_t* b, uint32_t rs) {
  for (uint32_t i = 0; i < rs; ++i) {
    if (a[i] != b[i] && !changed_by_archiving(i)) return false;
  }
  return true;
}

// Whether a cut of `cut_dos` to `from` bytes drops only users that
// `other_dos` holds too: what a journal asks to cut must be a double, so
// that a journal's word alone can lose nobody. A torn last record is no
// user. False as well when either file cannot be read whole.
bool cut_drops_only_doubles(const RunContext& ctx, const std::string& cut_dos, uint64_t from, uint64_t to,
                            const std::string& other_dos, uint32_t rs) {
  const uint64_t first = (from + rs - 1) / rs;
  const uint64_t end = to / rs;
  if (end <= first) return true;
  HostFile cut;
  HostFile other;
  if (ctx.host.open(cut_dos.c_str(), OpenMode::ReadNoLink, &cut) ||
      ctx.host.open(other_dos.c_str(), OpenMode::ReadNoLink, &other)) {
    return false;
  }
  // The users to be cut, by their hash; each found is crossed off once
  // its bytes compare equal.
  std::unordered_multimap<uint64_t, uint64_t> wanted;
  if (!read_records_from(&cut, rs, first, end - first,
                         [&](uint64_t at, const uint8_t* record) { wanted.emplace(user_hash(record, rs), at); })) {
    return false;
  }
  uint64_t other_size = 0;
  if (ctx.host.size(&other, &other_size)) return false;
  std::vector<uint8_t> mine(rs);
  bool read_ok = true;
  const bool read = read_records(&other, rs, other_size / rs, [&](uint64_t, const uint8_t* record) {
    if (wanted.empty() || !read_ok) return;
    auto [lo, hi] = wanted.equal_range(user_hash(record, rs));
    for (auto it = lo; it != hi; ++it) {
      size_t got = 0;
      if (ctx.host.read_at(&cut, mine.data(), rs, it->second * rs, &got) || got != rs) {
        read_ok = false;
        return;
      }
      if (same_user(mine.data(), record, rs)) {
        wanted.erase(it);
        return;
      }
    }
  });
  return read && read_ok && wanted.empty();
}

// Before the rotation: the archive back to its former length, the
// unfinished USER.TMP gone.
ExitCode undo_archive_stage(RunContext& ctx, const JournalEntry& e) {
  const Name rmv = look(ctx, "USER.RMV");
  const Name tmp = look(ctx, "USER.TMP");
  // The run had not rotated: USER.BBS must still be the file it scanned,
  // or the archived users may be nowhere else but in USER.RMV.
  if (!is(look(ctx, "USER.BBS"), e.bbs)) return mismatch(ctx, "USER.BBS");
  if (e.rmv.ino != 0 && (!is(rmv, e.rmv) || rmv.id.size < e.rmv_length)) return mismatch(ctx, "USER.RMV");
  const bool cut = e.rmv.ino != 0 && rmv.id.size > e.rmv_length;
  const bool remove_tmp = is(tmp, e.tmp);
  if (cut && !cut_drops_only_doubles(ctx, rmv.dos, e.rmv_length, rmv.id.size, user_file(ctx, "USER.BBS"), e.record_size)) {
    return mismatch(ctx, "USER.RMV", "a record after the length DRAVELOK.JNL recorded is a user USER.BBS does not hold");
  }
  if (cut) {
    bool done = false;
    if (cut_back_archive(ctx, e, &done)) return stopped(ctx, "cutting back USER.RMV");
    ctx.events->recovery_archive_cut(e.rmv_length / e.record_size);
  }
  if (remove_tmp) {
    if (ctx.writer->remove(tmp.dos.c_str())) return stopped(ctx, "removing USER.TMP");
    ctx.events->recovery_removed("USER.TMP");
  }
  return ExitCode::Ok;
}

enum class Move { RemoveTmpName, RemoveBbsName, RemoveBak, BbsToBak, TmpToBbs };

// From the rotation on: which moves finish it, from the names' state.
ExitCode plan_rotation(const RunContext& ctx, const JournalEntry& e, std::vector<Move>* moves) {
  const Name bbs = look(ctx, "USER.BBS");
  const Name bak = look(ctx, "USER.BAK");
  const Name tmp = look(ctx, "USER.TMP");
  // Rotated; the board may have added callers since (the lastread pass
  // spares their slots). A second name left by a rename done as link and
  // unlink goes.
  if (is_as_left(bbs, e.tmp) || (is(bbs, e.tmp) && bbs.id.size > e.tmp.size)) {
    if (is(tmp, e.tmp)) moves->push_back(Move::RemoveTmpName);
    return ExitCode::Ok;
  }
  if (!is_as_left(tmp, e.tmp)) return mismatch(ctx, "USER.TMP");
  if (is(bbs, e.bbs)) {
    // Still in force: it must be as the run left it, or a caller added
    // since would be lost in USER.BAK.
    if (!is_as_left(bbs, e.bbs)) return mismatch(ctx, "USER.BBS");
    if (is(bak, e.bbs)) {
      moves->push_back(Move::RemoveBbsName);
    } else {
      if (bak.exists) moves->push_back(Move::RemoveBak);
      moves->push_back(Move::BbsToBak);
    }
  } else if (bbs.exists || !is_as_left(bak, e.bbs)) {
    return mismatch(ctx, bbs.exists ? "USER.BBS" : "USER.BAK");
  }
  moves->push_back(Move::TmpToBbs);
  return ExitCode::Ok;
}

// The names a move works on, and what it is called when it fails.
struct MoveNames {
  const char* from;
  const char* to;  // null for a removal of `from`
  const char* failure;
};

MoveNames names_of(Move m) {
  switch (m) {
    case Move::RemoveTmpName: return {"USER.TMP", nullptr, "renaming USER.TMP"};
    case Move::TmpToBbs: return {"USER.TMP", "USER.BBS", "renaming USER.TMP"};
    case Move::RemoveBbsName: return {"USER.BBS", nullptr, "renaming USER.BBS"};
    case Move::BbsToBak: return {"USER.BBS", "USER.BAK", "renaming USER.BBS"};
    case Move::RemoveBak: return {"USER.BAK", nullptr, "removing USER.BAK"};
  }
  return {"", nullptr, ""};
}

ExitCode finish_rotation(RunContext& ctx, const JournalEntry& e) {
  std::vector<Move> moves;
  if (const ExitCode code = plan_rotation(ctx, e, &moves); code != ExitCode::Ok) return code;
  for (Move m : moves) {
    const MoveNames n = names_of(m);
    const std::string from = user_file(ctx, n.from);
    const HostError err = n.to != nullptr ? ctx.writer->rename(from.c_str(), user_file(ctx, n.to).c_str())
                                          : ctx.writer->remove(from.c_str());
    if (err) return stopped(ctx, n.failure);
    // A second name left by a rename done as link and unlink is the end
    // of that rename, and told as it.
    if (m == Move::RemoveTmpName) ctx.events->recovery_renamed("USER.TMP", "USER.BBS");
    if (m == Move::RemoveBbsName) ctx.events->recovery_renamed("USER.BBS", "USER.BAK");
    if (n.to != nullptr) ctx.events->recovery_renamed(n.from, n.to);
  }
  if (!moves.empty() && ctx.writer->sync_dir(ctx.settings.user_dir.c_str())) {
    return stopped(ctx, "flushing the user directory");
  }
  return ExitCode::Ok;
}

// A restore that had not replaced USER.RMV: the users it appended go again.
ExitCode undo_restore(RunContext& ctx, const JournalEntry& e) {
  const Name bbs = look(ctx, "USER.BBS");
  const Name rmn = look(ctx, "USER.RMN");
  if (!is(look(ctx, "USER.RMV"), e.rmv)) return mismatch(ctx, "USER.RMV");
  if (!is(bbs, e.bbs) || bbs.id.size < e.bbs.size || bbs.id.size > e.bbs_length) return mismatch(ctx, "USER.BBS");
  if (bbs.id.size > e.bbs.size && !cut_drops_only_doubles(ctx, bbs.dos, e.bbs.size, bbs.id.size, user_file(ctx, "USER.RMV"), e.record_size)) {
    return mismatch(ctx, "USER.BBS", "a record after the length DRAVELOK.JNL recorded is a user USER.RMV does not hold");
  }
  if (bbs.id.size > e.bbs.size) {
    if (cut_back_user_file(ctx, bbs.dos, e.bbs.size)) return stopped(ctx, "cutting back USER.BBS");
    ctx.events->recovery_user_file_cut(e.bbs.size / e.record_size);
  }
  if (rmn.exists) {
    if (ctx.writer->remove(rmn.dos.c_str())) return stopped(ctx, "removing USER.RMN");
    ctx.events->recovery_removed("USER.RMN");
  }
  return ExitCode::Ok;
}

// The users of a restore are back: the run learns which records of
// USER.BBS they are, while USER.BBS is still the file they were appended to.
void note_restore_finished(Recovered* out, const JournalEntry& e, const Name& bbs) {
  out->restore_finished = true;
  if (!is(bbs, e.bbs) || bbs.id.size < e.bbs_length) return;
  out->restored_from = e.bbs.size;
  out->restored_to = e.bbs_length;
}

// A restore whose USER.RMN was complete: it takes the place of USER.RMV.
ExitCode finish_restore(RunContext& ctx, const JournalEntry& e, Recovered* out) {
  const Name bbs = look(ctx, "USER.BBS");
  const Name rmn = look(ctx, "USER.RMN");
  const Name rmv = look(ctx, "USER.RMV");
  if (is(bbs, e.bbs) && bbs.id.size == e.bbs.size && is(rmv, e.rmv) && rmv.id.size == e.rmv_length) {
    // The restore's own rollback took the users off USER.BBS again after
    // this entry was written: USER.RMV still holds them, so USER.RMN must
    // never replace it.
    if (rmn.exists) {
      if (ctx.writer->remove(rmn.dos.c_str())) return stopped(ctx, "removing USER.RMN");
      ctx.events->recovery_removed("USER.RMN");
    }
    return ExitCode::Ok;
  }
  if (!is(bbs, e.bbs) || bbs.id.size < e.bbs_length) return mismatch(ctx, "USER.BBS");
  note_restore_finished(out, e, bbs);
  if (is_as_left(rmv, e.tmp)) return ExitCode::Ok;
  if (!is_as_left(rmn, e.tmp) || !is(rmv, e.rmv)) return mismatch(ctx, "USER.RMN");
  if (ctx.writer->replace(rmn.dos.c_str(), rmv.dos.c_str())) return stopped(ctx, "renaming USER.RMN");
  if (ctx.writer->sync_dir(ctx.settings.user_dir.c_str())) return stopped(ctx, "flushing the user directory");
  ctx.events->recovery_renamed("USER.RMN", "USER.RMV");
  return ExitCode::Ok;
}

// The USER.BBS an entry's run left in force, and how long it left it.
struct LeftInForce {
  FileId id;
  uint64_t length;
};

LeftInForce left_in_force(const JournalEntry& e) {
  if (e.origin == JournalOrigin::Restore) return {e.bbs, e.bbs_length};
  return {e.tmp, e.tmp.size};
}

// Takes off the recorded pointers those that users of USER.BBS hold now:
// a caller added since the interrupted run may have been given a slot an
// archived user freed, and a USER.BBS put in its place since holds users
// the run never judged. An interrupted /L spares record 0's slot alone, as
// /L does. False (reported) when USER.BBS cannot be read.
bool spare_current_users(const RunContext& ctx, const JournalEntry& e, std::vector<uint64_t>* bitmap) {
  const std::string name = user_file(ctx, "USER.BBS");
  HostFile bbs;
  FileId now;
  HostError err = ctx.host.open(name.c_str(), OpenMode::ReadNoLink, &bbs);
  if (!err) err = ctx.host.file_id(&bbs, &now);
  const uint64_t count = now.size / e.record_size;
  std::vector<uint16_t> held;
  if (!err && !read_records(&bbs, e.record_size, count, [&](uint64_t, const uint8_t* record) {
        held.push_back(user_lastread_ptr(record));
      })) {
    err = host_error_io();
  }
  if (err) {
    ctx.events->recovery_user_file_unreadable(name, err);
    return false;
  }
  const LeftInForce left = left_in_force(e);
  const bool same = same_file(now, left.id) && now.size >= left.length;
  // An index into `held`, so no more than its size, however long the file.
  size_t first = same ? static_cast<size_t>(std::min<uint64_t>(left.length / e.record_size, held.size())) : 0;
  size_t last = held.size();
  if (e.reset_all) {
    first = 0;
    last = held.empty() ? 0 : 1;
  }
  size_t kept = 0;
  for (size_t i = first; i < last; ++i) {
    uint64_t& word = (*bitmap)[held[i] / 64];
    const uint64_t bit = uint64_t{1} << (held[i] % 64);
    if ((word & bit) == 0) continue;
    word &= ~bit;
    ++kept;
  }
  if (kept == 0) return true;
  using Kept = RunEvents::SlotsKept;
  ctx.events->recovery_slots_kept(name, kept,
                                  e.reset_all ? Kept::RecordZero : same ? Kept::CalledSince : Kept::UserFileReplaced);
  return true;
}

// Where a recorded lastread file is now: at its recorded path, or, for a
// board moved since, where AREA.DAT puts its area today; "" when it is at
// neither (gone, or replaced by another file). Only identity counts.
std::string find_recorded_file(const RunContext& ctx, const JournalArea& area, LastreadPlan* today, bool* planned) {
  FileId id;
  if (!area.known) return "";
  if (!ctx.host.name_id(area.path.c_str(), &id) && same_file(id, area.id)) return area.path;
  if (!area.indexed) return "";
  if (!*planned) {
    plan_lastread_pass(ctx.host, ctx.events, ctx.settings, today);
    *planned = true;
  }
  for (const LastreadArea& a : today->areas) {
    if (a.invalid || a.index < 0 || static_cast<uint32_t>(a.index) != area.index) continue;
    const std::string path = host_absolute_path(ctx.host, a.name.c_str());
    if (!ctx.host.name_id(path.c_str(), &id) && same_file(id, area.id)) return path;
  }
  return "";
}

// What the lastread pass done again left: areas whose writes failed (kept
// for the next run) and areas whose file is gone (reported, then dropped).
struct Redone {
  std::vector<JournalArea> failed;
  size_t gone = 0;
};

// The lastread pass again, from the journal's own list of files.
bool redo_lastread(RunContext& ctx, const JournalEntry& e, Redone* redone) {
  if (e.areas.empty()) return true;
  // A dry run only counts them: the users to spare are found by reading
  // what a real recovery would have put back first.
  if (ctx.settings.test_mode > 0) {
    ctx.events->recovery_areas_reset(static_cast<int>(e.areas.size()));
    return true;
  }
  std::vector<uint64_t> bitmap = e.pointers;
  bitmap.resize(kPointerWords, 0);
  if (!spare_current_users(ctx, e, &bitmap)) return false;
  std::vector<size_t> done;
  std::vector<size_t> lost;
  PendingSync pending;
  LastreadPlan today;
  bool planned = false;
  for (size_t i = 0; i < e.areas.size(); ++i) {
    const JournalArea& area = e.areas[i];
    const std::string path = find_recorded_file(ctx, area, &today, &planned);
    if (path.empty()) {
      ctx.events->recovery_area_gone(area.path);
      ++redone->gone;
      continue;
    }
    // A night undone puts its users' values back where a restore zeroes.
    const SlotReset r =
        e.puts_back_values
            ? put_back_slot_values(ctx.host, *ctx.writer, *ctx.events, path.c_str(), ExpectedFile{area.id, true},
                                   area.width, bitmap.data(), e.pointers, area.values, i, &pending, false)
            : zero_lastread_slots(ctx.host, *ctx.writer, *ctx.events, path.c_str(), ExpectedFile{area.id, true}, area.width, bitmap.data(), i,
                                            &pending, false);
    if (r == SlotReset::Done) done.push_back(i);
    if (r == SlotReset::Failed) lost.push_back(i);
    if (r == SlotReset::Missing) ++redone->gone;
  }
  std::vector<size_t> unflushed;
  finish_pending_sync(*ctx.writer, *ctx.events, &pending, &unflushed);
  lost.insert(lost.end(), unflushed.begin(), unflushed.end());
  ctx.events->recovery_areas_reset(static_cast<int>(done.size() - unflushed.size()));
  for (size_t i : lost) redone->failed.push_back(e.areas[i]);
  if (!lost.empty() || redone->gone > 0) {
    ctx.events->recovery_areas_failed(static_cast<int>(lost.size() + redone->gone), static_cast<int>(e.areas.size()));
  }
  return true;
}

// Areas the recovery could not reset stay in the journal, and nothing
// else is done until they are: a later run would need the journal's name.
ExitCode keep_failed_areas(RunContext& ctx, const JournalEntry& e, std::vector<JournalArea> failed, Recovered* out) {
  JournalEntry left = e;
  left.stage = JournalStage::Lastread;
  left.areas = std::move(failed);
  // Should this not be written, the journal as it was names these areas
  // and more: resetting a slot again changes nothing.
  (void)journal_rewrite_found(ctx, left);
  out->areas_pending = true;
  ctx.events->recovery_areas_kept();
  return ExitCode::LastreadFailed;
}

// A journal's name held by anything but a regular file: nothing can be
// written there and nothing read from it proves anything.
ExitCode refuse_odd_journal_names(const RunContext& ctx) {
  for (const char* name : {kFreshJournalName, kJournalName}) {
    const std::string dos = user_file(ctx, name);
    FileId id;
    if (ctx.host.name_id(dos.c_str(), &id) || id.regular()) continue;
    ctx.events->journal_not_a_file(name, dos, id.kind());
    return ExitCode::Refused;
  }
  return ExitCode::Ok;
}

// Whether every whole record of the named file from record `first` on up
// to `count` of them carries `stamp` (bytes 56 to 71).
bool stamped_records(Host& host, const std::string& dos, uint32_t rs, uint64_t first, uint64_t count, const char* stamp) {
  HostFile file;
  if (host.open(dos.c_str(), OpenMode::ReadNoLink, &file)) return false;
  bool all = true;
  const bool read = read_records_from(&file, rs, first, count, [&](uint64_t, const uint8_t* record) {
    all = all && std::memcmp(record + kStampOffset, stamp, kStampLength) == 0;
  });
  return read && all;
}

// The entry's numbers against the files, before anything is done by them:
// what USER.RMV (or a restore's USER.BBS) held before the run still ends
// in the record it ended in, and what the run appended is as many records
// as recorded, each with the run's stamp. "" when they agree; else why,
// with *file the file that disagrees.
std::string numbers_disagree(const RunContext& ctx, const JournalEntry& e, const char** file) {
  if (e.version < kJournalVersion) return "";  // an older run's journal recorded no proof
  const uint32_t rs = e.record_size;
  if (e.origin == JournalOrigin::Restore) {
    *file = "USER.BBS";
    const Name bbs = look(ctx, "USER.BBS");
    if (!is(bbs, e.bbs)) return "";  // the stages say so in their words
    uint32_t crc = 0;
    if (last_record_crc(ctx.host, bbs.dos, e.bbs.size, rs, &crc) || crc != e.bbs_before_crc) {
      return "its records before the restored users are not those DRAVELOK.JNL recorded";
    }
    return "";
  }
  *file = "USER.RMV";
  const Name rmv = look(ctx, "USER.RMV");
  if (e.rmv.ino == 0 || !is(rmv, e.rmv) || rmv.id.size < e.rmv_length) return "";
  uint32_t crc = 0;
  if (last_record_crc(ctx.host, rmv.dos, e.rmv_length, rs, &crc) || crc != e.rmv_before_crc) {
    return "its records before this run's are not those DRAVELOK.JNL recorded";
  }
  const uint64_t after = (rmv.id.size - e.rmv_length) / rs;
  // Until the rewrite was done the count was open; a torn last record is
  // the recovery's to cut.
  if (e.stage != JournalStage::Archive && rmv.id.size != e.rmv_length + uint64_t{e.appended} * rs) {
    return std::to_string(after) + " records after the length DRAVELOK.JNL recorded, where it says " +
           std::to_string(e.appended);
  }
  if (!stamped_records(ctx.host, rmv.dos, rs, e.rmv_length / rs, after, e.stamp)) {
    return "a record after the length DRAVELOK.JNL recorded does not carry the run's archive stamp";
  }
  return "";
}

// The record size of the user file in force: USER.BBS's, or where the
// rotation had taken it away, USER.TMP's; 0 when neither has a record.
uint32_t record_size_in_force(const RunContext& ctx) {
  for (const char* name : {"USER.BBS", "USER.TMP"}) {
    HostFile file;
    uint8_t head[kScanBytes];
    size_t got = 0;
    if (ctx.host.open(user_file(ctx, name).c_str(), OpenMode::ReadNoLink, &file) ||
        ctx.host.read_at(&file, head, sizeof head, 0, &got) || got < sizeof head) {
      continue;
    }
    return record_size_for(user_length_code(head));
  }
  return 0;
}

// What the files prove against the entry whatever its format, before
// anything is done by it: its records are the user file's, and a run
// whose user files it says are done did rotate them. "" when they agree;
// else why, with *file the file that disagrees.
std::string evidence_disagrees(const RunContext& ctx, const JournalEntry& e, const char** file) {
  *file = "USER.BBS";
  const uint32_t rs = record_size_in_force(ctx);
  if (rs != 0 && rs != e.record_size) {
    return "its records are " + std::to_string(rs) + " bytes long, where DRAVELOK.JNL says " +
           std::to_string(e.record_size);
  }
  // The lastread stage of a run comes only after its rotation: with the
  // file that run read still in force, its archived users are still in it.
  if (e.stage == JournalStage::Lastread && e.origin == JournalOrigin::Run && is(look(ctx, "USER.BBS"), e.bbs)) {
    return "still the file the interrupted run read, which DRAVELOK.JNL says was replaced";
  }
  return "";
}

// A journal that the run's own account did not write alone: nothing in it
// can be trusted, whoever may have put it there.
bool journal_is_private(const RunContext& ctx, const std::string& name) {
  FileId id;
  if (ctx.host.name_id(name.c_str(), &id) || ctx.host.written_by_process_alone(id)) return true;
  ctx.events->journal_not_private(kJournalName, name, ctx.host.account_name(id.uid), id.mode);
  return false;
}

// Reads the journal whole; false when it cannot be one of ours.
bool read_journal(Host& host, const std::string& name, std::vector<uint8_t>* bytes) {
  HostFile file;
  if (host.open(name.c_str(), OpenMode::ReadNoLink, &file)) return false;
  FileId id;
  uint64_t size = 0;
  if (host.file_id(&file, &id) || !id.regular() || host.size(&file, &size) || size > kMaxJournalBytes) return false;
  bytes->resize(static_cast<size_t>(size));
  size_t got = 0;
  return !host.read_at(&file, bytes->data(), bytes->size(), 0, &got) && got == size;
}

// A journal without one good entry: nothing can be known of the run
// that wrote it, so nothing is touched.
ExitCode unreadable_journal(const RunContext& ctx) {
  ctx.events->recovery_mismatch(user_file(ctx, kJournalName), "holds no whole entry");
  return ExitCode::Refused;
}

// Brings the files to where the journal's run would have left them.
ExitCode settle_stage(RunContext& ctx, const JournalEntry& e, Recovered* out) {
  switch (e.stage) {
    case JournalStage::Archive: return undo_archive_stage(ctx, e);
    case JournalStage::Rotate: return finish_rotation(ctx, e);
    case JournalStage::Restore: return undo_restore(ctx, e);
    case JournalStage::RestoreRename: return finish_restore(ctx, e, out);
    case JournalStage::Lastread:
      // The user files are done; a restore's users are back.
      if (e.bbs_length > e.bbs.size) note_restore_finished(out, e, look(ctx, "USER.BBS"));
      return ExitCode::Ok;
  }
  return ExitCode::Refused;
}

}  // namespace

HostError cut_back_user_file(const RunContext& ctx, const std::string& dos_name, uint64_t length) {
  HostFile file;
  HostError err = ctx.host.open(dos_name.c_str(), OpenMode::AppendExisting, &file);
  if (!err) err = ctx.writer->truncate(&file, length);
  if (!err) err = ctx.writer->sync(&file);
  return err;
}

HostError cut_back_archive(const RunContext& ctx, const JournalEntry& entry, bool* cut) {
  *cut = false;
  if (entry.rmv.ino == 0) return {};
  const std::string name = user_file(ctx, "USER.RMV");
  HostFile rmv;
  if (HostError err = ctx.host.open(name.c_str(), OpenMode::AppendExisting, &rmv)) return err;
  FileId id;
  if (HostError err = ctx.host.file_id(&rmv, &id)) return err;
  if (!same_file(id, entry.rmv) || id.size < entry.rmv_length) return host_error_changed();
  if (id.size == entry.rmv_length) return {};
  HostError err = ctx.writer->truncate(&rmv, entry.rmv_length);
  if (!err) err = ctx.writer->sync(&rmv);
  *cut = !err;
  return err;
}

namespace {

ExitCode recover(RunContext& ctx, Recovered* out) {
  const char* dir = ctx.settings.user_dir.c_str();
  const std::string name = user_file(ctx, kJournalName);
  if (const ExitCode odd = refuse_odd_journal_names(ctx); odd != ExitCode::Ok) return odd;
  // A journal that a stop left before it took its name is no journal; the
  // next one must be able to take that name.
  (void)ctx.writer->remove(user_file(ctx, kFreshJournalName).c_str());
  FileId found;
  if (ctx.host.name_id(name.c_str(), &found).missing()) return ExitCode::Ok;
  if (!journal_is_private(ctx, name)) return ExitCode::Refused;
  std::vector<uint8_t> bytes;
  JournalEntry e;
  const JournalRead read = read_journal(ctx.host, name, &bytes) ? journal_decode(bytes.data(), bytes.size(), &e)
                                                      : JournalRead::Foreign;
  // A dry run ends once it has told what the recovery would do: with the
  // changes held back the board is not in a state to go on from.
  const bool dry = ctx.settings.test_mode > 0;
  if (read == JournalRead::Empty) {
    // A journal takes its name only with its first entry on disk: one
    // without a good entry was damaged since, and proves nothing.
    return unreadable_journal(ctx);
  }
  if (read == JournalRead::Foreign) {
    ctx.events->journal_foreign(name);
    return ExitCode::Refused;
  }
  ctx.events->recovery_started();
  FileId here;
  if (ctx.host.name_id(dir, &here) || !same_file(here, e.dir)) return mismatch(ctx, "");
  const char* disagreeing = "";
  if (const std::string why = numbers_disagree(ctx, e, &disagreeing); !why.empty()) {
    return mismatch(ctx, disagreeing, why);
  }
  if (const std::string why = evidence_disagrees(ctx, e, &disagreeing); !why.empty()) {
    return mismatch(ctx, disagreeing, why);
  }
  if (const ExitCode code = settle_stage(ctx, e, out); code != ExitCode::Ok) return code;
  Redone redone;
  if (e.stage == JournalStage::Rotate || e.stage == JournalStage::RestoreRename || e.stage == JournalStage::Lastread) {
    if (!redo_lastread(ctx, e, &redone)) return ExitCode::Refused;
  }
  if (dry) return ExitCode::Refused;
  if (!redone.failed.empty()) return keep_failed_areas(ctx, e, std::move(redone.failed), out);
  const bool removed_names = e.stage == JournalStage::Archive || e.stage == JournalStage::Restore;
  if (removed_names && ctx.writer->sync_dir(dir)) return stopped(ctx, "flushing the user directory");
  if (ctx.writer->remove(name.c_str()) || ctx.writer->sync_dir(dir)) return stopped(ctx, "removing the journal");
  // An area whose file is gone was reported and counts as done: the run
  // goes on, and says at its end that not every area was reset.
  return redone.gone > 0 ? ExitCode::LastreadFailed : ExitCode::Ok;
}

}  // namespace

Recovered recover_interrupted_run(RunContext& ctx) {
  Recovered out;
  out.code = recover(ctx, &out);
  return out;
}
