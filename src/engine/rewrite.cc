#include "engine/rewrite.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "engine/journal.h"
#include "platform/console.h"
#include "platform/host.h"
#include "report/listing.h"
#include "run/options.h"
#include "run/run_state.h"
#include "userfile/days_away.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

namespace {

// Records are gathered in sorted order into a chunk of about
// chunk_bytes and written to USER.TMP with one write per chunk. When the
// records of a chunk lie in few stretches of USER.BBS, whole windows of
// window_bytes are read and the records copied out of them.
constexpr RewriteBuffers kDefaultBuffers{4u << 20, 4u << 20};
RewriteBuffers g_buffers = kDefaultBuffers;
// What one read costs beyond its bytes, counted in bytes copied; decides
// between one read per record and reading whole windows.
constexpr uint64_t kReadOverheadBytes = 4096;

struct Rewrite {
  SortEntry* entries = nullptr;
  uint32_t count = 0;
  uint32_t record_size = 0;
  HostFile bbs, tmp, rmv;
  uint64_t rmv_start = 0;      // length of USER.RMV before this run
  bool rmv_appended = false;
  bool journaled = false;      // the archive entry of the journal is written
  int failure = 0;             // errno of a failed append or journal write
  PrintStream* listing = nullptr;
  uint64_t tmp_offset = 0;
  bool tmp_failed = false;     // a write to USER.TMP failed: write no more
  // Buffers.
  uint8_t* chunk = nullptr;    // chunk_records records in sorted order
  uint32_t chunk_records = 0;
  uint8_t* window = nullptr;   // window_records consecutive records
  uint32_t window_records = 0;
  uint32_t* window_mark = nullptr;  // per window: last chunk that needs it
};

void release(Rewrite& rw) {
  host_free(rw.chunk);
  host_free(rw.window);
  host_free(rw.window_mark);
  host_close(&rw.rmv);
  host_close(&rw.tmp);
  host_close(&rw.bbs);
}

void close_listing(Rewrite& rw) {
  if (rw.listing != nullptr) rw.listing = write_user_listing(kListingClose, rw.listing, 0, nullptr);
}

// Stops the rewrite with the old user file in force: the archive goes back
// to its former length and the new user file is emptied, so that every user
// is in USER.BBS and nowhere else. The journal goes once that is durable.
int abandon(Rewrite& rw, const char* headline, int code) {
  console_printf("%s", headline);
  console_printf("\nOld userfile still active\n\n");
  close_listing(rw);
  bool undone = true;
  if (rw.rmv_appended) {
    undone = host_truncate(&rw.rmv, rw.rmv_start) == 0 && host_sync(&rw.rmv) == 0;
  }
  if (rw.tmp.fd >= 0) host_truncate(&rw.tmp, 0);
  release(rw);
  // Should the archive not go back, the journal stays for the next run.
  if (undone) {
    journal_discard();
  } else {
    journal_keep();
  }
  return code;
}

// Reads the records of entries [first, first + n) into rw.chunk, one read
// per record. Returns how many leading records were read whole.
uint32_t gather_each(Rewrite& rw, uint32_t first, uint32_t n) {
  const uint32_t rs = rw.record_size;
  for (uint32_t pos = 0; pos < n; ++pos) {
    size_t got = 0;
    const uint64_t offset = static_cast<uint64_t>(rw.entries[first + pos].record_no) * rs;
    const int err = host_read_at(&rw.bbs, rw.chunk + static_cast<size_t>(pos) * rs, rs, offset, &got);
    if (err != 0 || got < rs) return pos;
  }
  return n;
}

// The same, reading each window of USER.BBS that holds any of the records
// once and copying the records out of it.
uint32_t gather_by_window(Rewrite& rw, uint32_t first, uint32_t n, uint32_t chunk_id) {
  const uint32_t rs = rw.record_size;
  const uint32_t per_window = rw.window_records;
  uint32_t whole = n;  // first position not read whole
  const uint32_t windows = (rw.count + per_window - 1) / per_window;
  for (uint32_t w = 0; w < windows; ++w) {
    if (rw.window_mark[w] != chunk_id) continue;
    const uint32_t base = w * per_window;
    const uint32_t in_window = std::min(per_window, rw.count - base);
    size_t got = 0;
    const int err = host_read_at(&rw.bbs, rw.window, static_cast<size_t>(in_window) * rs,
                                 static_cast<uint64_t>(base) * rs, &got);
    if (err != 0) got = 0;
    for (uint32_t pos = 0; pos < n; ++pos) {
      const uint32_t record_no = rw.entries[first + pos].record_no;
      if (record_no / per_window != w) continue;
      const size_t start = static_cast<size_t>(record_no - base) * rs;
      if (got < start + rs) {
        whole = std::min(whole, pos);
      } else {
        std::memcpy(rw.chunk + static_cast<size_t>(pos) * rs, rw.window + start, rs);
      }
    }
  }
  return whole;
}

uint32_t gather(Rewrite& rw, uint32_t first, uint32_t n, uint32_t chunk_id) {
  const uint32_t per_window = rw.window_records;
  uint64_t touched = 0;
  for (uint32_t pos = 0; pos < n; ++pos) {
    const uint32_t w = rw.entries[first + pos].record_no / per_window;
    if (rw.window_mark[w] != chunk_id) {
      rw.window_mark[w] = chunk_id;
      ++touched;
    }
  }
  const uint64_t by_window = touched * per_window * rw.record_size;
  const uint64_t by_record = static_cast<uint64_t>(n) * (rw.record_size + kReadOverheadBytes);
  return by_window < by_record ? gather_by_window(rw, first, n, chunk_id) : gather_each(rw, first, n);
}

void report_protected(const SortEntry& entry, const uint8_t* record, const ArchiveDecision& d) {
  const FieldText name = field_text(record, kNameOffset, kNameWidth);
  console_printf("\nArchiving of (#%u) %s  suppressed because of:\n", static_cast<unsigned>(entry.record_no),
                 shown_file_text(name.text).c_str());
  if (d.balance_protected) {
    const uint16_t b = static_cast<uint16_t>(user_netmail_credit(record) - user_netmail_debit(record));
    console_printf(" Netmail balance (%.1d.%2.2d)", static_cast<int>(b / 100u), static_cast<int>(b % 100u));
  }
  if (d.permanent) console_printf(" 'permanent'-status");
  if (d.keys_protected) {
    console_printf(" Key/Locks: ");
    const uint32_t keys = user_keys(record);
    for (int j = 0; j < 32; ++j) {
      if (keys & (1u << j)) console_printf("%c", key_characters[j]);
    }
  }
}

constexpr int kJournalFailed = -2;

// Handles the records gathered for entries [first, first + n): archives or
// keeps each, then writes the kept ones to USER.TMP. Returns 0, 7 when
// an append to USER.RMV failed, or kJournalFailed (the rewrite is then
// abandoned).
int settle_chunk(Rewrite& rw, uint32_t first, uint32_t n) {
  const uint32_t rs = rw.record_size;
  uint32_t kept = 0;
  for (uint32_t pos = 0; pos < n; ++pos) {
    SortEntry& entry = rw.entries[first + pos];
    uint8_t* record = rw.chunk + static_cast<size_t>(pos) * rs;
    const int16_t days = days_away(user_last_call_date(record), user_last_call_time(record));
    const ArchiveDecision d = judge_user(record, days);
    const bool protected_user = d.balance_protected || d.permanent || d.keys_protected;
    if (d.candidate && !protected_user) {
      stamp_city(record);
      if (run_settings.test_mode == 0) {
        if (!rw.journaled) {
          // Whatever befalls the run from here on, the next one must know
          // how far to cut the archive back.
          if (const int err = journal_write(JournalStage::Archive)) {
          rw.failure = err;
          return kJournalFailed;
        }
          rw.journaled = true;
        }
        rw.rmv_appended = true;
        if (const int err = host_append(&rw.rmv, record, rs)) {
          rw.failure = err;
          return 7;
        }
      }
      entry.sort_key = 0;
      entry.archived = 1;
      ++run_counters.archived_count;
      continue;
    }
    if (d.candidate) report_protected(entry, record, d);
    if (rw.listing != nullptr) {
      rw.listing = write_user_listing(kListingLine, rw.listing, run_counters.rewritten_count, record);
    }
    if (kept != pos) std::memcpy(rw.chunk + static_cast<size_t>(kept) * rs, record, rs);
    ++kept;
    ++run_counters.rewritten_count;
  }
  if (kept > 0 && !rw.tmp_failed) {
    // The length check of the new file stands in for checking here. But a
    // later write at its offset would fill the file up to the right length
    // around a missing stretch, so after a failure nothing more is written
    // and the file stays short.
    const size_t bytes = static_cast<size_t>(kept) * rs;
    rw.tmp_failed = host_write_at(&rw.tmp, rw.chunk, bytes, rw.tmp_offset) != 0;
    rw.tmp_offset += bytes;
  }
  return 0;
}

// Opens USER.RMV for appending, creating it (with USER.BBS's owner) when
// missing; in test mode only reads an existing one. Sets rw.rmv_start.
// Returns 0 or an errno value.
int open_archive(Rewrite& rw, const std::string& rmv_path) {
  JournalEntry& journal = run_journal.entry;
  journal.rmv = FileId{};
  if (run_settings.test_mode > 0) {
    const int err = host_open(rmv_path.c_str(), OpenMode::Read, &rw.rmv);
    if (err == ENOENT) return 0;  // a test run creates no archive
    return err != 0 ? err : host_size(&rw.rmv, &rw.rmv_start);
  }
  int err = host_open(rmv_path.c_str(), OpenMode::AppendExisting, &rw.rmv);
  if (err == ENOENT) {
    err = host_open(rmv_path.c_str(), OpenMode::CreateExclusive, &rw.rmv);
    // Appends go to the file position, which is the end of a file that
    // only this run writes.
    if (err == 0) host_set_owner(&rw.rmv, journal.bbs);
  }
  if (err != 0) return err;
  host_file_id(&rw.rmv, &journal.rmv);
  return host_size(&rw.rmv, &rw.rmv_start);
}

bool allocate_buffers(Rewrite& rw) {
  const uint32_t rs = rw.record_size;
  rw.chunk_records = static_cast<uint32_t>(std::clamp<uint64_t>(g_buffers.chunk_bytes / rs, 1, std::max(rw.count, 1u)));
  rw.window_records = static_cast<uint32_t>(std::clamp<uint64_t>(g_buffers.window_bytes / rs, 1, std::max(rw.count, 1u)));
  const uint32_t windows = (rw.count + rw.window_records - 1) / rw.window_records;
  rw.chunk = static_cast<uint8_t*>(host_alloc(static_cast<size_t>(rw.chunk_records) * rs));
  rw.window = static_cast<uint8_t*>(host_alloc(static_cast<size_t>(rw.window_records) * rs));
  rw.window_mark = static_cast<uint32_t*>(host_alloc(std::max(windows, 1u) * sizeof(uint32_t)));
  if (rw.chunk == nullptr || rw.window == nullptr || rw.window_mark == nullptr) return false;
  for (uint32_t w = 0; w < windows; ++w) rw.window_mark[w] = UINT32_MAX;
  return true;
}

}  // namespace

void set_rewrite_buffers(const RewriteBuffers* buffers) { g_buffers = buffers ? *buffers : kDefaultBuffers; }

ArchiveDecision judge_user(const uint8_t* record, int16_t days) {
  const RunSettings& s = run_settings;
  ArchiveDecision d{};
  const bool one_timer = user_times(record) == 1 && s.one_timer_days > 0 && days > s.one_timer_days;
  bool by_level = false;
  const int priv = user_priv(record);
  // Levels outside -2..10 have no limit: the entries below 2 are the /D
  // bookkeeping and there is none above 14.
  if (!one_timer && priv >= -2 && priv <= 10) {
    const int16_t limit = s.inactivity_days[priv + 4];
    by_level = limit > 0 && days > limit;
  }
  d.candidate = one_timer || by_level;
  if (!d.candidate) return d;
  d.balance_protected = user_netmail_credit(record) != user_netmail_debit(record) && s.allow_netmail_balance == 0;
  d.permanent = (user_flags(record) & kPermanentFlag) != 0;
  d.keys_protected = (user_keys(record) & ~s.allowed_keys) != 0;
  return d;
}

void stamp_city(uint8_t* record) {
  for (uint32_t i = kCityOffset; i < kCityOffset + kCityWidth - 1; ++i) {
    if (record[i] == 0) record[i] = ' ';
  }
  std::memcpy(record + 56, archive_stamp, sizeof archive_stamp);
}

int rewrite_user_file(SortEntry* entries) {
  Rewrite rw;
  rw.entries = entries;
  rw.count = run_counters.record_count;
  rw.record_size = run_counters.record_size;
  const std::string dir = run_settings.user_dir;
  const std::string bbs_path = user_file("USER.BBS");
  const std::string tmp_path = user_file("USER.TMP");
  const std::string rmv_path = user_file("USER.RMV");

  if (host_open(bbs_path.c_str(), OpenMode::ReadNoLink, &rw.bbs) != 0) {
    return abandon(rw, "\nCould not read USER.BBS\a", 5);
  }
  if (const int err = host_open(tmp_path.c_str(), OpenMode::CreateExclusive, &rw.tmp)) {
    console_printf("\nCould not open <NEW> ORLENTA userfile - %s -\n", "USER.TMP");
    console_reason(tmp_path.c_str(), err);
    release(rw);
    return 6;
  }
  JournalEntry& journal = run_journal.entry;
  host_set_owner(&rw.tmp, journal.bbs);  // failures ignored: not running as root
  host_file_id(&rw.tmp, &journal.tmp);
  if (const int err = open_archive(rw, rmv_path)) {
    console_printf("\nCould not open file with archived users: - %s -\n", "USER.RMV");
    console_reason(rmv_path.c_str(), err);
    release(rw);
    return 7;
  }
  journal.rmv_length = rw.rmv_start;
  if (rw.rmv_start % rw.record_size != 0) {
    console_printf("\nUSER.RMV is not a whole number of %d-byte records\a", static_cast<int>(rw.record_size));
    console_reason(rmv_path.c_str(), std::to_string(rw.rmv_start) + " bytes");
    console_printf("\nOld userfile still active\n\n");
    host_truncate(&rw.tmp, 0);
    release(rw);
    return 7;
  }
  if (run_settings.print_listing > 0) {
    rw.listing = write_user_listing(kListingOpen, nullptr, 0, nullptr);
  }
  if (!allocate_buffers(rw)) {
    abandon_user_listing(rw.listing);
    release(rw);
    return 8;
  }
  run_counters.rewritten_count = 0;
  run_counters.archived_count = 0;
  console_printf("\nCreating new userfile");

  uint32_t chunk_id = 0;
  for (uint32_t first = 0; first < rw.count; first += rw.chunk_records, ++chunk_id) {
    const uint32_t n = std::min(rw.chunk_records, rw.count - first);
    if (const int signal_number = host_signal_caught()) {
      interrupted_signal = signal_number;
      abandon(rw, "\nInterrupted\a", kInterrupted);
      return kInterrupted;
    }
    const uint32_t whole = gather(rw, first, n, chunk_id);
    const int settled = settle_chunk(rw, first, whole);
    if (settled == kJournalFailed) {
      console_printf("\nCould not write %s\a", kJournalName);
      console_reason(user_file(kJournalName).c_str(), rw.failure);
      return abandon(rw, "", 7);
    }
    if (settled != 0) {
      console_printf("\nCould not write USER.RMV\a");
      console_reason(rmv_path.c_str(), rw.failure);
      return abandon(rw, "", 7);
    }
    if (whole < n) return abandon(rw, "\nCould not read USER.BBS\a", 5);
  }
  close_listing(rw);
  if (rw.rmv_appended && host_sync(&rw.rmv) != 0) return abandon(rw, "\nCould not write USER.RMV\a", 7);
  release(rw);
  console_printf("\nOf input of %d records: %d re-written, %d archived", static_cast<int>(run_counters.records_read),
                 static_cast<int>(run_counters.rewritten_count), static_cast<int>(run_counters.archived_count));
  return 0;
}
