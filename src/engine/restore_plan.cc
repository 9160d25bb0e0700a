#include "engine/restore_plan.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "board/pointer_bitmap.h"
#include "platform/cp437.h"
#include "userfile/days_away.h"
#include "userfile/record_reader.h"
#include "userfile/user_record.h"

namespace {

// A record copied out of USER.RMV during a read, so it outlives the buffer the read callback was
// handed. The position counts records from 0, not bytes.
struct Archived {
  uint64_t position = 0;
  std::vector<uint8_t> record;
};

}  // namespace


namespace {

// Compares everything before and after the city field, so records that differ only there count as
// one user. record_size must reach past that field, or the second length would wrap to a huge
// value.
bool same_user(const uint8_t* a, const uint8_t* b, uint32_t record_size) {
  return std::memcmp(a, b, kCityOffset) == 0 &&
         std::memcmp(a + kCityOffset + kCityWidth, b + kCityOffset + kCityWidth,
                     record_size - kCityOffset - kCityWidth) == 0;
}

std::string name_of(const uint8_t* record) { return field_text(record, kNameOffset, kNameWidth).text; }

// A typed name in the board's bytes; none when it holds a character the
// board's code page lacks: such a name is nobody's.
std::optional<std::string> board_form(const std::string& typed) {
  std::string cp437;
  if (!typed_to_cp437(typed, &cp437)) return std::nullopt;
  return cp437;
}

// A name with no form in the board's code page matches no record, so it ends up reported as
// unknown instead of stopping the search.
bool has_name(const uint8_t* record, const std::optional<std::string>& wanted) {
  return wanted && cp437_equal_blind(name_of(record), *wanted);
}

// USER.BBS: its record size, its users and the pointers they hold.
}  // namespace

ExitCode read_user_file(const RunContext& ctx, RestorePlan* r) {
  const std::string path = user_file(ctx, "USER.BBS");
  HostFile bbs;
  HostError err = ctx.host.open(path.c_str(), OpenMode::ReadNoLink, &bbs);
  uint8_t head[kScanBytes] = {};
  size_t got = 0;
  if (!err) err = ctx.host.read_at(&bbs, head, sizeof head, 0, &got);
  if (!err) err = ctx.host.file_id(&bbs, &r->bbs_id);
  if (err) {
    ctx.events->user_file_unopenable(path, err, false);
    return ExitCode::UserFileUnreadable;
  }
  r->record_size = record_size_for(user_length_code(head));
  bool ok = r->record_size >= kScanBytes && r->bbs_id.size % r->record_size == 0 &&
            r->bbs_id.size / r->record_size <= kMaxUsers;
  if (ok) {
    r->users = static_cast<uint32_t>(r->bbs_id.size / r->record_size);
    r->held = no_pointers();
    r->active.reserve(r->users);
    ok = read_records(&bbs, r->record_size, r->users, [&](uint64_t, const uint8_t* record) {
      add_pointer(r->held.data(), user_lastread_ptr(record));
      r->active.push_back(name_of(record));
    });
  }
  if (!ok) {
    ctx.events->restore_user_file_odd(path, r->bbs_id.size, r->record_size);
    return ExitCode::UserFileUnreadable;
  }
  return ExitCode::Ok;
}

namespace {

// The request's names in the board's bytes.
std::vector<std::optional<std::string>> wanted_names(const RestoreRequest& request) {
  std::vector<std::optional<std::string>> wanted;
  for (const std::string& typed : request.names) wanted.push_back(board_form(typed));
  return wanted;
}

// How far apart two names are: the edits (a letter changed, added or
// taken away) that turn one into the other, case folded as names are
// compared, and 0 when one holds the other whole.
size_t name_distance(const std::string& a, const std::string& b) {
  const std::string x = cp437_upper_text(a);
  const std::string y = cp437_upper_text(b);
  if (!x.empty() && !y.empty() && (x.find(y) != std::string::npos || y.find(x) != std::string::npos)) return 0;
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// The archived names nearest to one that matches nobody, for the sysop to
// pick from: at most kNearest, none further than a third of the name's
// letters (and two) away, the nearest first.
constexpr size_t kNearest = 5;
struct Near {
  size_t distance;
  Archived user;
};
void keep_if_near(const std::string& wanted, uint64_t pos, const uint8_t* record, uint32_t record_size,
                  std::vector<Near>* nearest) {
  const size_t distance = name_distance(name_of(record), wanted);
  if (distance > std::max<size_t>(2, wanted.size() / 3)) return;
  if (nearest->size() == kNearest && nearest->back().distance <= distance) return;
  const auto at = std::upper_bound(nearest->begin(), nearest->end(), distance,
                                   [](size_t d, const Near& n) { return d < n.distance; });
  nearest->insert(at, Near{distance, {pos, {record, record + record_size}}});
  if (nearest->size() > kNearest) nearest->pop_back();
}

// The users a name stands for, each once (copies of one user count once).
std::vector<const Archived*> distinct_users(const std::vector<Archived>& found, uint32_t record_size) {
  // The pointers lead into found, so they hold only while that vector is left unchanged.
  std::vector<const Archived*> distinct;
  for (const Archived& a : found) {
    const bool known = std::any_of(distinct.begin(), distinct.end(), [&](const Archived* d) {
      return same_user(d->record.data(), a.record.data(), record_size);
    });
    if (!known) distinct.push_back(&a);
  }
  return distinct;
}

// A restore repeated once its user is back finds him in USER.BBS: that is
// what to say, rather than that nobody of the name is archived. Reports
// him and returns true when the typed name is an active user's.
bool told_already_active(RunEvents& events, const RestorePlan& r, const std::string& typed) {
  const std::optional<std::string> wanted = board_form(typed);
  if (!wanted) return false;
  for (size_t user = 0; user < r.active.size(); ++user) {
    if (cp437_equal_blind(r.active[user], *wanted)) {
      events.restore_already_active(typed, static_cast<uint32_t>(user), r.active[user]);
      return true;
    }
  }
  return false;
}

// For each name, the latest copy of the one user it names; the names that
// name none or several are reported. Returns how many were refused.
int choose_by_name(RunEvents& events, const RestoreRequest& request, const std::vector<std::vector<Archived>>& by_name,
                   const std::vector<std::vector<Near>>& nearest, const RestorePlan& r, std::vector<Archived>* chosen) {
  const uint32_t record_size = r.record_size;
  int refused = 0;
  for (size_t i = 0; i < by_name.size(); ++i) {
    const auto& found = by_name[i];
    const std::vector<const Archived*> distinct = distinct_users(found, record_size);
    if (distinct.size() == 1) {
      chosen->push_back(found.back());  // the latest copy comes back
      continue;
    }
    ++refused;
    if (distinct.empty()) {
      if (told_already_active(events, r, request.names[i])) continue;
      events.restore_name_unknown(request.names[i], nearest[i].size());
      for (const Near& n : nearest[i]) events.restore_candidate(n.user.position, n.user.record.data());
    } else {
      events.restore_name_ambiguous(request.names[i], distinct.size());
      for (const Archived& a : found) events.restore_candidate(a.position, a.record.data());
    }
  }
  return refused;
}

// Every chosen user once, with every copy of him in USER.RMV; false when
// USER.RMV cannot be read whole (a copy missed would stay behind).
bool gather_copies(HostFile* rmv, const std::vector<Archived>& chosen, RestorePlan* r) {
  for (const Archived& a : chosen) {
    // The first entry for a user wins, and find_returning puts choices by name ahead of those by
    // position. Asked for by name (copies at 3 and 9) and also by position 3, a user comes back
    // once, from 9.
    const bool twice = std::any_of(r->returning.begin(), r->returning.end(), [&](const Returning& b) {
      return same_user(b.record.data(), a.record.data(), r->record_size);
    });
    if (twice) continue;
    Returning back;
    back.record = a.record;
    back.from_position = a.position;
    r->returning.push_back(std::move(back));
  }
  // A second pass over the whole archive, because copies may lie at positions nobody asked for.
  // write_remaining drops every position gathered here, so 3 and 9 both leave USER.RMV.
  return read_records(rmv, r->record_size, r->archived, [&](uint64_t pos, const uint8_t* record) {
    for (Returning& back : r->returning) {
      if (same_user(record, back.record.data(), r->record_size)) back.copies.push_back(pos);
    }
  });
}

// Positions past the end of USER.RMV, or holding another name than the
// one given with them, are reported. Returns how many were refused.
int check_positions(RunEvents& events, const RestoreRequest& request, const std::vector<Archived>& by_position,
                    const RestorePlan& r) {
  int refused = 0;
  for (const WantedPosition& want : request.positions) {
    if (want.position >= r.archived) {
      events.restore_position_beyond(want.position, r.archived);
      ++refused;
      continue;
    }
    if (want.name.empty()) continue;
    const auto at = std::find_if(by_position.begin(), by_position.end(),
                                 [&](const Archived& a) { return a.position == want.position; });
    if (at == by_position.end() || has_name(at->record.data(), board_form(want.name))) continue;
    events.restore_position_holds_other(want.position, name_of(at->record.data()), want.name);
    (void)told_already_active(events, r, want.name);
    ++refused;
  }
  return refused;
}

ExitCode unreadable_archive(RunEvents& events) {
  events.archive_unreadable_whole();
  return ExitCode::ArchiveFailed;
}

}  // namespace

ExitCode find_returning(RunEvents& events, const RestoreRequest& request, HostFile* rmv, RestorePlan* r) {
  const std::vector<std::optional<std::string>> wanted = wanted_names(request);
  std::vector<std::vector<Archived>> by_name(wanted.size());
  std::vector<std::vector<Near>> nearest(wanted.size());
  std::vector<Archived> by_position;
  const bool read = read_records(rmv, r->record_size, r->archived, [&](uint64_t pos, const uint8_t* record) {
    for (size_t i = 0; i < wanted.size(); ++i) {
      if (has_name(record, wanted[i])) {
        by_name[i].push_back({pos, {record, record + r->record_size}});
      } else if (wanted[i] && by_name[i].empty()) {
        keep_if_near(*wanted[i], pos, record, r->record_size, &nearest[i]);
      }
    }
    const bool asked = std::any_of(request.positions.begin(), request.positions.end(),
                                   [&](const WantedPosition& want) { return want.position == pos; }) ||
                       (!request.archived_on.empty() && archive_date(record) == request.archived_on);
    if (asked) by_position.push_back({pos, {record, record + r->record_size}});
  });
  if (!read) return unreadable_archive(events);
  if (!request.archived_on.empty() && by_position.empty()) {
    events.restore_night_unknown(request.archived_on);
    return ExitCode::Refused;
  }
  std::vector<Archived> chosen;
  const int refused =
      choose_by_name(events, request, by_name, nearest, *r, &chosen) + check_positions(events, request, by_position, *r);
  if (refused > 0) return ExitCode::Refused;
  chosen.insert(chosen.end(), by_position.begin(), by_position.end());
  return gather_copies(rmv, chosen, r) ? ExitCode::Ok : unreadable_archive(events);
}

ExitCode refuse_duplicates(RunEvents& events, const RestoreRequest& request, const RestorePlan& r) {
  if (request.allow_duplicate) return ExitCode::Ok;
  int refused = 0;
  for (size_t i = 0; i < r.returning.size(); ++i) {
    const Returning& back = r.returning[i];
    const std::string name = name_of(back.record.data());
    const uint64_t from = back.from_position;
    // Each returning user adds at most one refusal: a clash with an active user is reported first,
    // and the other returning users are then not looked at.
    const auto held = std::find_if(r.active.begin(), r.active.end(),
                                   [&](const std::string& active) { return cp437_equal_blind(active, name); });
    if (held != r.active.end()) {
      const auto user = static_cast<unsigned>(held - r.active.begin());
      events.restore_name_active(name, from, user);
      ++refused;
      continue;
    }
    // Only earlier entries are compared, so a pair is reported once. This catches different users
    // sharing a name, for instance when both were asked for by position.
    for (size_t j = 0; j < i; ++j) {
      if (!cp437_equal_blind(name_of(r.returning[j].record.data()), name)) continue;
      events.restore_name_twice(name, from, r.returning[j].from_position);
      ++refused;
      break;
    }
  }
  return refused > 0 ? ExitCode::Refused : ExitCode::Ok;
}

// The record as it was before it was archived, called back today (or
// keeping its date), with a lastread pointer nobody else holds.
void prepare_returning(Host& host, const RestoreRequest& request, RestorePlan* r) {
  for (Returning& back : r->returning) {
    uint8_t* record = back.record.data();
    remove_archive_stamp(record);
    if (!request.keep_date) {
      const int64_t now = host.now();
      put_u16(record + kLastCallDateOffset, pack_dos_date(day_number_at(host, now)));
      put_u16(record + kLastCallTimeOffset, pack_dos_time(now + host.utc_offset(now)));
    }
    back.old_pointer = user_lastread_ptr(record);
  }
  // Each keeps his own pointer where USER.BBS leaves it free, before any
  // other is handed out: one user given a new pointer must not take the
  // pointer of the next one back, and so on down the line.
  std::vector<bool> own(r->returning.size(), false);
  for (size_t i = 0; i < r->returning.size(); ++i) {
    const uint16_t p = r->returning[i].old_pointer;
    if (has_pointer(r->held.data(), p)) continue;
    own[i] = true;
    add_pointer(r->held.data(), p);
  }
  for (size_t i = 0; i < r->returning.size(); ++i) {
    if (own[i]) continue;
    uint16_t p = 1;
    while (p != 0 && has_pointer(r->held.data(), p)) ++p;  // 0 after 65535: none free
    put_u16(r->returning[i].record.data() + kLastreadPtrOffset, p);
    add_pointer(r->held.data(), p);
  }
}

void report_returning(RunEvents& events, const RestorePlan& r) {
  // Users are appended in plan order, so their numbers follow the existing ones: with 40 users in
  // USER.BBS, two returning users become 40 and 41.
  uint32_t at = r.users;
  for (const Returning& back : r.returning) {
    const uint8_t* record = back.record.data();
    const FieldText name = field_text(record, kNameOffset, kNameWidth);
    events.restore_returning(name.text, back.from_position, at++, user_lastread_ptr(record), back.old_pointer,
                             back.copies.size());
  }
}

void report_finished_restore(const RunContext& ctx, const Recovered& recovered, const RestorePlan& r) {
  const uint64_t to = std::min<uint64_t>(recovered.restored_to / r.record_size, r.active.size());
  for (uint64_t user = recovered.restored_from / r.record_size; user < to; ++user) {
    ctx.events->restore_finished_user(r.active[static_cast<size_t>(user)], static_cast<uint32_t>(user));
  }
  ctx.events->restore_finished_instead(user_file(ctx, kJournalName));
}
