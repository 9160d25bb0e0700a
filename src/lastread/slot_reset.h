// Zeroing the lastread slots of selected users in one area's lastread file.
#ifndef DRAVELOK_LASTREAD_SLOT_RESET_H_
#define DRAVELOK_LASTREAD_SLOT_RESET_H_

#include <cstdint>
#include <string>
#include <vector>

#include "board/journal_entry.h"
#include "board/lastread_types.h"
#include "board/run_context.h"
#include "board/sort_entry.h"
#include "platform/host/host.h"

/// What became of one area's lastread file.
enum class SlotReset : uint8_t {
  Done,     // the slots were written and are durable (test mode: it opened)
  Missing,  // no such file in an existing directory: nothing to reset
  Failed,   // it could not be opened for writing, written or synced
};

/// Lastread files written but not yet durable: one open file per file
/// system, so that each file system is flushed once at the end of a pass
/// rather than each file on its own.
struct PendingSync {
  struct FileSystem {
    uint64_t dev = 0;
    HostFile file;
    std::vector<size_t> areas;  // the areas written on it, as the caller numbers them
    std::vector<std::string> names;  // their lastread files, for a failure's reason
  };
  std::vector<FileSystem> file_systems;
};

/// Flushes each file system of `pending` once and closes its files. The
/// areas whose file system could not be flushed are added to *failed and
/// told to `events`.
void finish_pending_sync(BoardWriter& writer, RunEvents& events, PendingSync* pending, std::vector<size_t>* failed);

/// The file a lastread file's name must still lead to: its identity when
/// the area was planned (inode 0: there was no file), unless not `known`.
struct ExpectedFile {
  FileId id;
  bool known = true;
};

/// The users whose slots a pass resets: of the sort array's `count`
/// entries, every one from index 1 on that the rewrite archived, or every
/// such entry with /L (`all`).
struct SelectedUsers {
  const SortEntry* entries = nullptr;
  uint32_t count = 0;
  bool all = false;
};

/// The users a run's pass resets: its sort array, as many entries as it
/// counted, and its /L.
inline SelectedUsers selected_users(const RunContext& ctx, const SortEntry* entries) {
  return SelectedUsers{entries, ctx.counters.record_count, ctx.settings.reset_all_lastread};
}

/// The lastread pointers of the selected users as a bitmap of 65536 bits.
void selected_pointers(const SelectedUsers& users, uint64_t* bitmap);

/// Opens a lastread file for writing, as a pass would, and closes it again:
/// Done (and *id its identity), Missing (none in an existing directory) or
/// Failed. Only a failure is reported, as the pass reports it. `hint`: say
/// that a relative name is taken from the current directory (the run is
/// not in AREA.DAT's directory).
SlotReset probe_lastread_file(Host& host, RunEvents& events, const char* name, bool hint, FileId* id);

/// Zeroes, in the existing file `name`, the slot (`width` bytes, at
/// pointer x width) of every pointer set in `bitmap`, through `writer`;
/// the writes become
/// durable with finish_pending_sync. Never creates the file, and writes
/// none that is not `expected` (the area fails). Reports an open failure
/// itself.
SlotReset zero_lastread_slots(Host& host, BoardWriter& writer, RunEvents& events, const char* name,
                              const ExpectedFile& expected, uint32_t width, const uint64_t* bitmap, size_t area,
                              PendingSync* pending, bool hint);

/// Opens a lastread file for writing, provided it is still the file that
/// was there when AREA.DAT was read (`expected`; inode 0: none was); on
/// failure reports it and tells whether the area failed or simply has no
/// file to reset.
SlotReset open_lastread(Host& host, RunEvents& events, const char* name, const ExpectedFile& expected, bool hint,
                        HostFile* file);

/// Writes `pieces` (no byte outside the slots they name) to a file
/// open_lastread opened, as one batch through `writer`, and leaves it to
/// finish_pending_sync; Done, or Failed (reported).
SlotReset write_lastread_pieces(Host& host, BoardWriter& writer, RunEvents& events, const char* name, HostFile file,
                                const std::vector<WritePiece>& pieces, size_t area, PendingSync* pending);

/// The reset of one area for the pointers of `selected` (selected_pointers
/// of `users`), through `writer`. Where each user is to be told (a dry
/// run), the selected users are told first; their entries may be null
/// otherwise.
SlotReset reset_lastread_slots(Host& host, BoardWriter& writer, RunEvents& events, const SelectedUsers& users,
                               const uint64_t* selected, const char* name, const ExpectedFile& expected,
                               int msgbase_type, size_t area, PendingSync* pending, bool hint);

#endif  // DRAVELOK_LASTREAD_SLOT_RESET_H_
