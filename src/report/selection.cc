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
  // key, every user's days counted once from one today. A user's judgement
  // depends on his record alone, so it is made in the same reading; the
  // sort then gives the order the rewrite comes to each user in.
  const int32_t today = today_day_number(host);
  std::vector<SortEntry> entries;
  // A user file shown here holds at most 65 535 records (a sort entry's
  // position is 16 bits), which the file's check has made sure of.
  const auto count = static_cast<size_t>(file.count);
  entries.reserve(count);
  std::vector<SelectedUser> picked;
  std::vector<int32_t> picked_at(count, -1);  // by record: its place in `picked`
  const bool read = read_records(&f, file.record_size, file.count, [&](uint64_t pos, const uint8_t* record) {
    const int16_t days = days_away_from(today, user_last_call_date(record));
    const int32_t key = pos == 0 ? kRecordZeroKey : sort_key_of(record, days);
    entries.push_back(SortEntry{static_cast<uint16_t>(pos), user_lastread_ptr(record), key, 0, days});
    const ArchiveDecision d = judge_user(limits, record, days);
    if (kept ? d.candidate && d.is_protected() : d.archived()) {
      picked_at[static_cast<size_t>(pos)] = static_cast<int32_t>(picked.size());
      picked.push_back({describe_user(record, pos, false, today), d, user_priv(record)});
    }
  });
  if (!read) {
    *why = file.path + ": could not be read whole";
    return false;
  }
  sort_entries(host, entries.data(), static_cast<uint32_t>(entries.size()));
  for (const SortEntry& entry : entries) {
    if (picked_at[entry.record_no] >= 0) out->push_back(std::move(picked[static_cast<size_t>(picked_at[entry.record_no])]));
  }
  return true;
}

std::string rule_text(const SelectedUser& user) {
  const ArchiveDecision& d = user.decision;
  if (!d.candidate) return "";
  if (d.by_one_timer) return "/" + std::to_string(d.limit);
  const char letter = level_letter(user.level);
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
