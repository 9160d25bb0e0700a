#include "engine/restore_plan.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/console.h"
#include "platform/cp437.h"
#include "userfile/days_away.h"
#include "userfile/record_reader.h"
#include "userfile/user_record.h"

namespace {

struct Archived {
  uint64_t position = 0;
  std::vector<uint8_t> record;
};

}  // namespace


namespace {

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

bool has_name(const uint8_t* record, const std::optional<std::string>& wanted) {
  return wanted && cp437_equal_blind(name_of(record), *wanted);
}

// One line per copy, with what tells two users of one name apart.
void list_candidate(const Archived& a) {
  const uint8_t* record = a.record.data();
  const FieldText name = field_text(record, kNameOffset, kNameWidth);
  const std::string last_call = iso_date(user_last_call_date(record));
  console_printf("\n  --position %-5llu %s %-12s last call %-10s %s, archived %s",
                 static_cast<unsigned long long>(a.position), shown_file_field(name.text, 30).c_str(),
                 privilege_name(user_priv(record)), last_call.empty() ? "none" : last_call.c_str(),
                 shown_file_text(archived_city(record).c_str()).c_str(), archive_date(record).c_str());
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
    console_printf("\nCould not open <OLD> ORLENTA userfile - %s -\n\n", shown_typed_text(path.c_str()).c_str());
    console_reason(path.c_str(), err);
    return ExitCode::UserFileUnreadable;
  }
  r->record_size = record_size_for(user_length_code(head));
  bool ok = r->record_size >= kScanBytes && r->bbs_id.size % r->record_size == 0 &&
            r->bbs_id.size / r->record_size <= kMaxUsers;
  if (ok) {
    r->users = static_cast<uint32_t>(r->bbs_id.size / r->record_size);
    r->held.assign(kPointerWords, 0);
    r->active.reserve(r->users);
    ok = read_records(&bbs, r->record_size, r->users, [&](uint64_t, const uint8_t* record) {
      take(&r->held, user_lastread_ptr(record));
      r->active.push_back(name_of(record));
    });
  }
  if (!ok) {
    console_printf("\nUSER.BBS is not a whole number of records of a size this program accepts\a\n\n");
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

// The users a name stands for, each once (copies of one user count once).
std::vector<const Archived*> distinct_users(const std::vector<Archived>& found, uint32_t record_size) {
  std::vector<const Archived*> distinct;
  for (const Archived& a : found) {
    const bool known = std::any_of(distinct.begin(), distinct.end(), [&](const Archived* d) {
      return same_user(d->record.data(), a.record.data(), record_size);
    });
    if (!known) distinct.push_back(&a);
  }
  return distinct;
}

// For each name, the latest copy of the one user it names; the names that
// name none or several are reported. Returns how many were refused.
int choose_by_name(const RestoreRequest& request, const std::vector<std::vector<Archived>>& by_name,
                   const RestorePlan& r, std::vector<Archived>* chosen) {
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
      console_printf("\nNo archived user is named '%s'", shown_typed_text(request.names[i].c_str()).c_str());
      console_note(shown_typed_text(request.names[i].c_str()) + ": no archived user of this name");
    } else {
      console_note(shown_typed_text(request.names[i].c_str()) + ": names " + std::to_string(distinct.size()) +
                   " different archived users; choose one with --position");
      console_printf("\n'%s' names %u different archived users; choose one by its position:",
                     shown_typed_text(request.names[i].c_str()).c_str(), static_cast<unsigned>(distinct.size()));
      for (const Archived& a : found) list_candidate(a);
    }
  }
  return refused;
}

// Every chosen user once, with every copy of him in USER.RMV; false when
// USER.RMV cannot be read whole (a copy missed would stay behind).
bool gather_copies(HostFile* rmv, const std::vector<Archived>& chosen, RestorePlan* r) {
  for (const Archived& a : chosen) {
    const bool twice = std::any_of(r->returning.begin(), r->returning.end(), [&](const Returning& b) {
      return same_user(b.record.data(), a.record.data(), r->record_size);
    });
    if (twice) continue;
    Returning back;
    back.record = a.record;
    back.from_position = a.position;
    r->returning.push_back(std::move(back));
  }
  return read_records(rmv, r->record_size, r->archived, [&](uint64_t pos, const uint8_t* record) {
    for (Returning& back : r->returning) {
      if (same_user(record, back.record.data(), r->record_size)) back.copies.push_back(pos);
    }
  });
}

// Positions past the end of USER.RMV, or holding another name than the
// one given with them, are reported. Returns how many were refused.
int check_positions(const RestoreRequest& request, const std::vector<Archived>& by_position, const RestorePlan& r) {
  int refused = 0;
  for (const WantedPosition& want : request.positions) {
    const std::string pos = std::to_string(want.position);
    if (want.position >= r.archived) {
      console_printf("\nUSER.RMV has no position %s (it holds %llu users)", pos.c_str(),
                     static_cast<unsigned long long>(r.archived));
      console_note("--position " + pos + ": beyond the end of USER.RMV");
      ++refused;
      continue;
    }
    if (want.name.empty()) continue;
    const auto at = std::find_if(by_position.begin(), by_position.end(),
                                 [&](const Archived& a) { return a.position == want.position; });
    if (at == by_position.end() || has_name(at->record.data(), board_form(want.name))) continue;
    const std::string holds = shown_file_text(name_of(at->record.data()).c_str());
    const std::string typed = shown_typed_text(want.name.c_str());
    console_printf("\nPosition %s of USER.RMV holds '%s', not '%s'", pos.c_str(), holds.c_str(), typed.c_str());
    console_note("--position " + pos + "=" + typed + ": position " + pos + " of USER.RMV holds " + holds);
    ++refused;
  }
  return refused;
}

ExitCode unreadable_archive() {
  console_printf("\nUSER.RMV could not be read whole\a");
  return ExitCode::ArchiveFailed;
}

}  // namespace

ExitCode find_returning(const RestoreRequest& request, HostFile* rmv, RestorePlan* r) {
  const std::vector<std::optional<std::string>> wanted = wanted_names(request);
  std::vector<std::vector<Archived>> by_name(wanted.size());
  std::vector<Archived> by_position;
  const bool read = read_records(rmv, r->record_size, r->archived, [&](uint64_t pos, const uint8_t* record) {
    for (size_t i = 0; i < wanted.size(); ++i) {
      if (has_name(record, wanted[i])) by_name[i].push_back({pos, {record, record + r->record_size}});
    }
    const bool asked = std::any_of(request.positions.begin(), request.positions.end(),
                                   [&](const WantedPosition& want) { return want.position == pos; });
    if (asked) by_position.push_back({pos, {record, record + r->record_size}});
  });
  if (!read) return unreadable_archive();
  std::vector<Archived> chosen;
  const int refused = choose_by_name(request, by_name, *r, &chosen) + check_positions(request, by_position, *r);
  if (refused > 0) return ExitCode::Refused;
  chosen.insert(chosen.end(), by_position.begin(), by_position.end());
  return gather_copies(rmv, chosen, r) ? ExitCode::Ok : unreadable_archive();
}

ExitCode refuse_duplicates(const RestoreRequest& request, const RestorePlan& r) {
  if (request.allow_duplicate) return ExitCode::Ok;
  int refused = 0;
  for (size_t i = 0; i < r.returning.size(); ++i) {
    const Returning& back = r.returning[i];
    const std::string name = name_of(back.record.data());
    const std::string shown = shown_file_text(name.c_str());
    const unsigned long long from = back.from_position;
    const auto held = std::find_if(r.active.begin(), r.active.end(),
                                   [&](const std::string& active) { return cp437_equal_blind(active, name); });
    if (held != r.active.end()) {
      const auto user = static_cast<unsigned>(held - r.active.begin());
      console_printf("\n'%s' (position %llu of USER.RMV) is user %u of USER.BBS already; --allow-duplicate "
                     "restores a second user of this name", shown.c_str(), from, user);
      console_note(shown + ": already user " + std::to_string(user) + " of USER.BBS");
      ++refused;
      continue;
    }
    for (size_t j = 0; j < i; ++j) {
      if (!cp437_equal_blind(name_of(r.returning[j].record.data()), name)) continue;
      const unsigned long long twin = r.returning[j].from_position;
      console_printf("\n'%s' (position %llu of USER.RMV) has the name of position %llu, restored in this run too; "
                     "--allow-duplicate restores both", shown.c_str(), from, twin);
      console_note(shown + ": also the name of position " + std::to_string(twin) + " of USER.RMV, restored in this run");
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
    uint16_t p = back.old_pointer;
    if (holds(r->held, p)) {
      p = 1;
      while (p != 0 && holds(r->held, p)) ++p;  // 0 after 65535: none free
    }
    put_u16(record + kLastreadPtrOffset, p);
    take(&r->held, p);
  }
}

void report_returning(const RestorePlan& r, bool dry_run) {
  uint32_t at = r.users;
  for (const Returning& back : r.returning) {
    const uint8_t* record = back.record.data();
    const FieldText name = field_text(record, kNameOffset, kNameWidth);
    console_printf("\n%s %s (position %llu of USER.RMV) as user %u of USER.BBS, lastread pointer %u",
                   dry_run ? "Would restore" : "Restored", shown_file_text(name.text).c_str(),
                   static_cast<unsigned long long>(back.from_position), static_cast<unsigned>(at++),
                   static_cast<unsigned>(user_lastread_ptr(record)));
    if (user_lastread_ptr(record) != back.old_pointer) {
      console_printf(" (%u was taken)", static_cast<unsigned>(back.old_pointer));
    }
    if (back.copies.size() > 1) {
      console_printf("; %u copies leave USER.RMV", static_cast<unsigned>(back.copies.size()));
    }
  }
}

void report_finished_restore(const RunContext& ctx, const RestorePlan& r) {
  const uint64_t to = std::min<uint64_t>(ctx.restored_to / r.record_size, r.active.size());
  for (uint64_t user = ctx.restored_from / r.record_size; user < to; ++user) {
    console_printf("\nThe interrupted restore brought back %s as user %u of USER.BBS",
                   shown_file_text(r.active[user].c_str()).c_str(), static_cast<unsigned>(user));
  }
  console_printf("\nNothing else done: this run finished the interrupted restore\n\n");
  console_reason(user_file(ctx, kJournalName).c_str(),
                 std::string("an interrupted restore was finished instead; nobody else was restored"));
}
