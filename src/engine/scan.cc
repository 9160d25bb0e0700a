#include "engine/scan.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "board/identity.h"
#include "platform/console.h"
#include "userfile/days_away.h"
#include "userfile/user_record.h"

namespace {

// Records are fetched in runs of about this many bytes, one read per run,
// rather than one read per record. A large file is read as two halves,
// side by side, each with a buffer of this size.
constexpr uint64_t kScanChunkBytes = 1u << 20;
// The most records a user file may hold: record numbers are 16 bits.
constexpr uint64_t kMaxRecords = 0xFFFF;

void print_test_line(uint32_t record_no, const uint8_t* record, int16_t days, int32_t key) {
  const FieldText name = field_text(record, kNameOffset, kNameWidth);
  console_printf("\n%4d %-6.6s %08lX times=%-4u away=%-4d %08lX %s", static_cast<int>(record_no),
                 privilege_name(user_priv(record)), static_cast<unsigned long>(user_keys(record)),
                 static_cast<unsigned>(user_times(record)), static_cast<int>(days),
                 static_cast<unsigned long>(static_cast<uint32_t>(key)), shown_file_field(name.text, 25).c_str());
}

void fail_open(const RunContext& ctx, const std::string& path, HostError err) {
  console_printf("\nCould not open <OLD> ORLENTA userfile - %s -\n\n", shown_typed_text(path.c_str()).c_str());
  FileId tmp;
  if (err.missing() && !ctx.host.name_id(user_file(ctx, "USER.TMP").c_str(), &tmp)) {
    console_reason(path.c_str(), std::string(err.words()) + "; USER.TMP is kept, as it may be the only copy of the new user file");
  } else {
    console_reason(path.c_str(), err);
  }
}

void no_memory() { console_printf("\nNot enough memory for sort-array\n\n"); }

// Records [first, end) of USER.BBS, read into `buffer` a run of
// per_chunk records at a time. A run of n records is read with one read
// of (n-1) * size + 240 bytes; a record counts as read whole when its 240
// bytes were all delivered.
struct ScanPart {
  const RunContext* ctx;
  HostFile* file;
  SortEntry* entries;
  uint8_t* buffer;
  uint32_t first, end;
  uint32_t per_chunk;
  uint32_t whole;  // leading records of the part read whole
};

void scan_part(ScanPart* part) {
  const RunContext& ctx = *part->ctx;
  const uint32_t record_size = ctx.counters.record_size;
  part->whole = 0;
  // Each part faults in its own entries' pages, side by side with the other.
  ctx.host.prefault(part->entries + part->first, sizeof(SortEntry) * (part->end - part->first));
  for (uint32_t first = part->first; first < part->end; first += part->per_chunk) {
    const uint32_t n = std::min(part->per_chunk, part->end - first);
    const size_t length = static_cast<size_t>(n - 1) * record_size + kScanBytes;
    size_t delivered = 0;
    if (ctx.host.read_at(part->file, part->buffer, length, static_cast<uint64_t>(first) * record_size, &delivered)) {
      delivered = 0;
    }
    for (uint32_t j = 0; j < n; ++j) {
      const size_t start = static_cast<size_t>(j) * record_size;
      if (delivered < start + kScanBytes) return;
      const uint8_t* record = part->buffer + start;
      const uint32_t i = first + j;
      const int16_t days = days_away_from(ctx.today, user_last_call_date(record));
      const int32_t key = sort_key_of(record, days);
      part->entries[i] = SortEntry{static_cast<uint16_t>(i), user_lastread_ptr(record), key, 0, days};
      ++part->whole;
      if (ctx.settings.test_mode > 0) print_test_line(i, record, days, key);
    }
  }
}

void scan_part_of(void* part) { scan_part(static_cast<ScanPart*>(part)); }

// Reads records 1 to count-1 into `entries`; returns how many records
// (record 0 included) were read whole, or 0 when memory was short. A test
// run prints a line per record, in order, so reads the file as one part.
uint32_t read_entries(RunContext& ctx, HostFile* file, SortEntry* entries) {
  const uint32_t count = ctx.counters.record_count;
  const uint32_t record_size = ctx.counters.record_size;
  const uint32_t per_chunk = static_cast<uint32_t>(std::max<uint64_t>(1, kScanChunkBytes / record_size));
  const size_t buffer_bytes = static_cast<size_t>(per_chunk - 1) * record_size + kScanBytes;
  const bool halves = ctx.settings.test_mode == 0 && count - 1 >= 2 * per_chunk;
  uint8_t* buffer = run_scratch(ctx, halves ? 2 * buffer_bytes : buffer_bytes);
  if (buffer == nullptr) return 0;
  if (!halves) {
    ScanPart all{&ctx, file, entries, buffer, 1, count, per_chunk, 0};
    scan_part(&all);
    return 1 + all.whole;
  }
  const uint32_t middle = 1 + (count - 1) / 2;
  ScanPart first{&ctx, file, entries, buffer, 1, middle, per_chunk, 0};
  ScanPart second{&ctx, file, entries, buffer + buffer_bytes, middle, count, per_chunk, 0};
  ctx.host.share_work(scan_part_of, &first, &second);
  // What was read whole is what lies before the first gap.
  return 1 + first.whole + (first.whole == middle - 1 ? second.whole : 0);
}

// Record size and count from the head of the file; false (reported) when
// the file cannot be read or holds more records than numbers allow. A
// record size the run cannot take is refused only after the scan: the
// scan's own lines and its count check come first.
bool measure(RunContext& ctx, HostFile* file, const std::string& path, uint8_t head[kScanBytes],
             uint64_t* file_size) {
  // Zeroed first: a file too short to hold the length code reads as code 0.
  std::memset(head, 0, kScanBytes);
  size_t got = 0;
  HostError err = ctx.host.read_at(file, head, kScanBytes, 0, &got);
  if (!err) err = ctx.host.size(file, file_size);
  if (err) {
    console_printf("\nCould not open <OLD> ORLENTA userfile - %s -\n\n", shown_typed_text(path.c_str()).c_str());
    console_reason(path.c_str(), std::string("read error: ") + err.words());
    return false;
  }
  const uint32_t record_size = record_size_for(user_length_code(head));
  ctx.counters.record_size = static_cast<uint16_t>(record_size);
  const uint64_t whole_records = *file_size / record_size;
  if (whole_records > kMaxRecords) {
    console_printf("\nUserfile too large: %lu records, at most 65535 supported\a",
                   static_cast<unsigned long>(whole_records));
    console_printf("\n%s terminated!\n\n", program_name);
    console_reason(path.c_str(), std::to_string(whole_records) + " records of " + std::to_string(record_size) + " bytes");
    return false;
  }
  ctx.counters.record_count = static_cast<uint16_t>(whole_records);
  return true;
}

// Why the count check failed, in words.
std::string count_failure(const RunContext& ctx, uint64_t file_size) {
  if (file_size == 0) return "the file is empty";
  if (!record_size_accepted(ctx.counters.record_size)) return record_size_refusal(ctx.counters.record_size);
  return "record " + std::to_string(ctx.counters.records_read) + " cannot be read whole";
}

}  // namespace

int32_t sort_key_of(const uint8_t* record, int16_t days) {
  const int16_t recency = days <= 254 ? static_cast<int16_t>(254 - days) : int16_t{0};
  const uint16_t times = user_times(record);
  const uint32_t call_rank = times <= 2550 ? times / 10u : 255u;
  uint32_t key = static_cast<uint32_t>(static_cast<int32_t>(user_priv(record)) + 4);
  key = key * 256u + static_cast<uint32_t>(static_cast<int32_t>(recency));
  key = key * 256u + call_rank;
  key = key * 256u + (user_keys(record) & 0xFFu);
  return static_cast<int32_t>(key);
}

int32_t compute_sort_key(Host& host, const uint8_t* record) {
  return sort_key_of(record, days_away(host, user_last_call_date(record)));
}

bool open_user_file(const RunContext& ctx, HostFile* file) {
  const std::string path = user_file(ctx, "USER.BBS");
  const HostError err = ctx.host.open(path.c_str(), OpenMode::ReadNoLink, file);
  if (err) fail_open(ctx, path, err);
  return !err;
}

UserFileScan scan_user_file(RunContext& ctx, HostFile* opened) {
  UserFileScan scan;
  const std::string path = user_file(ctx, "USER.BBS");
  HostFile& file = *opened;
  // What later steps compare USER.BBS and the directory against, taken
  // now rather than at the open: the leftover USER.TMP removed meanwhile
  // may have been a second name of USER.BBS, which changes its inode time.
  HostError err = ctx.host.file_id(&file, &scan.bbs);
  if (!err) err = ctx.host.name_id(ctx.settings.user_dir, &scan.dir);
  if (err) {
    fail_open(ctx, path, err);
    return scan;
  }
  uint8_t head[kScanBytes];
  uint64_t file_size = 0;
  if (!measure(ctx, &file, path, head, &file_size)) return scan;
  const uint32_t count = ctx.counters.record_count;
  console_printf("\nStart reading %u USER records of %s, at %s", count, "USER.BBS", archive_stamp_date(ctx));

  HostArray<SortEntry> entries(ctx.host, count);
  if (!entries) {
    no_memory();
    return scan;
  }
  if (count > 0) {
    entries[0] = SortEntry{0, user_lastread_ptr(head), kRecordZeroKey, 0, days_away_from(ctx.today, user_last_call_date(head))};
  }
  ctx.counters.records_read = 1;
  if (count > 1) {
    const uint32_t read = read_entries(ctx, &file, entries.data);
    if (read == 0) {
      no_memory();
      return scan;
    }
    ctx.counters.records_read = static_cast<uint16_t>(read);
  }
  if (ctx.counters.records_read != count) {
    console_printf("\nUserfile seems to be corrupt\a");
    console_printf("\nSize=%d, but only %d records could be read", static_cast<int>(count),
                   static_cast<int>(ctx.counters.records_read));
    console_printf("\n%s terminated!\n\n", program_name);
    console_reason(path.c_str(), count_failure(ctx, file_size));
    return scan;
  }
  const uint32_t record_size = ctx.counters.record_size;
  if (!record_size_accepted(record_size)) {
    // Read whole, yet the fields the run reads of every record would lie
    // outside such records.
    console_printf("\nRecord size %d too small, at least %d needed\a", static_cast<int>(record_size),
                   static_cast<int>(kSmallestRecordSize));
    console_reason(path.c_str(), record_size_refusal(record_size));
    console_printf("\n%s terminated!\n\n", program_name);
    return scan;
  }
  scan.entries = std::move(entries);
  return scan;
}
