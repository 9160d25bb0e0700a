// A RunEvents that keeps what the steps tell, one line of facts per event
// ("name(fact, fact, ...)"), so that a step's test checks what happened
// rather than the presenter's words for it.
#ifndef DRAVELOK_TESTS_SUPPORT_RECORDING_EVENTS_H_
#define DRAVELOK_TESTS_SUPPORT_RECORDING_EVENTS_H_

#include <string>
#include <type_traits>
#include <vector>

#include "board/run_context.h"
#include "board/run_events.h"

// Listens to a run, passes an event to a speaker if one is set, and then writes it down as text.
// Event methods share two steps: the call goes on to speaker_ with its arguments unchanged, then
// fact() turns the arguments into words and note_event() or note_frame() files the line. Both end
// in note(), which also adds the line to in_order, so that list is the other two merged by time.
// Because the line is made during the call, pointers need to be valid only until the method
// returns. No lock guards the lists, so calls must not overlap.
class RecordingEvents final : public RunListener {
 public:
  /// Every event the steps told, in order.
  std::vector<std::string> events;
  /// Every event of the run's own and of the board's frame (its command
  /// line, its refusals before any step, its end), in order.
  std::vector<std::string> frame;
  /// Both kinds as they came, one after the other.
  std::vector<std::string> in_order;
  /// What wants_each_user() answers (a dry run's presenter wants them).
  bool each_user = false;

  /// The events whose names begin with `prefix`.
  std::vector<std::string> named(const std::string& prefix) const;
  /// Whether `events` holds, one right after the other, events that begin
  /// with each of `run` in turn.
  static bool has_run(const std::vector<std::string>& events, const std::vector<std::string>& run);
  /// The events of `events` whose names begin with `prefix`.
  static std::vector<std::string> named(const std::vector<std::string>& events, const std::string& prefix);
  /// The events one a line, for a failure's message.
  static std::string joined(const std::vector<std::string>& events);
  // Empties the three lists together, since in_order repeats the lines of the other two. The
  // speaker and each_user stay as set, so a recorder can be cleared between runs without
  // connecting it again.
  void clear() {
    events.clear();
    frame.clear();
    in_order.clear();
  }

  // Strings go in as they are, unquoted and with no escapes: a path that holds ", " looks like two
  // facts in the line.
  static std::string fact(const std::string& text) { return text; }
  // Needed beside the string overload: a char pointer would otherwise turn into bool, a built-in
  // conversion that wins over building a std::string, and a name would be noted as "true". The
  // null test comes first because a std::string must not be built from a null pointer.
  static std::string fact(const char* text) { return text != nullptr ? text : "null"; }
  // The integral template below also accepts bool; on an equal match the plain function wins, so
  // the line says "true" rather than "1".
  static std::string fact(bool b) { return b ? "true" : "false"; }
  static std::string fact(HostError err) { return "errno " + std::to_string(err.code); }
  /// A user record: his name.
  static std::string fact(const uint8_t* record);
  // A part that is not set is left out altogether, which differs from a part set to zero: keys set
  // with no bit on gives "held keys 0".
  static std::string fact(const Protections& held);
  // What was found comes before what was recorded: reason 2 with 512 found against 1024 recorded
  // gives "#2 512/1024".
  static std::string fact(const Mismatch& m);
  static std::string fact(const JournalOverflow& why);
  /// Each argument's note: "refused #fault arg" or "replaced #value earlier>arg".
  static std::string fact(const CommandLineNotes& said);
  /// The directories, the listing and the flags the run goes by.
  static std::string fact(const RunSettings& settings);
  static std::string fact(const RunCounters& counters);
  // Areas are written as reset out of all: 3 kept, 1 archived, 4 read, 2 of 5 areas reset and 0 of
  // other types give "kept 3 archived 1 of 4 areas 2/5 other 0". The word "all" follows the read
  // count when all_users is set.
  static std::string fact(const NightResult& night);
  // Path and uid are there in any case; link, foreign, group-writable and other-writable are added
  // in that order when set, so a test must expect them in it.
  static std::string fact(const UntrustedDir& way);
  /// Owner, group and mode (octal).
  static std::string fact(const FileId& id);
  // A null pointer becomes the word "null" and keeps its place in the line, so the facts after it
  // do not move up. Without this overload the pointer would convert to bool.
  static std::string fact(const FileId* id) { return id != nullptr ? fact(*id) : "null"; }
  // Tells a missing value from zero: a null pointer gives "null", a pointer to 0 gives "0". The
  // value itself goes through the integral template.
  static std::string fact(const uint32_t* value) { return value != nullptr ? fact(*value) : "null"; }
  static std::string fact(const uint64_t* value) { return value != nullptr ? fact(*value) : "null"; }
  /// The arguments after the program's name, each in quotes.
  static std::string fact(int argc, const char* const* argv);
  // One template serves the integer types, so that size_t, uint64_t or int16_t need no overloads
  // of their own and no call is ambiguous between them. Small types widen to int before to_string,
  // so a uint8_t of 65 is written "65", not as a letter, and an int16_t of -5 as "-5".
  template <typename T>
  static std::string fact(T value)
    requires std::is_integral_v<T>
  {
    return std::to_string(value);
  }
  // Scoped enumerations do not turn into integers by themselves, hence the cast. Only the number
  // is kept, value 3 giving "#3", so renumbering an enumeration changes the lines a test has to
  // expect.
  template <typename T>
  static std::string fact(T value)
    requires std::is_enum_v<T>
  {
    return "#" + std::to_string(static_cast<int>(value));
  }

  // All notes become one bracketed fact, "[]" when there are none, so the call leaves one line
  // however many arguments were noted.
  void argument_notes(const CommandLineNotes& said) override { if (speaker_ != nullptr) speaker_->argument_notes(said); note_frame("argument_notes", fact(said)); }
  // Of said only d_tally is written here; the notes themselves go into the line that
  // argument_notes() makes.
  void criteria_summary(const RunSettings& settings, const CommandLineNotes& said) override { if (speaker_ != nullptr) speaker_->criteria_summary(settings, said); note_frame("criteria_summary", fact(settings) + ", " + fact(said.d_tally)); }
  void print_file_refused(const std::string& print_file, const std::string& which) override { if (speaker_ != nullptr) speaker_->print_file_refused(print_file, which); note_frame("print_file_refused", fact(print_file) + ", " + fact(which)); }
  void command_line_refused() override { if (speaker_ != nullptr) speaker_->command_line_refused(); note_frame("command_line_refused", ""); }
  void test_mode_started() override { if (speaker_ != nullptr) speaker_->test_mode_started(); note_frame("test_mode_started", ""); }
  // Goes to frame, while sort_memory_short() goes to events; a test of their order has to look at
  // in_order.
  void sort_started() override { if (speaker_ != nullptr) speaker_->sort_started(); note_frame("sort_started", ""); }
  // The byte count comes as a pointer so that it can be missing: with none the line ends in
  // "null", as in "dry_run_result(kept 8 archived 2 of 10, F, null)".
  void dry_run_result(const RunCounters& counters, const std::string& new_file, const uint64_t* new_file_bytes) override { if (speaker_ != nullptr) speaker_->dry_run_result(counters, new_file, new_file_bytes); note_frame("dry_run_result", fact(counters) + ", " + fact(new_file) + ", " + fact(new_file_bytes)); }
  // The arguments form one fact with blanks between them, not commas; a command line without
  // arguments leaves that fact empty and the line ends in ", )".
  void look_suggested(const RunSettings& settings, int argc, const char* const* argv) override { if (speaker_ != nullptr) speaker_->look_suggested(settings, argc, argv); note_frame("look_suggested", fact(settings) + ", " + fact(argc, argv)); }
  void interrupt_too_late(int signal, bool restore) override { if (speaker_ != nullptr) speaker_->interrupt_too_late(signal, restore); note_frame("interrupt_too_late", fact(signal) + ", " + fact(restore)); }
  void night_result(const NightResult& night) override { if (speaker_ != nullptr) speaker_->night_result(night); note_frame("night_result", fact(night)); }
  // The one restore_ event that is filed under frame; the others are found in events.
  void restore_dir_missing(const std::string& dir) override { if (speaker_ != nullptr) speaker_->restore_dir_missing(dir); note_frame("restore_dir_missing", fact(dir)); }
  void board_in_use(const std::string& dir, int holder) override { if (speaker_ != nullptr) speaker_->board_in_use(dir, holder); note_frame("board_in_use", fact(dir) + ", " + fact(holder)); }
  // lock_id may be null; the line then ends in "null" where it would otherwise give something like
  // "uid 0 gid 0 mode 600".
  void board_unlockable(const std::string& dir, HostError err, const FileId* lock_id) override { if (speaker_ != nullptr) speaker_->board_unlockable(dir, err, lock_id); note_frame("board_unlockable", fact(dir) + ", " + fact(err) + ", " + fact(lock_id)); }
  // An account of 0 is a value of its own (root on POSIX) and is written "0"; only a null pointer
  // gives "null".
  void way_untrusted(const UntrustedDir& way, const uint32_t* account) override { if (speaker_ != nullptr) speaker_->way_untrusted(way, account); note_frame("way_untrusted", fact(way) + ", " + fact(account)); }
  void owner_unreadable(const std::string& dir, const std::string& path, HostError err) override { if (speaker_ != nullptr) speaker_->owner_unreadable(dir, path, err); note_frame("owner_unreadable", fact(dir) + ", " + fact(path) + ", " + fact(err)); }
  void steering_writable(bool is_file, const std::string& path, const FileId& id) override { if (speaker_ != nullptr) speaker_->steering_writable(is_file, path, id); note_frame("steering_writable", fact(is_file) + ", " + fact(path) + ", " + fact(id)); }
  // Two numbers of the same kind stand in this line, each after a path: uid after path and link,
  // owner after owner_path. Swapping them would still compile, so the order here has to match the
  // parameters.
  void steering_owners_differ(const std::string& dir, const std::string& path, bool link, uint32_t uid, const std::string& owner_path, uint32_t owner) override { if (speaker_ != nullptr) speaker_->steering_owners_differ(dir, path, link, uid, owner_path, owner); note_frame("steering_owners_differ", fact(dir) + ", " + fact(path) + ", " + fact(link) + ", " + fact(uid) + ", " + fact(owner_path) + ", " + fact(owner)); }
  void account_cannot_write(const std::string& dir, const std::string& user, uint32_t group, HostError err) override { if (speaker_ != nullptr) speaker_->account_cannot_write(dir, user, group, err); note_frame("account_cannot_write", fact(dir) + ", " + fact(user) + ", " + fact(group) + ", " + fact(err)); }
  void listing_file_foreign(const std::string& path, uint32_t uid, uint32_t account) override { if (speaker_ != nullptr) speaker_->listing_file_foreign(path, uid, account); note_frame("listing_file_foreign", fact(path) + ", " + fact(uid) + ", " + fact(account)); }
  void dir_unopenable(const std::string& dir, bool user_dir, HostError err) override { if (speaker_ != nullptr) speaker_->dir_unopenable(dir, user_dir, err); note_frame("dir_unopenable", fact(dir) + ", " + fact(user_dir) + ", " + fact(err)); }
  void account_unbecomable(const std::string& dir, uint32_t owner, uint32_t group, const std::string& user, HostError err) override { if (speaker_ != nullptr) speaker_->account_unbecomable(dir, owner, group, user, err); note_frame("account_unbecomable", fact(dir) + ", " + fact(owner) + ", " + fact(group) + ", " + fact(user) + ", " + fact(err)); }
  void running_as(const std::string& user, bool on_console) override { if (speaker_ != nullptr) speaker_->running_as(user, on_console); note_frame("running_as", fact(user) + ", " + fact(on_console)); }
  // The event methods above file under frame, this one and those below under events. Only the note
  // call decides it, so an event that changes sides needs the other call, and tests that search
  // one list must then search the other.
  void user_file_unopenable(const std::string& path, HostError err, bool tmp_kept) override { if (speaker_ != nullptr) speaker_->user_file_unopenable(path, err, tmp_kept); note_event("user_file_unopenable", fact(path) + ", " + fact(err) + ", " + fact(tmp_kept)); }
  // Its name also begins user_file_unreadable_in_rewrite, so a prefix needs the "(" to pick this
  // event alone.
  void user_file_unreadable(const std::string& path, HostError err) override { if (speaker_ != nullptr) speaker_->user_file_unreadable(path, err); note_event("user_file_unreadable", fact(path) + ", " + fact(err)); }
  void user_file_too_large(const std::string& path, uint64_t records, uint32_t record_size) override { if (speaker_ != nullptr) speaker_->user_file_too_large(path, records, record_size); note_event("user_file_too_large", fact(path) + ", " + fact(records) + ", " + fact(record_size)); }
  void scan_started(uint32_t records, const char* stamp_date) override { if (speaker_ != nullptr) speaker_->scan_started(records, stamp_date); note_event("scan_started", fact(records) + ", " + fact(stamp_date)); }
  // A question, not an event, so nothing is noted. With a speaker set the answer is the speaker's;
  // each_user counts only when there is none.
  bool wants_each_user() const override { return speaker_ != nullptr ? speaker_->wants_each_user() : each_user; }
  // Replaces the speaker; null ends the passing on. The pointer is kept but not owned, so the
  // speaker has to live until it is replaced, or the next event calls into a dead object. Lines
  // noted earlier stay, and the new speaker does not hear of them.
  void pass_on_to(RunEvents* speaker) override { speaker_ = speaker; }
  // Only the name from the record gets into the line, in quotes, so a change in its other bytes
  // does not show here. days_away is signed, so a line may read "scan_user(4, 'Some User', -3,
  // 17)".
  void scan_user(uint32_t record_no, const uint8_t* record, int16_t days_away, int32_t sort_key) override { if (speaker_ != nullptr) speaker_->scan_user(record_no, record, days_away, sort_key); note_event("scan_user", fact(record_no) + ", " + fact(record) + ", " + fact(days_away) + ", " + fact(sort_key)); }
  void sort_memory_short() override { if (speaker_ != nullptr) speaker_->sort_memory_short(); note_event("sort_memory_short", ""); }
  // The counts come first, then the sizes: with records 10, read 7, a file of 1400 bytes and a
  // record size of 200 the line is "user_file_corrupt(P, 10, 7, 1400, 200)".
  void user_file_corrupt(const std::string& path, uint32_t records, uint32_t read, uint64_t file_size, uint32_t record_size) override { if (speaker_ != nullptr) speaker_->user_file_corrupt(path, records, read, file_size, record_size); note_event("user_file_corrupt", fact(path) + ", " + fact(records) + ", " + fact(read) + ", " + fact(file_size) + ", " + fact(record_size)); }
  void record_size_refused(const std::string& path, uint32_t record_size) override { if (speaker_ != nullptr) speaker_->record_size_refused(path, record_size); note_event("record_size_refused", fact(path) + ", " + fact(record_size)); }
  // The name comes as a C string and stands without quotes, unlike the record in scan_user():
  // "archiving_suppressed(7, Some User, held permanent)".
  void archiving_suppressed(uint32_t record_no, const char* name, const Protections& held) override { if (speaker_ != nullptr) speaker_->archiving_suppressed(record_no, name, held); note_event("archiving_suppressed", fact(record_no) + ", " + fact(name) + ", " + fact(held)); }
  void new_file_unopenable(const std::string& path, HostError err) override { if (speaker_ != nullptr) speaker_->new_file_unopenable(path, err); note_event("new_file_unopenable", fact(path) + ", " + fact(err)); }
  void archive_unopenable(const std::string& path, HostError err) override { if (speaker_ != nullptr) speaker_->archive_unopenable(path, err); note_event("archive_unopenable", fact(path) + ", " + fact(err)); }
  // The record size stands before the length, the other way round than in restore_user_file_odd():
  // a length of 450 with records of 200 gives "archive_not_whole(P, 200, 450)".
  void archive_not_whole(const std::string& path, uint32_t record_size, uint64_t length) override { if (speaker_ != nullptr) speaker_->archive_not_whole(path, record_size, length); note_event("archive_not_whole", fact(path) + ", " + fact(record_size) + ", " + fact(length)); }
  void journal_unwritable(const std::string& path, HostError err) override { if (speaker_ != nullptr) speaker_->journal_unwritable(path, err); note_event("journal_unwritable", fact(path) + ", " + fact(err)); }
  void archive_unwritable(const std::string& path, HostError err) override { if (speaker_ != nullptr) speaker_->archive_unwritable(path, err); note_event("archive_unwritable", fact(path) + ", " + fact(err)); }
  void user_file_unreadable_in_rewrite() override { if (speaker_ != nullptr) speaker_->user_file_unreadable_in_rewrite(); note_event("user_file_unreadable_in_rewrite", ""); }
  void archive_unsynced() override { if (speaker_ != nullptr) speaker_->archive_unsynced(); note_event("archive_unsynced", ""); }
  void interrupted() override { if (speaker_ != nullptr) speaker_->interrupted(); note_event("interrupted", ""); }
  void old_file_in_force() override { if (speaker_ != nullptr) speaker_->old_file_in_force(); note_event("old_file_in_force", ""); }
  void rewrite_started() override { if (speaker_ != nullptr) speaker_->rewrite_started(); note_event("rewrite_started", ""); }
  void listing_unopenable(const std::string& file, HostError err) override { if (speaker_ != nullptr) speaker_->listing_unopenable(file, err); note_event("listing_unopenable", fact(file) + ", " + fact(err)); }
  void listing_incomplete(const std::string& file, const std::string& why) override { if (speaker_ != nullptr) speaker_->listing_incomplete(file, why); note_event("listing_incomplete", fact(file) + ", " + fact(why)); }
  void listing_dropped(const std::string& file) override { if (speaker_ != nullptr) speaker_->listing_dropped(file); note_event("listing_dropped", fact(file)); }
  void listing_unplaced(const std::string& file, HostError err) override { if (speaker_ != nullptr) speaker_->listing_unplaced(file, err); note_event("listing_unplaced", fact(file) + ", " + fact(err)); }
  // The order differs from the RunCounters fact, which puts the number read last: 10 read, 8
  // rewritten and 2 archived give "rewrite_done(10, 8, 2)".
  void rewrite_done(uint32_t read, uint32_t rewritten, uint32_t archived) override { if (speaker_ != nullptr) speaker_->rewrite_done(read, rewritten, archived); note_event("rewrite_done", fact(read) + ", " + fact(rewritten) + ", " + fact(archived)); }
  void new_file_flush_failed(const std::string& path, HostError err) override { if (speaker_ != nullptr) speaker_->new_file_flush_failed(path, err); note_event("new_file_flush_failed", fact(path) + ", " + fact(err)); }
  // whole is written whether or not measured is true. A test that cares only for a failed
  // measurement can stop its prefix at "false".
  void new_file_wrong_length(const std::string& path, bool measured, uint64_t whole, uint32_t written) override { if (speaker_ != nullptr) speaker_->new_file_wrong_length(path, measured, whole, written); note_event("new_file_wrong_length", fact(path) + ", " + fact(measured) + ", " + fact(whole) + ", " + fact(written)); }
  void user_file_changed_meanwhile(const std::string& path) override { if (speaker_ != nullptr) speaker_->user_file_changed_meanwhile(path); note_event("user_file_changed_meanwhile", fact(path)); }
  void rename_failed(const char* from, const char* to, const std::string& from_path, HostError err) override { if (speaker_ != nullptr) speaker_->rename_failed(from, to, from_path, err); note_event("rename_failed", fact(from) + ", " + fact(to) + ", " + fact(from_path) + ", " + fact(err)); }
  void user_dir_unflushed() override { if (speaker_ != nullptr) speaker_->user_dir_unflushed(); note_event("user_dir_unflushed", ""); }
  void new_file_in_force(uint64_t users) override { if (speaker_ != nullptr) speaker_->new_file_in_force(users); note_event("new_file_in_force", fact(users)); }
  void areas_left_for_next_run() override { if (speaker_ != nullptr) speaker_->areas_left_for_next_run(); note_event("areas_left_for_next_run", ""); }
  void area_dat_unreadable(const std::string& path, HostError err) override { if (speaker_ != nullptr) speaker_->area_dat_unreadable(path, err); note_event("area_dat_unreadable", fact(path) + ", " + fact(err)); }
  void area_dat_unsupported(const std::string& path) override { if (speaker_ != nullptr) speaker_->area_dat_unsupported(path); note_event("area_dat_unsupported", fact(path)); }
  void area_skipped(int index, const std::string& area_dat) override { if (speaker_ != nullptr) speaker_->area_skipped(index, area_dat); note_event("area_skipped", fact(index) + ", " + fact(area_dat)); }
  // Failed stands before total, as in pass_failed() and recovery_areas_failed(): 1 of 3 gives
  // "areas_unusable(1, 3)".
  void areas_unusable(int failed, int total) override { if (speaker_ != nullptr) speaker_->areas_unusable(failed, total); note_event("areas_unusable", fact(failed) + ", " + fact(total)); }
  void areas_beyond_journal(const std::string& area_dat, const JournalOverflow& why) override { if (speaker_ != nullptr) speaker_->areas_beyond_journal(area_dat, why); note_event("areas_beyond_journal", fact(area_dat) + ", " + fact(why)); }
  void pass_started() override { if (speaker_ != nullptr) speaker_->pass_started(); note_event("pass_started", ""); }
  void lastread_unopenable(const char* name, HostError err, bool relative_hint) override { if (speaker_ != nullptr) speaker_->lastread_unopenable(name, err, relative_hint); note_event("lastread_unopenable", fact(name) + ", " + fact(err) + ", " + fact(relative_hint)); }
  void lastread_on_two_boards(const char* name, const std::string& here, const std::string& there, const std::string& board) override { if (speaker_ != nullptr) speaker_->lastread_on_two_boards(name, here, there, board); note_event("lastread_on_two_boards", fact(name) + ", " + fact(here) + ", " + fact(there) + ", " + fact(board)); }
  void lastread_missing(const char* name) override { if (speaker_ != nullptr) speaker_->lastread_missing(name); note_event("lastread_missing", fact(name)); }
  void lastread_refused(const char* name, LastreadRefusal why, HostError err) override { if (speaker_ != nullptr) speaker_->lastread_refused(name, why, err); note_event("lastread_refused", fact(name) + ", " + fact(why) + ", " + fact(err)); }
  void lastread_unwritten(const char* name, HostError err) override { if (speaker_ != nullptr) speaker_->lastread_unwritten(name, err); note_event("lastread_unwritten", fact(name) + ", " + fact(err)); }
  // Needs the "(" in a test's prefix, since lastread_preview_user begins with the same letters.
  void lastread_preview(const char* name) override { if (speaker_ != nullptr) speaker_->lastread_preview(name); note_event("lastread_preview", fact(name)); }
  void lastread_preview_user(uint32_t record_no, uint32_t lastread_ptr) override { if (speaker_ != nullptr) speaker_->lastread_preview_user(record_no, lastread_ptr); note_event("lastread_preview_user", fact(record_no) + ", " + fact(lastread_ptr)); }
  void pass_done() override { if (speaker_ != nullptr) speaker_->pass_done(); note_event("pass_done", ""); }
  void pass_failed(int failed, int total) override { if (speaker_ != nullptr) speaker_->pass_failed(failed, total); note_event("pass_failed", fact(failed) + ", " + fact(total)); }
  void recovery_started() override { if (speaker_ != nullptr) speaker_->recovery_started(); note_event("recovery_started", ""); }
  void recovery_archive_cut(uint64_t records) override { if (speaker_ != nullptr) speaker_->recovery_archive_cut(records); note_event("recovery_archive_cut", fact(records)); }
  void recovery_user_file_cut(uint64_t records) override { if (speaker_ != nullptr) speaker_->recovery_user_file_cut(records); note_event("recovery_user_file_cut", fact(records)); }
  void recovery_removed(const char* file) override { if (speaker_ != nullptr) speaker_->recovery_removed(file); note_event("recovery_removed", fact(file)); }
  void recovery_renamed(const char* from, const char* to) override { if (speaker_ != nullptr) speaker_->recovery_renamed(from, to); note_event("recovery_renamed", fact(from) + ", " + fact(to)); }
  void recovery_areas_reset(int areas) override { if (speaker_ != nullptr) speaker_->recovery_areas_reset(areas); note_event("recovery_areas_reset", fact(areas)); }
  // The mismatch is one fact with a blank inside, so it adds no comma of its own:
  // "recovery_mismatch(N, #2 512/1024)".
  void recovery_mismatch(const std::string& dos_name, const Mismatch& why) override { if (speaker_ != nullptr) speaker_->recovery_mismatch(dos_name, why); note_event("recovery_mismatch", fact(dos_name) + ", " + fact(why)); }
  void journal_foreign(const std::string& dos_name) override { if (speaker_ != nullptr) speaker_->journal_foreign(dos_name); note_event("journal_foreign", fact(dos_name)); }
  void journal_not_a_file(const char* name, const std::string& dos_name, const char* kind) override { if (speaker_ != nullptr) speaker_->journal_not_a_file(name, dos_name, kind); note_event("journal_not_a_file", fact(name) + ", " + fact(dos_name) + ", " + fact(kind)); }
  // The mode is a plain uint32_t here and so is written in decimal, not in octal as within a
  // FileId: octal 644 shows as 420.
  void journal_not_private(const char* name, const std::string& dos_name, const std::string& owner, uint32_t mode) override { if (speaker_ != nullptr) speaker_->journal_not_private(name, dos_name, owner, mode); note_event("journal_not_private", fact(name) + ", " + fact(dos_name) + ", " + fact(owner) + ", " + fact(mode)); }
  // Only the step's number tells one failure from another, as no path or error comes with the
  // call.
  void recovery_failed(RecoveryStep step) override { if (speaker_ != nullptr) speaker_->recovery_failed(step); note_event("recovery_failed", fact(step)); }
  void recovery_user_file_unreadable(const std::string& path, HostError err) override { if (speaker_ != nullptr) speaker_->recovery_user_file_unreadable(path, err); note_event("recovery_user_file_unreadable", fact(path) + ", " + fact(err)); }
  // Here a count is followed by an enumerator: 4 slots with reason 1 give "recovery_slots_kept(P,
  // 4, #1)". The "#" keeps the reason from being read as a second count.
  void recovery_slots_kept(const std::string& path, size_t kept, SlotsKept why) override { if (speaker_ != nullptr) speaker_->recovery_slots_kept(path, kept, why); note_event("recovery_slots_kept", fact(path) + ", " + fact(kept) + ", " + fact(why)); }
  void recovery_area_gone(const std::string& path) override { if (speaker_ != nullptr) speaker_->recovery_area_gone(path); note_event("recovery_area_gone", fact(path)); }
  void recovery_areas_failed(int failed, int total) override { if (speaker_ != nullptr) speaker_->recovery_areas_failed(failed, total); note_event("recovery_areas_failed", fact(failed) + ", " + fact(total)); }
  void recovery_areas_kept() override { if (speaker_ != nullptr) speaker_->recovery_areas_kept(); note_event("recovery_areas_kept", ""); }
  void restore_user_file_odd(const std::string& path, uint64_t size, uint32_t record_size) override { if (speaker_ != nullptr) speaker_->restore_user_file_odd(path, size, record_size); note_event("restore_user_file_odd", fact(path) + ", " + fact(size) + ", " + fact(record_size)); }
  void restore_archive_not_whole(uint32_t record_size) override { if (speaker_ != nullptr) speaker_->restore_archive_not_whole(record_size); note_event("restore_archive_not_whole", fact(record_size)); }
  void archive_unreadable_whole() override { if (speaker_ != nullptr) speaker_->archive_unreadable_whole(); note_event("archive_unreadable_whole", ""); }
  void restore_name_unknown(const std::string& typed, size_t nearest) override { if (speaker_ != nullptr) speaker_->restore_name_unknown(typed, nearest); note_event("restore_name_unknown", fact(typed) + ", " + fact(nearest)); }
  void restore_already_active(const std::string& typed, uint32_t user, const std::string& name) override { if (speaker_ != nullptr) speaker_->restore_already_active(typed, user, name); note_event("restore_already_active", fact(typed) + ", " + fact(user) + ", " + fact(name)); }
  void restore_night_unknown(const std::string& stamp_date) override { if (speaker_ != nullptr) speaker_->restore_night_unknown(stamp_date); note_event("restore_night_unknown", fact(stamp_date)); }
  void restore_name_ambiguous(const std::string& typed, size_t users) override { if (speaker_ != nullptr) speaker_->restore_name_ambiguous(typed, users); note_event("restore_name_ambiguous", fact(typed) + ", " + fact(users)); }
  // The record is reduced to its quoted name, so candidates of the same name differ in the line by
  // position alone, as in "restore_candidate(3, 'Some User')".
  void restore_candidate(uint64_t position, const uint8_t* record) override { if (speaker_ != nullptr) speaker_->restore_candidate(position, record); note_event("restore_candidate", fact(position) + ", " + fact(record)); }
  void restore_position_beyond(uint64_t position, uint64_t archived) override { if (speaker_ != nullptr) speaker_->restore_position_beyond(position, archived); note_event("restore_position_beyond", fact(position) + ", " + fact(archived)); }
  void restore_position_holds_other(uint64_t position, const std::string& holds, const std::string& typed) override { if (speaker_ != nullptr) speaker_->restore_position_holds_other(position, holds, typed); note_event("restore_position_holds_other", fact(position) + ", " + fact(holds) + ", " + fact(typed)); }
  void restore_name_active(const std::string& name, uint64_t from, uint32_t user) override { if (speaker_ != nullptr) speaker_->restore_name_active(name, from, user); note_event("restore_name_active", fact(name) + ", " + fact(from) + ", " + fact(user)); }
  // Both positions are in the line, from first, so a test can check which pair was reported and
  // not merely that there was one.
  void restore_name_twice(const std::string& name, uint64_t from, uint64_t twin) override { if (speaker_ != nullptr) speaker_->restore_name_twice(name, from, twin); note_event("restore_name_twice", fact(name) + ", " + fact(from) + ", " + fact(twin)); }
  void restore_too_many(uint32_t most) override { if (speaker_ != nullptr) speaker_->restore_too_many(most); note_event("restore_too_many", fact(most)); }
  void restore_nothing() override { if (speaker_ != nullptr) speaker_->restore_nothing(); note_event("restore_nothing", ""); }
  void restore_journal_unwritable(const std::string& path, HostError err) override { if (speaker_ != nullptr) speaker_->restore_journal_unwritable(path, err); note_event("restore_journal_unwritable", fact(path) + ", " + fact(err)); }
  void restore_user_file_changed() override { if (speaker_ != nullptr) speaker_->restore_user_file_changed(); note_event("restore_user_file_changed", ""); }
  void restore_user_file_unwritable(const std::string& path, HostError err) override { if (speaker_ != nullptr) speaker_->restore_user_file_unwritable(path, err); note_event("restore_user_file_unwritable", fact(path) + ", " + fact(err)); }
  void restore_remaining_unwritable(const std::string& path, HostError err) override { if (speaker_ != nullptr) speaker_->restore_remaining_unwritable(path, err); note_event("restore_remaining_unwritable", fact(path) + ", " + fact(err)); }
  void restore_rename_failed(const std::string& path, HostError err) override { if (speaker_ != nullptr) speaker_->restore_rename_failed(path, err); note_event("restore_rename_failed", fact(path) + ", " + fact(err)); }
  // Five of the six facts are numbers, so only their order tells them apart; pointer stands before
  // old_pointer. From 3, user 12, pointer 12, old pointer 7 and 2 copies give
  // "restore_returning(N, 3, 12, 12, 7, 2)".
  void restore_returning(const char* name, uint64_t from, uint32_t user, uint32_t pointer, uint32_t old_pointer, size_t copies) override { if (speaker_ != nullptr) speaker_->restore_returning(name, from, user, pointer, old_pointer, copies); note_event("restore_returning", fact(name) + ", " + fact(from) + ", " + fact(user) + ", " + fact(pointer) + ", " + fact(old_pointer) + ", " + fact(copies)); }
  void restore_finished_user(const std::string& name, uint32_t user) override { if (speaker_ != nullptr) speaker_->restore_finished_user(name, user); note_event("restore_finished_user", fact(name) + ", " + fact(user)); }
  // The prefix "restore_finished_" also finds restore_finished_user(), whose first fact is a
  // user's name where this one has a journal.
  void restore_finished_instead(const std::string& journal) override { if (speaker_ != nullptr) speaker_->restore_finished_instead(journal); note_event("restore_finished_instead", fact(journal)); }
  void restore_done() override { if (speaker_ != nullptr) speaker_->restore_done(); note_event("restore_done", ""); }

 private:
  // Where each event goes on to after it is noted: the run's presenter
  // while a run speaks through this listener, else nowhere.
  RunEvents* speaker_ = nullptr;
  // Takes the facts already joined by ", ", so a new parameter of an event needs its fact added in
  // that event's call too; the compiler does not ask for it.
  void note_event(const char* name, const std::string& facts) { note(events, name, facts); }
  void note_frame(const char* name, const std::string& facts) { note(frame, name, facts); }
  // Files the line in the list given and copies it to in_order at once. As long as the lists
  // change only here and in clear(), in_order has as many lines as events and frame together.
  void note(std::vector<std::string>& kind, const char* name, const std::string& facts) {
    // The parentheses are there even without facts, so a prefix ending in "(" matches one event's
    // whole name.
    kind.push_back(std::string(name) + "(" + facts + ")");
    in_order.push_back(kind.back());
  }
};

#endif  // DRAVELOK_TESTS_SUPPORT_RECORDING_EVENTS_H_
