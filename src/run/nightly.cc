#include "run/nightly.h"

#include <memory>
#include <vector>

#include "board/identity.h"
#include "board/run_context.h"
#include "platform/console.h"
#include "report/selection.h"
#include "report/show.h"
#include "run/night_backup.h"
#include "run/night_undo.h"
#include "run/run.h"

namespace {

constexpr uint64_t kOwnLogMax = uint64_t{1} << 20;
constexpr unsigned kOwnLogsKept = 8;
constexpr unsigned kDefaultKeepNights = 14;
// The default guard: a tenth of the users, within these bounds.
constexpr uint64_t kGuardPercent = 10;
constexpr uint64_t kGuardFloor = 20;
constexpr uint64_t kGuardCeiling = 200;

struct NightSettings {
  std::string limits;
  std::string backups;
  std::string log;  // "-" for standard output
  unsigned keep_nights = kDefaultKeepNights;
  NightGuard guard;
  uint64_t backup_max = 0;  // 0: the default cap
};

bool all_digits(const std::string& text) {
  if (text.empty() || text.size() > 18) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A size in bytes, or with K, M or G (powers of 1024) after it.
bool parse_size(std::string text, uint64_t* bytes) {
  unsigned shift = 0;
  if (!text.empty()) {
    const char unit = text.back();
    shift = unit == 'K' || unit == 'k' ? 10 : unit == 'M' || unit == 'm' ? 20 : unit == 'G' || unit == 'g' ? 30 : 0;
    if (shift != 0) text.pop_back();
  }
  if (!all_digits(text)) return false;
  const uint64_t number = std::stoull(text);
  if (number == 0 || number > (UINT64_MAX >> shift)) return false;
  *bytes = number << shift;
  return true;
}

std::string parent_of(const std::string& path) {
  const size_t cut = host_last_separator(path);
  if (cut == std::string::npos) return "";
  return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

// The environment's settings, each said in one line when it is wrong.
bool read_settings(Host& host, Console& err, bool undo, NightSettings* s) {
  const auto env = [&](const char* name) -> std::string {
    const char* value = host.getenv(name);
    return value != nullptr ? value : "";
  };
  const auto wrong = [&](const char* name, const std::string& value, const char* why) {
    err.note(std::string(name) + "=" + shown_typed_text(value.c_str()) + ": " + why + "; nothing done");
    return false;
  };
  s->limits = env("DRAVELOK_LIMITS");
  if (!undo && s->limits.find_first_not_of(" \t") == std::string::npos) {
    err.note("DRAVELOK_LIMITS is not set: no limits, no night (see man dravelok-nightly)");
    return false;
  }
  s->backups = env("DRAVELOK_BACKUPS");
  if (s->backups.empty()) {
    if (host_windows_paths()) {
      const std::string data = env("ProgramData");
      s->backups = night_join(night_join(data.empty() ? "C:\\ProgramData" : data, "dravelok"), "backups");
    } else {
      s->backups = "/var/lib/dravelok/backups";
    }
  }
  const std::string keep = env("DRAVELOK_KEEP_NIGHTS");
  if (!keep.empty()) {
    if (!all_digits(keep) || keep.size() > 5) return wrong("DRAVELOK_KEEP_NIGHTS", keep, "not a number of nights");
    s->keep_nights = static_cast<unsigned>(std::stoul(keep));
  }
  s->log = env("DRAVELOK_LOG");
  if (s->log.empty()) {
    // Windows rotates no log for the program: it keeps its own beside the
    // backups.
    s->log = host_windows_paths() ? night_join(parent_of(s->backups), "dravelok.log") : "/var/log/dravelok/dravelok.log";
  }
  const std::string guard = env("DRAVELOK_MAX_ARCHIVE");
  if (!guard.empty() && !parse_night_guard(guard, &s->guard)) {
    return wrong("DRAVELOK_MAX_ARCHIVE", guard, "not a number of users (N) nor a share of them (N%)");
  }
  const std::string cap = env("DRAVELOK_BACKUP_MAX");
  if (!cap.empty() && !parse_size(cap, &s->backup_max)) {
    return wrong("DRAVELOK_BACKUP_MAX", cap, "not a size in bytes (N, or N with K, M or G)");
  }
  return true;
}

// A line of the night's own in the log. Within the run, whose console
// begins its lines with a line break rather than ending them so, a line
// comes after a break of its own.
void log_line(Host& host, const std::string& text, bool in_run = true) {
  const std::string line = (in_run ? "\n" : "") + text + "\n";
  host.write_out(line.data(), line.size());
}

// Standard output into the log from here on; false (said) when the log
// cannot be had.
bool open_log(Host& host, Console& err, const std::string& log) {
  if (log == "-") return true;
  if (host_windows_paths()) rotate_own_log(host, log, kOwnLogMax, kOwnLogsKept);
  const std::string dir = parent_of(log);
  // The log's directory is made when missing, so that no night depends on
  // a service manager making it first.
  if (!dir.empty() && !host.is_dir(dir.c_str())) (void)host.make_dir(dir.c_str());
  HostFile file;
  HostError e = host.open(log.c_str(), OpenMode::WriteAppend, &file);
  if (!e) e = host.out_to_file(&file);
  if (e) {
    err.note("DRAVELOK_LOG=" + shown_typed_text(log.c_str()) + ": cannot be written (" + e.words() +
             "); nothing done");
    return false;
  }
  return true;
}

std::string outcome_words(int status) {
  switch (status) {
    case 0: return "done";
    case 9: return "done, but not every message area's lastread slots were reset";
    case kNightRefused: return "refused, nothing done";
    case kNightBackupFailed: return "no backup, so no run";
    case kNightHeldBack: return "held back by the guard, nothing changed";
    default: return "the run failed (see man dravelok)";
  }
}

std::string guard_words(const NightGuard& guard) {
  if (guard.by_default) {
    return "the default guard: " + std::to_string(kGuardPercent) + "% of the users, at least " +
           std::to_string(kGuardFloor) + ", at most " + std::to_string(kGuardCeiling);
  }
  return "DRAVELOK_MAX_ARCHIVE=" + std::to_string(guard.value) + (guard.percent ? "%" : "");
}

// Who the run would archive, judged as dravelok-show --list judges them;
// 0 lets the night go on. A user file that cannot be judged is left for
// the run to report.
int guard_night(RunContext& ctx, Console& err, const NightSettings& s, const NightRequest& request) {
  if (!request.accept && night_guard_off(s.guard)) return 0;
  ShowFile file;
  std::string why;
  if (!inspect_user_file(ctx.host, user_file(ctx, "USER.BBS"), 0, &file, &why)) return 0;
  std::vector<SelectedUser> picked;
  if (!select_users(file, ctx.settings, false, &picked, &why)) return 0;
  const uint64_t going = picked.size();
  const uint64_t limit = request.accept ? request.accept_at_most : night_guard_limit(s.guard, file.count);
  if (going <= limit) return 0;
  const std::string allowed = request.accept ? "--accept " + std::to_string(limit) : guard_words(s.guard);
  const std::string line = "held back: the limits \"" + shown_typed_text(s.limits.c_str()) + "\" would archive " +
                           std::to_string(going) + " of " + std::to_string(file.count) + " users, more than " +
                           std::to_string(limit) + " (" + allowed + "); nothing changed; to let it through: " +
                           "dravelok-nightly --accept " + std::to_string(going);
  log_line(ctx.host, line);
  err.note(line);
  return kNightHeldBack;
}

// Inside the run's frame, before its first step: the guard, the backup
// and the pruning, with the account and the checks the frame decided.
int before_the_run(RunContext& ctx, Console& err, const NightSettings& s, const NightRequest& request,
                   const NightTime& night) {
  if (ctx.settings.test_mode > 0) {
    log_line(ctx.host, "test mode: no guard and no backup, since nothing changes");
    return 0;
  }
  if (const int held = guard_night(ctx, err, s, request)) return held;
  NightBackup backup;
  if (!make_night_backup(ctx.host, ctx.settings, s.backups, night, s.backup_max, &backup)) {
    const std::string line = "backup: " + shown_typed_text(backup.failed.c_str()) + "; no run tonight";
    log_line(ctx.host, line);
    err.note(line);
    return kNightBackupFailed;
  }
  for (const std::string& name : backup.left_out) {
    log_line(ctx.host, "backup: " + shown_typed_text(name.c_str()) + ": no regular file, left out");
  }
  if (backup.kept) {
    log_line(ctx.host, "backup: " + shown_typed_text(backup.generation.c_str()) +
                           " kept, made before the first night of the day");
  } else {
    log_line(ctx.host, "backup: " + shown_typed_text(backup.generation.c_str()) + ", " +
                           std::to_string(backup.files) + " files, " +
                           std::to_string(backup.bytes) + " bytes");
  }
  std::vector<std::string> removed;
  std::vector<std::string> left;
  prune_night_backups(ctx.host, s.backups, night.day, s.keep_nights, &removed, &left);
  for (const std::string& name : removed) log_line(ctx.host, "pruned: " + name);
  for (const std::string& why : left) {
    log_line(ctx.host, "not pruned: " + shown_typed_text(why.c_str()));
    err.note("not pruned: " + shown_typed_text(why.c_str()));
  }
  return 0;
}

int undo_night(Host& host, Console& err, const NightSettings& s, const std::string& date) {
  int32_t day = 0;
  if (!night_date_day(date, &day)) {
    err.note("--undo " + shown_typed_text(date.c_str()) + ": not a date (YYYY-MM-DD); nothing done");
    return kNightRefused;
  }
  const std::string generation = night_join(s.backups, date);
  FileId id;
  if (host.name_id(generation.c_str(), &id) || (id.mode & 0170000) != 0040000) {
    err.note(shown_typed_text(generation.c_str()) + ": no backup of the night of " + date + "; nothing done");
    return kNightRefused;
  }
  const NightUndoRequest undo{date, host_normal_path(host_absolute_path(host, generation.c_str()))};
  return run_night_undo(host, err, undo);
}

}  // namespace

bool parse_night_guard(const std::string& text, NightGuard* guard) {
  const bool percent = !text.empty() && text.back() == '%';
  const std::string number = percent ? text.substr(0, text.size() - 1) : text;
  if (!all_digits(number) || (percent && std::stoull(number) > 100)) return false;
  *guard = NightGuard{percent, std::stoull(number), false};
  return true;
}

bool night_guard_off(const NightGuard& guard) { return !guard.by_default && guard.value == 0; }

uint64_t night_guard_limit(const NightGuard& guard, uint64_t users) {
  if (guard.by_default) {
    const uint64_t share = users * kGuardPercent / 100;
    return share < kGuardFloor ? kGuardFloor : share > kGuardCeiling ? kGuardCeiling : share;
  }
  return guard.percent ? users * guard.value / 100 : guard.value;
}

int run_nightly(Host& host, const NightRequest& request) {
  Console err(host, "dravelok-nightly");
  const bool undo = !request.undo_date.empty();
  // A fixed day is for rehearsals: a real night on it would stamp and
  // judge every user by a day that is not today.
  // Set but empty, it is not set, for the night as for every program.
  if (const char* today = host.getenv("DRAVELOK_TODAY"); today != nullptr && *today != '\0' && !undo) {
    err.note(std::string("DRAVELOK_TODAY=") + shown_typed_text(today) +
             ": a real night takes today from the clock; unset it (nothing done)");
    return kNightRefused;
  }
  NightSettings s;
  if (!read_settings(host, err, undo, &s)) return kNightRefused;
  if (undo) return undo_night(host, err, s, request.undo_date);
  const NightTime night = night_time_at(host, host.now());
  if (!open_log(host, err, s.log)) return kNightRefused;
  const std::string board = host.current_dir();
  log_line(host, night.stamp + " dravelok-nightly " + version_text + ": the night of " +
                     shown_typed_text(board.c_str()) + ", limits \"" + shown_typed_text(s.limits.c_str()) +
                     "\", backup " + shown_typed_text(night_join(s.backups, night.date).c_str()) +
                     (request.accept ? ", --accept " + std::to_string(request.accept_at_most) : ""),
           false);
  std::vector<std::string> words = limit_words(s.limits);
  std::vector<const char*> argv = {"dravelok"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  auto ctx = std::make_unique<RunContext>(host);
  ctx->account_on_console = true;  // into the log: standard error keeps its one line
  const int status = run_in_frame(ctx.get(), static_cast<int>(argv.size() - 1), argv.data(),
                                  [&](RunContext& c) { return before_the_run(c, err, s, request, night); });
  const NightTime end = night_time_at(host, host.now());
  log_line(host, end.stamp + " dravelok-nightly: the night of " + night.date + " ended: " + outcome_words(status) +
                     ", exit status " + std::to_string(status));
  err.flush();
  return status;
}
