// How a run changes the board's own files: USER.BBS and its backup,
// USER.RMV, the journal and the lastread files. Every such change goes
// through the run's writer, chosen once for the run: a real run's makes
// each change, a dry run's holds every one back and reports it made. The
// steps go the same way either way and tell the same, so a dry run shows
// what a real run would do without a step asking which it is.
//
// Reading, and what only a dry run keeps to look at (the new user file and
// the listing), stay with the host.
#ifndef DRAVELOK_BOARD_BOARD_WRITER_H_
#define DRAVELOK_BOARD_BOARD_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "board/journal_entry.h"
#include "platform/host.h"

struct RunContext;

class BoardWriter {
 public:
  BoardWriter() = default;
  BoardWriter(const BoardWriter&) = delete;
  BoardWriter& operator=(const BoardWriter&) = delete;
  virtual ~BoardWriter() = default;

  /// Writes the journal's entry at `stage` and makes it durable.
  virtual HostError journal(RunContext& ctx, JournalStage stage) = 0;
  /// Opens USER.RMV (`name`) to take archived users at its end, creating
  /// it when missing; notes it in the journal's entry. *start receives its
  /// length.
  virtual HostError open_archive(RunContext& ctx, const std::string& name, HostFile* rmv, uint64_t* start) = 0;
  /// Notes in the journal's entry what proves later that USER.RMV still
  /// ends at `length`: the check of its last record.
  virtual HostError note_archive_end(RunContext& ctx, const std::string& name, uint64_t length,
                                     uint32_t record_size) = 0;
  /// Replaces the journal found in the user directory by one holding
  /// `entry` alone (see journal_rewrite_found).
  virtual HostError rewrite_journal(const RunContext& ctx, const JournalEntry& entry) = 0;

  /// Opens an existing board file to change it in place: to extend it or
  /// cut it back.
  virtual HostError open_existing(const char* dos_name, HostFile* file) = 0;
  /// Creates a board file that must not exist yet, owned as `owner_of` is
  /// where the run may give it away.
  virtual HostError create(const char* dos_name, const FileId& owner_of, HostFile* file) = 0;
  /// The identity of a file `create` made (none when held back).
  virtual HostError created_id(HostFile* file, FileId* id) = 0;
  virtual HostError copy_range(HostFile* from, uint64_t from_offset, HostFile* to, uint64_t to_offset,
                               uint64_t length) = 0;

  virtual HostError append(HostFile* file, const void* bytes, size_t length) = 0;
  virtual HostError write_pieces(HostFile* file, const WritePiece* pieces, size_t count) = 0;
  virtual void start_writeback(HostFile* file, uint64_t offset, uint64_t length) = 0;
  virtual HostError truncate(HostFile* file, uint64_t size) = 0;
  virtual HostError sync(HostFile* file) = 0;
  virtual HostError sync_fs(HostFile* file) = 0;
  virtual HostError remove(const char* dos_name) = 0;
  virtual HostError rename(const char* from_dos_name, const char* to_dos_name) = 0;
  virtual HostError replace(const char* from_dos_name, const char* to_dos_name) = 0;
  virtual HostError sync_dir(const char* dos_dir) = 0;
  /// From here on the journal finishes what the run began: a signal would
  /// only leave more for the next run to do, so it no longer stops it.
  virtual void no_turning_back() = 0;
};

#endif  // DRAVELOK_BOARD_BOARD_WRITER_H_
