#include "run/board_frame.h"

#include <memory>
#include <string>
#include <vector>

#include "board/journal_entry.h"
#include "board/run_events.h"
#include "engine/board_writers.h"
#include "engine/recovery.h"
#include "platform/host/host.h"
#include "run/console_presenter.h"
#include "platform/print_stream.h"

namespace {

// Takes the lock; false (reported) when the board is refused. A directory
// that is not there holds nothing to change: the scan says that USER.BBS
// cannot be opened.
bool lock_board(RunEvents& out, const RunContext& ctx, DirLock* lock) {
  const std::string& dir = ctx.settings.user_dir;
  const HostError err = ctx.host.lock_dir(dir.c_str(), lock);
  if (!err || err.missing()) return true;
  if (err.busy()) {
    out.board_in_use(dir, ctx.host.lock_holder(dir.c_str()));
    return false;
  }
  FileId id;
  const bool foreign = err.untrusted() && !ctx.host.name_id((dir + kLockFileName).c_str(), &id);
  out.board_unlockable(dir, err, foreign ? &id : nullptr);
  return false;
}

// A directory (or link) on the way that the run as root does not go
// through: named, with its owner and why; nothing has been done. `account`
// is the board's account, null while it is not known yet.
bool refuse_untrusted(RunEvents& out, Host& host, const uint32_t* account) {
  out.way_untrusted(host.untrusted_dir(), account);
  return false;
}

// What a run as root takes orders from: the user and AREA.DAT directories
// (the names the run makes and renames), AREA.DAT (where the lastread pass
// writes) and any journal (what the recovery does). Their owners are read
// through the anchors and never through a final link: a link counts as
// its own owner's, since its owner chose where it leads.
struct SteeringInput {
  std::string dos;
  bool is_file;
};

std::vector<SteeringInput> steering_inputs(const RunSettings& s) {
  return {{s.user_dir, false},
          {s.area_dir, false},
          {std::string(s.area_dir) + "AREA.DAT", true},
          {std::string(s.user_dir) + kJournalName, true},
          {std::string(s.user_dir) + kFreshJournalName, true}};
}

// As root, the board's own account writes the board's files: no link or
// path that account planted can lead a write where it may not write. The
// account is the one owner other than root of the files that steer the
// run; two such owners are refused, and so is a steering file that others
// than its owner may write. *owner stays 0 where root owns them all.
bool decide_board_account(RunEvents& out, const RunContext& ctx, uint32_t* owner, uint32_t* group) {
  std::string owner_path;
  for (const SteeringInput& in : steering_inputs(ctx.settings)) {
    FileId id;
    HostError err = in.is_file ? ctx.host.name_id(in.dos.c_str(), &id) : ctx.host.dir_owner(in.dos.c_str(), &id.uid, &id.gid);
    // A directory's mode too: one that others may write lets them plant
    // the board's files (an archive of their own, a journal, AREA.DAT)
    // after this look, sticky or not.
    FileId dir;
    if (!err && !in.is_file && !ctx.host.name_id(in.dos.c_str(), &dir)) id.mode = dir.mode;
    if (err.missing()) continue;
    const std::string path = host_normal_path(host_absolute_path(ctx.host, in.dos.c_str()));
    if (err) {
      out.owner_unreadable(ctx.settings.user_dir, in.dos, err);
      return false;
    }
    const bool link = in.is_file && (id.mode & 0170000) == 0120000;
    if (!link && (id.mode & 022) != 0) {
      out.steering_writable(in.is_file, path, id);
      return false;
    }
    if (id.uid == 0) continue;
    if (*owner == 0) {
      *owner = id.uid;
      *group = id.gid;
      owner_path = path;
      continue;
    }
    if (id.uid == *owner) continue;
    out.steering_owners_differ(ctx.settings.user_dir, path, link, id.uid, owner_path, *owner);
    return false;
  }
  return true;
}

// The account must be able to make the run's files beside USER.BBS: a
// board directory of root's whose nodes own the files that steer it is
// made the account's, or the run is left to root's own files.
bool account_can_write_board(RunEvents& out, const RunContext& ctx, const std::string& user, uint32_t group) {
  const HostError err = ctx.host.may_create_in(ctx.settings.user_dir.c_str());
  if (!err) return true;
  out.account_cannot_write(ctx.settings.user_dir, user, group, err);
  return false;
}

// As root, with the board account's rights and before anything is opened
// for writing: the way to each area's directory and to the /P file's must
// be root's or the board account's, as the way to the user and AREA.DAT
// directories was when they were anchored. AREA.DAT is read here, as that
// account. A directory that is not there is left for the steps to report.
bool check_trusted_ways(RunEvents& out, const RunContext& ctx, uint32_t account, BoardAreas& areas) {
  if (areas.needed) {
    areas.plan = plan_lastread_pass(ctx.host, ctx.events, ctx.settings);
    areas.read = true;
    for (const LastreadArea& area : areas.plan.areas) {
      if (!area.invalid && ctx.host.trust_way_to(area.name.c_str()).untrusted()) return refuse_untrusted(out, ctx.host, &account);
    }
  }
  const RunSettings& s = ctx.settings;
  if (!s.print_listing || is_printer_name(s.print_file.c_str())) return true;
  if (ctx.host.trust_way_to(s.print_file.c_str()).untrusted()) return refuse_untrusted(out, ctx.host, &account);
  // A listing replaces what the file held but keeps its owner: in a sticky
  // place another account may have made it beforehand, to read the users.
  FileId id;
  if (ctx.host.name_id(s.print_file.c_str(), &id) || id.uid == 0 || id.uid == account) return true;
  const std::string path = host_normal_path(host_absolute_path(ctx.host, s.print_file.c_str()));
  out.listing_file_foreign(path, id.uid, account);
  return false;
}

// Opens a board directory once for the run; a missing one is left for the
// steps to report.
bool anchor(RunEvents& out, Host& host, const std::string& dir, bool user_dir, DirAnchor* anchor) {
  const HostError err = host.anchor_dir(dir.c_str(), anchor);
  if (!err || err.missing()) return true;
  if (err.untrusted()) return refuse_untrusted(out, host, nullptr);
  out.dir_unopenable(dir, user_dir, err);
  return false;
}

bool become_board_account(RunEvents& out, const RunContext& ctx, uint32_t owner, uint32_t group,
                          std::string* user) {
  if (const HostError err = ctx.host.become(owner, group, user)) {
    out.account_unbecomable(ctx.settings.user_dir, owner, group, *user, err);
    return false;
  }
  out.running_as(*user, ctx.account_on_console);
  return true;
}

// Opens the user and AREA.DAT directories once for the run; false
// (reported) when the board is refused.
bool anchor_board(RunEvents& out, RunContext& ctx, DirAnchor* user_dir, DirAnchor* area_dir) {
  const std::string& dir = ctx.settings.user_dir;
  if (!anchor(out, ctx.host, dir, true, user_dir)) return false;
  return ctx.settings.area_dir == dir || anchor(out, ctx.host, ctx.settings.area_dir, false, area_dir);
}

// As root: the account that the files steering the run belong to, taken
// before any directory is opened for the run, so that the run reaches
// exactly what that account could reach; the anchors root opened to read
// the owners are let go and taken again with the account's rights.
bool take_board_account(RunEvents& out, RunContext& ctx, DirAnchor* user_dir, DirAnchor* area_dir,
                        BoardAreas& areas) {
  uint32_t owner = 0;
  uint32_t group = 0;
  if (!decide_board_account(out, ctx, &owner, &group)) return false;
  if (ctx.host.trust_account(owner)) return refuse_untrusted(out, ctx.host, &owner);
  if (owner != 0) {
    if (user_dir->host != nullptr) ctx.host.release_anchor(user_dir);
    if (area_dir->host != nullptr) ctx.host.release_anchor(area_dir);
    std::string user;
    if (!become_board_account(out, ctx, owner, group, &user) || !anchor_board(out, ctx, user_dir, area_dir) ||
        !account_can_write_board(out, ctx, user, group)) {
      return false;
    }
  }
  return check_trusted_ways(out, ctx, owner, areas);
}

}  // namespace

ExitCode run_on_board(RunContext& ctx, ConsolePresenter& presenter, BoardAreas& areas,
                      const std::function<StepOutcome(RunContext&, const Recovered&)>& steps) {
  const char* dir = ctx.settings.user_dir.c_str();
  RunEvents& out = *ctx.events;
  // As root, from here on every directory is reached by the trusted walk.
  PathTrust trust(ctx.host);
  // Every later step reaches the board's files through these two, so a
  // link swapped on their paths meanwhile changes nothing.
  DirAnchor user_dir;
  DirAnchor area_dir;
  if (!anchor_board(out, ctx, &user_dir, &area_dir)) return ExitCode::Refused;
  if (ctx.host.is_root() && !take_board_account(out, ctx, &user_dir, &area_dir, areas)) return ExitCode::Refused;
  DirLock lock;
  if (!lock_board(out, ctx, &lock)) return ExitCode::Refused;
  ctx.spelling = learn_file_spelling(ctx.host, dir);
  // A dry run holds back every change the steps make to the board.
  const std::unique_ptr<BoardWriter> writer = make_board_writer(ctx.host, ctx.settings.test_mode);
  const RunPointer<BoardWriter> writing(ctx.writer, writer.get());
  ctx.host.signals_begin();
  const Recovered recovered = recover_interrupted_run(ctx);
  // A refused recovery, or areas it must leave for later, end the run there.
  const bool stop = recovered.code == ExitCode::Refused || recovered.areas_pending;
  const StepOutcome outcome = stop ? StepOutcome{recovered.code} : steps(ctx, recovered);
  const ExitCode code = stop ? recovered.code : graver(recovered.code, outcome.code);
  if (outcome.signal != 0) {
    presenter.flush();
    ctx.host.die_by_signal(outcome.signal);
  }
  ctx.host.signals_end();
  return code;
}
