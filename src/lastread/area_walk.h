// The walk over AREA.DAT: one lastread reset per message area.
#ifndef DRAVELOK_LASTREAD_AREA_WALK_H_
#define DRAVELOK_LASTREAD_AREA_WALK_H_

#include <string>

#include "engine/scan.h"

/// Name of the lastread file of an area: "LASTREAD.BBS" in the directory
/// `area_path` (type 1), or the path with its last component cut to 8
/// characters followed by ".SQL" (type 2).
std::string lastread_file_name(const char* area_path, int msgbase_type);

/// Reads AREA.DAT in the area directory and resets the lastread slots of
/// every area of type 1 or 2. Returns 0, or 8 when AREA.DAT is of an
/// unsupported format (the run then ends with that code). A missing
/// AREA.DAT is reported and gives 0.
int update_lastread_pointers(const SortEntry* entries);

#endif  // DRAVELOK_LASTREAD_AREA_WALK_H_
