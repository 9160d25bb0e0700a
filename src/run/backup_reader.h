// A night's backup as the nightly leaves it: a generation directory of
// copies F001, F002, ... and a MANIFEST naming each copy's size, CRC-32 and
// board path (board_file_path). Read here, never written.
#ifndef DRAVELOK_RUN_BACKUP_READER_H_
#define DRAVELOK_RUN_BACKUP_READER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board/journal_entry.h"
#include "platform/host/host.h"

struct BackupCopy {
  std::string name;        // "F001": the copy's file in the generation
  uint64_t size = 0;
  uint32_t crc = 0;
  std::string board_path;  // the board file it is a copy of
};

/// What is wrong with a file of a generation, as facts; None when nothing.
struct BackupFlaw {
  enum class Kind : uint8_t {
    None,
    Unreadable,   // it could not be opened, looked at or read (`err`)
    NotRegular,   // not a regular file but `file_kind`
    TooLong,      // too long for a manifest
    NotWhole,     // could not be read whole
    NoLineEnd,    // does not end with a whole line
    BadHeader,    // line `line` is not the manifest's first line
    BadNight,     // line `line` is not its night line
    BadCopyLine,  // line `line` is not a copy's line
    NoNightLine,  // holds no night line
    SizeDiffers,  // `size` bytes, where the manifest says `recorded`
    Shorter,      // shorter than the manifest says
    CrcDiffers,   // its CRC-32 is not the one the manifest gives
  };
  Kind kind = Kind::None;
  HostError err;
  const char* file_kind = "";
  int line = 0;
  uint64_t size = 0;
  uint64_t recorded = 0;
  explicit operator bool() const { return kind != Kind::None; }
};

/// Why a night cannot be undone from its backup: a flaw of one of its
/// files, or what the backup does not hold.
struct UndoRefusal {
  enum class Kind : uint8_t {
    Flawed,        // `flaw` in `file` (a copy names its `board_path`)
    NoCopyOf,      // the manifest `file` names no copy of `board_path`
    NoBackup,      // no backup of that night
    OtherNight,    // the manifest `file` is of the night of `night`
    AreaUnusable,  // AREA.DAT (`file`) names an area that cannot be used
    Unrecordable,  // the journal cannot record AREA.DAT's (`file`) areas: `overflow`
  };
  Kind kind = Kind::Flawed;
  std::string file;
  std::string board_path;
  BackupFlaw flaw;
  std::string night;
  JournalOverflow overflow;
};

struct BackupGeneration {
  std::string dir;    // as a host path
  std::string night;  // "YYYY-MM-DDTHH:MM:SS"
  std::vector<BackupCopy> copies;
};

/// Reads the generation's MANIFEST through the host, refusing a link.
/// None when it is one; else why not.
BackupFlaw read_backup_manifest(Host& host, const std::string& dir, BackupGeneration* generation);

/// The copy of a board file, or null when the generation holds none.
const BackupCopy* find_backup_copy(const BackupGeneration& generation, const std::string& board_path);

/// The host path of a file in the generation.
std::string backup_file_path(const BackupGeneration& generation, const std::string& name);

/// Reads a copy whole, in order, handing each piece to `each` with its
/// offset, refusing a link; None when it holds the size and CRC-32 the
/// manifest gives, else why not. What `each` was handed counts only then.
BackupFlaw read_backup_copy(Host& host, const BackupGeneration& generation, const BackupCopy& copy,
                             const std::function<void(uint64_t offset, const uint8_t* bytes, size_t size)>& each);

#endif  // DRAVELOK_RUN_BACKUP_READER_H_
