// What a run tells, its steps and the program and board's frame around
// them: each says what happened, with its facts, and one presenter above
// turns that into the console's text and the reasons on standard error.
// Nothing that tells decides a word of output; the presenter never decides
// what the run does next.
#ifndef DRAVELOK_BOARD_RUN_EVENTS_H_
#define DRAVELOK_BOARD_RUN_EVENTS_H_

#include <cstdint>
#include <string>

#include "board/journal_entry.h"
#include "board/options.h"
#include "platform/host/host.h"

struct RunCounters;

/// What a night's run did, for its one line: users kept and archived of
/// those read, whether /L reset every user's slots, and the areas.
struct NightResult {
  unsigned kept = 0;
  unsigned archived = 0;
  unsigned read = 0;
  bool all_users = false;
  size_t areas = 0;
  size_t areas_reset = 0;
  int other_types = 0;  // areas of a type the pass does not handle
};

/// Why a user the rules would archive stays: the protections that held.
struct Protections {
  bool balance = false;  // a positive netmail balance
  uint16_t balance_hundredths = 0;
  bool permanent = false;
  bool keys = false;  // keys that the command line does not allow
  uint32_t key_bits = 0;
};

/// How the files disagree with a journal's entry.
enum class Disagreement : uint8_t {
  None,
  NotRecorded,          // missing, or not the file the journal recorded
  OtherDirectory,       // the user directory is not the one the journal was written in
  BeforeRestoredOther,  // USER.BBS's records before the restored users are not those recorded
  BeforeRunOther,       // USER.RMV's records before the run's are not those recorded
  AppendedCount,        // `found` records after the recorded length, where it says `recorded`
  AppendedUnstamped,    // a record after the recorded length without the run's stamp
  RecordSize,           // records of `found` bytes, where the journal says `recorded`
  NotRotated,           // still the file the run read, which the journal says was replaced
  CutUserNotInBbs,      // a record a cut would drop is a user USER.BBS does not hold
  CutUserNotInRmv,      // a record a cut would drop is a user USER.RMV does not hold
  NoWholeEntry,         // the journal holds no whole entry
};

struct Mismatch {
  Disagreement why = Disagreement::None;
  uint64_t found = 0;
  uint64_t recorded = 0;
};

/// The recovery's work on the user files that can fail.
enum class RecoveryStep : uint8_t {
  CutArchive,
  CutUserFile,
  RemoveTmp,
  RemoveRmn,
  RemoveBak,
  RenameTmp,
  RenameBbs,
  RenameRmn,
  FlushUserDir,
  RemoveJournal,
};

class RunEvents {
 public:
  virtual ~RunEvents() = default;

  // ---- The run's own: its command line and its end ----------------------

  /// What the command line said of its arguments, in their order.
  virtual void argument_notes(const CommandLineNotes& said) = 0;
  /// The limits and allowances the run goes by, as the settings hold them.
  virtual void criteria_summary(const RunSettings& settings, const CommandLineNotes& said) = 0;
  /// The /P file `print_file` is `which`, a file of the board: refused.
  virtual void print_file_refused(const std::string& print_file, const std::string& which) = 0;
  /// An argument was refused: the run did nothing.
  virtual void command_line_refused() = 0;
  /// A dry run begins: it holds back every change to the board.
  virtual void test_mode_started() = 0;
  /// The scan went through and the sort of its users began.
  virtual void sort_started() = 0;
  /// A dry run went through: what a real run would have done, and the new
  /// user file `new_file` left to look at (`new_file_bytes` when measured).
  virtual void dry_run_result(const RunCounters& counters, const std::string& new_file,
                              const uint64_t* new_file_bytes) = 0;
  /// A dry run could not write: the look that writes nothing, with the
  /// limits among the command line's `argv` (the program's name first).
  virtual void look_suggested(const RunSettings& settings, int argc, const char* const* argv) = 0;
  /// A signal came once the run (or the `restore`) could no longer stop.
  virtual void interrupt_too_late(int signal, bool restore) = 0;
  /// A night (no dry run) ended: what it did.
  virtual void night_result(const NightResult& night) = 0;
  /// dravelok-restore's directory `dir` is none.
  virtual void restore_dir_missing(const std::string& dir) = 0;

  // ---- The board's frame: refusals before any step (`dir` as given) -----

  /// Another run (process `holder`, 0 unknown) holds the board's lock.
  virtual void board_in_use(const std::string& dir, int holder) = 0;
  /// The lock could not be taken; `lock_id`: the lock file's, when a file
  /// no run may trust holds its name.
  virtual void board_unlockable(const std::string& dir, HostError err, const FileId* lock_id) = 0;
  /// A directory (or link) on the way the trusted walk does not go
  /// through; `account` the board's account, null while it is not known.
  virtual void way_untrusted(const UntrustedDir& way, const uint32_t* account) = 0;
  /// The owner of the steering file or directory `path` could not be read.
  virtual void owner_unreadable(const std::string& dir, const std::string& path, HostError err) = 0;
  /// A file or directory steering the run that others may write.
  virtual void steering_writable(bool is_file, const std::string& path, const FileId& id) = 0;
  /// Two accounts other than root own the steering files: `uid` owns
  /// `path`, `owner` owns `owner_path`.
  virtual void steering_owners_differ(const std::string& dir, const std::string& path, bool link, uint32_t uid,
                                      const std::string& owner_path, uint32_t owner) = 0;
  /// The board's account `user` cannot make the run's files beside USER.BBS.
  virtual void account_cannot_write(const std::string& dir, const std::string& user, uint32_t group,
                                    HostError err) = 0;
  /// The /P file `path` is owned by `uid`, neither root nor the board's `account`.
  virtual void listing_file_foreign(const std::string& path, uint32_t uid, uint32_t account) = 0;
  /// A board directory (the user directory, or AREA.DAT's) did not open.
  virtual void dir_unopenable(const std::string& dir, bool user_dir, HostError err) = 0;
  /// The board account's rights (`owner` by number, `group`) could not be taken.
  virtual void account_unbecomable(const std::string& dir, uint32_t owner, uint32_t group, const std::string& user,
                                   HostError err) = 0;
  /// The run as root works as the board's account `user` from here on;
  /// `on_console`: the program says it on standard output.
  virtual void running_as(const std::string& user, bool on_console) = 0;

  // ---- The scan (all paths are DOS names) -------------------------------

  /// USER.BBS could not be opened; `tmp_kept`: a USER.TMP stands, which may
  /// be the only copy of the new user file.
  virtual void user_file_unopenable(const std::string& path, HostError err, bool tmp_kept) = 0;
  /// USER.BBS opened but its head or size could not be read.
  virtual void user_file_unreadable(const std::string& path, HostError err) = 0;
  virtual void user_file_too_large(const std::string& path, uint64_t records, uint32_t record_size) = 0;
  virtual void scan_started(uint32_t records, const char* stamp_date) = 0;
  /// Whether each user is to be told (a dry run lists them): as the scan
  /// reads him (scan_user; the scan then reads the file as one part, in
  /// order) and, in each area, before his slot is reset
  /// (lastread_preview_user).
  virtual bool wants_each_user() const = 0;
  /// One user as the scan found it, when wanted.
  virtual void scan_user(uint32_t record_no, const uint8_t* record, int16_t days_away, int32_t sort_key) = 0;
  virtual void sort_memory_short() = 0;
  /// Fewer records read whole than the file's size holds.
  virtual void user_file_corrupt(const std::string& path, uint32_t records, uint32_t read, uint64_t file_size,
                                 uint32_t record_size) = 0;
  /// Read whole, but records of this size are not taken.
  virtual void record_size_refused(const std::string& path, uint32_t record_size) = 0;

  // ---- The rewrite --------------------------------------------------------

  virtual void archiving_suppressed(uint32_t record_no, const char* name, const Protections& held) = 0;
  virtual void new_file_unopenable(const std::string& path, HostError err) = 0;
  virtual void archive_unopenable(const std::string& path, HostError err) = 0;
  virtual void archive_not_whole(const std::string& path, uint32_t record_size, uint64_t length) = 0;
  virtual void journal_unwritable(const std::string& path, HostError err) = 0;
  virtual void archive_unwritable(const std::string& path, HostError err) = 0;
  virtual void user_file_unreadable_in_rewrite() = 0;
  virtual void archive_unsynced() = 0;
  virtual void interrupted() = 0;
  /// The rewrite stopped with the old user file in force.
  virtual void old_file_in_force() = 0;
  virtual void rewrite_started() = 0;
  /// The listing's file or the spooler could not be opened: printing is off.
  virtual void listing_unopenable(const std::string& file, HostError err) = 0;
  /// The listing did not arrive whole, and why.
  virtual void listing_incomplete(const std::string& file, const std::string& why) = 0;
  /// The run did not stand: the listing written goes, the earlier file stays.
  virtual void listing_dropped(const std::string& file) = 0;
  /// The listing written could not take its name.
  virtual void listing_unplaced(const std::string& file, HostError err) = 0;
  virtual void rewrite_done(uint32_t read, uint32_t rewritten, uint32_t archived) = 0;

  // ---- The check and the rotation -----------------------------------------

  virtual void new_file_flush_failed(const std::string& path, HostError err) = 0;
  /// `measured`: the new file's whole records could be counted (`whole`).
  virtual void new_file_wrong_length(const std::string& path, bool measured, uint64_t whole, uint32_t written) = 0;
  virtual void user_file_changed_meanwhile(const std::string& path) = 0;
  virtual void rename_failed(const char* from, const char* to, const std::string& from_path, HostError err) = 0;
  virtual void user_dir_unflushed() = 0;
  virtual void new_file_in_force(uint64_t users) = 0;
  /// The journal keeps failed areas for the next run.
  virtual void areas_left_for_next_run() = 0;

  // ---- The lastread pass ------------------------------------------------

  /// AREA.DAT could not be opened or read through (`path` as formed).
  virtual void area_dat_unreadable(const std::string& path, HostError err) = 0;
  virtual void area_dat_unsupported(const std::string& path) = 0;
  virtual void area_skipped(int index, const std::string& area_dat) = 0;
  /// The check before any change found `failed` of `total` areas unusable.
  virtual void areas_unusable(int failed, int total) = 0;
  virtual void areas_beyond_journal(const std::string& area_dat, const JournalOverflow& why) = 0;
  virtual void pass_started() = 0;
  /// A lastread file did not open. `relative_hint`: the name is relative
  /// and the run is away from AREA.DAT's directory.
  virtual void lastread_unopenable(const char* name, HostError err, bool relative_hint) = 0;
  /// A relative area path names a lastread file `here` (from the current
  /// directory) and another `there` (from AREA.DAT's directory, `board`).
  virtual void lastread_on_two_boards(const char* name, const std::string& here, const std::string& there,
                                      const std::string& board) = 0;
  /// No lastread file in a directory that exists: nothing to reset there,
  /// and nothing a sysop must look at.
  virtual void lastread_missing(const char* name) = 0;
  /// Why a lastread file that opened is not one the run may write.
  enum class LastreadRefusal : uint8_t {
    Unrecorded,  // the journal does not record which file it was
    Unknowable,  // its identity could not be read (`err`)
    Replaced,    // not the file that was there when AREA.DAT was read
  };
  virtual void lastread_refused(const char* name, LastreadRefusal why, HostError err) = 0;
  virtual void lastread_unwritten(const char* name, HostError err) = 0;
  /// Test mode: the file a real pass would write, and each user's slot.
  virtual void lastread_preview(const char* name) = 0;
  virtual void lastread_preview_user(uint32_t record_no, uint32_t lastread_ptr) = 0;
  virtual void pass_done() = 0;
  virtual void pass_failed(int failed, int total) = 0;

  // ---- The recovery of an interrupted run --------------------------------
  // In test mode the presenter tells each of its steps as what it would do.

  virtual void recovery_started() = 0;
  virtual void recovery_archive_cut(uint64_t records) = 0;
  virtual void recovery_user_file_cut(uint64_t records) = 0;
  virtual void recovery_removed(const char* file) = 0;
  virtual void recovery_renamed(const char* from, const char* to) = 0;
  virtual void recovery_areas_reset(int areas) = 0;
  /// The files fit no state the journal allows: `dos_name` gave it away,
  /// `why` says how. Nothing was changed.
  virtual void recovery_mismatch(const std::string& dos_name, const Mismatch& why) = 0;
  /// The journal `dos_name` holds entries, but none this program can take
  /// as its own.
  virtual void journal_foreign(const std::string& dos_name) = 0;
  /// A name of the journal is held by something that is no regular file.
  virtual void journal_not_a_file(const char* name, const std::string& dos_name, const char* kind) = 0;
  /// A journal that another account than the run's could have written:
  /// its owner's name and its mode bits. Nothing was changed.
  virtual void journal_not_private(const char* name, const std::string& dos_name, const std::string& owner,
                                   uint32_t mode) = 0;
  /// A step of the recovery failed: the recovery stops.
  virtual void recovery_failed(RecoveryStep step) = 0;
  virtual void recovery_user_file_unreadable(const std::string& path, HostError err) = 0;
  /// Why recorded slots were left alone.
  enum class SlotsKept : uint8_t { RecordZero, CalledSince, UserFileReplaced };
  virtual void recovery_slots_kept(const std::string& path, size_t kept, SlotsKept why) = 0;
  /// A recorded lastread file is neither where it was nor where AREA.DAT
  /// puts its area today.
  virtual void recovery_area_gone(const std::string& path) = 0;
  virtual void recovery_areas_failed(int failed, int total) = 0;
  virtual void recovery_areas_kept() = 0;

  // ---- The restore (names as the board stores them, or as typed) ---------

  /// USER.BBS (`size` bytes, records of `record_size` by its record 0)
  /// is not a user file the restore can take whole.
  virtual void restore_user_file_odd(const std::string& path, uint64_t size, uint32_t record_size) = 0;
  virtual void restore_archive_not_whole(uint32_t record_size) = 0;
  virtual void archive_unreadable_whole() = 0;
  /// No archived user has the name typed; the `nearest` archived names
  /// follow as candidates.
  virtual void restore_name_unknown(const std::string& typed, size_t nearest) = 0;
  /// The name typed is no archived user's but user `user` of USER.BBS
  /// (`name`, as the board stores it): a restore done already.
  virtual void restore_already_active(const std::string& typed, uint32_t user, const std::string& name) = 0;
  /// No user of USER.RMV carries this stamp date ("16 Dec 26").
  virtual void restore_night_unknown(const std::string& stamp_date) = 0;
  /// A name that names `users` different archived users; each of its
  /// copies follows as a candidate.
  virtual void restore_name_ambiguous(const std::string& typed, size_t users) = 0;
  virtual void restore_candidate(uint64_t position, const uint8_t* record) = 0;
  virtual void restore_position_beyond(uint64_t position, uint64_t archived) = 0;
  virtual void restore_position_holds_other(uint64_t position, const std::string& holds, const std::string& typed) = 0;
  /// The user of `from` has the name of an active user, or of another
  /// user this restore brings back.
  virtual void restore_name_active(const std::string& name, uint64_t from, uint32_t user) = 0;
  virtual void restore_name_twice(const std::string& name, uint64_t from, uint64_t twin) = 0;
  virtual void restore_too_many(uint32_t most) = 0;
  virtual void restore_nothing() = 0;
  virtual void restore_journal_unwritable(const std::string& path, HostError err) = 0;
  virtual void restore_user_file_changed() = 0;
  virtual void restore_user_file_unwritable(const std::string& path, HostError err) = 0;
  virtual void restore_remaining_unwritable(const std::string& path, HostError err) = 0;
  virtual void restore_rename_failed(const std::string& path, HostError err) = 0;
  /// A user back (or, in a dry run, who would be): from position `from`
  /// as user `user`, with a lastread pointer that replaced `old_pointer`
  /// when that was taken; `copies` of him leave USER.RMV.
  virtual void restore_returning(const char* name, uint64_t from, uint32_t user, uint32_t pointer,
                                 uint32_t old_pointer, size_t copies) = 0;
  virtual void restore_finished_user(const std::string& name, uint32_t user) = 0;
  /// This run finished an interrupted restore and does nothing else.
  virtual void restore_finished_instead(const std::string& journal) = 0;
  virtual void restore_done() = 0;
};

/// A caller's listener of a run's facts (a test's recorder): the run hands
/// it its presenter while it speaks, and it passes each event on to it, so
/// that the console says what it says with the listener there or not.
class RunListener : public RunEvents {
 public:
  virtual void pass_on_to(RunEvents* speaker) = 0;
};

#endif  // DRAVELOK_BOARD_RUN_EVENTS_H_
