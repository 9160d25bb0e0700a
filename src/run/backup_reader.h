// A night's backup as the nightly leaves it: a generation directory of
// copies F001, F002, ... and a MANIFEST naming each copy's size, CRC-32 and
// board path (board_file_path). Read here, never written.
#ifndef DRAVELOK_RUN_BACKUP_READER_H_
#define DRAVELOK_RUN_BACKUP_READER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/host.h"

struct BackupCopy {
  std::string name;        // "F001": the copy's file in the generation
  uint64_t size = 0;
  uint32_t crc = 0;
  std::string board_path;  // the board file it is a copy of
};

struct BackupGeneration {
  std::string dir;    // as a host path
  std::string night;  // "YYYY-MM-DDTHH:MM:SS"
  std::vector<BackupCopy> copies;
};

/// Reads the generation's MANIFEST through the host, refusing a link.
/// "" when it is one; else why not.
std::string read_backup_manifest(Host& host, const std::string& dir, BackupGeneration* generation);

/// The copy of a board file, or null when the generation holds none.
const BackupCopy* find_backup_copy(const BackupGeneration& generation, const std::string& board_path);

/// The host path of a file in the generation.
std::string backup_file_path(const BackupGeneration& generation, const std::string& name);

/// Reads a copy whole, in order, handing each piece to `each` with its
/// offset, refusing a link; "" when it holds the size and CRC-32 the
/// manifest gives, else why not. What `each` was handed counts only then.
std::string read_backup_copy(Host& host, const BackupGeneration& generation, const BackupCopy& copy,
                             const std::function<void(uint64_t offset, const uint8_t* bytes, size_t size)>& each);

#endif  // DRAVELOK_RUN_BACKUP_READER_H_
