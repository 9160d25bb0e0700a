#include "board/archive_rules.h"

#include <cstring>

#include "userfile/user_record.h"

namespace {

// The entries of inactivity_days that hold a level's limit: levels -2 to
// 10. Those below are the /D bookkeeping, and there is none above.
constexpr int kLowestLimitedLevel = -2;
constexpr int kHighestLimitedLevel = 10;

}  // namespace

ArchiveDecision judge_user(const RunSettings& s, const uint8_t* record, int16_t days) {
  ArchiveDecision d{};
  const bool one_timer = user_times(record) == 1 && s.one_timer_days > 0 && days > s.one_timer_days;
  bool by_level = false;
  int16_t level_limit = 0;
  const int priv = user_priv(record);
  if (!one_timer && priv >= kLowestLimitedLevel && priv <= kHighestLimitedLevel) {
    level_limit = s.inactivity_days[priv + kLevelToEntry];
    by_level = level_limit > 0 && days > level_limit;
  }
  d.candidate = one_timer || by_level;
  if (!d.candidate) return d;
  d.by_one_timer = one_timer;
  d.limit = one_timer ? s.one_timer_days : level_limit;
  d.balance_protected = user_netmail_credit(record) != user_netmail_debit(record) && s.allow_netmail_balance == 0;
  d.permanent = (user_flags(record) & kPermanentFlag) != 0;
  d.keys_protected = (user_keys(record) & ~s.allowed_keys) != 0;
  return d;
}

void stamp_city(uint8_t* record, const char* stamp) {
  for (uint32_t i = kCityOffset; i < kStampOffset; ++i) {
    if (record[i] == 0) record[i] = ' ';
  }
  std::memcpy(record + kStampOffset, stamp, kStampLength);
}
