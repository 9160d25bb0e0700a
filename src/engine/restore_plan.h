// Planning a restore: which archived users come back, as what records.
#ifndef DRAVELOK_ENGINE_RESTORE_PLAN_H_
#define DRAVELOK_ENGINE_RESTORE_PLAN_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/exit_code.h"
#include "board/journal_entry.h"
#include "board/run_context.h"
#include "engine/recovery.h"
#include "platform/host/host.h"

struct RestorePlan;
struct LastreadPlan;

/// A record of USER.RMV asked for by its position (counted from 0), and
/// the name it must hold, as the terminal typed it ("": whoever it holds).
struct WantedPosition {
  uint64_t position = 0;
  std::string name;
};

struct RestoreRequest {
  std::vector<std::string> names;  // whole names, as the terminal typed them
  std::vector<WantedPosition> positions;
  /// For the program: a dry run is its writer holding every change back,
  /// and no areas handed to the restore; the restore itself goes the same way.
  bool dry_run = false;
  bool keep_date = false;
  bool allow_duplicate = false;  // a name USER.BBS holds may come back as a second user
  /// Every user whose archive stamp carries this date ("16 Dec 26", as the
  /// stamp writes it) comes back, last call as it was; "" for none.
  std::string archived_on;
  /// A night undone: fills in the values the returning users' slots get
  /// back in each area (JournalArea::values of journal_areas of the plan),
  /// in place of zeros; called once their pointers are set and the areas
  /// checked. Anything but Ok refuses the restore (it said why), nothing
  /// changed.
  std::function<ExitCode(const RestorePlan&, const LastreadPlan&, std::vector<JournalArea>*)> slot_values;
};

/// One user to bring back: every copy of him in USER.RMV, and the record
/// that returns.
struct Returning {
  std::vector<uint64_t> copies;
  std::vector<uint8_t> record;
  uint64_t from_position = 0;
  uint16_t old_pointer = 0;
};

/// What a restore works from.
struct RestorePlan {
  uint32_t record_size = 0;
  uint32_t users = 0;              // records in USER.BBS
  FileId bbs_id, rmv_id;
  std::vector<uint64_t> held;      // lastread pointers in use, a bit each
  uint64_t archived = 0;           // records in USER.RMV, of any number
  std::vector<Returning> returning;
  std::vector<std::string> active;  // the names in USER.BBS (code page 437), by position
};

/// The most users a user file holds.
constexpr uint32_t kMaxUsers = 65535;

/// USER.BBS: its record size, its users, their names and the pointers
/// they hold. Ok, or UserFileUnreadable (reported).
ExitCode read_user_file(const RunContext& ctx, RestorePlan* plan);

/// The request's users in the open USER.RMV; Ok, or Refused (reported)
/// when a name is not one user, a position is not in the file or does not
/// hold the name given with it.
ExitCode find_returning(RunEvents& events, const RestoreRequest& request, HostFile* rmv, RestorePlan* plan);

/// Refused (reported) when a returning user's name is held in USER.BBS,
/// or by another returning user, unless the request allows duplicates;
/// else Ok.
ExitCode refuse_duplicates(RunEvents& events, const RestoreRequest& request, const RestorePlan& plan);

/// The records as they were before they were archived, called back today
/// (or keeping their date), each with a lastread pointer nobody else holds.
void prepare_returning(Host& host, const RestoreRequest& request, RestorePlan* plan);

/// "Restored ..." (or "Would restore ...") for every returning user.
void report_returning(RunEvents& events, const RestorePlan& plan);

/// Who the interrupted restore that the recovery finished brought back,
/// and that this run did nothing else.
void report_finished_restore(const RunContext& ctx, const Recovered& recovered, const RestorePlan& plan);

#endif  // DRAVELOK_ENGINE_RESTORE_PLAN_H_
