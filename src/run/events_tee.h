// The events of a run told to its speaker and to a listener of the
// caller's, in that order: a caller that hands the run a RunContext whose
// `events` is set hears every fact the steps tell, as the console does.
#ifndef DRAVELOK_RUN_EVENTS_TEE_H_
#define DRAVELOK_RUN_EVENTS_TEE_H_

#include <optional>

#include "board/run_events.h"

// Passes a run's events on to two receivers, the speaker first and then the listener, with the
// same arguments. The one question among them, wants_each_user, is answered by the speaker alone.
// The tee holds nothing but the two references: it stores, counts and filters no event, so order
// and number of calls are the caller's. speaking_to below builds it in storage the caller
// provides, and does so only when there is a listener. The undo, command-line and board-frame
// events of ConsolePresenter have no forward here.
class EventsTee final : public RunEvents {
 public:
  // Both objects must outlive the tee. If the same object is given twice, it hears the events
  // twice.
  EventsTee(RunEvents& speaker, RunEvents& listener) : speaker_(speaker), listener_(listener) {}

  void user_file_unopenable(const std::string& path, HostError err, bool tmp_kept) override {
    // The speaker goes first here and in the other forwards, so the console's text is already
    // handed over when the listener acts. If the speaker throws, the listener does not hear that
    // event.
    speaker_.user_file_unopenable(path, err, tmp_kept);
    listener_.user_file_unopenable(path, err, tmp_kept);
  }
  // The path goes on by reference, so both receivers read the same string and the tee makes no
  // copy.
  void user_file_unreadable(const std::string& path, HostError err) override {
    speaker_.user_file_unreadable(path, err);
    listener_.user_file_unreadable(path, err);
  }
  void user_file_too_large(const std::string& path, uint64_t records, uint32_t record_size) override {
    speaker_.user_file_too_large(path, records, record_size);
    listener_.user_file_too_large(path, records, record_size);
  }
  // stamp_date is a plain pointer that the tee does not keep alive. A listener that needs the date
  // after the call should copy the text, not the pointer.
  void scan_started(uint32_t records, const char* stamp_date) override {
    speaker_.scan_started(records, stamp_date);
    listener_.scan_started(records, stamp_date);
  }
  // The listener is not asked. With a ConsolePresenter as speaker outside a dry run the answer is
  // false, even where the listener's own would be true; a listener that needs single users depends
  // on the speaker wanting them.
  bool wants_each_user() const override { return speaker_.wants_each_user(); }
  // Forwards whenever it is called, without looking at wants_each_user: holding back the calls is
  // up to the scan. Both receivers get the same record bytes, read-only and with no length beside
  // them.
  void scan_user(uint32_t record_no, const uint8_t* record, int16_t days_away, int32_t sort_key) override {
    speaker_.scan_user(record_no, record, days_away, sort_key);
    listener_.scan_user(record_no, record, days_away, sort_key);
  }
  void sort_memory_short() override {
    speaker_.sort_memory_short();
    listener_.sort_memory_short();
  }
  // `records` and `read` have one type, so their order has to be kept by hand in both calls; a
  // swap in one of them would give console and listener different stories.
  void user_file_corrupt(const std::string& path, uint32_t records, uint32_t read, uint64_t file_size, uint32_t record_size) override {
    speaker_.user_file_corrupt(path, records, read, file_size, record_size);
    listener_.user_file_corrupt(path, records, read, file_size, record_size);
  }
  void record_size_refused(const std::string& path, uint32_t record_size) override {
    speaker_.record_size_refused(path, record_size);
    listener_.record_size_refused(path, record_size);
  }
  // `held` is one object seen by both receivers through a const reference, so the listener can
  // examine the protections themselves instead of reading the console's words.
  void archiving_suppressed(uint32_t record_no, const char* name, const Protections& held) override {
    speaker_.archiving_suppressed(record_no, name, held);
    listener_.archiving_suppressed(record_no, name, held);
  }
  void new_file_unopenable(const std::string& path, HostError err) override {
    speaker_.new_file_unopenable(path, err);
    listener_.new_file_unopenable(path, err);
  }
  void archive_unopenable(const std::string& path, HostError err) override {
    speaker_.archive_unopenable(path, err);
    listener_.archive_unopenable(path, err);
  }
  // The types match the interface so that nothing is narrowed on the way: a length of
  // 5,000,000,000 would arrive as 705,032,704 if it went through 32 bits.
  void archive_not_whole(const std::string& path, uint32_t record_size, uint64_t length) override {
    speaker_.archive_not_whole(path, record_size, length);
    listener_.archive_not_whole(path, record_size, length);
  }
  void journal_unwritable(const std::string& path, HostError err) override {
    speaker_.journal_unwritable(path, err);
    listener_.journal_unwritable(path, err);
  }
  void archive_unwritable(const std::string& path, HostError err) override {
    speaker_.archive_unwritable(path, err);
    listener_.archive_unwritable(path, err);
  }
  // Unlike user_file_unreadable, this one carries neither path nor error, so the listener learns
  // just that it happened. The two names are close; forwarding to the wrong one would compile only
  // with the other's arguments.
  void user_file_unreadable_in_rewrite() override {
    speaker_.user_file_unreadable_in_rewrite();
    listener_.user_file_unreadable_in_rewrite();
  }
  void archive_unsynced() override {
    speaker_.archive_unsynced();
    listener_.archive_unsynced();
  }
  void interrupted() override {
    speaker_.interrupted();
    listener_.interrupted();
  }
  void old_file_in_force() override {
    speaker_.old_file_in_force();
    listener_.old_file_in_force();
  }
  // The tee does not pair this with rewrite_done. A listener that opens something here must close
  // it itself when no rewrite_done follows, because the tee supplies no missing end.
  void rewrite_started() override {
    speaker_.rewrite_started();
    listener_.rewrite_started();
  }
  void listing_unopenable(const std::string& file, HostError err) override {
    speaker_.listing_unopenable(file, err);
    listener_.listing_unopenable(file, err);
  }
  // `why` is a string, not a code as in lastread_refused, so a listener can show it but has no
  // enumerator to branch on.
  void listing_incomplete(const std::string& file, const std::string& why) override {
    speaker_.listing_incomplete(file, why);
    listener_.listing_incomplete(file, why);
  }
  void listing_dropped(const std::string& file) override {
    speaker_.listing_dropped(file);
    listener_.listing_dropped(file);
  }
  void listing_unplaced(const std::string& file, HostError err) override {
    speaker_.listing_unplaced(file, err);
    listener_.listing_unplaced(file, err);
  }
  // Three counts of one type: read, rewritten and archived must keep this order in both calls.
  void rewrite_done(uint32_t read, uint32_t rewritten, uint32_t archived) override {
    speaker_.rewrite_done(read, rewritten, archived);
    listener_.rewrite_done(read, rewritten, archived);
  }
  void new_file_flush_failed(const std::string& path, HostError err) override {
    speaker_.new_file_flush_failed(path, err);
    listener_.new_file_flush_failed(path, err);
  }
  // `measured` goes along unchanged, and `whole` is not blanked when it is false, so the listener
  // has to look at the flag itself.
  void new_file_wrong_length(const std::string& path, bool measured, uint64_t whole, uint32_t written) override {
    speaker_.new_file_wrong_length(path, measured, whole, written);
    listener_.new_file_wrong_length(path, measured, whole, written);
  }
  void user_file_changed_meanwhile(const std::string& path) override {
    speaker_.user_file_changed_meanwhile(path);
    listener_.user_file_changed_meanwhile(path);
  }
  // `from` and `to` are plain C strings and `from_path` is a std::string. The first two could be
  // swapped without the compiler noticing.
  void rename_failed(const char* from, const char* to, const std::string& from_path, HostError err) override {
    speaker_.rename_failed(from, to, from_path, err);
    listener_.rename_failed(from, to, from_path, err);
  }
  void user_dir_unflushed() override {
    speaker_.user_dir_unflushed();
    listener_.user_dir_unflushed();
  }
  // The count has 64 bits here but 32 in rewrite_done; a listener that compares the two should
  // widen the smaller one.
  void new_file_in_force(uint64_t users) override {
    speaker_.new_file_in_force(users);
    listener_.new_file_in_force(users);
  }
  void areas_left_for_next_run() override {
    speaker_.areas_left_for_next_run();
    listener_.areas_left_for_next_run();
  }
  void area_dat_unreadable(const std::string& path, HostError err) override {
    speaker_.area_dat_unreadable(path, err);
    listener_.area_dat_unreadable(path, err);
  }
  void area_dat_unsupported(const std::string& path) override {
    speaker_.area_dat_unsupported(path);
    listener_.area_dat_unsupported(path);
  }
  void area_skipped(int index, const std::string& area_dat) override {
    speaker_.area_skipped(index, area_dat);
    listener_.area_skipped(index, area_dat);
  }
  // `failed` before `total`, both int, as in pass_failed and recovery_areas_failed.
  void areas_unusable(int failed, int total) override {
    speaker_.areas_unusable(failed, total);
    listener_.areas_unusable(failed, total);
  }
  // The overflow is passed as a structure, not as text. A listener that wants the console's
  // wording can get it from journal_overflow_words.
  void areas_beyond_journal(const std::string& area_dat, const JournalOverflow& why) override {
    speaker_.areas_beyond_journal(area_dat, why);
    listener_.areas_beyond_journal(area_dat, why);
  }
  // The pass has two closing events, pass_done and pass_failed. The tee does not check that one of
  // them follows, so a listener should be ready for either.
  void pass_started() override {
    speaker_.pass_started();
    listener_.pass_started();
  }
  void lastread_unopenable(const char* name, HostError err, bool relative_hint) override {
    speaker_.lastread_unopenable(name, err, relative_hint);
    listener_.lastread_unopenable(name, err, relative_hint);
  }
  // Four strings of one type, where a mix-up compiles. two_boards_words takes `there` and `board`
  // in this same order, if the listener wants the console's sentence.
  void lastread_on_two_boards(const char* name, const std::string& here, const std::string& there, const std::string& board) override {
    speaker_.lastread_on_two_boards(name, here, there, board);
    listener_.lastread_on_two_boards(name, here, there, board);
  }
  void lastread_missing(const char* name) override {
    speaker_.lastread_missing(name);
    listener_.lastread_missing(name);
  }
  // `why` is passed as an enumerator, so the listener can branch on it without parsing what the
  // console printed.
  void lastread_refused(const char* name, LastreadRefusal why, HostError err) override {
    speaker_.lastread_refused(name, why, err);
    listener_.lastread_refused(name, why, err);
  }
  void lastread_unwritten(const char* name, HostError err) override {
    speaker_.lastread_unwritten(name, err);
    listener_.lastread_unwritten(name, err);
  }
  void lastread_preview(const char* name) override {
    speaker_.lastread_preview(name);
    listener_.lastread_preview(name);
  }
  // Carries a record number and a pointer but no file name, so a listener that wants to know the
  // file has to remember it from another event.
  void lastread_preview_user(uint32_t record_no, uint32_t lastread_ptr) override {
    speaker_.lastread_preview_user(record_no, lastread_ptr);
    listener_.lastread_preview_user(record_no, lastread_ptr);
  }
  void pass_done() override {
    speaker_.pass_done();
    listener_.pass_done();
  }
  void pass_failed(int failed, int total) override {
    speaker_.pass_failed(failed, total);
    listener_.pass_failed(failed, total);
  }
  // A ConsolePresenter in preview words the recovery's steps as what it would do. The listener
  // gets the same calls in both cases and must learn from its caller whether the run is a dry one.
  void recovery_started() override {
    speaker_.recovery_started();
    listener_.recovery_started();
  }
  void recovery_archive_cut(uint64_t records) override {
    speaker_.recovery_archive_cut(records);
    listener_.recovery_archive_cut(records);
  }
  void recovery_user_file_cut(uint64_t records) override {
    speaker_.recovery_user_file_cut(records);
    listener_.recovery_user_file_cut(records);
  }
  void recovery_removed(const char* file) override {
    speaker_.recovery_removed(file);
    listener_.recovery_removed(file);
  }
  void recovery_renamed(const char* from, const char* to) override {
    speaker_.recovery_renamed(from, to);
    listener_.recovery_renamed(from, to);
  }
  void recovery_areas_reset(int areas) override {
    speaker_.recovery_areas_reset(areas);
    listener_.recovery_areas_reset(areas);
  }
  // The mismatch goes on as the object itself, by reference; a listener that keeps it for later
  // needs a copy of its own.
  void recovery_mismatch(const std::string& dos_name, const Mismatch& why) override {
    speaker_.recovery_mismatch(dos_name, why);
    listener_.recovery_mismatch(dos_name, why);
  }
  void journal_foreign(const std::string& dos_name) override {
    speaker_.journal_foreign(dos_name);
    listener_.journal_foreign(dos_name);
  }
  void journal_not_a_file(const char* name, const std::string& dos_name, const char* kind) override {
    speaker_.journal_not_a_file(name, dos_name, kind);
    listener_.journal_not_a_file(name, dos_name, kind);
  }
  void journal_not_private(const char* name, const std::string& dos_name, const std::string& owner, uint32_t mode) override {
    speaker_.journal_not_private(name, dos_name, owner, mode);
    listener_.journal_not_private(name, dos_name, owner, mode);
  }
  void recovery_failed(RecoveryStep step) override {
    speaker_.recovery_failed(step);
    listener_.recovery_failed(step);
  }
  void recovery_user_file_unreadable(const std::string& path, HostError err) override {
    speaker_.recovery_user_file_unreadable(path, err);
    listener_.recovery_user_file_unreadable(path, err);
  }
  // `kept` is a number and `why` an enumerator, so a listener can tell the reasons apart by value.
  void recovery_slots_kept(const std::string& path, size_t kept, SlotsKept why) override {
    speaker_.recovery_slots_kept(path, kept, why);
    listener_.recovery_slots_kept(path, kept, why);
  }
  void recovery_area_gone(const std::string& path) override {
    speaker_.recovery_area_gone(path);
    listener_.recovery_area_gone(path);
  }
  void recovery_areas_failed(int failed, int total) override {
    speaker_.recovery_areas_failed(failed, total);
    listener_.recovery_areas_failed(failed, total);
  }
  void recovery_areas_kept() override {
    speaker_.recovery_areas_kept();
    listener_.recovery_areas_kept();
  }
  void restore_user_file_odd(const std::string& path, uint64_t size, uint32_t record_size) override {
    speaker_.restore_user_file_odd(path, size, record_size);
    listener_.restore_user_file_odd(path, size, record_size);
  }
  void restore_archive_not_whole(uint32_t record_size) override {
    speaker_.restore_archive_not_whole(record_size);
    listener_.restore_archive_not_whole(record_size);
  }
  void archive_unreadable_whole() override {
    speaker_.archive_unreadable_whole();
    listener_.archive_unreadable_whole();
  }
  void restore_name_unknown(const std::string& typed, size_t nearest) override {
    speaker_.restore_name_unknown(typed, nearest);
    listener_.restore_name_unknown(typed, nearest);
  }
  void restore_already_active(const std::string& typed, uint32_t user, const std::string& name) override {
    speaker_.restore_already_active(typed, user, name);
    listener_.restore_already_active(typed, user, name);
  }
  void restore_night_unknown(const std::string& stamp_date) override {
    speaker_.restore_night_unknown(stamp_date);
    listener_.restore_night_unknown(stamp_date);
  }
  void restore_name_ambiguous(const std::string& typed, size_t users) override {
    speaker_.restore_name_ambiguous(typed, users);
    listener_.restore_name_ambiguous(typed, users);
  }
  // One call brings one candidate. The tee gathers none, so a listener that wants the list must
  // collect it, copying the bytes it needs from `record`, not just the pointer.
  void restore_candidate(uint64_t position, const uint8_t* record) override {
    speaker_.restore_candidate(position, record);
    listener_.restore_candidate(position, record);
  }
  void restore_position_beyond(uint64_t position, uint64_t archived) override {
    speaker_.restore_position_beyond(position, archived);
    listener_.restore_position_beyond(position, archived);
  }
  // `holds` comes before `typed`, both strings: first what the position has, then what was asked
  // for. Swapped, the message would say the opposite and still compile.
  void restore_position_holds_other(uint64_t position, const std::string& holds, const std::string& typed) override {
    speaker_.restore_position_holds_other(position, holds, typed);
    listener_.restore_position_holds_other(position, holds, typed);
  }
  void restore_name_active(const std::string& name, uint64_t from, uint32_t user) override {
    speaker_.restore_name_active(name, from, user);
    listener_.restore_name_active(name, from, user);
  }
  // `from` and `twin` are both 64-bit, unlike in restore_name_active, where the second number is a
  // 32-bit user.
  void restore_name_twice(const std::string& name, uint64_t from, uint64_t twin) override {
    speaker_.restore_name_twice(name, from, twin);
    listener_.restore_name_twice(name, from, twin);
  }
  void restore_too_many(uint32_t most) override {
    speaker_.restore_too_many(most);
    listener_.restore_too_many(most);
  }
  void restore_nothing() override {
    speaker_.restore_nothing();
    listener_.restore_nothing();
  }
  void restore_journal_unwritable(const std::string& path, HostError err) override {
    speaker_.restore_journal_unwritable(path, err);
    listener_.restore_journal_unwritable(path, err);
  }
  void restore_user_file_changed() override {
    speaker_.restore_user_file_changed();
    listener_.restore_user_file_changed();
  }
  void restore_user_file_unwritable(const std::string& path, HostError err) override {
    speaker_.restore_user_file_unwritable(path, err);
    listener_.restore_user_file_unwritable(path, err);
  }
  void restore_remaining_unwritable(const std::string& path, HostError err) override {
    speaker_.restore_remaining_unwritable(path, err);
    listener_.restore_remaining_unwritable(path, err);
  }
  void restore_rename_failed(const std::string& path, HostError err) override {
    speaker_.restore_rename_failed(path, err);
    listener_.restore_rename_failed(path, err);
  }
  // `pointer` comes before `old_pointer`, and `user` just before them has the same type, so three
  // numbers in a row can be mixed up unnoticed.
  void restore_returning(const char* name, uint64_t from, uint32_t user, uint32_t pointer, uint32_t old_pointer, size_t copies) override {
    speaker_.restore_returning(name, from, user, pointer, old_pointer, copies);
    listener_.restore_returning(name, from, user, pointer, old_pointer, copies);
  }
  void restore_finished_user(const std::string& name, uint32_t user) override {
    speaker_.restore_finished_user(name, user);
    listener_.restore_finished_user(name, user);
  }
  void restore_finished_instead(const std::string& journal) override {
    speaker_.restore_finished_instead(journal);
    listener_.restore_finished_instead(journal);
  }
  // Nothing is closed or flushed here; the tee stays usable and would forward further events.
  void restore_done() override {
    speaker_.restore_done();
    listener_.restore_done();
  }

 private:
  // Reference members leave the class without assignment, which is why speaking_to builds a tee
  // with emplace and cannot assign one to the optional.
  RunEvents& speaker_;
  RunEvents& listener_;
};

/// Where a run's steps tell what happened: its speaker alone, or the
/// speaker and the caller's `listener` (the tee kept in *tee).
inline RunEvents* speaking_to(RunEvents& speaker, RunEvents* listener, std::optional<EventsTee>* tee) {
  // Without a listener the tee is not touched: `tee` is not read, and a tee already in it stays as
  // it was.
  if (listener == nullptr) return &speaker;
  // From here on `tee` must point to an optional. emplace destroys a tee that is already there, so
  // a pointer returned by an earlier call with the same optional is no longer valid.
  tee->emplace(speaker, *listener);
  // The first star reaches the optional, the second the EventsTee inside it. The result points
  // into the caller's storage, so the optional has to live, unmoved and not reset, for as long as
  // the run tells events.
  return &**tee;
}

#endif  // DRAVELOK_RUN_EVENTS_TEE_H_
