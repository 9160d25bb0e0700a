// The walk over AREA.DAT: one lastread reset per message area.
//
// The walk is split in two: planning reads AREA.DAT before the user files
// are rotated (the journal records the lastread files it names), and the
// pass prints and resets afterwards.
#ifndef DRAVELOK_LASTREAD_AREA_WALK_H_
#define DRAVELOK_LASTREAD_AREA_WALK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "board/exit_code.h"
#include "board/journal_entry.h"
#include "board/lastread_types.h"
#include "board/run_context.h"
#include "board/sort_entry.h"
#include "lastread/slot_reset.h"

/// One area the walk takes (a type of kLastreadTypes, a path not empty
/// nor beginning with a blank).
struct LastreadArea {
  int index = 0;         // record number in AREA.DAT
  int type = 0;          // the code of one of kLastreadTypes
  std::string name;      // the lastread file; empty when `invalid`
  bool invalid = false;  // no NUL within the record buffer, or a name too long
  FileId id;             // the file's identity when planned; inode 0: none there
};

struct LastreadPlan {
  Host* host = nullptr;  // the host AREA.DAT was read through, and its files are reached through
  RunEvents* events = nullptr;  // where its checks and its pass tell what they find
  enum Status { Unreadable, Unsupported, Ready } status = Unreadable;
  std::string area_dat;  // the path of AREA.DAT as formed
  HostError open_error;  // why it could not be opened
  std::vector<LastreadArea> areas;
  /// Records of a message-base type the pass does not handle (a netmail
  /// area, type 3): passed over, and counted so that the night says so.
  int other_types = 0;
  /// The run is not in AREA.DAT's directory: a relative area path is then
  /// worth a word on where it was taken from.
  bool relative_hint = true;
  std::string area_dir;  // AREA.DAT's directory, as the settings name it
  /// check_planned_areas found an area on two boards (see
  /// areas_on_two_boards): the run is refused, not failed.
  bool two_boards = false;
};

/// A relative area path that names an existing lastread file both from
/// the current directory and from AREA.DAT's directory, two different
/// files: run away from its board (a copy's run from inside the live
/// board), the run would write the board it was not meant for.
struct AreaOnTwoBoards {
  size_t area = 0;    // index of plan.areas
  std::string here;   // absolute host path of the file from the current directory
  std::string there;  // and from AREA.DAT's directory
  std::string board;  // AREA.DAT's directory, absolute
};

/// Every area of a plan that is on two boards; none when the run is in
/// AREA.DAT's directory. The one rule of the run, the restore and
/// dravelok-show --board-files.
std::vector<AreaOnTwoBoards> areas_on_two_boards(const LastreadPlan& plan);

/// Reads AREA.DAT in the area directory into a plan. Tells nothing; the
/// plan's checks and pass tell `events` (null: the plan is only looked at).
LastreadPlan plan_lastread_pass(Host& host, RunEvents* events, const RunSettings& settings);

/// Before any change, every area of a ready plan is checked as the pass
/// will take it: an invalid path fails, and so does one on two boards
/// (plan->two_boards is then set); an existing lastread file must
/// open for writing, and its identity is recorded; a missing one counts
/// when its directory exists. Each failure is reported as the pass reports
/// it. Returns how many areas failed.
int check_planned_areas(LastreadPlan* plan);

/// The refusal of a run (or restore) whose pass could not be carried out:
/// AREA.DAT unreadable, or areas that fail check_planned_areas. Reports it
/// ("nothing done") and returns LastreadFailed, or Refused when an area is
/// on two boards; Ok otherwise (an AREA.DAT of another format is left for
/// the pass to report).
ExitCode refuse_unusable_plan(LastreadPlan* plan);

/// What a lastread pass did: Ok; NoMemoryOrFormat when AREA.DAT is of an
/// unsupported format; LastreadFailed when AREA.DAT could not be opened or
/// any area failed (the closing line then says in how many, and `failed`
/// which: indices of plan.areas).
struct LastreadPass {
  ExitCode code = ExitCode::Ok;
  std::vector<size_t> failed;
};

/// Carries out a plan for the selected users: the walk's messages and one
/// slot reset per area, through `writer`.
LastreadPass run_lastread_pass(Host& host, BoardWriter& writer, RunEvents& events, const LastreadPlan& plan,
                               const SelectedUsers& users);

/// Resets the slots of `bitmap` (one bit per lastread pointer) in every
/// area of a plan, reporting the areas it must skip, and makes the writes
/// durable. In test mode lists `users` instead (see reset_lastread_slots).
/// Returns the areas that failed (indices of plan.areas).
std::vector<size_t> reset_planned_areas(Host& host, BoardWriter& writer, RunEvents& events, const LastreadPlan& plan,
                                        const uint64_t* bitmap, const SelectedUsers& users);

/// The closing line of a pass in which `failed` of the plan's areas failed;
/// LastreadFailed.
ExitCode report_failed_areas(const LastreadPlan& plan, int failed);

/// The lastread files of a plan as the journal records them: absolute
/// Linux paths and slot widths.
std::vector<JournalArea> journal_areas(const LastreadPlan& plan);
/// The same for some of the plan's areas only (indices of plan.areas).
std::vector<JournalArea> journal_areas(const LastreadPlan& plan, const std::vector<size_t>& only);

#endif  // DRAVELOK_LASTREAD_AREA_WALK_H_
