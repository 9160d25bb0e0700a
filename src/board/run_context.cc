/*
 * Turns moments and days into the texts a run writes, keeps its scratch buffer and fills its
 * journal entry. The archive stamp is cut at fixed offsets out of the local-time text, so the two
 * layouts must change together. The run's stamp and day number come from a single clock reading,
 * so they cannot fall on different sides of midnight.
 */
#include "board/run_context.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/host/host.h"
#include "userfile/days_away.h"

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

void local_time_text(Host& host, int64_t when, char out[25]) {
  static const char* const kDays[7] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  const int64_t local = when + host.utc_offset(when);
  int64_t days = local / kSecondsPerDay;
  int64_t secs = local % kSecondsPerDay;
  // Division truncates toward zero, so a local time before 1970 leaves a negative remainder: -1
  // gives day 0 and second -1, put right here to day -1 and second 86399.
  if (secs < 0) {
    secs += kSecondsPerDay;
    --days;
  }
  int year = 0, month = 0, day = 0;
  civil_from_days(days, &year, &month, &day);
  // Day 0, 1 January 1970, was a Thursday, which is why kDays starts there. Adding 7 keeps the
  // index in range for negative days: -1 gives 6, "Wed".
  const int weekday = static_cast<int>(((days % 7) + 7) % 7);
  std::snprintf(out, 25, "%s %s %02d %02d:%02d:%02d %04d", kDays[weekday], kMonths[month - 1], day,
                static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                static_cast<int>(secs % 60), year % 10000);
}

namespace {

void stamp_of(Host& host, int64_t now, char stamp[kArchiveStampSize]) {
  // "Wed Mar 05 14:07:09 1993": day at 8, month at 4, year's last two at 22.
  char text[25];
  local_time_text(host, now, text);
  std::memcpy(stamp, " RMV: ", kStampDateAt);
  // The pieces "05 ", "Mar " and "93" fill bytes 6 to 14, which leaves byte 15 for the zero.
  std::memcpy(stamp + kStampDateAt, text + 8, 3);
  std::memcpy(stamp + kStampDateAt + 3, text + 4, 4);
  std::memcpy(stamp + kStampDateAt + 7, text + 22, 2);
  stamp[kArchiveStampSize - 1] = '\0';
}

}  // namespace

void build_archive_stamp(Host& host, char stamp[kArchiveStampSize]) { stamp_of(host, host.now(), stamp); }

std::string stamp_date_of_day(int32_t day_number) {
  int year = 0, month = 0, day = 0;
  civil_from_days(day_number, &year, &month, &day);
  char text[16];
  std::snprintf(text, sizeof text, "%02d %s %02d", day, kMonths[month - 1], year % 100);
  return text;
}

bool stamp_date_of_iso(const std::string& text, std::string* out) {
  unsigned year = 0, month = 0, day = 0;
  char tail = 0;
  // The trailing %c is there to fail: a fourth conversion would mean that text follows the day.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
      std::sscanf(text.c_str(), "%4u-%2u-%2u%c", &year, &month, &day, &tail) != 3) {
    return false;
  }
  const std::chrono::year_month_day date{std::chrono::year{static_cast<int>(year)}, std::chrono::month{month},
                                         std::chrono::day{day}};
  // ok() turns down dates such as 1993-02-30. The range gives each two-digit year one meaning: 80
  // to 99 are 1980 to 1999, 00 to 79 are 2000 to 2079.
  if (!date.ok() || year < 1980 || year > 2079) return false;
  *out = stamp_date_of_day(static_cast<int32_t>(std::chrono::sys_days{date}.time_since_epoch().count()));
  return true;
}

void take_run_day(RunContext& ctx) {
  const int64_t now = ctx.host.now();
  stamp_of(ctx.host, now, ctx.archive_stamp);
  ctx.today = day_number_at(ctx.host, now);
}

uint8_t* run_scratch(Host& host, RunScratch* scratch, size_t bytes) {
  if (!scratch->buffer || scratch->bytes < bytes) {
    scratch->buffer = HostArray<uint8_t>();  // the old one goes first: no two at once
    scratch->buffer = HostArray<uint8_t>(host, bytes);
    // Zero after a failed allocation, so that the size agrees with the empty buffer and a later
    // call tries again.
    scratch->bytes = scratch->buffer ? bytes : 0;
  }
  return scratch->buffer.data;
}

void RunJournal::note_scan(const FileId& dir, const FileId& bbs, uint32_t record_size, bool reset_all,
                           const char* stamp) {
  entry.origin = JournalOrigin::Run;
  entry.dir = dir;
  entry.bbs = bbs;
  entry.record_size = record_size;
  entry.reset_all = reset_all;
  // Copies as many bytes as the entry's field holds, so `stamp` must be at least that long.
  std::memcpy(entry.stamp, stamp, sizeof entry.stamp);
}

void RunJournal::note_restore(const FileId& dir, const FileId& bbs, uint64_t bbs_length, uint32_t bbs_crc,
                              const FileId& rmv, uint32_t record_size, uint32_t users, std::vector<uint64_t> pointers,
                              std::vector<JournalArea> areas) {
  entry.origin = JournalOrigin::Restore;
  entry.dir = dir;
  entry.bbs = bbs;
  entry.bbs_length = bbs_length;
  entry.bbs_before_crc = bbs_crc;
  entry.rmv = rmv;
  // The archive's length is the size its FileId carries, while that of USER.BBS is passed on its
  // own.
  entry.rmv_length = rmv.size;
  entry.record_size = record_size;
  entry.appended = users;
  entry.pointers = std::move(pointers);
  entry.areas = std::move(areas);
}
