// The run's console: the run's own text on standard output and the reasons
// on standard error, for what the steps tell (RunEvents) and what a night
// undone tells (UndoEvents).
#ifndef DRAVELOK_RUN_CONSOLE_PRESENTER_H_
#define DRAVELOK_RUN_CONSOLE_PRESENTER_H_

#include "board/options.h"
#include "board/run_context.h"
#include "board/run_events.h"
#include "platform/console.h"
#include "run/backup_reader.h"
#include "run/undo_events.h"

/// Why a relative area path's file `here` is not taken: AREA.DAT's
/// directory `board` has another, `there`. The run's, the restore's and
/// dravelok-show's words alike.
std::string two_boards_words(const std::string& there, const std::string& board);

/// What the journal cannot record, in words.
std::string journal_overflow_words(const JournalOverflow& why);

// One object stands behind both event interfaces, so a run and a night undone share the same
// console and the same preview flag. The bodies are divided by topic over the source files named
// in the sections below. The events are marked override, so a signature changed in an interface
// stops the build here instead of leaving a method that no step calls. An event that a caller's
// listener must hear too also needs a forward in EventsTee.
class ConsolePresenter final : public RunEvents, public UndoEvents {
 public:
  // Keeps a reference and no copy, so the Console must outlive the presenter. Preview starts as
  // false: a dry run has to call set_preview(true) before the scan asks wants_each_user().
  explicit ConsolePresenter(Console& console) : out_(console) {}

  /// A dry run: the recovery's steps are told as what it would do.
  void set_preview(bool preview) { preview_ = preview; }

  // The program's own words, which no step tells (presenter_run.cc).
  /// The fixed clock's line, or its refusal: false when the run must not go on.
  bool clock_setting();
  /// The line scripts parse for --version, before the banner.
  void version_line();
  void banner();
  void usage();
  /// The reasons alone, on standard error, of the arguments refused.
  void refusal_reasons(const CommandLineNotes& said);
  /// dravelok-show: limits it was given that a run would refuse.
  void limits_refused();
  // Hands on to the console, since out_ is private and a caller holding the presenter cannot reach
  // it otherwise.
  void flush() { out_.flush(); }

  // A night undone (undo_presenter.cc).
  void undo_date_refused(const std::string& typed) override;
  void undo_backup_refused(const std::string& date, const UndoRefusal& why) override;
  void undo_user_not_in_backup(const std::string& name, const std::string& date) override;
  void undo_values_put_back(size_t users, size_t areas, const std::string& date) override;
  void undo_limits_advice(const char* limits, bool refused, size_t users, size_t again, const std::string& keeping,
                          const std::vector<std::string>& rules) override;

  // The run's own (presenter_run.cc; the command line's in console_presenter.cc).
  void argument_notes(const CommandLineNotes& said) override;
  // The limits come from the settings and the tally from the notes, so both must stem from the
  // same reading of the command line; a tally from another one would show or hide the wrong lines.
  void criteria_summary(const RunSettings& settings, const CommandLineNotes& said) override;
  void print_file_refused(const std::string& print_file, const std::string& which) override;
  // An event apart from argument_notes, which goes through its whole list and ends no run by
  // itself.
  void command_line_refused() override;
  void test_mode_started() override;
  void sort_started() override;
  void dry_run_result(const RunCounters& counters, const std::string& new_file, const uint64_t* new_file_bytes) override;
  void look_suggested(const RunSettings& settings, int argc, const char* const* argv) override;
  void interrupt_too_late(int signal, bool restore) override;
  void night_result(const NightResult& night) override;
  void restore_dir_missing(const std::string& dir) override;

  // The board's frame (presenter_frame.cc).
  void board_in_use(const std::string& dir, int holder) override;
  // The host's error comes as an argument here and in the other events with an `err`, so the body
  // need not read errno, which printing in between may have changed.
  void board_unlockable(const std::string& dir, HostError err, const FileId* lock_id) override;
  void way_untrusted(const UntrustedDir& way, const uint32_t* account) override;
  void owner_unreadable(const std::string& dir, const std::string& path, HostError err) override;
  void steering_writable(bool is_file, const std::string& path, const FileId& id) override;
  // Two paths and two numeric ids of the same types stand in one call: `uid` before `owner_path`,
  // `owner` after it. Swapping them compiles without a word, so check the order at the call.
  void steering_owners_differ(const std::string& dir, const std::string& path, bool link, uint32_t uid,
                              const std::string& owner_path, uint32_t owner) override;
  void account_cannot_write(const std::string& dir, const std::string& user, uint32_t group, HostError err) override;
  void listing_file_foreign(const std::string& path, uint32_t uid, uint32_t account) override;
  void dir_unopenable(const std::string& dir, bool user_dir, HostError err) override;
  void account_unbecomable(const std::string& dir, uint32_t owner, uint32_t group, const std::string& user,
                           HostError err) override;
  void running_as(const std::string& user, bool on_console) override;

  // The steps' (presenter_user_file.cc, presenter_lastread.cc,
  // presenter_recovery.cc, presenter_restore.cc).
  void user_file_unopenable(const std::string& path, HostError err, bool tmp_kept) override;
  void user_file_unreadable(const std::string& path, HostError err) override;
  void user_file_too_large(const std::string& path, uint64_t records, uint32_t record_size) override;
  void scan_started(uint32_t records, const char* stamp_date) override;
  // Answers from preview_ at the moment of the call: true in a dry run, false otherwise. EventsTee
  // passes this answer on as its own, so it also decides for a caller's listener.
  bool wants_each_user() const override { return preview_; }
  // The record comes as a bare pointer with no length, so the body must know the record's layout
  // itself. days_away is a signed 16-bit number whose top, 32767, is also the largest number of
  // days the command line accepts.
  void scan_user(uint32_t record_no, const uint8_t* record, int16_t days_away, int32_t sort_key) override;
  void sort_memory_short() override;
  // `records` stands before `read` and both are uint32_t, so the compiler does not catch a swap.
  void user_file_corrupt(const std::string& path, uint32_t records, uint32_t read, uint64_t file_size,
                         uint32_t record_size) override;
  void record_size_refused(const std::string& path, uint32_t record_size) override;

  void archiving_suppressed(uint32_t record_no, const char* name, const Protections& held) override;
  void new_file_unopenable(const std::string& path, HostError err) override;
  void archive_unopenable(const std::string& path, HostError err) override;
  void archive_not_whole(const std::string& path, uint32_t record_size, uint64_t length) override;
  void journal_unwritable(const std::string& path, HostError err) override;
  void archive_unwritable(const std::string& path, HostError err) override;
  void user_file_unreadable_in_rewrite() override;
  void archive_unsynced() override;
  void interrupted() override;
  void old_file_in_force() override;
  void rewrite_started() override;
  void listing_unopenable(const std::string& file, HostError err) override;
  void listing_incomplete(const std::string& file, const std::string& why) override;
  void listing_dropped(const std::string& file) override;
  void listing_unplaced(const std::string& file, HostError err) override;
  // Three counts of one type in a row: read, rewritten, archived. The order of the arguments is
  // the one thing that tells them apart.
  void rewrite_done(uint32_t read, uint32_t rewritten, uint32_t archived) override;

  void new_file_flush_failed(const std::string& path, HostError err) override;
  void new_file_wrong_length(const std::string& path, bool measured, uint64_t whole, uint32_t written) override;
  void user_file_changed_meanwhile(const std::string& path) override;
  void rename_failed(const char* from, const char* to, const std::string& from_path, HostError err) override;
  void user_dir_unflushed() override;
  void new_file_in_force(uint64_t users) override;
  void areas_left_for_next_run() override;

  void area_dat_unreadable(const std::string& path, HostError err) override;
  void area_dat_unsupported(const std::string& path) override;
  void area_skipped(int index, const std::string& area_dat) override;
  // `failed` comes first and `total` second, as in pass_failed and recovery_areas_failed. With 2
  // of 10 areas failed the call is (2, 10); the reverse compiles as well.
  void areas_unusable(int failed, int total) override;
  void areas_beyond_journal(const std::string& area_dat, const JournalOverflow& why) override;
  void pass_started() override;
  void lastread_unopenable(const char* name, HostError err, bool relative_hint) override;
  // two_boards_words takes `there` and `board` but not `here`, so the body has to tell the file's
  // name or path in the current directory on its own.
  void lastread_on_two_boards(const char* name, const std::string& here, const std::string& there,
                              const std::string& board) override;
  void lastread_missing(const char* name) override;
  void lastread_refused(const char* name, LastreadRefusal why, HostError err) override;
  void lastread_unwritten(const char* name, HostError err) override;
  void lastread_preview(const char* name) override;
  void lastread_preview_user(uint32_t record_no, uint32_t lastread_ptr) override;
  void pass_done() override;
  void pass_failed(int failed, int total) override;

  void recovery_started() override;
  void recovery_archive_cut(uint64_t records) override;
  void recovery_user_file_cut(uint64_t records) override;
  void recovery_removed(const char* file) override;
  void recovery_renamed(const char* from, const char* to) override;
  void recovery_areas_reset(int areas) override;
  void recovery_mismatch(const std::string& dos_name, const Mismatch& why) override;
  void journal_foreign(const std::string& dos_name) override;
  void journal_not_a_file(const char* name, const std::string& dos_name, const char* kind) override;
  void journal_not_private(const char* name, const std::string& dos_name, const std::string& owner,
                           uint32_t mode) override;
  void recovery_failed(RecoveryStep step) override;
  void recovery_user_file_unreadable(const std::string& path, HostError err) override;
  void recovery_slots_kept(const std::string& path, size_t kept, SlotsKept why) override;
  void recovery_area_gone(const std::string& path) override;
  void recovery_areas_failed(int failed, int total) override;
  void recovery_areas_kept() override;

  void restore_user_file_odd(const std::string& path, uint64_t size, uint32_t record_size) override;
  void restore_archive_not_whole(uint32_t record_size) override;
  void archive_unreadable_whole() override;
  void restore_name_unknown(const std::string& typed, size_t nearest) override;
  void restore_already_active(const std::string& typed, uint32_t user, const std::string& name) override;
  void restore_night_unknown(const std::string& stamp_date) override;
  void restore_name_ambiguous(const std::string& typed, size_t users) override;
  // `position` is 64 bits wide, while the user numbers in the neighbouring events have 32. A
  // printf format for it needs the matching width, as a variadic call converts nothing to fit.
  void restore_candidate(uint64_t position, const uint8_t* record) override;
  void restore_position_beyond(uint64_t position, uint64_t archived) override;
  void restore_position_holds_other(uint64_t position, const std::string& holds, const std::string& typed) override;
  void restore_name_active(const std::string& name, uint64_t from, uint32_t user) override;
  void restore_name_twice(const std::string& name, uint64_t from, uint64_t twin) override;
  void restore_too_many(uint32_t most) override;
  void restore_nothing() override;
  void restore_journal_unwritable(const std::string& path, HostError err) override;
  void restore_user_file_changed() override;
  void restore_user_file_unwritable(const std::string& path, HostError err) override;
  void restore_remaining_unwritable(const std::string& path, HostError err) override;
  void restore_rename_failed(const std::string& path, HostError err) override;
  // `pointer` and `old_pointer` are neighbours of one type, the new value first.
  void restore_returning(const char* name, uint64_t from, uint32_t user, uint32_t pointer, uint32_t old_pointer,
                         size_t copies) override;
  void restore_finished_user(const std::string& name, uint32_t user) override;
  void restore_finished_instead(const std::string& journal) override;
  void restore_done() override;

 private:
  // Not an event but the shared closing line; being private, it can be printed by the presenter's
  // own methods and not by a step.
  void terminated();
  void old_file_unopenable(const std::string& path);
  // The attribute has GCC and Clang check the arguments against the format. The positions are 2
  // and 3, not 1 and 2, because the hidden `this` counts as the first. A std::string must be given
  // as c_str(), as it cannot pass through the dots to %s.
  void step(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void advise();
  // Borrowed, not owned. As a reference member it also rules out assigning one presenter to
  // another.
  Console& out_;
  // A presenter that is told nothing speaks as for a real run and asks for no single users.
  bool preview_ = false;
};

#endif  // DRAVELOK_RUN_CONSOLE_PRESENTER_H_
