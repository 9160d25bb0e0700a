#include "run/nightly.h"

#include <memory>
#include <vector>

#include "board/identity.h"
#include "board/run_context.h"
#include "platform/console.h"
#include "run/night_events.h"
#include "run/night_presenter.h"
#include "report/selection.h"
#include "report/show.h"
#include "run/listening.h"
#include "run/night_backup.h"
#include "run/night_undo.h"
#include "run/run.h"

namespace {

constexpr uint64_t kOwnLogMax = uint64_t{1} << 20;
constexpr unsigned kOwnLogsKept = 8;
constexpr unsigned kDefaultKeepNights = 14;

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
bool read_settings(Host& host, NightEvents& say, bool undo, NightSettings* s) {
  const auto env = [&](const char* name) -> std::string {
    const char* value = host.getenv(name);
    return value != nullptr ? value : "";
  };
  const auto wrong = [&](NightSetting setting, const std::string& value) {
    say.setting_wrong(setting, value);
    return false;
  };
  s->limits = env("DRAVELOK_LIMITS");
  if (!undo && s->limits.find_first_not_of(" \t") == std::string::npos) {
    say.limits_unset();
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
    if (!all_digits(keep) || keep.size() > 5) return wrong(NightSetting::KeepNights, keep);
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
    return wrong(NightSetting::MaxArchive, guard);
  }
  const std::string cap = env("DRAVELOK_BACKUP_MAX");
  if (!cap.empty() && !parse_size(cap, &s->backup_max)) {
    return wrong(NightSetting::BackupMax, cap);
  }
  return true;
}

// Standard output into the log from here on; false (said) when the log
// cannot be had.
bool open_log(Host& host, NightEvents& say, const std::string& log) {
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
    say.log_unwritable(log, e);
    return false;
  }
  return true;
}

// Who the run would archive, judged as dravelok-show --list judges them;
// 0 lets the night go on. A user file that cannot be judged is left for
// the run to report.
int guard_night(RunContext& ctx, NightEvents& say, const NightSettings& s, const NightRequest& request) {
  if (!request.accept && night_guard_off(s.guard)) return 0;
  ShowFile file;
  std::string why;
  if (!inspect_user_file(ctx.host, user_file(ctx, "USER.BBS"), 0, &file, &why)) return 0;
  std::vector<SelectedUser> picked;
  if (!select_users(file, ctx.settings, false, &picked, &why)) return 0;
  const uint64_t going = picked.size();
  const uint64_t limit = request.accept ? request.accept_at_most : night_guard_limit(s.guard, file.count);
  if (going <= limit) return 0;
  say.held_back(HeldBack{s.limits, s.guard, request.accept, going, file.count, limit});
  return kNightHeldBack;
}

// Inside the run's frame, before its first step: the guard, the backup
// and the pruning, with the account and the checks the frame decided.
int before_the_run(RunContext& ctx, NightEvents& say, const NightSettings& s, const NightRequest& request,
                   const NightTime& night) {
  if (ctx.settings.test_mode) {
    say.test_mode_unguarded();
    return 0;
  }
  if (const int held = guard_night(ctx, say, s, request)) return held;
  NightBackup backup;
  if (!make_night_backup(ctx.host, ctx.settings, s.backups, night, s.backup_max, &backup)) {
    say.backup_failed(backup.failed);
    return kNightBackupFailed;
  }
  for (const std::string& name : backup.left_out) say.backup_left_out(name);
  if (backup.kept) {
    say.backup_kept(backup.generation);
  } else {
    say.backup_made(backup.generation, backup.files, backup.bytes);
  }
  std::vector<std::string> removed;
  std::vector<BackupTrouble> left;
  prune_night_backups(ctx.host, s.backups, night.day, s.keep_nights, &removed, &left);
  for (const std::string& name : removed) say.pruned(name);
  for (const BackupTrouble& why : left) say.not_pruned(why);
  return 0;
}

int undo_night(Host& host, Console& err, NightEvents& say, const NightSettings& s, const std::string& date) {
  int32_t day = 0;
  if (!night_date_day(date, &day)) {
    say.undo_not_a_date(date);
    return kNightRefused;
  }
  const std::string generation = night_join(s.backups, date);
  FileId id;
  if (host.name_id(generation.c_str(), &id) || (id.mode & 0170000) != 0040000) {
    say.undo_no_backup(generation, date);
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

int run_nightly(Host& host, const NightRequest& request) { return run_nightly_in(host, request, nullptr); }

int run_nightly_in(Host& host, const NightRequest& request, NightListener* listener) {
  Console err(host, "dravelok-nightly");
  NightPresenter presenter(host, err);
  const Listening<NightEvents, NightListener> listening(listener, presenter);
  NightEvents& say = listening.events;
  const bool undo = !request.undo_date.empty();
  // A fixed day is for rehearsals: a real night on it would stamp and
  // judge every user by a day that is not today.
  // Set but empty, it is not set, for the night as for every program.
  if (const char* today = host.getenv("DRAVELOK_TODAY"); today != nullptr && *today != '\0' && !undo) {
    say.today_refused(today);
    return kNightRefused;
  }
  NightSettings s;
  if (!read_settings(host, say, undo, &s)) return kNightRefused;
  if (undo) return undo_night(host, err, say, s, request.undo_date);
  const NightTime night = night_time_at(host, host.now());
  if (!open_log(host, say, s.log)) return kNightRefused;
  const std::string board = host.current_dir();
  say.night_started(night.stamp, board, s.limits, night_join(s.backups, night.date),
                    request.accept ? &request.accept_at_most : nullptr);
  std::vector<std::string> words = limit_words(s.limits);
  std::vector<const char*> argv = {"dravelok"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  auto ctx = std::make_unique<RunContext>(host);
  ctx->account_on_console = true;  // into the log: standard error keeps its one line
  const int status = run_in_frame(ctx.get(), static_cast<int>(argv.size() - 1), argv.data(),
                                  [&](RunContext& c) { return before_the_run(c, say, s, request, night); });
  const NightTime end = night_time_at(host, host.now());
  say.night_ended(end.stamp, night.date, status);
  presenter.flush();
  return status;
}
