#include "run/night_undo.h"

#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board/archive_rules.h"
#include "board/journal_values.h"
#include "board/options.h"
#include "board/pointer_bitmap.h"
#include "board/run_context.h"
#include "engine/restore.h"
#include "engine/restore_plan.h"
#include "lastread/area_walk.h"
#include "run/board_files.h"
#include "run/board_frame.h"
#include "run/console_presenter.h"
#include "run/backup_reader.h"
#include "run/listening.h"
#include "userfile/days_away.h"
#include "userfile/record_reader.h"
#include "userfile/user_record.h"

namespace {

// What an undo learns on its way, for the words at its end.
struct Undo {
  const NightUndoRequest& request;
  UndoEvents& say;
  Host& host;
  BackupGeneration generation;
  std::vector<std::vector<uint8_t>> back;  // the records that came back
  size_t with_values = 0;                  // of them, those the backup held
  size_t areas_from_backup = 0;            // areas whose copy gave values
  bool values_gathered = false;
};

ExitCode refuse(Undo& u, UndoRefusal::Kind kind, const std::string& file, const std::string& board_path = {}) {
  UndoRefusal why;
  why.kind = kind;
  why.file = file;
  why.board_path = board_path;
  u.say.undo_backup_refused(u.request.date, why);
  return ExitCode::Refused;
}

// A copy that does not hold what the manifest says: the generation's file
// and the board file it stands for.
ExitCode refuse_copy(Undo& u, const BackupCopy& copy, const BackupFlaw& flaw) {
  UndoRefusal why;
  why.file = backup_file_path(u.generation, copy.name);
  why.board_path = copy.board_path;
  why.flaw = flaw;
  u.say.undo_backup_refused(u.request.date, why);
  return ExitCode::Refused;
}

// The record a returning user had before the night: the same bytes but
// for the city, whose stamp the restore took off again, and his old
// pointer where the restore may have given him another.
bool was_before(const uint8_t* backup, const Returning& back, uint32_t record_size) {
  const uint8_t* now = back.record.data();
  const size_t city_end = kCityOffset + kCityWidth;
  const size_t ptr_end = kLastreadPtrOffset + 2;
  return std::memcmp(backup, now, kCityOffset) == 0 &&
         std::memcmp(backup + city_end, now + city_end, kLastreadPtrOffset - city_end) == 0 &&
         user_lastread_ptr(backup) == back.old_pointer &&
         std::memcmp(backup + ptr_end, now + ptr_end, record_size - ptr_end) == 0;
}

// Which returning users the backup's USER.BBS holds as they were before
// the night: their old pointers name their slots in its lastread copies.
ExitCode find_in_backup(Undo& u, const RestorePlan& r, std::vector<bool>* found) {
  const std::string bbs_path = board_file_path(u.host, "USER.BBS", u.host.current_dir());
  const BackupCopy* copy = find_backup_copy(u.generation, bbs_path);
  if (copy == nullptr) {
    return refuse(u, UndoRefusal::Kind::NoCopyOf, backup_file_path(u.generation, "MANIFEST"), bbs_path);
  }
  found->assign(r.returning.size(), false);
  const uint32_t rs = r.record_size;
  std::vector<uint8_t> record;  // a record the pieces cut in two
  record.reserve(rs);
  const auto take = [&](const uint8_t* at) {
    for (size_t j = 0; j < r.returning.size(); ++j) {
      if (!(*found)[j] && was_before(at, r.returning[j], rs)) (*found)[j] = true;
    }
  };
  const BackupFlaw why = read_backup_copy(u.host, u.generation, *copy, [&](uint64_t, const uint8_t* bytes, size_t n) {
    while (n > 0) {
      if (record.empty() && n >= rs) {
        take(bytes);
        bytes += rs;
        n -= rs;
        continue;
      }
      const size_t part = std::min<size_t>(n, rs - record.size());
      record.insert(record.end(), bytes, bytes + part);
      bytes += part;
      n -= part;
      if (record.size() == rs) {
        take(record.data());
        record.clear();
      }
    }
  });
  if (why) return refuse_copy(u, *copy, why);
  return ExitCode::Ok;
}

// The old values of the users found, `width` bytes each in the order of
// plan.returning, from one lastread copy (zeros where it did not reach).
BackupFlaw old_values(Undo& u, const RestorePlan& r, const std::vector<bool>& found, const BackupCopy& copy,
                       uint32_t width, std::vector<uint8_t>* out) {
  out->assign(r.returning.size() * width, 0);
  return read_backup_copy(u.host, u.generation, copy, [&](uint64_t offset, const uint8_t* bytes, size_t n) {
    for (size_t j = 0; j < r.returning.size(); ++j) {
      if (!found[j]) continue;
      const uint64_t slot = uint64_t{r.returning[j].old_pointer} * width;
      for (uint32_t k = 0; k < width; ++k) {
        if (slot + k >= offset && slot + k < offset + n) (*out)[j * width + k] = bytes[slot + k - offset];
      }
    }
  });
}

// The values the returning users' slots get back in each area, at the
// pointers they hold now: the backup's at their old pointers, zeros for
// an area the backup did not hold and for a user it did not hold.
ExitCode gather_values(Undo& u, const RestorePlan& r, const LastreadPlan& plan, std::vector<JournalArea>* areas) {
  if (u.generation.dir.empty()) return refuse(u, UndoRefusal::Kind::NoBackup, "");
  const std::string manifest = backup_file_path(u.generation, "MANIFEST");
  if (const BackupFlaw flaw = read_backup_manifest(u.host, u.generation.dir, &u.generation)) {
    UndoRefusal why;
    why.file = manifest;
    why.flaw = flaw;
    u.say.undo_backup_refused(u.request.date, why);
    return ExitCode::Refused;
  }
  if (u.generation.night.compare(0, 10, u.request.date) != 0) {
    UndoRefusal why;
    why.kind = UndoRefusal::Kind::OtherNight;
    why.file = manifest;
    why.night = u.generation.night;
    u.say.undo_backup_refused(u.request.date, why);
    return ExitCode::Refused;
  }
  std::vector<bool> found;
  if (const ExitCode code = find_in_backup(u, r, &found); code != ExitCode::Ok) return code;
  std::vector<uint64_t> now = no_pointers();
  for (const Returning& back : r.returning) add_pointer(now.data(), user_lastread_ptr(back.record.data()));
  const size_t pointers = pointer_count(now);
  if (areas->size() != plan.areas.size()) return refuse(u, UndoRefusal::Kind::AreaUnusable, plan.area_dat);
  UndoRefusal unrecordable;
  unrecordable.kind = UndoRefusal::Kind::Unrecordable;
  unrecordable.file = plan.area_dat;
  if (!journal_can_record_values(*areas, pointers, &unrecordable.overflow)) {
    u.say.undo_backup_refused(u.request.date, unrecordable);
    return ExitCode::Refused;
  }
  // Two areas may name one file: its copy is read once.
  std::map<std::pair<std::string, uint32_t>, std::vector<uint8_t>> read;
  const std::string current_dir = u.host.current_dir();
  for (size_t i = 0; i < areas->size(); ++i) {
    JournalArea& area = (*areas)[i];
    area.values.assign(pointers * area.width, 0);
    const BackupCopy* copy = find_backup_copy(u.generation, board_file_path(u.host, plan.areas[i].name, current_dir));
    if (copy == nullptr) continue;
    ++u.areas_from_backup;
    const auto key = std::make_pair(copy->name, uint32_t{area.width});
    auto at = read.find(key);
    if (at == read.end()) {
      std::vector<uint8_t> olds;
      if (const BackupFlaw bad = old_values(u, r, found, *copy, area.width, &olds)) return refuse_copy(u, *copy, bad);
      at = read.emplace(key, std::move(olds)).first;
    }
    for (size_t j = 0; j < r.returning.size(); ++j) {
      const size_t to = value_index(now, user_lastread_ptr(r.returning[j].record.data())) * area.width;
      std::memcpy(area.values.data() + to, at->second.data() + j * area.width, area.width);
    }
  }
  for (size_t j = 0; j < r.returning.size(); ++j) {
    u.back.push_back(r.returning[j].record);
    if (found[j]) {
      ++u.with_values;
    } else {
      u.say.undo_user_not_in_backup(field_text(r.returning[j].record.data(), kNameOffset, kNameWidth).text,
                                          u.request.date);
    }
  }
  u.values_gathered = true;
  return ExitCode::Ok;
}

// The users an interrupted undo brought back, which the recovery finished:
// the records it appended to USER.BBS.
void finished_records(RunContext& ctx, const Recovered& recovered, Undo* u) {
  HostFile bbs;
  uint8_t head[kScanBytes] = {};
  size_t got = 0;
  if (recovered.restored_to <= recovered.restored_from ||
      ctx.host.open(user_file(ctx, "USER.BBS").c_str(), OpenMode::ReadNoLink, &bbs) ||
      ctx.host.read_at(&bbs, head, sizeof head, 0, &got) || got < sizeof head) {
    return;
  }
  const uint32_t rs = record_size_for(user_length_code(head));
  const uint64_t first = recovered.restored_from / rs;
  (void)read_records_from(&bbs, rs, first, recovered.restored_to / rs - first,
                          [&](uint64_t, const uint8_t* record) { u->back.emplace_back(record, record + rs); });
}

// The level a /D letter names, or none.
int level_of_letter(char letter) {
  for (int level = kLowestLimitedLevel; level <= kHighestLimitedLevel; ++level) {
    if (level_letter(level) != '\0' && level_letter(level) == std::toupper(static_cast<unsigned char>(letter))) {
      return level;
    }
  }
  return kLowestLimitedLevel - 1;
}

bool digits(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

// The limits as written, with each rule that `keep` raised written anew.
std::string rewritten(const std::vector<std::string>& words, const RunSettings& set, const RunSettings& keep) {
  std::string out;
  for (const std::string& w : words) {
    std::string now = w;
    if (w.size() > 3 && (w[1] == 'D' || w[1] == 'd') && w[0] == '/' && digits(w.substr(2, w.size() - 3))) {
      const int level = level_of_letter(w.back());
      if (level >= kLowestLimitedLevel && level_limit(keep, level) != level_limit(set, level)) {
        now = w.substr(0, 2) + std::to_string(*level_limit(keep, level)) + w.back();
      }
    } else if (w.size() > 1 && w[0] == '/' && digits(w.substr(1)) && keep.one_timer_days != set.one_timer_days) {
      now = "/" + std::to_string(*keep.one_timer_days);
    }
    out += (out.empty() ? "" : " ") + now;
  }
  return out;
}

// What the next night (tomorrow) would do to the users brought back, who
// keep their last calls: the limits of DRAVELOK_LIMITS, judged by the run's
// own rules, and the least change of them that keeps every one.
void advise_limits(Undo& u) {
  const char* limits = u.host.getenv("DRAVELOK_LIMITS");
  if (limits == nullptr) {
    u.say.undo_limits_advice(nullptr, false, u.back.size(), 0, "", {});
    return;
  }
  const std::vector<std::string> words = limit_words(limits);
  std::vector<const char*> argv = {"dravelok"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  RunSettings set;
  parse_options(u.host, static_cast<int>(argv.size()), argv.data(), &set);
  if (set.refused) {
    u.say.undo_limits_advice(limits, true, u.back.size(), 0, "", {});
    return;
  }
  const int32_t next_night = today_day_number(u.host) + 1;
  const auto days = [&](const std::vector<uint8_t>& r) { return days_away_from(next_night, user_last_call_date(r.data())); };
  size_t again = 0;
  for (const auto& r : u.back) again += judge_user(set, r.data(), days(r)).archived() ? 1 : 0;
  // A one-timer kept from the one-timer limit meets his level's: judged
  // again until no rule takes anyone.
  RunSettings keep = set;
  for (bool raised = true; raised;) {
    raised = false;
    for (const auto& r : u.back) {
      const int16_t d = days(r);
      const ArchiveDecision decision = judge_user(keep, r.data(), d);
      if (!decision.archived()) continue;
      if (decision.by_one_timer) {
        keep.one_timer_days = d;
      } else {
        keep.level_days[user_priv(r.data()) - kLowestLimitedLevel] = d;
      }
      raised = true;
    }
  }
  std::vector<std::string> rules;
  for (int level = kLowestLimitedLevel; level <= kHighestLimitedLevel; ++level) {
    if (level_limit(keep, level) == level_limit(set, level)) continue;
    const std::string letter(1, level_letter(level));
    rules.push_back("/D" + std::to_string(*level_limit(set, level)) + letter + " to /D" +
                    std::to_string(*level_limit(keep, level)) + letter);
  }
  if (keep.one_timer_days != set.one_timer_days) {
    rules.push_back("/" + std::to_string(*set.one_timer_days) + " to /" + std::to_string(*keep.one_timer_days));
  }
  u.say.undo_limits_advice(limits, false, u.back.size(), again, rewritten(words, set, keep), rules);
}

}  // namespace

int run_night_undo(Host& host, Console& out, const NightUndoRequest& request) {
  auto ctx = std::make_unique<RunContext>(host);
  return run_night_undo_in(ctx.get(), out, request, nullptr);
}

int run_night_undo_in(RunContext* ctx, Console& out, const NightUndoRequest& request, UndoListener* listener) {
  Host& host = ctx->host;
  host.ignore_broken_pipe();
  host.forget_names();
  ConsolePresenter presenter(out);
  const RunSpeaking speaking(*ctx, presenter);
  const Listening<UndoEvents, UndoListener> listening(listener, presenter);
  UndoEvents& say = listening.events;
  RestoreRequest restore;
  if (!stamp_date_of_iso(request.date, &restore.archived_on)) {
    say.undo_date_refused(request.date);
    presenter.flush();
    return exit_status(ExitCode::Refused);
  }
  // The night put back as it was: the users' last calls included.
  restore.keep_date = true;
  Undo u{request, say, host, {}, {}, 0, 0, false};
  u.generation.dir = request.generation;
  restore.slot_values = [&](const RestorePlan& r, const LastreadPlan& plan, std::vector<JournalArea>* areas) {
    return gather_values(u, r, plan, areas);
  };
  BoardAreas areas;
  areas.needed = true;
  bool finished = false;
  const ExitCode code = run_on_board(*ctx, presenter, areas, [&](RunContext& c, const Recovered& recovered) {
    const ExitCode restored = restore_users(c, restore, recovered, areas.read ? &areas.plan : nullptr);
    if (recovered.restore_finished) {
      finished = true;
      finished_records(c, recovered, &u);
    }
    return StepOutcome{restored};
  });
  const bool back = code == ExitCode::Ok || code == ExitCode::LastreadFailed;
  if (back && u.values_gathered && code == ExitCode::Ok) {
    say.undo_values_put_back(u.with_values, u.areas_from_backup, request.date);
  }
  if (back && (u.values_gathered || finished) && !u.back.empty()) advise_limits(u);
  presenter.flush();
  return exit_status(code);
}
