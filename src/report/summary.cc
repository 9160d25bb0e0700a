/*
 * Counts the users of one or more files by privilege level and days away and, when limits are
 * given, by what the archive rules would do with them. summarize adds the files up in one fixed
 * array of rows, then copies the rows that occur into a Summary and totals them. The table, CSV
 * and JSON writers work from that Summary alone. A user is counted in one row only, his level's or
 * that of the one-time callers, which is what lets the total be a plain sum of rows.
 */
#include "report/summary.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "board/archive_rules.h"
#include "platform/console.h"
#include "platform/host/host.h"
#include "userfile/days_away.h"
#include "userfile/record_reader.h"
#include "userfile/user_record.h"

namespace {

constexpr int kLowestLevel = -2;
constexpr int kHighestLevel = 11;
// 11 - (-2) + 1 = 14 levels, in rows 0 to 13; the unknown levels then have row 14 and the one-time
// callers row 15, 16 rows in all.
constexpr int kLevels = kHighestLevel - kLowestLevel + 1;
// Rows: the levels in the criteria summary's order, then levels outside
// them, then one-time callers, as that summary ends with them.
constexpr int kUnknownRow = kLevels;
constexpr int kOneTimerRow = kLevels + 1;
constexpr int kRows = kLevels + 2;
constexpr int kBarWidth = 30;

int level_row_of(const uint8_t* record) {
  const int level = user_priv(record);
  return level < kLowestLevel || level > kHighestLevel ? kUnknownRow : level - kLowestLevel;
}

// Exactly one call puts a user among the one-time callers, whatever his level; a user with 0 calls
// stays in his level's row.
int row_of(const uint8_t* record) { return user_times(record) == 1 ? kOneTimerRow : level_row_of(record); }

// Counts a user in his row; a one-time caller the run would archive also
// in his level's one_timers_archived.
void count_user(const uint8_t* record, int32_t today, const RunSettings* limits, SummaryCounts* rows) {
  SummaryCounts* counts = &rows[row_of(record)];
  const int16_t days = days_away_from(today, user_last_call_date(record));
  ++counts->users;
  // The columns overlap, and a limit itself is not beyond it: 100 days away counts under 30, 60
  // and 90, while exactly 30 counts under none.
  for (int i = 0; i < 6; ++i) counts->away[i] += days > kAwayLimits[i] ? 1 : 0;
  if (limits == nullptr) return;
  const ArchiveDecision d = judge_user(*limits, record, days);
  counts->would_archive += d.archived() ? 1 : 0;
  // An archived one-time caller of level -2 thus adds to users and would_archive in row 15 and to
  // one_timers_archived in row 0.
  if (d.archived() && user_times(record) == 1) ++rows[level_row_of(record)].one_timers_archived;
  // Protections count only for a candidate, whom they keep from being archived. One held by two of
  // them is counted in both columns, so the kept columns can add up to more than the users kept.
  if (!d.candidate) return;
  counts->kept_netmail += d.balance_protected ? 1 : 0;
  counts->kept_permanent += d.permanent ? 1 : 0;
  counts->kept_keys += d.keys_protected ? 1 : 0;
}

// The reverse of level_row_of: row 0 is level -2, row 13 level 11. The two special rows must be
// tested first, or row 14 would be looked up as level 12.
std::string row_name(int row) {
  if (row == kOneTimerRow) return "One-time callers";
  if (row == kUnknownRow) return "?";
  return privilege_name(row + kLowestLevel);
}

// Adds to what rows already holds, which is how several files come to share one summary.
bool summarize_file(const ShowFile& file, const RunSettings* limits, SummaryCounts* rows, std::string* why) {
  HostFile f;
  if (const HostError err = file.host->open(file.path.c_str(), OpenMode::Read, &f)) {
    *why = file.path + ": " + err.words();
    return false;
  }
  const int32_t today = today_day_number(*file.host);
  const bool read = read_records(&f, file.record_size, file.count, [&](uint64_t, const uint8_t* record) {
    count_user(record, today, limits, rows);
  });
  if (!read) *why = file.path + ": could not be read whole";
  return read;
}

// The counts of a row as the columns list them.
std::vector<uint64_t> columns(const SummaryCounts& c, bool with_limits) {
  std::vector<uint64_t> out = {c.users};
  out.insert(out.end(), std::begin(c.away), std::end(c.away));
  if (with_limits) {
    out.insert(out.end(), {c.would_archive, c.one_timers_archived, c.kept_netmail, c.kept_permanent, c.kept_keys});
  }
  return out;
}

// Starts with the line end instead of closing with it, so the caller ends the last row. Names are
// cut at 16 characters, which "One-time callers" just fills.
void print_row(Console& out, const std::string& name, const SummaryCounts& c, bool with_limits, uint64_t most) {
  out.printf("\n%-16.16s", name.c_str());
  for (uint64_t v : columns(c, with_limits)) out.printf(" %7llu", static_cast<unsigned long long>(v));
  // 0 asks for no bar, as the Total row does, and keeps the division below from a zero divisor.
  if (most == 0) return;
  // The bar: users of the row against the largest row, in whole cells.
  const int cells = static_cast<int>((c.users * kBarWidth + most - 1) / most);
  // The count is rounded up so that a row with any users shows: against 1000, 1 user gives (30 +
  // 999) / 1000 = 1 cell, and 1000 users give the full 30.
  std::string bar(static_cast<size_t>(cells), out.utf8() ? '\xDB' : '#');  // 0xDB: a full block
  out.printf("  %s", bar.c_str());
}

nlohmann::json counts_json(const SummaryCounts& c, bool with_limits) {
  nlohmann::json o;
  o["users"] = c.users;
  nlohmann::json away;
  // The limits are keys, kept sorted as text by the JSON object: "180" comes before "30".
  for (int i = 0; i < 6; ++i) away[std::to_string(kAwayLimits[i])] = c.away[i];
  o["away"] = away;
  if (with_limits) {
    o["would_archive"] = c.would_archive;
    o["one_timers_archived"] = c.one_timers_archived;
    o["kept_netmail"] = c.kept_netmail;
    o["kept_permanent"] = c.kept_permanent;
    o["kept_keys"] = c.kept_keys;
  }
  return o;
}

}  // namespace

// A counter added to SummaryCounts must be added here too, or the total leaves it out.
void SummaryCounts::add(const SummaryCounts& o) {
  users += o.users;
  for (int i = 0; i < 6; ++i) away[i] += o.away[i];
  would_archive += o.would_archive;
  one_timers_archived += o.one_timers_archived;
  kept_netmail += o.kept_netmail;
  kept_permanent += o.kept_permanent;
  kept_keys += o.kept_keys;
}

// *summary is replaced only after the last file was read, so on false it is as the caller left it.
bool summarize(const std::vector<ShowFile>& files, const RunSettings* limits, Summary* summary, std::string* why) {
  SummaryCounts rows[kRows];
  for (const ShowFile& file : files) {
    if (!summarize_file(file, limits, rows, why)) return false;
  }
  *summary = Summary{};
  summary->with_limits = limits != nullptr;
  for (int row = 0; row < kRows; ++row) {
    // A level whose every user called once still has a row for what the
    // one-timer rule takes from it.
    if (rows[row].users == 0 && rows[row].one_timers_archived == 0) continue;
    summary->rows.push_back({row_name(row), rows[row]});
    // Skipped rows take nothing from the total: with no users, their other counts are 0 as well.
    summary->total.add(rows[row]);
  }
  return true;
}

void print_summary_table(Console& out, const Summary& s) {
  out.printf("\n%-16s %7s", "Level", "Users");
  // Six digits and the "+" fill the same seven cells as the numbers below.
  for (int days : kAwayLimits) out.printf(" %6d+", days);
  if (s.with_limits) out.printf(" %7s %7s %7s %7s %7s", "Archive", "1-time", "Netmail", "Perm", "Keys");
  uint64_t most = 0;
  // The Total is left out of the maximum; as the largest number it would shrink the other bars.
  for (const SummaryRow& row : s.rows) most = std::max(most, row.counts.users);
  for (const SummaryRow& row : s.rows) print_row(out, row.level, row.counts, s.with_limits, most);
  print_row(out, "Total", s.total, s.with_limits, 0);
  out.printf("\n");
}

std::string summary_csv(const Summary& s) {
  std::string out = "level,users";
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about
  // "literal" + std::string once inlined.
  for (int days : kAwayLimits) {
    out += ",away_";
    out += std::to_string(days);
  }
  if (s.with_limits) out += ",would_archive,one_timers_archived,kept_netmail,kept_permanent,kept_keys";
  out += "\r\n";
  auto line = [&](const std::string& name, const SummaryCounts& c) {
    out += name;
    for (uint64_t v : columns(c, s.with_limits)) {
      out += ',';
      out += std::to_string(v);
    }
    out += "\r\n";
  };
  for (const SummaryRow& row : s.rows) line(row.level, row.counts);
  // The last line is the sum of those before it, so a reader adding up the column has to leave it
  // out.
  line("Total", s.total);
  return out;
}

std::string summary_json(const Summary& s) {
  // Made an array at once, so that a summary without rows gives [] and not null.
  nlohmann::json levels = nlohmann::json::array();
  for (const SummaryRow& row : s.rows) {
    nlohmann::json o = counts_json(row.counts, s.with_limits);
    o["level"] = row.level;
    levels.push_back(o);
  }
  nlohmann::json out;
  out["levels"] = levels;
  out["total"] = counts_json(s.total, s.with_limits);
  return out.dump(2) + "\n";
}
