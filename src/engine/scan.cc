#include "engine/scan.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/journal.h"
#include "platform/console.h"
#include "platform/host.h"
#include "run/identity.h"
#include "run/options.h"
#include "run/run_state.h"
#include "userfile/days_away.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

namespace {

// Records are fetched in runs of about this many bytes, one read per run,
// rather than one read per record.
constexpr uint64_t kScanChunkBytes = 1u << 20;

void print_test_line(uint32_t record_no, const uint8_t* record, int16_t days, int32_t key) {
  const FieldText name = field_text(record, kNameOffset, kNameWidth);
  console_printf("\n%4d %-6.6s %08lX times=%-4u away=%-4d %08lX %s", static_cast<int>(record_no),
                 privilege_name(user_priv(record)), static_cast<unsigned long>(user_keys(record)),
                 static_cast<unsigned>(user_times(record)), static_cast<int>(days),
                 static_cast<unsigned long>(static_cast<uint32_t>(key)), shown_file_field(name.text, 25).c_str());
}

int32_t key_from(const uint8_t* record, int16_t days) {
  const int16_t recency = days <= 254 ? static_cast<int16_t>(254 - days) : int16_t{0};
  const uint16_t times = user_times(record);
  const uint32_t call_rank = times <= 2550 ? times / 10u : 255u;
  uint32_t key = static_cast<uint32_t>(static_cast<int32_t>(user_priv(record)) + 4);
  key = key * 256u + static_cast<uint32_t>(static_cast<int32_t>(recency));
  key = key * 256u + call_rank;
  key = key * 256u + (user_keys(record) & 0xFFu);
  return static_cast<int32_t>(key);
}

void fail_open(const std::string& path, int err) {
  console_printf("\nCould not open <OLD> ORLENTA userfile - %s -\n\n", shown_typed_text(path.c_str()).c_str());
  console_reason(path.c_str(), err);
}

}  // namespace

int32_t compute_sort_key(const uint8_t* record) {
  return key_from(record, days_away(user_last_call_date(record), user_last_call_time(record)));
}

SortEntry* scan_user_file() {
  const std::string path = user_file("USER.BBS");
  HostFile file;
  if (const int err = host_open(path.c_str(), OpenMode::ReadNoLink, &file)) {
    fail_open(path, err);
    return nullptr;
  }
  // What later steps compare USER.BBS and the directory against.
  host_file_id(&file, &run_journal.entry.bbs);
  host_name_id(run_settings.user_dir, &run_journal.entry.dir);
  // Zeroed first: a file too short to hold the length code reads as code 0.
  uint8_t head[kScanBytes] = {};
  size_t got = 0;
  host_read_at(&file, head, sizeof head, 0, &got);
  const uint32_t record_size = record_size_for(user_length_code(head));
  run_counters.record_size = static_cast<uint16_t>(record_size);
  run_journal.entry.record_size = record_size;

  uint64_t file_size = 0;
  if (const int err = host_size(&file, &file_size)) {
    host_close(&file);
    fail_open(path, err);
    return nullptr;
  }
  const uint64_t whole_records = file_size / record_size;
  if (whole_records > 0xFFFF) {
    host_close(&file);
    console_printf("\nUserfile too large: %lu records, at most 65535 supported\a",
                   static_cast<unsigned long>(whole_records));
    console_printf("\n%s terminated!\n\n", program_name);
    console_reason(path.c_str(), std::to_string(whole_records) + " records of " + std::to_string(record_size) + " bytes");
    return nullptr;
  }
  const uint32_t count = static_cast<uint32_t>(whole_records);
  run_counters.record_count = static_cast<uint16_t>(count);
  console_printf("\nStart reading %u USER records of %s, at %s", count, "USER.BBS", archive_stamp_date());

  auto* entries = static_cast<SortEntry*>(host_alloc(count * sizeof(SortEntry)));
  if (entries == nullptr) {
    host_close(&file);
    console_printf("\nNot enough memory for sort-array\n\n");
    return nullptr;
  }
  if (count > 0) {
    entries[0] = SortEntry{0, user_lastread_ptr(head), kRecordZeroKey, 0};
  }
  run_counters.records_read = 1;

  // A run of n records is read with one read of (n-1) * size + 240 bytes;
  // a record counts as read whole when its 240 bytes were all delivered.
  const uint32_t per_chunk = static_cast<uint32_t>(std::max<uint64_t>(1, kScanChunkBytes / record_size));
  uint8_t* chunk = nullptr;
  if (count > 1) {
    chunk = static_cast<uint8_t*>(host_alloc((per_chunk - 1) * record_size + kScanBytes));
    if (chunk == nullptr) {
      host_free(entries);
      host_close(&file);
      console_printf("\nNot enough memory for sort-array\n\n");
      return nullptr;
    }
  }
  bool short_read = false;
  for (uint32_t first = 1; first < count && !short_read; first += per_chunk) {
    const uint32_t n = std::min(per_chunk, count - first);
    const size_t length = static_cast<size_t>(n - 1) * record_size + kScanBytes;
    size_t delivered = 0;
    host_read_at(&file, chunk, length, static_cast<uint64_t>(first) * record_size, &delivered);
    for (uint32_t j = 0; j < n; ++j) {
      const size_t start = static_cast<size_t>(j) * record_size;
      if (delivered < start + kScanBytes) {
        short_read = true;
        break;
      }
      const uint8_t* record = chunk + start;
      const uint32_t i = first + j;
      const int16_t days = days_away(user_last_call_date(record), user_last_call_time(record));
      const int32_t key = key_from(record, days);
      entries[i] = SortEntry{static_cast<uint16_t>(i), user_lastread_ptr(record), key, 0};
      ++run_counters.records_read;
      if (run_settings.test_mode > 0) print_test_line(i, record, days, key);
    }
  }
  host_free(chunk);

  if (run_counters.records_read != count) {
    console_printf("\nUserfile seems to be corrupt\a");
    console_printf("\nSize=%d, but only %d records could be read", static_cast<int>(count),
                   static_cast<int>(run_counters.records_read));
    console_printf("\n%s terminated!\n\n", program_name);
    console_reason(path.c_str(), "record " + std::to_string(run_counters.records_read) + " cannot be read whole");
    host_free(entries);
    host_close(&file);
    return nullptr;
  }
  host_close(&file);
  return entries;
}

int compare_sort_entries(const SortEntry* a, const SortEntry* b) {
  if (a->sort_key < b->sort_key) return 1;
  if (a->sort_key > b->sort_key) return -1;
  return 0;
}

void sort_entries(SortEntry* entries, uint32_t count) {
  if (count < 3) return;
  SortEntry* first = entries + 1;
  const uint32_t n = count - 1;
  // A radix sort on the keys gives the order of compare_sort_entries in a
  // few linear passes; without memory for its second array, sort in place.
  auto* spare = static_cast<SortEntry*>(host_alloc(n * sizeof(SortEntry)));
  if (spare == nullptr) {
    std::sort(first, first + n, [](const SortEntry& a, const SortEntry& b) { return compare_sort_entries(&a, &b) < 0; });
    return;
  }
  // Largest signed key first: ascending order of the flipped, unsigned key.
  auto rank = [](const SortEntry& e) { return ~(static_cast<uint32_t>(e.sort_key) ^ 0x80000000u); };
  SortEntry* from = first;
  SortEntry* to = spare;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t start[257] = {};
    for (uint32_t i = 0; i < n; ++i) ++start[((rank(from[i]) >> shift) & 0xFF) + 1];
    if (start[((rank(from[0]) >> shift) & 0xFF) + 1] == n) continue;  // one bucket: nothing to move
    for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
    for (uint32_t i = 0; i < n; ++i) to[start[(rank(from[i]) >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != first) std::copy(from, from + n, first);
  host_free(spare);
}
