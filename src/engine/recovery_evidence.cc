// What the files prove against a journal before the recovery does anything
// by it: whether the journal is one of ours, whether its numbers and the
// files agree, and whether a cut it asks for drops only doubles.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/journal.h"
#include "engine/recovery_stages.h"
#include "platform/host/host.h"
#include "userfile/record_reader.h"
#include "userfile/user_record.h"

namespace recovery {

namespace {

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

}  // namespace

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

// The entry's numbers against the files, before anything is done by them:
// what USER.RMV (or a restore's USER.BBS) held before the run still ends
// in the record it ended in, and what the run appended is as many records
// as recorded, each with the run's stamp. None when they agree; else why,
// with *file the file that disagrees.
Mismatch numbers_disagree(const RunContext& ctx, const JournalEntry& e, const char** file) {
  if (e.version < kJournalVersion) return {};  // an older run's journal recorded no proof
  const uint32_t rs = e.record_size;
  if (e.origin == JournalOrigin::Restore) {
    *file = "USER.BBS";
    const Name bbs = look(ctx, "USER.BBS");
    if (!is(bbs, e.bbs)) return {};  // the stages tell it in their turn
    uint32_t crc = 0;
    if (last_record_crc(ctx.host, bbs.dos, e.bbs.size, rs, &crc) || crc != e.bbs_before_crc) {
      return {Disagreement::BeforeRestoredOther};
    }
    return {};
  }
  *file = "USER.RMV";
  const Name rmv = look(ctx, "USER.RMV");
  if (e.rmv.ino == 0 || !is(rmv, e.rmv) || rmv.id.size < e.rmv_length) return {};
  uint32_t crc = 0;
  if (last_record_crc(ctx.host, rmv.dos, e.rmv_length, rs, &crc) || crc != e.rmv_before_crc) {
    return {Disagreement::BeforeRunOther};
  }
  const uint64_t after = (rmv.id.size - e.rmv_length) / rs;
  // Until the rewrite was done the count was open; a torn last record is
  // the recovery's to cut.
  if (e.stage != JournalStage::Archive && rmv.id.size != e.rmv_length + uint64_t{e.appended} * rs) {
    return {Disagreement::AppendedCount, after, e.appended};
  }
  if (!stamped_records(ctx.host, rmv.dos, rs, e.rmv_length / rs, after, e.stamp)) {
    return {Disagreement::AppendedUnstamped};
  }
  return {};
}

// What the files prove against the entry whatever its format, before
// anything is done by it: its records are the user file's, and a run
// whose user files it says are done did rotate them. None when they agree;
// else why, with *file the file that disagrees.
Mismatch evidence_disagrees(const RunContext& ctx, const JournalEntry& e, const char** file) {
  *file = "USER.BBS";
  const uint32_t rs = record_size_in_force(ctx);
  if (rs != 0 && rs != e.record_size) {
    return {Disagreement::RecordSize, rs, e.record_size};
  }
  // The lastread stage of a run comes only after its rotation: with the
  // file that run read still in force, its archived users are still in it.
  if (e.stage == JournalStage::Lastread && e.origin == JournalOrigin::Run && is(look(ctx, "USER.BBS"), e.bbs)) {
    return {Disagreement::NotRotated};
  }
  return {};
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
  ctx.events->recovery_mismatch(user_file(ctx, kJournalName), {Disagreement::NoWholeEntry});
  return ExitCode::Refused;
}

}  // namespace recovery
