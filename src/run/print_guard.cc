#include "run/print_guard.h"

#include <vector>

#include "board/journal_entry.h"
#include "run/board_files.h"
#include "platform/host/host.h"
#include "platform/print_stream.h"
#include "platform/text.h"
#include "board/run_events.h"

namespace {

// A name as the file system sees it: its directory's identity and its last
// component. The directory is looked at through "/.", so that a link on
// the way leads where the open would lead.
struct Place {
  std::string absolute;  // normalised absolute path
  std::string leaf;
  FileId dir;
  bool dir_known = false;
  FileId file;
  bool file_known = false;
};

Place place_of(Host& host, const std::string& dos_name, const std::string& current_dir) {
  Place p;
  p.absolute = host_normal_path(host_absolute_path(host, dos_name.c_str(), current_dir));
  const size_t cut = host_last_separator(p.absolute);
  p.leaf = p.absolute.substr(cut + 1);
  const std::string dir = cut == 0 ? "/." : p.absolute.substr(0, cut) + "/.";
  p.dir_known = !host.name_id(dir.c_str(), &p.dir);
  p.file_known = !host.name_id(p.absolute.c_str(), &p.file);
  return p;
}

bool same_place(const Place& a, const Place& b) {
  if (ascii_equal_blind(a.absolute, b.absolute)) return true;
  if (a.dir_known && b.dir_known && same_file(a.dir, b.dir) && ascii_equal_blind(a.leaf, b.leaf)) return true;
  return a.file_known && b.file_known && same_file(a.file, b.file);
}

}  // namespace

bool print_file_is_board_file(Host& host, const RunSettings& settings, std::string* which) {
  if (!settings.print_listing || is_printer_name(settings.print_file.c_str())) return false;
  // Every area's lastread file, whether or not a run with these limits
  // would reset it: a listing must not replace one either way.
  const std::vector<std::string> board =
      board_file_names(host, settings, {"USER.BBS", "USER.BAK", "USER.TMP", "USER.RMV", "USER.RMN", kJournalName,
                                        kFreshJournalName, kLockFileName});
  const std::string current_dir = host.current_dir();
  const Place listing = place_of(host, settings.print_file.c_str(), current_dir);
  for (const std::string& name : board) {
    const Place file = place_of(host, name, current_dir);
    if (same_place(listing, file)) {
      *which = file.absolute;
      return true;
    }
  }
  return false;
}

void refuse_board_file_as_listing(RunEvents& events, Host& host, RunSettings* settings) {
  std::string which;
  if (settings->refused || !print_file_is_board_file(host, *settings, &which)) return;
  events.print_file_refused(settings->print_file, which);
  settings->refused = true;
}
