/*
 * Decides from a user's record and days away whether the limits make him a candidate and which
 * protections hold him, and stamps the city field of a record.
 */
#include "board/archive_rules.h"

#include <cstring>

#include "userfile/user_record.h"

ArchiveDecision judge_user(const RunSettings& s, const uint8_t* record, int16_t days) {
  ArchiveDecision d{};
  const bool one_timer = user_times(record) == 1 && s.one_timer_days && days > *s.one_timer_days;
  // The one-timer limit goes first: at a limit of 20, a one-time caller 21 days away is taken by
  // it, while at 20 days his level's limit still judges him.
  const std::optional<int16_t> by_level_limit = one_timer ? std::nullopt : level_limit(s, user_priv(record));
  const bool by_level = by_level_limit && days > *by_level_limit;
  d.candidate = one_timer || by_level;
  if (!d.candidate) return d;
  d.by_one_timer = one_timer;
  d.limit = one_timer ? *s.one_timer_days : *by_level_limit;
  d.balance_protected = user_netmail_credit(record) != user_netmail_debit(record) && !s.allow_netmail_balance;
  d.permanent = (user_flags(record) & kPermanentFlag) != 0;
  d.keys_protected = !s.allowed_keys.covers(user_keys(record));
  return d;
}

void stamp_city(uint8_t* record, const char* stamp) {
  // A NUL left here would end the city text before the stamp.
  for (uint32_t i = kCityOffset; i < kStampOffset; ++i) {
    if (record[i] == 0) record[i] = ' ';
  }
  std::memcpy(record + kStampOffset, stamp, kStampLength);
}
