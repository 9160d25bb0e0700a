#include "report/selection.h"

#include <vector>

#include "board/sort_entry.h"
#include "userfile/days_away.h"
#include "userfile/record_reader.h"
#include "userfile/user_record.h"

bool select_users(const ShowFile& file, const RunSettings& limits, bool kept, std::vector<SelectedUser>* out,
                  std::string* why) {
  out->clear();
  Host& host = *file.host;
  HostFile f;
  if (const HostError err = host.open(file.path.c_str(), OpenMode::Read, &f)) {
    *why = file.path + ": " + err.words();
    return false;
  }
  // The entries as the run's scan makes them: record 0 first whatever its
  // key, every user's days counted once from one today.
  const int32_t today = today_day_number(host);
  std::vector<SortEntry> entries;
  entries.reserve(file.count);
  const bool read = read_records(&f, file.record_size, file.count, [&](uint64_t pos, const uint8_t* record) {
    const int16_t days = days_away_from(today, user_last_call_date(record));
    const int32_t key = pos == 0 ? kRecordZeroKey : sort_key_of(record, days);
    entries.push_back(SortEntry{static_cast<uint16_t>(pos), user_lastread_ptr(record), key, 0, days});
  });
  if (!read) {
    *why = file.path + ": could not be read whole";
    return false;
  }
  sort_entries(host, entries.data(), static_cast<uint32_t>(entries.size()));
  // The rewrite's order: each user judged as it comes to him.
  std::vector<uint8_t> record(file.record_size);
  for (const SortEntry& entry : entries) {
    size_t got = 0;
    const uint64_t at = static_cast<uint64_t>(entry.record_no) * file.record_size;
    if (host.read_at(&f, record.data(), record.size(), at, &got) || got < record.size()) {
      *why = file.path + ": could not be read whole";
      return false;
    }
    const ArchiveDecision d = judge_user(limits, record.data(), entry.days_away);
    if (kept ? d.candidate && d.is_protected() : d.archived()) {
      out->push_back({describe_user(record.data(), entry.record_no, false, today), d, user_priv(record.data())});
    }
  }
  return true;
}

std::string rule_text(const SelectedUser& user) {
  const ArchiveDecision& d = user.decision;
  if (!d.candidate) return "";
  if (d.by_one_timer) return "/" + std::to_string(d.limit);
  const char letter = level_letter(user.level + kLevelToEntry);
  return "/D" + std::to_string(d.limit) + (letter != '\0' ? std::string(1, letter) : std::string("?"));
}

std::string kept_by_text(const ArchiveDecision& d) {
  std::string out;
  const auto add = [&](bool held, const char* what) {
    if (!held) return;
    if (!out.empty()) out += '+';
    out += what;
  };
  add(d.balance_protected, "netmail");
  add(d.permanent, "permanent");
  add(d.keys_protected, "keys");
  return out;
}
