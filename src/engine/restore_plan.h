// Planning a restore: which archived users come back, as what records.
#ifndef DRAVELOK_ENGINE_RESTORE_PLAN_H_
#define DRAVELOK_ENGINE_RESTORE_PLAN_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/exit_code.h"
#include "board/run_context.h"
#include "platform/host.h"

struct RestoreRequest {
  std::vector<std::string> names;    // whole names, as the terminal typed them
  std::vector<uint64_t> positions;   // records of USER.RMV, counted from 0
  bool dry_run = false;
  bool keep_date = false;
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
  /// Names (code page 437) of users that a restore finished by the
  /// recovery brought back: asked for again, they are not refused.
  std::vector<std::string> brought_back;
};

/// The most users a user file holds.
constexpr uint32_t kMaxUsers = 65535;

/// USER.BBS: its record size, its users and the pointers they hold, and
/// the names of those a restore finished by the recovery brought back.
/// Ok, or UserFileUnreadable (reported).
ExitCode read_user_file(const RunContext& ctx, RestorePlan* plan);

/// The request's users in the open USER.RMV; Ok, or Refused (reported)
/// when a name is not one user or a position is not in the file. A name
/// among plan->brought_back that USER.RMV no longer holds is said to be
/// back already, and not refused.
ExitCode find_returning(const RestoreRequest& request, HostFile* rmv, RestorePlan* plan);

/// The records as they were before they were archived, called back today
/// (or keeping their date), each with a lastread pointer nobody else holds.
void prepare_returning(const RestoreRequest& request, RestorePlan* plan);

/// "Restored ..." (or "Would restore ...") for every returning user.
void report_returning(const RestorePlan& plan, bool dry_run);

/// Whether a pointer's bit is set, and setting it.
inline bool holds(const std::vector<uint64_t>& bits, uint16_t p) { return (bits[p / 64] >> (p % 64)) & 1u; }
inline void take(std::vector<uint64_t>* bits, uint16_t p) { (*bits)[p / 64] |= uint64_t{1} << (p % 64); }

#endif  // DRAVELOK_ENGINE_RESTORE_PLAN_H_
