#include "engine/rotate.h"

#include <string>

#include "platform/console.h"
#include "platform/host.h"
#include "run/identity.h"
#include "run/options.h"
#include "run/run_state.h"

namespace {

// Size of USER.TMP once it is on stable storage; false when either fails.
bool measure_new_file(const std::string& tmp_path, const std::string& bbs_path, uint64_t* size) {
  HostFile tmp;
  if (host_open(tmp_path.c_str(), OpenMode::Read, &tmp) != 0) return false;
  const bool ok = host_sync(&tmp) == 0 && host_size(&tmp, size) == 0;
  // A run as root must not leave a user file the board cannot write.
  if (ok) host_copy_owner(bbs_path.c_str(), &tmp);
  host_close(&tmp);
  return ok;
}

// Renames and reports a failure; true when the rename went through.
bool rename_reported(const std::string& dir, const char* from, const char* to) {
  if (host_rename((dir + from).c_str(), (dir + to).c_str()) == 0) return true;
  console_printf("\nError renaming %s -> %s", from, to);
  return false;
}

}  // namespace

int check_and_rotate() {
  const std::string dir = run_settings.user_dir;
  uint64_t size = 0;
  const bool measured = measure_new_file(dir + "USER.TMP", dir + "USER.BBS", &size);
  const uint64_t n = size / run_counters.record_size;
  if (!measured || n != run_counters.rewritten_count) {
    console_printf("\nNew userfile - %s - incorrect length,\a", "USER.TMP");
    console_printf("\n'disk full' is most probable cause,");
    console_printf("\nOld userfile still active");
    console_printf("\nSolve problem and rerun %s\n\n", program_name);
    return 3;
  }
  bool rotated = true;
  if (run_settings.test_mode == 0) {
    host_remove((dir + "USER.BAK").c_str());
    const bool backed_up = rename_reported(dir, "USER.BBS", "USER.BAK");
    const bool replaced = rename_reported(dir, "USER.TMP", "USER.BBS");
    // Without a new USER.BBS the old one must come back into force.
    if (backed_up && !replaced) rename_reported(dir, "USER.BAK", "USER.BBS");
    rotated = backed_up && replaced;
    if (host_sync_dir(dir.c_str()) != 0) console_printf("\nWarning: could not flush the user directory");
  }
  console_printf("\nNew userfile contains %d active users\n", static_cast<int>(n));
  return rotated ? 0 : 4;
}
