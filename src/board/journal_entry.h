// The records of the run's journal, DRAVELOK.JNL in the user directory:
// what a later run needs to finish or undo this one after a crash, and what
// proves that the files it finds are the ones this run left.
//
// Each entry in the file is its payload's length and CRC-32 (both 32-bit
// little-endian) and the payload. Every entry is whole in itself: recovery
// reads the last good one.
#ifndef DRAVELOK_BOARD_JOURNAL_ENTRY_H_
#define DRAVELOK_BOARD_JOURNAL_ENTRY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/host.h"

constexpr char kJournalName[] = "DRAVELOK.JNL";
/// The journal before its first entry is on disk: it takes the journal's
/// name only then, so that a DRAVELOK.JNL without a good entry is never a
/// run's own doing.
constexpr char kFreshJournalName[] = "DRAVELOK.JNT";

enum class JournalStage : uint8_t {
  Archive = 1,  // users are being appended to USER.RMV
  Rotate = 2,   // the new user file is complete; the renames may start
  Restore = 3,  // restored users are being appended to USER.BBS
  RestoreRename = 4,  // USER.RMN is complete; it may replace USER.RMV
  Lastread = 5,  // the user files are done; the slots of these areas are not yet reset
};

/// One lastread file to zero: absolute Linux path, slot width (the
/// journal width of its type, lastread_types.h) and the file's identity
/// (dev and inode; inode 0: there was none).
struct JournalArea {
  std::string path;
  uint8_t width = 2;
  FileId id;
  bool known = true;     // false for a journal that recorded no identities
  uint32_t index = 0;    // the area's record in AREA.DAT, where to look for a board moved since
  bool indexed = false;  // false for a journal that recorded no area numbers
  /// What its slots get back instead of zeros (a night undone): one slot
  /// width of bytes for each pointer of the entry's bitmap, lowest first.
  /// Only read when the entry puts back values (JournalEntry).
  std::vector<uint8_t> values = {};
};

/// Who wrote an entry.
enum class JournalOrigin : uint8_t {
  Run = 0,      // dravelok: the new user file was USER.TMP
  Restore = 1,  // dravelok-restore: users appended to USER.BBS
};

/// The longest path the journal records.
constexpr size_t kMaxJournalPath = 4096;
/// What one entry may take, and a whole journal (a run writes at most two
/// entries); a longer file is no journal of this program's.
constexpr size_t kMaxJournalEntryBytes = size_t{32} << 20;
constexpr size_t kMaxJournalBytes = 2 * kMaxJournalEntryBytes;

/// What an entry could not record: a path too long (`path`), or `areas`
/// message areas (with the values of `pointers` users) taking `bytes`.
struct JournalOverflow {
  enum class Kind : uint8_t { None, PathTooLong, AreasTooLarge, ValuesTooLarge };
  Kind kind = Kind::None;
  std::string path;
  size_t areas = 0;
  size_t bytes = 0;
  size_t pointers = 0;
};

/// Whether an entry can record these lastread files (absolute paths of at
/// most kMaxJournalPath bytes, all within kMaxJournalEntryBytes); *why says
/// what is too much.
bool journal_can_record(const std::vector<JournalArea>& areas, JournalOverflow* why);

/// Every lastread pointer a user can hold, and the 64-bit words of a
/// bitmap of them.
constexpr uint32_t kLastreadPointers = 65536;
constexpr size_t kPointerWords = kLastreadPointers / 64;

/// The format a journal entry is written in, and the oldest still read.
constexpr uint8_t kJournalVersion = 3;

struct JournalEntry {
  JournalStage stage = JournalStage::Archive;
  uint8_t version = kJournalVersion;  // as read; what a version lacks is left at its default
  JournalOrigin origin = JournalOrigin::Run;
  uint32_t record_size = 0;
  FileId dir;            // the user directory
  FileId bbs;            // USER.BBS as the scan opened it
  FileId tmp;            // USER.TMP as this run created it (a restore: USER.RMN)
  FileId rmv;            // USER.RMV (dev and inode; ino 0: none)
  uint64_t rmv_length = 0;  // USER.RMV's length before this run
  uint64_t bbs_length = 0;  // a restore: USER.BBS's length with the users appended
  // What proves the numbers above against the files (version 3):
  bool reset_all = false;        // /L: every slot but record 0's
  uint32_t appended = 0;         // records appended: to USER.RMV once the rewrite is done, or a restore's to USER.BBS
  char stamp[16] = {};           // the archive stamp of the run, as its archived records carry it
  uint32_t rmv_before_crc = 0;   // CRC-32 of USER.RMV's last record before rmv_length (0: none)
  uint32_t bbs_before_crc = 0;   // a restore: of USER.BBS's last record before bbs.size (0: none)
  std::vector<uint64_t> pointers;  // kPointerWords words, or empty
  std::vector<JournalArea> areas;
  /// The areas' slots get their recorded values back, not zeros: the
  /// entry carries them after its areas (journal_values.h).
  bool puts_back_values = false;
};

/// The entry in its file form: length, CRC-32, payload.
std::vector<uint8_t> journal_encode(const JournalEntry& entry);

enum class JournalRead {
  Empty,    // no good entry: a journal that was never written
  Good,     // *last holds the last good entry
  Foreign,  // not a journal this program wrote, or tampered with
};
/// Reads a journal image. A short or bad last entry counts as never
/// written; a bad entry with more after it, or a good checksum around
/// content that makes no sense, makes the journal foreign.
JournalRead journal_decode(const uint8_t* bytes, size_t size, JournalEntry* last);

/// CRC-32 (the common reflected 0xEDB88320 polynomial).
uint32_t crc32_of(const uint8_t* bytes, size_t size);
/// The CRC-32 of what `crc` was taken over followed by these bytes: a file
/// read piece by piece, starting from 0.
uint32_t crc32_extend(uint32_t crc, const uint8_t* bytes, size_t size);

#endif  // DRAVELOK_BOARD_JOURNAL_ENTRY_H_
