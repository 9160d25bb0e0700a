// Program-wide state shared by the steps of a run: the counters and the
// archive stamp. Each field is written by one step and read by the others.
#ifndef DRAVELOK_RUN_RUN_STATE_H_
#define DRAVELOK_RUN_RUN_STATE_H_

#include <cstdint>

/// The counters of one run. All are unsigned so that counts up to 65535
/// never wrap to negative values.
struct RunCounters {
  uint16_t record_size;      // bytes per user record
  uint16_t record_count;     // records in USER.BBS; entries of the sort array
  uint16_t records_read;     // records the scan read whole
  uint16_t rewritten_count;  // records written to USER.TMP
  uint16_t archived_count;   // users archived
};

extern RunCounters run_counters;

/// " RMV: dd Mon yy" and its terminating zero, fixed once per run.
extern char archive_stamp[16];

/// Fills archive_stamp from today's local date.
void build_archive_stamp();

/// The date part of the stamp ("05 Mar 93"), as printed in messages.
inline const char* archive_stamp_date() { return archive_stamp + 6; }

/// The fixed 24-character local-time text of a moment:
/// "Wed Mar 05 14:07:09 1993", the day always two digits.
void local_time_text(int64_t when, char out[25]);

/// A step's result when a signal stopped the run before the rotation; the
/// run then ends by that signal.
constexpr int kInterrupted = -1;
extern int interrupted_signal;

/// Puts the counters and the stamp back to their state at program start.
void reset_run_state();

#endif  // DRAVELOK_RUN_RUN_STATE_H_
