#include "run/board_frame.h"

#include <memory>
#include <string>

#include "engine/board_writer.h"
#include "engine/recovery.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/print_stream.h"

namespace {

// Takes the lock; false (reported) when the board is refused. A directory
// that is not there holds nothing to change: the scan says that USER.BBS
// cannot be opened.
bool lock_board(Console& out, const RunContext& ctx, const std::string& shown, DirLock* lock) {
  const HostError err = ctx.host.lock_dir(ctx.settings.user_dir.c_str(), lock);
  if (!err || err.missing()) return true;
  if (err.busy()) {
    out.printf("\nUser directory %s is in use by another run\a\n\n", shown.c_str());
    const int holder = ctx.host.lock_holder(ctx.settings.user_dir.c_str());
    out.reason(host_normal_path(host_absolute_path(ctx.host, ctx.settings.user_dir.c_str())).c_str(),
                   std::string("another dravelok run or restore is working on this board") +
                       (holder > 0 ? " (process " + std::to_string(holder) + ")" : ""));
    return false;
  }
  out.printf("\nCannot lock user directory %s\a\n\n", shown.c_str());
  out.reason(ctx.settings.user_dir.c_str(), err);
  return false;
}

// What makes a directory unsafe for root, in words.
std::string unsafe_words(Host& host, const UntrustedDir& u) {
  std::string words = u.link ? "a symbolic link owned by " : "owned by ";
  words += host.account_name(u.uid);
  if (u.group_writable || u.other_writable) {
    words += " and writable by ";
    words += u.group_writable && u.other_writable ? "its group and others" : u.group_writable ? "its group" : "others";
  }
  return words;
}

// A directory (or link) on the way that the run as root does not go
// through: named, with its owner and why; nothing has been done. `account`
// is the board's account, null while it is not known yet.
bool refuse_untrusted(Console& out, Host& host, const uint32_t* account) {
  const UntrustedDir& u = host.untrusted_dir();
  const std::string what = unsafe_words(host, u);
  out.printf("\nDirectory %s is not safe for root (%s): nothing done\a\n\n",
                 shown_typed_text(u.path.c_str()).c_str(), shown_typed_text(what.c_str()).c_str());
  std::string rule = "as root, the run goes only through directories and links that root";
  if (account == nullptr) rule += " or the board's account";
  if (account != nullptr && *account != 0) rule += " or " + host.account_name(*account);
  rule += " owns, and only through directories that no one else may write unless they are sticky";
  out.reason(u.path.c_str(), what + "; " + rule);
  return false;
}

// As root, the board's own account writes the board's files: no link or
// path that account planted can lead a write where it may not write. The
// account owns the user directory, or the AREA.DAT directory (whose file
// names what the pass writes) where root owns the other; two accounts are
// refused. Decided on the anchored directories, never on a path again.
// *owner stays 0 where root owns both.
bool decide_board_account(Console& out, const RunContext& ctx, const std::string& shown, uint32_t* owner,
                          uint32_t* group) {
  for (const char* dir : {ctx.settings.user_dir.c_str(), ctx.settings.area_dir.c_str()}) {
    uint32_t uid = 0;
    uint32_t gid = 0;
    const HostError err = ctx.host.dir_owner(dir, &uid, &gid);
    if (err.missing() || (!err && uid == 0)) continue;
    if (err) {
      out.printf("\nCannot take the rights of the owner of user directory %s\a\n\n", shown.c_str());
      out.reason(dir, err);
      return false;
    }
    if (*owner != 0 && uid != *owner) {
      out.printf("\nUser directory %s and the AREA.DAT directory belong to different accounts\a\n\n",
                     shown.c_str());
      out.reason(ctx.settings.area_dir.c_str(), std::string("not owned by the owner of the user directory, nor by root"));
      return false;
    }
    *owner = uid;
    *group = gid;
  }
  return true;
}

bool become_board_account(Console& out, const RunContext& ctx, const std::string& shown, uint32_t owner,
                          uint32_t group) {
  if (owner == 0) return true;
  std::string user;
  if (const HostError err = ctx.host.become(owner, group, &user)) {
    out.printf("\nCannot take the rights of the owner of user directory %s\a\n\n", shown.c_str());
    out.reason(ctx.settings.user_dir.c_str(), err);
    return false;
  }
  out.note("running as " + shown_typed_text(user.c_str()) + " for the board's files");
  return true;
}

// As root, before anything is opened for writing and while the run can
// still read everywhere: the way to the user and AREA.DAT directories
// (walked as they were anchored) must be root's or the board account's,
// and so must the way to each area's directory and to the /P file's. A
// directory that is not there is left for the steps to report.
bool check_trusted_ways(Console& out, const RunContext& ctx, uint32_t account, BoardAreas& areas) {
  if (ctx.host.trust_account(account)) return refuse_untrusted(out, ctx.host, &account);
  if (areas.needed) {
    plan_lastread_pass(ctx.host, ctx.events, ctx.settings, &areas.plan);
    areas.read = true;
    for (const LastreadArea& area : areas.plan.areas) {
      if (!area.invalid && ctx.host.trust_way_to(area.name.c_str()).untrusted()) return refuse_untrusted(out, ctx.host, &account);
    }
  }
  const RunSettings& s = ctx.settings;
  if (s.print_listing > 0 && !is_printer_name(s.print_file.c_str()) && ctx.host.trust_way_to(s.print_file.c_str()).untrusted()) {
    return refuse_untrusted(out, ctx.host, &account);
  }
  return true;
}

// Opens a board directory once for the run; a missing one is left for the
// steps to report.
bool anchor(Console& out, Host& host, const char* dos_dir, const std::string& shown, DirAnchor* anchor) {
  const HostError err = host.anchor_dir(dos_dir, anchor);
  if (!err || err.missing()) return true;
  if (err.untrusted()) return refuse_untrusted(out, host, nullptr);
  out.printf("\nCannot open directory %s\a\n\n", shown.c_str());
  out.reason(dos_dir, err);
  return false;
}

}  // namespace

ExitCode run_on_board(RunContext& ctx, Console& out, BoardAreas& areas,
                      const std::function<StepOutcome(RunContext&, const Recovered&)>& steps) {
  const char* dir = ctx.settings.user_dir.c_str();
  const std::string shown = shown_typed_text(dir[0] != '\0' ? dir : ".");
  // As root, from here on every directory is reached by the trusted walk.
  PathTrust trust(ctx.host);
  // Every later step reaches the board's files through these two, so a
  // link swapped on their paths meanwhile changes nothing.
  DirAnchor user_dir;
  DirAnchor area_dir;
  if (!anchor(out, ctx.host, dir, shown, &user_dir)) return ExitCode::Refused;
  if (std::string(ctx.settings.area_dir) != dir &&
      !anchor(out, ctx.host, ctx.settings.area_dir.c_str(), shown_typed_text(ctx.settings.area_dir.c_str()), &area_dir)) {
    return ExitCode::Refused;
  }
  if (ctx.host.is_root()) {
    uint32_t owner = 0;
    uint32_t group = 0;
    if (!decide_board_account(out, ctx, shown, &owner, &group) || !check_trusted_ways(out, ctx, owner, areas) ||
        !become_board_account(out, ctx, shown, owner, group)) {
      return ExitCode::Refused;
    }
  }
  DirLock lock;
  if (!lock_board(out, ctx, shown, &lock)) return ExitCode::Refused;
  ctx.spelling = learn_file_spelling(ctx.host, dir);
  // A dry run holds back every change the steps make to the board.
  const std::unique_ptr<BoardWriter> writer = make_board_writer(ctx.host, ctx.settings.test_mode > 0);
  ctx.writer = writer.get();
  ctx.host.signals_begin();
  const Recovered recovered = recover_interrupted_run(ctx);
  // A refused recovery, or areas it must leave for later, end the run there.
  const bool stop = recovered.code == ExitCode::Refused || recovered.areas_pending;
  const StepOutcome outcome = stop ? StepOutcome{recovered.code} : steps(ctx, recovered);
  const ExitCode code = stop ? recovered.code : graver(recovered.code, outcome.code);
  ctx.writer = nullptr;
  if (outcome.signal != 0) {
    out.flush();
    ctx.host.die_by_signal(outcome.signal);
  }
  ctx.host.signals_end();
  return code;
}
