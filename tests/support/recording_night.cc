/*
 * Turns each night and undo event into one line of text and appends it to the listener's events
 * vector, in the order the events arrive. Values become text through R::fact, the night_fact
 * overloads flatten the structs, facts joins the pieces with commas, and note wraps them in the
 * event's name. Forwarding depends on speaker_, which stays null until pass_on_to is called;
 * without it events are still recorded, just not passed on. Tests compare these strings, so the
 * order of facts in a call is part of what they rely on.
 */
#include "support/recording_night.h"

#include <initializer_list>

namespace {

using R = RecordingEvents;

// The separator depends on whether text is still empty, not on the position in the list. So {"a",
// "", "b"} gives "a, , b", while {"", "b"} gives just "b": an empty fact keeps its place only once
// some text stands before it.
std::string facts(std::initializer_list<std::string> each) {
  std::string text;
  for (const std::string& f : each) text += (text.empty() ? "" : ", ") + f;
  return text;
}

}  // namespace

// Path and other may be empty and still leave their commas, because the fault's text comes first;
// the later facts then keep their positions.
std::string night_fact(const BackupTrouble& why) {
  return facts({R::fact(why.fault), why.path, why.other, R::fact(why.err), R::fact(why.bytes), R::fact(why.cap),
                R::fact(why.stays)});
}

// by_default is tested first, so value and percent do not show for a default guard. Otherwise a
// value of 25 gives "25%" with percent set and "25" without.
std::string night_fact(const NightGuard& guard) {
  if (guard.by_default) return "default";
  return std::to_string(guard.value) + (guard.percent ? "%" : "");
}

// The nested flaw is spread out between the board path and the night, nine facts in one flat list.
// An empty night leaves the text ending in ", ".
std::string night_fact(const UndoRefusal& why) {
  return facts({R::fact(why.kind), why.file, why.board_path, R::fact(why.flaw.kind), R::fact(why.flaw.line),
                R::fact(why.flaw.size), R::fact(why.flaw.recorded), R::fact(why.flaw.err), why.night});
}

// Each event goes on to the presenter first, then is noted.

void RecordingNight::today_refused(const char* today) {
  if (speaker_ != nullptr) speaker_->today_refused(today);
  note("today_refused", R::fact(today));
}
void RecordingNight::limits_unset() {
  if (speaker_ != nullptr) speaker_->limits_unset();
  // Empty facts still get their brackets, so the line reads "limits_unset()".
  note("limits_unset", "");
}
void RecordingNight::setting_wrong(NightSetting setting, const std::string& value) {
  if (speaker_ != nullptr) speaker_->setting_wrong(setting, value);
  // The value goes in as it stands, with no quoting, so a comma inside it looks like a separator
  // in the recorded line.
  note("setting_wrong", facts({R::fact(setting), value}));
}
void RecordingNight::log_unwritable(const std::string& log, HostError err) {
  if (speaker_ != nullptr) speaker_->log_unwritable(log, err);
  note("log_unwritable", facts({log, R::fact(err)}));
}
void RecordingNight::undo_not_a_date(const std::string& date) {
  if (speaker_ != nullptr) speaker_->undo_not_a_date(date);
  note("undo_not_a_date", date);
}
void RecordingNight::undo_no_backup(const std::string& generation, const std::string& date) {
  if (speaker_ != nullptr) speaker_->undo_no_backup(generation, date);
  note("undo_no_backup", facts({generation, date}));
}
void RecordingNight::night_started(const std::string& stamp, const std::string& board, const std::string& limits,
                                   const std::string& generation, const uint64_t* accept) {
  if (speaker_ != nullptr) speaker_->night_started(stamp, board, limits, generation, accept);
  // accept is turned into text here, so the recorded line does not depend on the pointer once the
  // call returns.
  note("night_started", facts({stamp, board, limits, generation, R::fact(accept)}));
}
void RecordingNight::test_mode_unguarded() {
  if (speaker_ != nullptr) speaker_->test_mode_unguarded();
  note("test_mode_unguarded", "");
}
void RecordingNight::held_back(const HeldBack& h) {
  if (speaker_ != nullptr) speaker_->held_back(h);
  // The guard becomes a single fact through its own night_fact, so a guard of 25 percent shows as
  // "25%" right after the limits.
  note("held_back", facts({h.limits, night_fact(h.guard), R::fact(h.accept), R::fact(h.going), R::fact(h.users),
                           R::fact(h.limit)}));
}
void RecordingNight::backup_failed(const BackupTrouble& why) {
  if (speaker_ != nullptr) speaker_->backup_failed(why);
  note("backup_failed", night_fact(why));
}
void RecordingNight::backup_left_out(const std::string& name) {
  if (speaker_ != nullptr) speaker_->backup_left_out(name);
  note("backup_left_out", name);
}
void RecordingNight::backup_kept(const std::string& generation) {
  if (speaker_ != nullptr) speaker_->backup_kept(generation);
  note("backup_kept", generation);
}
void RecordingNight::backup_made(const std::string& generation, size_t files, uint64_t bytes) {
  if (speaker_ != nullptr) speaker_->backup_made(generation, files, bytes);
  note("backup_made", facts({generation, R::fact(files), R::fact(bytes)}));
}
void RecordingNight::pruned(const std::string& name) {
  if (speaker_ != nullptr) speaker_->pruned(name);
  note("pruned", name);
}
void RecordingNight::not_pruned(const BackupTrouble& why) {
  if (speaker_ != nullptr) speaker_->not_pruned(why);
  // Same struct and same text as backup_failed; only the event name in front tells the two apart.
  note("not_pruned", night_fact(why));
}
void RecordingNight::night_ended(const std::string& stamp, const std::string& date, int status) {
  if (speaker_ != nullptr) speaker_->night_ended(stamp, date, status);
  note("night_ended", facts({stamp, date, R::fact(status)}));
}

void RecordingUndo::undo_date_refused(const std::string& typed) {
  if (speaker_ != nullptr) speaker_->undo_date_refused(typed);
  note("undo_date_refused", typed);
}
void RecordingUndo::undo_backup_refused(const std::string& date, const UndoRefusal& why) {
  if (speaker_ != nullptr) speaker_->undo_backup_refused(date, why);
  // The date goes before the refusal's nine facts, ten in all.
  note("undo_backup_refused", facts({date, night_fact(why)}));
}
void RecordingUndo::undo_user_not_in_backup(const std::string& name, const std::string& date) {
  if (speaker_ != nullptr) speaker_->undo_user_not_in_backup(name, date);
  note("undo_user_not_in_backup", facts({name, date}));
}
void RecordingUndo::undo_values_put_back(size_t users, size_t areas, const std::string& date) {
  if (speaker_ != nullptr) speaker_->undo_values_put_back(users, areas, date);
  note("undo_values_put_back", facts({R::fact(users), R::fact(areas), date}));
}
void RecordingUndo::undo_limits_advice(const char* limits, bool refused, size_t users, size_t again,
                                       const std::string& keeping, const std::vector<std::string>& rules) {
  if (speaker_ != nullptr) speaker_->undo_limits_advice(limits, refused, users, again, keeping, rules);
  std::string changed;
  // Rules are joined with "; " rather than ", " so that together they stay one fact: rules "a" and
  // "b" become "a; b", and no rules leave that last fact empty.
  for (const std::string& rule : rules) changed += (changed.empty() ? "" : "; ") + rule;
  note("undo_limits_advice",
       facts({R::fact(limits), R::fact(refused), R::fact(users), R::fact(again), "'" + keeping + "'", changed}));
}
