// The planning view of dravelok-show --summary: how many users of each
// level have been away how long, and, with limits, what a run would do.
#ifndef DRAVELOK_REPORT_SUMMARY_H_
#define DRAVELOK_REPORT_SUMMARY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "board/options.h"
#include "report/show.h"

/// Days away the summary counts beyond.
constexpr int kAwayLimits[6] = {30, 60, 90, 180, 365, 730};

struct SummaryCounts {
  uint64_t users = 0;
  uint64_t away[6] = {};  // away more than kAwayLimits[i] days
  uint64_t would_archive = 0;
  /// Of a level's one-time callers (who have a row of their own, where
  /// they are counted), those the run would archive: what the level loses
  /// beyond its own row's count, so that its row shows all it loses and
  /// no column counts anyone twice.
  uint64_t one_timers_archived = 0;
  uint64_t kept_netmail = 0;
  uint64_t kept_permanent = 0;
  uint64_t kept_keys = 0;
  void add(const SummaryCounts& other);
};

struct SummaryRow {
  std::string level;  // a privilege name, "?", or "One-time callers"
  SummaryCounts counts;
};

struct Summary {
  std::vector<SummaryRow> rows;  // in the order of the criteria summary; only rows that occur
  SummaryCounts total;
  bool with_limits = false;
};

/// Counts the users of checked files. With `limits`, each user is also
/// judged by the run's own archive rules (judge_user) as a run with those
/// settings would judge him. False with *why when a file cannot be read.
bool summarize(const std::vector<ShowFile>& files, const RunSettings* limits, Summary* summary, std::string* why);

/// The summary as a table on the console, with a bar per row (block
/// characters where the console is UTF-8, "#" otherwise).
void print_summary_table(Console& out, const Summary& summary);
/// The same as CSV with a header row, or as one JSON object.
std::string summary_csv(const Summary& summary);
std::string summary_json(const Summary& summary);

#endif  // DRAVELOK_REPORT_SUMMARY_H_
