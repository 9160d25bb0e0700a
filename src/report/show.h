// Reading a user file or the archive for dravelok-show, and writing its
// users as a table, CSV or JSON.
#ifndef DRAVELOK_REPORT_SHOW_H_
#define DRAVELOK_REPORT_SHOW_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/host/host.h"

enum class ShowFormat { Table, Csv, Json };

/// A file checked and ready to list.
struct ShowFile {
  Host* host = nullptr;      // the host it is read through
  std::string path;          // as given
  uint32_t record_size = 0;
  uint64_t count = 0;        // whole records
  bool archive = false;      // USER.RMV (or USER.RMN): cities hold the stamp
};

/// Checks a file: its record size (`forced_size` when not 0; else byte 161
/// of record 0, and for USER.RMV that of the USER.BBS beside it), that the
/// program accepts it (220 to 5100 bytes; a user file of at most 65535
/// records, an archive of any number) and that the file is a whole number
/// of records. False with *why set otherwise.
bool inspect_user_file(Host& host, const std::string& path, uint32_t forced_size, ShowFile* file, std::string* why);

/// Writes the users of a checked file whose name contains `name_filter`
/// (code page 437, case-blind; "" for all): to the console for a table,
/// through `emit` (UTF-8) for CSV and JSON. `first` and `last` tell where
/// the file stands among those listed, for headers and the JSON array.
/// False with *why set when the file could not be read whole.
bool show_users(Console& out, const ShowFile& file, ShowFormat format, const std::string& name_filter, bool first,
                bool last, const std::function<void(const std::string&)>& emit, std::string* why);

struct SelectedUser;

/// Writes the users of a selection (select_users) of a checked file, in
/// its order, as show_users writes users, with two columns more: the rule
/// that makes each a candidate and its limit in days; with `kept` a third,
/// the protections that keep him.
void show_selected(Console& out, const ShowFile& file, ShowFormat format, const std::vector<SelectedUser>& users,
                   bool kept, const std::function<void(const std::string&)>& emit);

#endif  // DRAVELOK_REPORT_SHOW_H_
