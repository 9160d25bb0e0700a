#include "engine/restore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "engine/journal.h"
#include "lastread/area_walk.h"
#include "lastread/slot_reset.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/host.h"
#include "platform/text.h"
#include "run/options.h"
#include "run/run.h"
#include "run/run_state.h"
#include "userfile/days_away.h"
#include "userfile/user_files.h"
#include "userfile/user_record.h"

namespace {

constexpr size_t kChunkBytes = 4u << 20;
constexpr uint32_t kMaxUsers = 65535;

struct Archived {
  uint32_t position = 0;
  std::vector<uint8_t> record;
};

// One user to bring back: every copy of him in USER.RMV, and the record
// that returns.
struct Returning {
  std::vector<uint32_t> copies;
  std::vector<uint8_t> record;
  uint32_t from_position = 0;
  uint16_t old_pointer = 0;
};

struct Restore {
  uint32_t record_size = 0;
  uint32_t users = 0;              // records in USER.BBS
  FileId bbs_id, rmv_id;
  std::vector<uint64_t> held;      // lastread pointers in use, a bit each
  uint32_t archived = 0;           // records in USER.RMV
  std::vector<Returning> returning;
};

// Reads a file in big runs of whole records; `each` sees every record.
template <typename Each>
bool read_records(HostFile* file, uint32_t record_size, uint32_t count, Each each) {
  // A small file needs no more room than it has records.
  const uint32_t per_run =
      std::max<uint32_t>(1, std::min(count, static_cast<uint32_t>(kChunkBytes / record_size)));
  std::vector<uint8_t> buffer(static_cast<size_t>(per_run) * record_size);
  for (uint32_t first = 0; first < count; first += per_run) {
    const uint32_t n = std::min(per_run, count - first);
    size_t got = 0;
    const size_t want = static_cast<size_t>(n) * record_size;
    if (host_read_at(file, buffer.data(), want, static_cast<uint64_t>(first) * record_size, &got) != 0 || got < want) {
      return false;
    }
    for (uint32_t i = 0; i < n; ++i) each(first + i, buffer.data() + static_cast<size_t>(i) * record_size);
  }
  return true;
}

bool same_user(const uint8_t* a, const uint8_t* b, uint32_t record_size) {
  return std::memcmp(a, b, kCityOffset) == 0 &&
         std::memcmp(a + kCityOffset + kCityWidth, b + kCityOffset + kCityWidth,
                     record_size - kCityOffset - kCityWidth) == 0;
}

bool same_name_blind(const uint8_t* record, const std::string& wanted) {
  const FieldText name = field_text(record, kNameOffset, kNameWidth);
  const size_t n = std::strlen(name.text);
  if (n != wanted.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    if (ascii_upper(name.text[i]) != ascii_upper(wanted[i])) return false;
  }
  return true;
}

bool holds(const std::vector<uint64_t>& bits, uint16_t p) { return (bits[p / 64] >> (p % 64)) & 1u; }
void take(std::vector<uint64_t>* bits, uint16_t p) { (*bits)[p / 64] |= uint64_t{1} << (p % 64); }

void list_candidate(const Archived& a) {
  const FieldText name = field_text(a.record.data(), kNameOffset, kNameWidth);
  console_printf("\n  --position %-5u %s, archived %s", static_cast<unsigned>(a.position),
                 shown_file_field(name.text, 30).c_str(), archive_date(a.record.data()).c_str());
}

// USER.BBS: its record size, its users and the pointers they hold.
int read_user_file(Restore* r) {
  const std::string path = user_file("USER.BBS");
  HostFile bbs;
  if (const int err = host_open(path.c_str(), OpenMode::ReadNoLink, &bbs)) {
    console_printf("\nCould not open <OLD> ORLENTA userfile - %s -\n\n", shown_typed_text(path.c_str()).c_str());
    console_reason(path.c_str(), err);
    return 5;
  }
  uint8_t head[kScanBytes] = {};
  size_t got = 0;
  host_read_at(&bbs, head, sizeof head, 0, &got);
  r->record_size = record_size_for(user_length_code(head));
  host_file_id(&bbs, &r->bbs_id);
  bool ok = r->record_size >= kScanBytes && r->bbs_id.size % r->record_size == 0 &&
            r->bbs_id.size / r->record_size <= kMaxUsers;
  if (ok) {
    r->users = static_cast<uint32_t>(r->bbs_id.size / r->record_size);
    r->held.assign(kPointerWords, 0);
    ok = read_records(&bbs, r->record_size, r->users,
                      [&](uint32_t, const uint8_t* record) { take(&r->held, user_lastread_ptr(record)); });
  }
  host_close(&bbs);
  if (!ok) {
    console_printf("\nUSER.BBS is not a whole number of records of a size this program accepts\a\n\n");
    return 5;
  }
  return 0;
}

// The request's users in USER.RMV; 0, or 2 when a name is not one user.
int find_returning(const RestoreRequest& request, HostFile* rmv, Restore* r) {
  std::vector<std::string> wanted;
  for (const std::string& typed : request.names) {
    std::string cp437;
    if (!utf8_to_cp437(typed, &cp437)) cp437 = typed;  // already the board's bytes
    wanted.push_back(cp437);
  }
  std::vector<std::vector<Archived>> by_name(wanted.size());
  std::vector<Archived> by_position;
  read_records(rmv, r->record_size, r->archived, [&](uint32_t pos, const uint8_t* record) {
    for (size_t i = 0; i < wanted.size(); ++i) {
      if (same_name_blind(record, wanted[i])) by_name[i].push_back({pos, {record, record + r->record_size}});
    }
    if (std::find(request.positions.begin(), request.positions.end(), pos) != request.positions.end()) {
      by_position.push_back({pos, {record, record + r->record_size}});
    }
  });
  int refused = 0;
  std::vector<Archived> chosen;
  for (size_t i = 0; i < wanted.size(); ++i) {
    const auto& found = by_name[i];
    std::vector<const Archived*> distinct;
    for (const Archived& a : found) {
      const bool known = std::any_of(distinct.begin(), distinct.end(), [&](const Archived* d) {
        return same_user(d->record.data(), a.record.data(), r->record_size);
      });
      if (!known) distinct.push_back(&a);
    }
    if (distinct.size() == 1) {
      chosen.push_back(found.back());  // the latest copy comes back
      continue;
    }
    ++refused;
    if (distinct.empty()) {
      console_printf("\nNo archived user is named '%s'", shown_typed_text(request.names[i].c_str()).c_str());
    } else {
      console_printf("\n'%s' names %u different archived users; choose one by its position:",
                     shown_typed_text(request.names[i].c_str()).c_str(), static_cast<unsigned>(distinct.size()));
      for (const Archived& a : found) list_candidate(a);
    }
  }
  for (uint32_t pos : request.positions) {
    if (pos >= r->archived) {
      console_printf("\nUSER.RMV has no position %u (it holds %u users)", static_cast<unsigned>(pos),
                     static_cast<unsigned>(r->archived));
      ++refused;
    }
  }
  if (refused > 0) return 2;
  chosen.insert(chosen.end(), by_position.begin(), by_position.end());
  // Every copy of each chosen user leaves; a user asked for twice once.
  std::set<uint32_t> leaving;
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
  read_records(rmv, r->record_size, r->archived, [&](uint32_t pos, const uint8_t* record) {
    for (Returning& back : r->returning) {
      if (same_user(record, back.record.data(), r->record_size)) {
        back.copies.push_back(pos);
        leaving.insert(pos);
      }
    }
  });
  return 0;
}

// The record as it was before it was archived, called back today (or
// keeping its date), with a lastread pointer nobody else holds.
void prepare(const RestoreRequest& request, Restore* r) {
  for (Returning& back : r->returning) {
    uint8_t* record = back.record.data();
    remove_archive_stamp(record);
    if (!request.keep_date) {
      const int64_t now = host_now();
      const int64_t local = now + host_utc_offset(now);
      const int64_t secs = ((local % 86400) + 86400) % 86400;
      put_u16(record + kLastCallDateOffset, pack_dos_date(today_day_number()));
      put_u16(record + kLastCallTimeOffset, static_cast<uint16_t>(((secs / 3600) << 11) | ((secs / 60 % 60) << 5) |
                                                                  (secs % 60 / 2)));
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

void report(const Restore& r, bool dry_run) {
  uint32_t at = r.users;
  for (const Returning& back : r.returning) {
    const uint8_t* record = back.record.data();
    const FieldText name = field_text(record, kNameOffset, kNameWidth);
    console_printf("\n%s %s (position %u of USER.RMV) as user %u of USER.BBS, lastread pointer %u",
                   dry_run ? "Would restore" : "Restored", shown_file_text(name.text).c_str(),
                   static_cast<unsigned>(back.from_position), static_cast<unsigned>(at++),
                   static_cast<unsigned>(user_lastread_ptr(record)));
    if (user_lastread_ptr(record) != back.old_pointer) {
      console_printf(" (%u was taken)", static_cast<unsigned>(back.old_pointer));
    }
    if (back.copies.size() > 1) {
      console_printf("; %u copies leave USER.RMV", static_cast<unsigned>(back.copies.size()));
    }
  }
}

// Writes USER.RMN: USER.RMV without the leaving records. 0 or errno.
int write_remaining(HostFile* rmv, const Restore& r, FileId* rmn_id) {
  std::set<uint32_t> leaving;
  for (const Returning& back : r.returning) leaving.insert(back.copies.begin(), back.copies.end());
  const std::string name = user_file("USER.RMN");
  host_remove(name.c_str());
  HostFile rmn;
  if (int err = host_open(name.c_str(), OpenMode::CreateExclusive, &rmn)) return err;
  host_set_owner(&rmn, r.rmv_id);
  std::vector<uint8_t> out;
  uint64_t offset = 0;
  int err = 0;
  const bool read = read_records(rmv, r.record_size, r.archived, [&](uint32_t pos, const uint8_t* record) {
    if (err != 0 || leaving.count(pos) > 0) return;
    out.insert(out.end(), record, record + r.record_size);
    if (out.size() >= kChunkBytes) {
      err = host_write_at(&rmn, out.data(), out.size(), offset);
      offset += out.size();
      out.clear();
    }
  });
  if (err == 0 && !read) err = EIO;
  if (err == 0 && !out.empty()) err = host_write_at(&rmn, out.data(), out.size(), offset);
  if (err == 0) err = host_sync(&rmn);
  if (err == 0) err = host_file_id(&rmn, rmn_id);
  // Its name must last too, before the journal says it may replace USER.RMV.
  if (err == 0) err = host_sync_dir(run_settings.user_dir);
  host_close(&rmn);
  if (err != 0) host_remove(name.c_str());
  return err;
}

// Appends the returning records to USER.BBS and syncs it; on failure cuts
// it back. 0, 10 (changed meanwhile) or errno-style 7.
int append_users(const Restore& r, int* err) {
  const std::string name = user_file("USER.BBS");
  HostFile bbs;
  if ((*err = host_open(name.c_str(), OpenMode::AppendExisting, &bbs)) != 0) return 5;
  FileId now;
  host_file_id(&bbs, &now);
  if (!same_version(now, r.bbs_id)) {
    host_close(&bbs);
    return 10;
  }
  std::vector<uint8_t> out;
  for (const Returning& back : r.returning) out.insert(out.end(), back.record.begin(), back.record.end());
  *err = host_append(&bbs, out.data(), out.size());
  if (*err == 0) *err = host_sync(&bbs);
  if (*err != 0) {
    host_truncate(&bbs, r.bbs_id.size);
    host_sync(&bbs);
  }
  host_close(&bbs);
  return *err == 0 ? 0 : 5;
}

}  // namespace

int run_restore(const std::string& dir_given, const RestoreRequest& request) {
  reset_settings();
  reset_run_state();
  reset_journal();
  host_forget_names();
  console_begin();
  // A Linux directory: its own slashes, ending in one, so that the board's
  // file names follow it directly.
  std::string dir = dir_given;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  if (dir.size() > static_cast<size_t>(kMaxArgumentChars) || (!dir.empty() && !host_is_dir(dir.c_str()))) {
    console_note(shown_typed_text(dir.c_str()) + ": no such directory");
    return 2;
  }
  std::strcpy(run_settings.user_dir, dir.c_str());
  std::strcpy(run_settings.area_dir, dir.c_str());
  run_settings.test_mode = request.dry_run ? 1 : 0;
  const int code = run_on_board(
      [](void* ctx) { return restore_users(*static_cast<const RestoreRequest*>(ctx)); },
      const_cast<RestoreRequest*>(&request));
  console_flush();
  return code;
}

int restore_users(const RestoreRequest& request) {
  Restore r;
  if (int code = read_user_file(&r)) return code;
  const std::string rmv_name = user_file("USER.RMV");
  HostFile rmv;
  if (const int err = host_open(rmv_name.c_str(), OpenMode::ReadNoLink, &rmv)) {
    console_printf("\nCould not open file with archived users: - %s -\n", "USER.RMV");
    console_reason(rmv_name.c_str(), err);
    return 7;
  }
  host_file_id(&rmv, &r.rmv_id);
  if (r.rmv_id.size % r.record_size != 0) {
    console_printf("\nUSER.RMV is not a whole number of %d-byte records\a\n\n", static_cast<int>(r.record_size));
    host_close(&rmv);
    return 7;
  }
  r.archived = static_cast<uint32_t>(r.rmv_id.size / r.record_size);
  int code = find_returning(request, &rmv, &r);
  if (code == 0 && r.users + r.returning.size() > kMaxUsers) {
    console_printf("\nUSER.BBS would hold more than %u users", static_cast<unsigned>(kMaxUsers));
    code = 2;
  }
  if (code != 0) {
    console_printf("\nNothing restored\n\n");
    host_close(&rmv);
    return code;
  }
  prepare(request, &r);
  if (request.dry_run) {
    report(r, true);
    console_printf("\n\n");
    host_close(&rmv);
    return 0;
  }

  // The journal first: from the first appended record on, a crash is
  // undone (before USER.RMN is complete) or finished (after) by the next run.
  JournalEntry& e = run_journal.entry;
  e.record_size = r.record_size;
  host_name_id(run_settings.user_dir, &e.dir);
  e.bbs = r.bbs_id;
  e.rmv = r.rmv_id;
  e.rmv_length = r.rmv_id.size;
  e.bbs_length = r.bbs_id.size + static_cast<uint64_t>(r.returning.size()) * r.record_size;
  e.pointers.assign(kPointerWords, 0);
  for (const Returning& back : r.returning) take(&e.pointers, user_lastread_ptr(back.record.data()));
  LastreadPlan plan;
  plan_lastread_pass(&plan);
  e.areas = journal_areas(plan);
  int err = journal_write(JournalStage::Restore);
  if (err == 0) {
    code = append_users(r, &err);
    if (code == 10) console_printf("\nUSER.BBS was changed during the run\a\nNothing restored\n\n");
    if (code == 5) {
      console_printf("\nCould not write USER.BBS\a\nNothing restored\n\n");
      console_reason(user_file("USER.BBS").c_str(), err);
    }
    if (code != 0) {
      host_close(&rmv);
      journal_discard();
      return code;
    }
    err = write_remaining(&rmv, r, &e.tmp);
    if (err == 0) err = journal_write(JournalStage::RestoreRename);
  }
  host_close(&rmv);
  if (err != 0) {
    // Nothing has replaced USER.RMV: the appended users go again.
    console_printf("\nCould not write USER.RMN\a\nNothing restored\n\n");
    console_reason(user_file("USER.RMN").c_str(), err);
    bool undone = true;
    HostFile bbs;
    if (host_open(user_file("USER.BBS").c_str(), OpenMode::AppendExisting, &bbs) == 0) {
      FileId id;
      undone = host_file_id(&bbs, &id) == 0 && id.size >= r.bbs_id.size &&
               host_truncate(&bbs, r.bbs_id.size) == 0 && host_sync(&bbs) == 0;
      host_close(&bbs);
    }
    if (undone) {
      journal_discard();
    } else {
      journal_keep();
    }
    return 7;
  }
  host_signals_discard();
  err = host_replace(user_file("USER.RMN").c_str(), rmv_name.c_str());
  if (err == 0) err = host_sync_dir(run_settings.user_dir);
  if (err != 0) {
    // The journal finishes it: the restored users are in USER.BBS already.
    console_printf("\nCould not rename USER.RMN -> USER.RMV; run again to finish\a\n\n");
    console_reason(user_file("USER.RMN").c_str(), err);
    journal_keep();
    return 7;
  }
  report(r, false);
  int failed = reset_planned_areas(plan, e.pointers.data(), nullptr);
  if (plan.status == LastreadPlan::Unreadable && !r.returning.empty()) {
    console_printf("\nCould not open %s file,", shown_typed_text(plan.area_dat.c_str()).c_str());
    console_reason(plan.area_dat.c_str(), plan.open_error);
    failed = 1;
  }
  journal_discard();
  if (failed > 0) {
    console_printf("\nLastread pointers NOT updated in %d of %d message areas\n\n", failed,
                   static_cast<int>(plan.areas.size()));
    return 9;
  }
  console_printf("\n\n");
  return 0;
}
