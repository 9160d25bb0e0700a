// Who a night would archive, or keep by a protection: the run's own sort
// and rules over a user file, for dravelok-show --list and --kept.
#ifndef DRAVELOK_REPORT_SELECTION_H_
#define DRAVELOK_REPORT_SELECTION_H_

#include <string>
#include <vector>

#include "board/archive_rules.h"
#include "board/options.h"
#include "report/show.h"
#include "report/user_rows.h"

/// One user a run would archive or keep, with what the rules said.
struct SelectedUser {
  UserRow row;
  ArchiveDecision decision;
  int level = 0;  // the privilege level, as stored
};

/// The users of a checked user file that a run with `limits` would archive
/// (`kept` false), in the order it archives them, which is USER.RMV's order
/// after it; or those it would keep only by a protection (`kept` true), in
/// the order it names them. The run's own sort keys, sort, day count and
/// rules decide. False with *why set when the file could not be read whole.
bool select_users(const ShowFile& file, const RunSettings& limits, bool kept, std::vector<SelectedUser>* out,
                  std::string* why);

/// The rule that makes a user a candidate, as the command line gives it:
/// "/60" for the one-timer limit, "/D90N" for a level's.
std::string rule_text(const SelectedUser& user);
/// The protections that keep a candidate: "netmail", "permanent", "keys",
/// joined by "+".
std::string kept_by_text(const ArchiveDecision& decision);

#endif  // DRAVELOK_REPORT_SELECTION_H_
