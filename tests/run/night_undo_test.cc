// A night undone: its users back as they were, each one's lastread values
// back at the pointer he holds now, callers since left alone; refused whole
// on a backup that does not match; the same end wherever it stops.
#include "run/night_undo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board/journal_entry.h"
#include "board/journal_values.h"
#include "platform/console.h"
#include "platform/testing/memory_host.h"
#include "support/board.h"
#include "support/recording_events.h"
#include "support/recording_night.h"
#include "support/sweep.h"
#include "userfile/user_record.h"

namespace {

constexpr char kUndoNight[] = "2026-12-16";
constexpr char kUndoGeneration[] = "/backups/2026-12-16";
constexpr uint32_t kRs = kSweepSize;
const char* const kLastread = "/board/A/LASTREAD.BBS";
const char* const kEchomail = "/board/A/ECHOMAIL.SQL";

void put_slot(std::vector<uint8_t>* file, uint32_t width, uint16_t p, const std::vector<uint8_t>& value) {
  if (file->size() < (p + 1u) * width) file->resize((p + 1u) * width);
  std::copy(value.begin(), value.end(), file->begin() + p * width);
}

std::string name_of(const std::vector<uint8_t>& r) { return reinterpret_cast<const char*>(r.data()); }

// A user archived on an earlier night, who stays archived.
std::vector<uint8_t> earlier_user() {
  auto r = stamped(make_record({.name = "Olaf", .times = 1, .lastread_ptr = 20, .days_ago = 300}, kRs, 40));
  std::memcpy(r.data() + 62, "01 Dec 26", 9);
  return r;
}

// A generation as the nightly writes it: copies F001... and their manifest.
void write_generation(MemoryHost& disk, const std::string& dir, const std::string& night,
                      const std::vector<NightCopy>& copies) {
  disk.make_dirs(dir);
  for (size_t i = 0; i < copies.size(); ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "F%03u", static_cast<unsigned>(i + 1));
    disk.put_file(dir + "/" + name, copies[i].bytes);
  }
  const std::string manifest = backup_manifest(night, copies);
  disk.put_file(dir + "/MANIFEST", std::vector<uint8_t>(manifest.begin(), manifest.end()));
}

// A board in memory before the night, its backup, the night itself and a
// caller since: Newcomer took the pointer the night freed from User 3, and
// User 1 read on (his slots changed).
struct Night {
  MemorySweep sweep;
  std::vector<std::vector<uint8_t>> before = sweep_users(12);
  std::vector<uint8_t> lastread_before = distinct_slots(2, 32, 0xA0);
  std::vector<uint8_t> echomail_before = distinct_slots(4, 32, 0xB0);
  std::vector<uint8_t> newcomer = make_record({.name = "Newcomer", .lastread_ptr = 3, .days_ago = 0}, kRs, 77);
  const std::vector<uint8_t> read_on2 = {0xEE, 0x01};
  const std::vector<uint8_t> read_on4 = {0xEE, 0x02, 0x03, 0x04};

  Night() {
    MemoryHost& d = sweep.disk;
    d.make_dirs("/board/A");
    d.put_file("/board/USER.BBS", join(before));
    d.put_file("/board/USER.RMV", earlier_user());
    d.put_file("/board/AREA.DAT", join({make_area(300, 1, "X:\\A", true), make_area(300, 2, "X:\\A\\ECHOMAIL")}));
    d.put_file(kLastread, lastread_before);
    d.put_file(kEchomail, echomail_before);
    write_generation(d, kUndoGeneration, "2026-12-16T04:30:00",
                     {{"/board/USER.BBS", join(before)},
                      {"/board/USER.RMV", earlier_user()},
                      {"/board/AREA.DAT", *d.file("/board/AREA.DAT")},
                      {kLastread, lastread_before},
                      {kEchomail, echomail_before}});
    sweep.run.env["DRAVELOK_LIMITS"] = "/D40N /30";
    const RunOutcome night = sweep.run({"X:", "/D40N", "/30"});
    EXPECT_EQ(night.code, 0) << night.console;
    // The callers since.
    auto bbs = *d.file("/board/USER.BBS");
    bbs.insert(bbs.end(), newcomer.begin(), newcomer.end());
    d.put_file("/board/USER.BBS", bbs);
    for (auto [path, width, value] : {std::tuple{kLastread, 2u, read_on2}, std::tuple{kEchomail, 4u, read_on4}}) {
      auto file = *d.file(path);
      std::vector<uint8_t> mine = value;
      put_slot(&file, width, 1, value);
      mine[0] = 0x5E;  // the newcomer's own first read
      put_slot(&file, width, 3, mine);
      d.put_file(path, file);
    }
  }
  RecordingUndo heard;  // the last undo's own events
  RunOutcome undo(const std::string& date = kUndoNight, const std::string& generation = kUndoGeneration) {
    heard.events.clear();
    return sweep.run.program_in([&](RunContext& ctx) {
      Console out(ctx.host, "dravelok-nightly");
      return run_night_undo_in(&ctx, out, NightUndoRequest{date, generation}, &heard);
    });
  }
  std::vector<uint8_t> read(const std::string& path) const { return sweep.disk.file(path).value_or(std::vector<uint8_t>{}); }
  std::map<std::string, std::vector<uint8_t>> files() const {
    std::map<std::string, std::vector<uint8_t>> all;
    for (const char* f : {"/board/USER.BBS", "/board/USER.RMV", kLastread, kEchomail}) all[f] = read(f);
    return all;
  }
};

// The record without its lastread pointer, which the undo may change.
std::vector<uint8_t> but_pointer(std::vector<uint8_t> r) {
  put_u16(r.data() + kLastreadPtrOffset, 0);
  return r;
}

TEST(NightUndo, UsersAndTheirSlotsComeBackAsBeforeTheNightAndCallersSinceKeepTheirs) {
  ASSERT_EQ(crc32_of(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u) << "the zip CRC-32";
  Night n;
  const auto lastread_night = n.read(kLastread);
  const auto echomail_night = n.read(kEchomail);
  const size_t archived = n.read("/board/USER.RMV").size() / kRs - 1;
  ASSERT_GE(archived, 5u) << "the night archived some";
  const RunOutcome out = n.undo();
  ASSERT_EQ(out.code, 0) << out.console << out.errors;
  EXPECT_EQ(n.read("/board/USER.RMV"), earlier_user()) << "the other night's user stays archived";
  const auto bbs = split(n.read("/board/USER.BBS"), kRs);
  ASSERT_EQ(bbs.size(), n.before.size() + 1);
  EXPECT_EQ(std::count(bbs.begin(), bbs.end(), n.newcomer), 1);
  std::vector<bool> changed_slot(32, false);
  for (const auto& was : n.before) {
    const auto now = std::find_if(bbs.begin(), bbs.end(), [&](const auto& r) { return but_pointer(r) == but_pointer(was); });
    ASSERT_NE(now, bbs.end()) << name_of(was) << " is not back as he was";
    const uint16_t old_p = user_lastread_ptr(was.data());
    const uint16_t new_p = user_lastread_ptr(now->data());
    const bool returned = now - bbs.begin() >= static_cast<long>(n.before.size() - archived);
    if (!returned) {
      EXPECT_EQ(new_p, old_p) << name_of(was);
      continue;
    }
    // Only the one whose pointer the newcomer took has another: nobody
    // else's is taken from him for it.
    EXPECT_EQ(new_p == old_p, old_p != 3) << name_of(was) << " now at " << new_p;
    changed_slot[new_p] = true;
    EXPECT_EQ(slot_at(n.read(kLastread), 2, new_p), slot_at(n.lastread_before, 2, old_p)) << name_of(was);
    EXPECT_EQ(slot_at(n.read(kEchomail), 4, new_p), slot_at(n.echomail_before, 4, old_p)) << name_of(was);
  }
  // The newcomer's pointer 3 was taken: the one who held it says so.
  const auto took = RecordingEvents::named(out.events, "restore_returning(");
  const auto taken = std::count_if(took.begin(), took.end(), [](const std::string& e) {
    unsigned pointer = 0, old_pointer = 0;
    const size_t at = e.rfind(", ", e.rfind(", ", e.rfind(", ") - 1) - 1);  // before the pointer
    return std::sscanf(e.c_str() + at, ", %u, %u, ", &pointer, &old_pointer) == 2 && old_pointer == 3 && pointer != 3;
  });
  EXPECT_EQ(taken, 1) << RecordingEvents::joined(out.events);
  // No other byte: the callers' slots and the rest are as the undo found them.
  for (auto [path, width, night] : {std::tuple{kLastread, 2u, lastread_night}, std::tuple{kEchomail, 4u, echomail_night}}) {
    const auto now = n.read(path);
    ASSERT_GE(now.size(), night.size()) << path;
    for (uint16_t p = 0; p < now.size() / width; ++p) {
      if (p < changed_slot.size() && changed_slot[p]) continue;
      EXPECT_EQ(slot_at(now, width, p), slot_at(night, width, p)) << path << " slot " << p;
    }
  }
  EXPECT_FALSE(n.sweep.disk.exists("/board/DRAVELOK.JNL"));
  EXPECT_EQ(RecordingEvents::named(n.heard.events, "undo_values_put_back("),
            std::vector<std::string>{"undo_values_put_back(" + std::to_string(archived) + ", 2, 2026-12-16)"})
      << RecordingEvents::joined(n.heard.events);
}

// The advice is what keeps them: a real night tomorrow with the limits it
// gives archives none of them, while the old limits would take them again.
TEST(NightUndo, TheLimitsItAdvisesKeepThemTheNextNight) {
  Night n;
  const RunOutcome out = n.undo();
  ASSERT_EQ(out.code, 0) << out.console;
  // Some of them would go again: the advice names the limits that keep them.
  const auto advice = RecordingEvents::named(n.heard.events, "undo_limits_advice(");
  ASSERT_EQ(advice.size(), 1u) << RecordingEvents::joined(n.heard.events);
  unsigned users = 0, again = 0;
  ASSERT_EQ(std::sscanf(advice[0].c_str(), "undo_limits_advice(/D40N /30, false, %u, %u, '", &users, &again), 2)
      << advice[0];
  EXPECT_GT(again, 0u) << advice[0];
  const size_t quote = advice[0].find('\'') + 1;
  const std::string advised = advice[0].substr(quote, advice[0].find('\'', quote) - quote);
  ASSERT_FALSE(advised.empty()) << advice[0];
  const auto undone = n.sweep.disk.disk();
  for (const bool take_advice : {false, true}) {
    n.sweep.disk.set_disk(undone);
    n.sweep.run.now = kTestNow + 86400;
    std::vector<std::string> args = {"X:"};
    const std::string limits = take_advice ? advised : "/D40N /30";
    for (size_t from = 0; from < limits.size();) {
      const size_t end = std::min(limits.find(' ', from), limits.size());
      args.push_back(limits.substr(from, end - from));
      from = end + 1;
    }
    const RunOutcome next = n.sweep.run(args);
    EXPECT_EQ(next.code, 0) << limits << "\n" << next.console;
    const size_t archive = n.read("/board/USER.RMV").size() / kRs;
    if (take_advice) {
      EXPECT_EQ(archive, 1u) << advised << ": only the earlier night's user";
    } else {
      EXPECT_GT(archive, 1u);
    }
  }
}

TEST(NightUndo, ABackupThatDoesNotMatchOrNoSuchNightChangesNothing) {
  const struct {
    const char* what;
    std::function<void(MemoryHost&)> spoil;
    const char* date;
    std::string told;  // the refusal's facts, the undo's own or the restore's
  } cases[] = {
      {"a copy's byte changed", [](MemoryHost& d) {
         auto f = *d.file(std::string(kUndoGeneration) + "/F005");
         f[9] ^= 1;
         d.put_file(std::string(kUndoGeneration) + "/F005", f);
       }, kUndoNight, "undo_backup_refused(2026-12-16, #0, /backups/2026-12-16/F005, /board/A/ECHOMAIL.SQL, #12, 0, 0, 0, errno 0, )"},
      {"a copy cut short", [](MemoryHost& d) {
         auto f = *d.file(std::string(kUndoGeneration) + "/F001");
         f.pop_back();
         d.put_file(std::string(kUndoGeneration) + "/F001", f);
       }, kUndoNight, "undo_backup_refused(2026-12-16, #0, /backups/2026-12-16/F001, /board/USER.BBS, #10, 0, 2879, 2880, errno 0, )"},
      {"a manifest of another night", [](MemoryHost& d) {
         auto m = *d.file(std::string(kUndoGeneration) + "/MANIFEST");
         m[33] = '5';  // night 2026-12-15
         d.put_file(std::string(kUndoGeneration) + "/MANIFEST", m);
       }, kUndoNight, "undo_backup_refused(2026-12-16, #3, /backups/2026-12-16/MANIFEST, , #0, 0, 0, 0, errno 0, 2026-12-15T04:30:00)"},
      {"a manifest line that is no copy", [](MemoryHost& d) {
         auto m = *d.file(std::string(kUndoGeneration) + "/MANIFEST");
         const std::string more = "F006 12 0000000G /board/X\n";
         m.insert(m.end(), more.begin(), more.end());
         d.put_file(std::string(kUndoGeneration) + "/MANIFEST", m);
       }, kUndoNight, "undo_backup_refused(2026-12-16, #0, /backups/2026-12-16/MANIFEST, , #8, 8, 0, 0, errno 0, )"},
      {"no USER.BBS in the backup", [](MemoryHost& d) {
         std::string m = "dravelok-backup 1\nnight 2026-12-16T04:30:00\n";
         d.put_file(std::string(kUndoGeneration) + "/MANIFEST", std::vector<uint8_t>(m.begin(), m.end()));
       }, kUndoNight, "undo_backup_refused(2026-12-16, #1, /backups/2026-12-16/MANIFEST, /board/USER.BBS, #0, 0, 0, 0, errno 0, )"},
      {"not a date", [](MemoryHost&) {}, "2026-13-01", "undo_date_refused(2026-13-01)"},
      {"a night that archived nobody", [](MemoryHost&) {}, "2026-12-15", "restore_night_unknown(15 Dec 26)"},
  };
  for (const auto& c : cases) {
    Night n;
    c.spoil(n.sweep.disk);
    const auto before = n.files();
    const RunOutcome out = n.undo(c.date);
    EXPECT_EQ(out.code, 2) << c.what << "\n" << out.console;
    std::vector<std::string> refused = n.heard.events;
    for (const std::string& e : RecordingEvents::named(out.events, "restore_night_unknown(")) refused.push_back(e);
    EXPECT_EQ(refused, std::vector<std::string>{c.told}) << c.what << "\n" << RecordingEvents::joined(out.events);
    EXPECT_EQ(n.files(), before) << c.what;
    EXPECT_FALSE(n.sweep.disk.exists("/board/DRAVELOK.JNL")) << c.what;
  }
}

// A user the backup's USER.BBS does not hold (archived by a run after the
// backup was made, say) comes back with zeroed slots, and is named.
TEST(NightUndo, AUserTheBackupDoesNotHoldComesBackWithZeroedSlots) {
  Night n;
  auto older = n.before;
  older.pop_back();  // User 11 was not in the backup
  write_generation(n.sweep.disk, kUndoGeneration, "2026-12-16T04:30:00",
                   {{"/board/USER.BBS", join(older)}, {kLastread, n.lastread_before}, {kEchomail, n.echomail_before}});
  const RunOutcome out = n.undo();
  ASSERT_EQ(out.code, 0) << out.console;
  EXPECT_EQ(RecordingEvents::named(n.heard.events, "undo_user_not_in_backup("),
            std::vector<std::string>{"undo_user_not_in_backup(User 11, 2026-12-16)"})
      << RecordingEvents::joined(n.heard.events);
  const auto bbs = split(n.read("/board/USER.BBS"), kRs);
  const auto eleven = std::find_if(bbs.begin(), bbs.end(), [](const auto& r) { return name_of(r) == "User 11"; });
  ASSERT_NE(eleven, bbs.end());
  const uint16_t p = user_lastread_ptr(eleven->data());
  EXPECT_EQ(slot_at(n.read(kLastread), 2, p), std::vector<uint8_t>(2, 0));
  EXPECT_EQ(slot_at(n.read(kEchomail), 4, p), std::vector<uint8_t>(4, 0));
}

// Stopped before any sync of the undo, by a crash or a power cut, and run
// again: the board ends as one undo leaves it, byte for byte.
TEST(NightUndo, StoppedAtEachSyncARerunEndsAsOneUndoDoes) {
  Night clean;
  const auto start = clean.sweep.disk.disk();
  std::vector<int> syncs;
  int n = 0;
  clean.sweep.run.observe = [&](HostOp op, const char*) {
    ++n;
    if (op == HostOp::Sync || op == HostOp::SyncDir) syncs.push_back(n);
  };
  ASSERT_EQ(clean.undo().code, 0);
  clean.sweep.run.observe = nullptr;
  const auto done = clean.files();
  ASSERT_GE(syncs.size(), 6u);
  int recovered = 0;
  for (const MemoryHost::Cut how : {MemoryHost::Cut::Crash, MemoryHost::Cut::PowerLoss}) {
    for (const int stop : syncs) {
      clean.sweep.disk.set_disk(start);
      ASSERT_TRUE(cut_before(clean.sweep, stop, how, [&] { clean.undo(); })) << stop;
      // Stopped once all was durable: the night is undone already, and an
      // undo asked again finds nobody of it and changes nothing.
      const bool finished = !clean.sweep.disk.exists("/board/DRAVELOK.JNL") && clean.files() == done;
      const RunOutcome again = clean.undo();
      const std::string what = std::string(how == MemoryHost::Cut::Crash ? "crash" : "power cut") + " before operation " +
                               std::to_string(stop) + "\n" + again.console + again.errors;
      EXPECT_EQ(again.code, finished ? 2 : 0) << what;
      EXPECT_EQ(clean.files(), done) << what;
      EXPECT_FALSE(clean.sweep.disk.exists("/board/DRAVELOK.JNL")) << what;
      EXPECT_FALSE(clean.sweep.disk.exists("/board/USER.RMN")) << what;
      recovered += contains(again.console, "Nothing else done: this run finished the interrupted restore") ? 1 : 0;
    }
  }
  EXPECT_GT(recovered, 0) << "some stops leave the values to the recovery";
}

// An area that could not be written keeps the journal with its values:
// the undo asked again puts them back and does nothing else.
TEST(NightUndo, AnAreaThatFailedGetsItsValuesFromTheJournalNextTime) {
  Night clean;
  const auto start = clean.sweep.disk.disk();
  ASSERT_EQ(clean.undo().code, 0);
  const auto done = clean.files();
  Night n;
  n.sweep.disk.set_disk(start);
  n.sweep.run.faults = {FaultRule{HostOp::Write, "ECHOMAIL.SQL", 1, 5}};
  const RunOutcome failed = n.undo();
  n.sweep.run.faults.clear();
  ASSERT_EQ(failed.code, 9) << failed.console;
  ASSERT_TRUE(n.sweep.disk.exists("/board/DRAVELOK.JNL"));
  EXPECT_NE(n.read(kEchomail), done.at(kEchomail));
  EXPECT_EQ(n.read(kLastread), done.at(kLastread)) << "the other area is done";
  const RunOutcome again = n.undo();
  EXPECT_EQ(again.code, 0) << again.console;
  EXPECT_EQ(RecordingEvents::named(again.events, "restore_finished_instead"),
            std::vector<std::string>{"restore_finished_instead(DRAVELOK.JNL)"})
      << RecordingEvents::joined(again.events);
  EXPECT_EQ(n.files(), done);
  EXPECT_FALSE(n.sweep.disk.exists("/board/DRAVELOK.JNL"));
}

// Whichever one operation of the undo fails, nobody is lost or twice, and
// the undo asked again ends as one undo does.
TEST(NightUndo, WhicheverOperationFailsARerunEndsAsOneUndoDoes) {
  Night n;
  const auto start = n.sweep.disk.disk();
  struct Op {
    HostOp op;
    std::string name;
    int nth;
  };
  std::vector<Op> trace;
  std::map<std::pair<HostOp, std::string>, int> seen;
  n.sweep.run.observe = [&](HostOp op, const char* name) { trace.push_back({op, name, ++seen[{op, name}]}); };
  ASSERT_EQ(n.undo().code, 0);
  n.sweep.run.observe = nullptr;
  const auto done = n.files();
  const size_t users = n.before.size() + 2;  // with the newcomer and the earlier night's user
  ASSERT_GT(trace.size(), 30u);
  int failed = 0;
  for (const Op& t : trace) {
    n.sweep.disk.set_disk(start);
    n.sweep.run.faults = {FaultRule{t.op, t.name, t.nth, 5}};
    const RunOutcome first = n.undo();
    n.sweep.run.faults.clear();
    const std::string what = std::string(host_op_name(t.op)) + " #" + std::to_string(t.nth) + " of " + t.name +
                             ", exit " + std::to_string(first.code);
    // A journal left behind finishes the undo; without one, nobody is
    // in both files or in neither.
    if (!n.sweep.disk.exists("/board/DRAVELOK.JNL")) {
      EXPECT_EQ((n.read("/board/USER.BBS").size() + n.read("/board/USER.RMV").size()) / kRs, users) << what;
    }
    failed += first.code != 0 ? 1 : 0;
    const RunOutcome again = n.undo();
    EXPECT_TRUE(again.code == 0 || (again.code == 2 && first.code == 0)) << what << "\n" << again.console;
    EXPECT_EQ(n.files(), done) << what << "\n" << first.console << again.console;
    EXPECT_FALSE(n.sweep.disk.exists("/board/DRAVELOK.JNL")) << what;
  }
  EXPECT_GT(failed, 20) << "most faults stop the undo";
}

// The journal carries the values whole, and an entry whose values do not
// fit its pointers is no journal of this program's.
TEST(NightUndo, TheJournalCarriesTheValuesOrIsRefused) {
  JournalEntry e;
  e.stage = JournalStage::RestoreRename;
  e.origin = JournalOrigin::Restore;
  e.record_size = 240;
  e.bbs.size = 240;
  e.bbs_length = 720;
  e.appended = 2;
  e.pointers.assign(kPointerWords, 0);
  e.pointers[0] = (uint64_t{1} << 4) | (uint64_t{1} << 9);
  e.areas = {{"/board/A/LASTREAD.BBS", 2, FileId{.dev = 1, .ino = 2}, true, 0, true, {1, 2, 3, 4}},
             {"/board/A/ECHOMAIL.SQL", 4, FileId{.dev = 1, .ino = 3}, true, 1, true, {5, 6, 7, 8, 9, 10, 11, 12}}};
  e.puts_back_values = true;
  const auto bytes = journal_encode(e);
  JournalEntry read;
  ASSERT_EQ(journal_decode(bytes.data(), bytes.size(), &read), JournalRead::Good);
  EXPECT_TRUE(read.puts_back_values);
  ASSERT_EQ(read.areas.size(), 2u);
  EXPECT_EQ(read.areas[0].values, e.areas[0].values);
  EXPECT_EQ(read.areas[1].values, e.areas[1].values);
  EXPECT_EQ(value_index(read.pointers, 9), 1u);
  // Without the section an entry zeroes, as ever.
  JournalEntry plain = e;
  plain.puts_back_values = false;
  const auto plain_bytes = journal_encode(plain);
  ASSERT_EQ(journal_decode(plain_bytes.data(), plain_bytes.size(), &read), JournalRead::Good);
  EXPECT_FALSE(read.puts_back_values);
  EXPECT_TRUE(read.areas[0].values.empty());
  JournalEntry bad = e;
  bad.areas[1].values.pop_back();
  const auto bad_bytes = journal_encode(bad);
  EXPECT_EQ(journal_decode(bad_bytes.data(), bad_bytes.size(), &read), JournalRead::Foreign);
}

}  // namespace
