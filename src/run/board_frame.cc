#include "run/board_frame.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "board/journal_entry.h"
#include "engine/board_writers.h"
#include "engine/recovery.h"
#include "platform/console.h"
#include "platform/host/host.h"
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
  const std::string lock_file = std::string(ctx.settings.user_dir) + kLockFileName;
  FileId id;
  if (err.untrusted() && !ctx.host.name_id(lock_file.c_str(), &id)) {
    // Whoever could take the board's lock away from its runs: named, so
    // that the sysop can see whose file it is before removing it.
    const std::string path = host_normal_path(host_absolute_path(ctx.host, lock_file.c_str()));
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(id.mode & 07777));
    out.reason(path.c_str(), std::string(id.regular() ? "" : std::string(id.kind()) + ", ") + "owned by " +
                                 ctx.host.account_name(id.uid) + " with mode " + mode +
                                 "; the lock file must be a regular file of one name, of the account the run works as, "
                                 "open to no other: remove it while no run works on the board");
  } else if (err == host_error_changed()) {
    out.reason(lock_file.c_str(), "given to another file while it was being locked; try again");
  } else {
    out.reason(ctx.settings.user_dir.c_str(), err);
  }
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

constexpr char kAccountRule[] =
    "as root, the run takes the rights of the one account other than root that owns the user directory, the "
    "AREA.DAT directory, AREA.DAT or the journal";

// As root, the board's own account writes the board's files: no link or
// path that account planted can lead a write where it may not write. The
// account is the one owner other than root of the files that steer the
// run; two such owners are refused, and so is a steering file that others
// than its owner may write. *owner stays 0 where root owns them all.
bool decide_board_account(Console& out, const RunContext& ctx, const std::string& shown, uint32_t* owner,
                          uint32_t* group) {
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
      out.printf("\nCannot take the rights of the owner of user directory %s\a\n\n", shown.c_str());
      out.reason(in.dos.c_str(), err);
      return false;
    }
    const bool link = in.is_file && (id.mode & 0170000) == 0120000;
    if (!link && (id.mode & 022) != 0) {
      const char* who = (id.mode & 020) != 0 && (id.mode & 002) != 0 ? "its group and others"
                        : (id.mode & 020) != 0                      ? "its group"
                                                                    : "others";
      out.printf("\n%s %s is not safe for root (writable by %s): nothing done\a\n\n", in.is_file ? "File" : "Directory",
                 shown_typed_text(path.c_str()).c_str(), who);
      out.reason(path.c_str(), "owned by " + ctx.host.account_name(id.uid) + " and writable by " + who +
                                   "; as root, the run takes no orders from a board directory (sticky or not), "
                                   "AREA.DAT or journal that anyone but its owner may write (chmod go-w)");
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
    out.printf("\nThe files of user directory %s belong to different accounts\a\n\n", shown.c_str());
    out.reason(path.c_str(), std::string(link ? "a symbolic link " : "") + "owned by " + ctx.host.account_name(id.uid) +
                                 ", while " + owner_path + " is " + ctx.host.account_name(*owner) + "'s; " + kAccountRule);
    return false;
  }
  return true;
}

// A path as a shell would take it back, for a command to paste.
std::string shell_word(const std::string& text) {
  if (!text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+:@") ==
                           std::string::npos) {
    return text;
  }
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The account must be able to make the run's files beside USER.BBS: a
// board directory of root's whose nodes own the files that steer it is
// made the account's, or the run is left to root's own files.
bool account_can_write_board(Console& out, const RunContext& ctx, const std::string& shown, const std::string& user,
                             uint32_t group) {
  const HostError err = ctx.host.may_create_in(ctx.settings.user_dir.c_str());
  if (!err) return true;
  const std::string path = host_normal_path(host_absolute_path(ctx.host, ctx.settings.user_dir.c_str()));
  out.printf("\nUser directory %s cannot be written by %s, who owns the board's files\a\n\n", shown.c_str(),
             shown_typed_text(user.c_str()).c_str());
  out.reason(path.c_str(), std::string(err.words()) + " for " + user + "; " + kAccountRule +
                               ", and that account must be able to create files in the user directory: chown " + user +
                               // Known by its number alone, it takes the directory's group.
                               (user.find_first_not_of("0123456789") != std::string::npos ? std::string()
                                                                                            : ":" + std::to_string(group)) +
                               " " + shell_word(path));
  return false;
}

// As root, with the board account's rights and before anything is opened
// for writing: the way to each area's directory and to the /P file's must
// be root's or the board account's, as the way to the user and AREA.DAT
// directories was when they were anchored. AREA.DAT is read here, as that
// account. A directory that is not there is left for the steps to report.
bool check_trusted_ways(Console& out, const RunContext& ctx, uint32_t account, BoardAreas& areas) {
  if (areas.needed) {
    areas.plan = plan_lastread_pass(ctx.host, ctx.events, ctx.settings);
    areas.read = true;
    for (const LastreadArea& area : areas.plan.areas) {
      if (!area.invalid && ctx.host.trust_way_to(area.name.c_str()).untrusted()) return refuse_untrusted(out, ctx.host, &account);
    }
  }
  const RunSettings& s = ctx.settings;
  if (s.print_listing == 0 || is_printer_name(s.print_file.c_str())) return true;
  if (ctx.host.trust_way_to(s.print_file.c_str()).untrusted()) return refuse_untrusted(out, ctx.host, &account);
  // A listing replaces what the file held but keeps its owner: in a sticky
  // place another account may have made it beforehand, to read the users.
  FileId id;
  if (ctx.host.name_id(s.print_file.c_str(), &id) || id.uid == 0 || id.uid == account) return true;
  const std::string path = host_normal_path(host_absolute_path(ctx.host, s.print_file.c_str()));
  out.printf("\nFile %s is not safe for root (owned by %s): nothing done\a\n\n", shown_typed_text(path.c_str()).c_str(),
             shown_typed_text(ctx.host.account_name(id.uid).c_str()).c_str());
  out.reason(path.c_str(), "owned by " + ctx.host.account_name(id.uid) +
                               "; as root, the listing goes only into a file of root's" +
                               (account != 0 ? " or " + ctx.host.account_name(account) + "'s" : std::string()) +
                               ", or a new one: remove it or name another");
  return false;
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

bool become_board_account(Console& out, const RunContext& ctx, const std::string& shown, uint32_t owner,
                          uint32_t group, std::string* user) {
  if (const HostError err = ctx.host.become(owner, group, user)) {
    out.printf("\nCannot take the rights of the owner of user directory %s\a\n\n", shown.c_str());
    if (group == 0 && ctx.host.account_name(owner) == std::to_string(owner)) {
      // An account known by its number alone would take its files' group.
      const std::string path = host_normal_path(host_absolute_path(ctx.host, ctx.settings.user_dir.c_str()));
      out.reason(path.c_str(), "account " + *user + " has no entry of its own, and its files' group is root's; as "
                               "root, the run gives no account root's group: chgrp the board's files to the "
                               "account's own group");
    } else {
      out.reason(ctx.settings.user_dir.c_str(), err);
    }
    return false;
  }
  const std::string said = "running as " + shown_typed_text(user->c_str()) + " for the board's files";
  if (ctx.account_on_console) {
    out.printf("\ndravelok: %s\n", said.c_str());
  } else {
    out.note(said);
  }
  return true;
}

// Opens the user and AREA.DAT directories once for the run; false
// (reported) when the board is refused.
bool anchor_board(Console& out, RunContext& ctx, const std::string& shown, DirAnchor* user_dir, DirAnchor* area_dir) {
  const char* dir = ctx.settings.user_dir.c_str();
  if (!anchor(out, ctx.host, dir, shown, user_dir)) return false;
  return std::string(ctx.settings.area_dir) == dir ||
         anchor(out, ctx.host, ctx.settings.area_dir.c_str(), shown_typed_text(ctx.settings.area_dir.c_str()), area_dir);
}

// As root: the account that the files steering the run belong to, taken
// before any directory is opened for the run, so that the run reaches
// exactly what that account could reach; the anchors root opened to read
// the owners are let go and taken again with the account's rights.
bool take_board_account(Console& out, RunContext& ctx, const std::string& shown, DirAnchor* user_dir,
                        DirAnchor* area_dir, BoardAreas& areas) {
  uint32_t owner = 0;
  uint32_t group = 0;
  if (!decide_board_account(out, ctx, shown, &owner, &group)) return false;
  if (ctx.host.trust_account(owner)) return refuse_untrusted(out, ctx.host, &owner);
  if (owner != 0) {
    if (user_dir->host != nullptr) ctx.host.release_anchor(user_dir);
    if (area_dir->host != nullptr) ctx.host.release_anchor(area_dir);
    std::string user;
    if (!become_board_account(out, ctx, shown, owner, group, &user) ||
        !anchor_board(out, ctx, shown, user_dir, area_dir) || !account_can_write_board(out, ctx, shown, user, group)) {
      return false;
    }
  }
  return check_trusted_ways(out, ctx, owner, areas);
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
  if (!anchor_board(out, ctx, shown, &user_dir, &area_dir)) return ExitCode::Refused;
  if (ctx.host.is_root() && !take_board_account(out, ctx, shown, &user_dir, &area_dir, areas)) return ExitCode::Refused;
  DirLock lock;
  if (!lock_board(out, ctx, shown, &lock)) return ExitCode::Refused;
  ctx.spelling = learn_file_spelling(ctx.host, dir);
  // A dry run holds back every change the steps make to the board.
  const std::unique_ptr<BoardWriter> writer = make_board_writer(ctx.host, ctx.settings.test_mode > 0);
  const RunPointer<BoardWriter> writing(ctx.writer, writer.get());
  ctx.host.signals_begin();
  const Recovered recovered = recover_interrupted_run(ctx);
  // A refused recovery, or areas it must leave for later, end the run there.
  const bool stop = recovered.code == ExitCode::Refused || recovered.areas_pending;
  const StepOutcome outcome = stop ? StepOutcome{recovered.code} : steps(ctx, recovered);
  const ExitCode code = stop ? recovered.code : graver(recovered.code, outcome.code);
  if (outcome.signal != 0) {
    out.flush();
    ctx.host.die_by_signal(outcome.signal);
  }
  ctx.host.signals_end();
  return code;
}
