// A night's backup of a board, and the pruning of old ones.
//
// One generation a night: a directory named by the night's local date
// (YYYY-MM-DD, mode 0700) holding a plain copy of each file of the board,
// F001, F002, ... in the order board_file_list gives them, and MANIFEST,
// written last:
//
//   dravelok-backup 1
//   night YYYY-MM-DDTHH:MM:SS
//   F001 <size> <CRC-32, 8 lowercase hex digits> <board path>
//
// A folder of copies, so that the same format is made and read on every
// system the program runs on with nothing but the host's own calls, and
// listed, checked (cksum -a crc32b, or any zip tool's CRC) and compared
// with standard tools. It is built as YYYY-MM-DD.part, every file and the
// directory synced, then renamed and its parent synced: a generation under
// its date is whole.
#ifndef DRAVELOK_RUN_NIGHT_BACKUP_H_
#define DRAVELOK_RUN_NIGHT_BACKUP_H_

#include <cstdint>
#include <string>
#include <vector>

#include "board/options.h"
#include "platform/host/host.h"

/// The moment a night begins, in local time.
struct NightTime {
  int32_t day = 0;    // days since 1970-01-01
  std::string date;   // "YYYY-MM-DD"
  std::string stamp;  // "YYYY-MM-DDTHH:MM:SS"
};
NightTime night_time_at(Host& host, int64_t utc_seconds);

/// The day number of a date typed as YYYY-MM-DD (a real day); false for
/// anything else.
bool night_date_day(const std::string& text, int32_t* day);

/// `name` in directory `dir` (a DOS name or host path), with the
/// separator of the host's paths.
std::string night_join(const std::string& dir, const std::string& name);

/// The smallest size cap (DRAVELOK_BACKUP_MAX's default floor), 1 GiB.
constexpr uint64_t kNightBackupMinCap = uint64_t{1} << 30;

/// What stopped a backup, or keeps an old generation from going: the
/// fault, the path it is about, and what goes with it.
struct BackupTrouble {
  enum class Fault : uint8_t {
    None,
    TwoBoards,        // `path` and `other` are one area's lastread file on two boards
    Unreadable,       // `path` cannot be read (`err`)
    LineBreak,        // `path` has a line break, which the manifest cannot hold
    Unknown,          // `path` could not be looked at (`err`)
    OverCap,          // `path` (the generation): the board's files come to `bytes`, more than `cap`
    NotMade,          // `path` cannot be made (`err`)
    CopyNotMade,      // `path`: its copy `other` cannot be made (`err`)
    CopyNotWritten,   // `path`: its copy `other` cannot be written (`err`)
    CopyNotSynced,    // `path`: its copy `other` cannot be synced (`err`)
    ManifestUnwritten,// `path` (the manifest) cannot be written (`err`)
    NotSynced,        // `path` cannot be synced (`err`)
    NotNamed,         // `path` cannot be named (`err`)
    NotListed,        // `path` cannot be listed (`err`)
    StrayEntry,       // `path` holds `other`, which no backup writes
    EntryNotRemoved,  // `path`: its `other` cannot be removed (`err`)
    NotRemoved,       // `path` cannot be removed (`err`)
    NoDirectory,      // `path` is no directory (a link is never followed)
    PartLeft,         // `path` was left by an earlier backup and stays: `stays` says why
  };
  Fault fault = Fault::None;
  std::string path;
  std::string other;
  HostError err;
  uint64_t bytes = 0;
  uint64_t cap = 0;
  /// PartLeft: why the part stays (NotListed to NotRemoved, with `other`
  /// and `err`), or NoDirectory.
  Fault stays = Fault::None;
};

/// A trouble of `fault` about `path`.
BackupTrouble backup_trouble(BackupTrouble::Fault fault, const std::string& path, HostError err = {},
                             const std::string& other = {});

struct NightBackup {
  std::string generation;  // its directory: <backups>/<date>
  bool kept = false;       // made by an earlier run of the same day, kept
  size_t files = 0;
  uint64_t bytes = 0;
  std::vector<std::string> left_out;  // names there but no regular file, as DOS names
  BackupTrouble failed;    // why there is no backup (None when made or kept)
};

/// Backs up the board of `settings` into `backups` (made when missing) for
/// the night `night`, through the host as it stands: inside a run's frame,
/// with its account, anchors and trusted walk. Each file is opened without
/// following a link; one that cannot be read refuses the backup. `cap` 0
/// is the default: 8 times USER.BBS, USER.BAK, USER.RMV and AREA.DAT
/// together, at least kNightBackupMinCap; a backup larger than the cap is
/// refused before anything is written. A generation of the same date that
/// is there already is kept as it is; a `.part` one left by a run cut
/// short is made again. False, with `failed` set, when there is no backup.
bool make_night_backup(Host& host, const RunSettings& settings, const std::string& backups, const NightTime& night,
                       uint64_t cap, NightBackup* result);

/// Removes from `backups` the generations (and `.part` ones) whose date is
/// more than `keep_nights` days before `today`: only directories, never a
/// link, named as generations and holding nothing but a generation's
/// files. Their names into *removed; those left and why into *left.
void prune_night_backups(Host& host, const std::string& backups, int32_t today, unsigned keep_nights,
                         std::vector<std::string>* removed, std::vector<BackupTrouble>* left);

/// Moves a log of the program's own that has grown past `max_bytes` to
/// LOG.1, LOG.1 to LOG.2 and so on, the oldest of `keep` going: where the
/// system rotates no logs for it.
void rotate_own_log(Host& host, const std::string& log, uint64_t max_bytes, unsigned keep);

#endif  // DRAVELOK_RUN_NIGHT_BACKUP_H_
