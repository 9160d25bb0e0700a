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

#include "engine/journal.h"
#include "engine/scan.h"

/// Name of the lastread file of an area: "LASTREAD.BBS" in the directory
/// `area_path` (type 1), or the path with its last component cut to 8
/// characters followed by ".SQL" (type 2).
std::string lastread_file_name(const char* area_path, int msgbase_type);

/// One area the walk takes (type 1 or 2, a path not empty nor beginning
/// with a blank).
struct LastreadArea {
  int index = 0;         // record number in AREA.DAT
  int type = 0;          // 1 or 2
  std::string name;      // the lastread file; empty when `invalid`
  bool invalid = false;  // no NUL within the record buffer, or a name too long
};

struct LastreadPlan {
  enum Status { Unreadable, Unsupported, Ready } status = Unreadable;
  std::string area_dat;  // the path of AREA.DAT as formed
  int open_error = 0;    // why it could not be opened
  std::vector<LastreadArea> areas;
};

/// Reads AREA.DAT in the area directory into a plan. Prints nothing.
void plan_lastread_pass(LastreadPlan* plan);

/// Carries out a plan: the walk's messages and one slot reset per area.
/// Returns 0; 8 when AREA.DAT is of an unsupported format; 9 when AREA.DAT
/// could not be opened or any area failed (the closing line then says in
/// how many).
int run_lastread_pass(const LastreadPlan& plan, const SortEntry* entries);

/// Resets the slots of `bitmap` (one bit per lastread pointer) in every
/// area of a plan, reporting the areas it must skip, and makes the writes
/// durable. In test mode lists `entries` instead (see reset_lastread_slots).
/// Returns how many areas failed.
int reset_planned_areas(const LastreadPlan& plan, const uint64_t* bitmap, const SortEntry* entries);

/// The lastread files of a plan as the journal records them: absolute
/// Linux paths and slot widths.
std::vector<JournalArea> journal_areas(const LastreadPlan& plan);

/// Plans and runs the pass at once.
int update_lastread_pointers(const SortEntry* entries);

#endif  // DRAVELOK_LASTREAD_AREA_WALK_H_
