#include "engine/scan.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "board/identity.h"
#include "userfile/days_away.h"
#include "userfile/user_record.h"

namespace {

// Records are fetched in runs of about this many bytes, one read per run,
// rather than one read per record. A large file is read as two halves,
// side by side, each with a buffer of this size.
constexpr uint64_t kScanChunkBytes = 1u << 20;
// The most records a user file may hold: record numbers are 16 bits.
constexpr uint64_t kMaxRecords = 0xFFFF;

// `tmp_path`: USER.TMP beside it, which may be the only copy of the user
// file left by a run stopped between its renames.
void fail_open(Host& host, RunEvents& events, const std::string& path, const std::string& tmp_path, HostError err) {
  FileId tmp;
  const bool tmp_kept = err.missing() && !host.name_id(tmp_path.c_str(), &tmp);
  events.user_file_unopenable(path, err, tmp_kept);
}

// Records [first, end) of USER.BBS, read into `buffer` a run of
// per_chunk records at a time. A run of n records is read with one read
// of (n-1) * size + 240 bytes; a record counts as read whole when its 240
// bytes were all delivered.
struct ScanPart {
  Host* host;
  RunEvents* events;
  int32_t today;  // the run's day, which days away count from
  uint32_t record_size;
  HostFile* file;
  SortEntry* entries;
  uint8_t* buffer;
  uint32_t first, end;
  uint32_t per_chunk;
  uint32_t whole;  // leading records of the part read whole
  bool each_user;  // each user is told as it is read
};

void scan_part(ScanPart* part) {
  Host& host = *part->host;
  const uint32_t record_size = part->record_size;
  part->whole = 0;
  // Each part faults in its own entries' pages, side by side with the other.
  host.prefault(part->entries + part->first, sizeof(SortEntry) * (part->end - part->first));
  for (uint32_t first = part->first; first < part->end; first += part->per_chunk) {
    const uint32_t n = std::min(part->per_chunk, part->end - first);
    const size_t length = static_cast<size_t>(n - 1) * record_size + kScanBytes;
    size_t delivered = 0;
    if (host.read_at(part->file, part->buffer, length, static_cast<uint64_t>(first) * record_size, &delivered)) {
      delivered = 0;
    }
    for (uint32_t j = 0; j < n; ++j) {
      const size_t start = static_cast<size_t>(j) * record_size;
      if (delivered < start + kScanBytes) return;
      const uint8_t* record = part->buffer + start;
      const uint32_t i = first + j;
      const int16_t days = days_away_from(part->today, user_last_call_date(record));
      const int32_t key = sort_key_of(record, days);
      part->entries[i] = SortEntry{static_cast<uint16_t>(i), user_lastread_ptr(record), key, 0, days};
      ++part->whole;
      if (part->each_user) part->events->scan_user(i, record, days, key);
    }
  }
}

void scan_part_of(void* part) { scan_part(static_cast<ScanPart*>(part)); }

// Reads records 1 to count-1 into `entries`; returns how many records
// (record 0 included) were read whole, or 0 when memory was short. Where
// every user is told, in order, the file is read as one part.
uint32_t read_entries(const ScanTools& tools, const UserFileScan& scan, HostFile* file, SortEntry* entries) {
  const uint32_t count = scan.record_count;
  const uint32_t record_size = scan.record_size;
  const uint32_t per_chunk = static_cast<uint32_t>(std::max<uint64_t>(1, kScanChunkBytes / record_size));
  const size_t buffer_bytes = static_cast<size_t>(per_chunk - 1) * record_size + kScanBytes;
  const bool each_user = tools.events.wants_each_user();
  const bool halves = !each_user && count - 1 >= 2 * per_chunk;
  uint8_t* buffer = run_scratch(tools.host, &tools.scratch, halves ? 2 * buffer_bytes : buffer_bytes);
  if (buffer == nullptr) return 0;
  if (!halves) {
    ScanPart all{&tools.host, &tools.events, tools.today, record_size, file, entries, buffer, 1, count, per_chunk, 0, each_user};
    scan_part(&all);
    return 1 + all.whole;
  }
  const uint32_t middle = 1 + (count - 1) / 2;
  ScanPart first{&tools.host, &tools.events, tools.today, record_size, file, entries, buffer, 1, middle, per_chunk, 0, false};
  ScanPart second{&tools.host, &tools.events, tools.today, record_size, file, entries, buffer + buffer_bytes, middle, count, per_chunk, 0, false};
  tools.host.share_work(scan_part_of, &first, &second);
  // What was read whole is what lies before the first gap.
  return 1 + first.whole + (first.whole == middle - 1 ? second.whole : 0);
}

// Record size and count from the head of the file; false (reported) when
// the file cannot be read or holds more records than numbers allow. A
// record size the run cannot take is refused only after the scan: the
// scan's own lines and its count check come first.
bool measure(Host& host, RunEvents& events, HostFile* file, const std::string& path, uint8_t head[kScanBytes],
             uint64_t* file_size, UserFileScan* scan) {
  // Zeroed first: a file too short to hold the length code reads as code 0.
  std::memset(head, 0, kScanBytes);
  size_t got = 0;
  HostError err = host.read_at(file, head, kScanBytes, 0, &got);
  if (!err) err = host.size(file, file_size);
  if (err) {
    events.user_file_unreadable(path, err);
    return false;
  }
  const uint32_t record_size = record_size_for(user_length_code(head));
  scan->record_size = static_cast<uint16_t>(record_size);
  const uint64_t whole_records = *file_size / record_size;
  if (whole_records > kMaxRecords) {
    events.user_file_too_large(path, whole_records, record_size);
    return false;
  }
  scan->record_count = static_cast<uint16_t>(whole_records);
  return true;
}

}  // namespace

int32_t compute_sort_key(Host& host, const uint8_t* record) {
  return sort_key_of(record, days_away(host, user_last_call_date(record)));
}

ExitCode open_user_file(Host& host, RunEvents& events, const UserDir& dir, HostFile* file) {
  const std::string path = dir.file("USER.BBS");
  const HostError err = host.open(path.c_str(), OpenMode::ReadNoLink, file);
  if (!err) return ExitCode::Ok;
  fail_open(host, events, path, dir.file("USER.TMP"), err);
  return ExitCode::UserFileUnreadable;
}

UserFileScan scan_user_file(const ScanTools& tools, HostFile* opened) {
  Host& host = tools.host;
  RunEvents& events = tools.events;
  UserFileScan scan;
  const std::string path = tools.dir.file("USER.BBS");
  HostFile& file = *opened;
  // What later steps compare USER.BBS and the directory against, taken
  // now rather than at the open: the leftover USER.TMP removed meanwhile
  // may have been a second name of USER.BBS, which changes its inode time.
  HostError err = host.file_id(&file, &scan.bbs);
  if (!err) err = host.name_id(tools.dir.path.c_str(), &scan.dir);
  if (err) {
    fail_open(host, events, path, tools.dir.file("USER.TMP"), err);
    return scan;
  }
  uint8_t head[kScanBytes];
  uint64_t file_size = 0;
  if (!measure(host, events, &file, path, head, &file_size, &scan)) return scan;
  const uint32_t count = scan.record_count;
  events.scan_started(count, tools.stamp_date);

  HostArray<SortEntry> entries(host, count);
  if (!entries) {
    events.sort_memory_short();
    return scan;
  }
  if (count > 0) {
    entries[0] = SortEntry{0, user_lastread_ptr(head), kRecordZeroKey, 0, days_away_from(tools.today, user_last_call_date(head))};
  }
  scan.records_read = 1;
  if (count > 1) {
    const uint32_t read = read_entries(tools, scan, &file, entries.data);
    if (read == 0) {
      events.sort_memory_short();
      return scan;
    }
    scan.records_read = static_cast<uint16_t>(read);
  }
  const uint32_t record_size = scan.record_size;
  if (scan.records_read != count) {
    events.user_file_corrupt(path, count, scan.records_read, file_size, record_size);
    return scan;
  }
  // A torn last record is a user the rewrite would leave out of both
  // USER.BBS and USER.RMV: the whole file is refused instead, the torn
  // record counted among those that could not be read.
  if (file_size % record_size != 0) {
    events.user_file_corrupt(path, count + 1, count, file_size, record_size);
    return scan;
  }
  if (!record_size_accepted(record_size)) {
    // Read whole, yet the fields the run reads of every record would lie
    // outside such records.
    events.record_size_refused(path, record_size);
    return scan;
  }
  scan.entries = std::move(entries);
  scan.code = ExitCode::Ok;
  return scan;
}
