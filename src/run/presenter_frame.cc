// The words of the board's frame: a board refused before any step, and
// whom a run as root works as.
#include <cstdio>
#include <string>

#include "board/journal_entry.h"
#include "run/console_presenter.h"

namespace {

// A clause without capital or full stop, since it is joined after "; " by steering_owners_differ
// and account_cannot_write. The second goes on with ", and that account must be able to", so the
// text must stay open at its end.
constexpr char kAccountRule[] =
    "as root, the run takes the rights of the one account other than root that owns the user directory, the "
    "AREA.DAT directory, AREA.DAT or the journal";

// An empty directory stands for the current one and is shown as ".". Used for the headlines only;
// the reason lines get the plain or the absolute path.
std::string shown_dir(const std::string& dir) { return shown_typed_text(dir.empty() ? "." : dir.c_str()); }

std::string absolute(Host& host, const std::string& dos) {
  return host_normal_path(host_absolute_path(host, dos.c_str()));
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 gives
// "0644". At most four octal digits remain, so the text always fits the buffer.
std::string mode_text(uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// At least one of the two must be true: with neither, the answer is still "others". unsafe_words
// tests for that before it asks.
const char* writers(bool group, bool others) {
  return group && others ? "its group and others" : group ? "its group" : "others";
}

// What makes a directory unsafe for root, in words.
std::string unsafe_words(Host& host, const UntrustedDir& u) {
  // Gives a phrase such as "a symbolic link owned by root and writable by others", which
  // way_untrusted puts both in the headline's brackets and at the start of its reason.
  std::string words = u.link ? "a symbolic link owned by " : "owned by ";
  words += host.account_name(u.uid);
  if (u.group_writable || u.other_writable) {
    words += " and writable by ";
    words += writers(u.group_writable, u.other_writable);
  }
  return words;
}

// A path as a shell would take it back, for a command to paste.
std::string shell_word(const std::string& text) {
  // Only a word made wholly of these characters goes bare. An empty one is quoted too, as a shell
  // would otherwise drop it from the command.
  if (!text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+:@") ==
                           std::string::npos) {
    return text;
  }
  // Between single quotes a shell takes everything literally except the single quote itself, so
  // each of those closes the quotes, adds an escaped one and opens them again: it's becomes
  // 'it'\''s'.
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

void ConsolePresenter::board_in_use(const std::string& dir, int holder) {
  out_.printf("\nUser directory %s is in use by another run\a\n\n", shown_dir(dir).c_str());
  // A holder of 0 or less means the process is not known, and the bracket is left out.
  out_.reason(absolute(out_.host(), dir).c_str(), std::string("another dravelok run or restore is working on this board") +
                                                     (holder > 0 ? " (process " + std::to_string(holder) + ")" : ""));
}

// A lock_id takes precedence over err: when it is given, the file's owner and mode are told and
// err is not shown.
void ConsolePresenter::board_unlockable(const std::string& dir, HostError err, const FileId* lock_id) {
  out_.printf("\nCannot lock user directory %s\a\n\n", shown_dir(dir).c_str());
  // No separator is added here, so the two parts must already join into a path.
  const std::string lock_file = dir + kLockFileName;
  if (lock_id != nullptr) {
    // Whoever could take the board's lock away from its runs: named, so
    // that the sysop can see whose file it is before removing it.
    const FileId& id = *lock_id;
    // The kind is named only when the file is not a regular one; otherwise the sentence starts at
    // its owner.
    out_.reason(absolute(out_.host(), lock_file).c_str(),
                std::string(id.regular() ? "" : std::string(id.kind()) + ", ") + "owned by " +
                    out_.host().account_name(id.uid) + " with mode " + mode_text(id.mode) +
                    "; the lock file must be a regular file of one name, of the account the run works as, "
                    "open to no other: remove it while no run works on the board");
  } else if (err == host_error_changed()) {
    // This error gets words of its own because a second attempt may succeed.
    out_.reason(lock_file.c_str(), "given to another file while it was being locked; try again");
  } else {
    out_.reason(dir.c_str(), err);
  }
}

void ConsolePresenter::way_untrusted(const UntrustedDir& u, const uint32_t* account) {
  Host& host = out_.host();
  const std::string what = unsafe_words(host, u);
  out_.printf("\nDirectory %s is not safe for root (%s): nothing done\a\n\n", shown_typed_text(u.path.c_str()).c_str(),
              shown_typed_text(what.c_str()).c_str());
  // The rule is built to fit what is known of the account: null adds "or the board's account", a
  // number other than 0 adds that account's name, and 0 adds nothing, since root is already named.
  std::string rule = "as root, the run goes only through directories and links that root";
  if (account == nullptr) rule += " or the board's account";
  if (account != nullptr && *account != 0) rule += " or " + host.account_name(*account);
  rule += " owns, and only through directories that no one else may write unless they are sticky";
  out_.reason(u.path.c_str(), what + "; " + rule);
}

void ConsolePresenter::owner_unreadable(const std::string& dir, const std::string& path, HostError err) {
  out_.printf("\nCannot take the rights of the owner of user directory %s\a\n\n", shown_dir(dir).c_str());
  out_.reason(path.c_str(), err);
}

void ConsolePresenter::steering_writable(bool is_file, const std::string& path, const FileId& id) {
  // 020 is the group's write bit and 002 that of others. A mode of 0664 gives "its group", 0666
  // gives "its group and others".
  const char* who = writers((id.mode & 020) != 0, (id.mode & 002) != 0);
  out_.printf("\n%s %s is not safe for root (writable by %s): nothing done\a\n\n", is_file ? "File" : "Directory",
              shown_typed_text(path.c_str()).c_str(), who);
  out_.reason(path.c_str(), "owned by " + out_.host().account_name(id.uid) + " and writable by " + who +
                                "; as root, the run takes no orders from a board directory (sticky or not), "
                                "AREA.DAT or journal that anyone but its owner may write (chmod go-w)");
}

void ConsolePresenter::steering_owners_differ(const std::string& dir, const std::string& path, bool link,
                                              uint32_t uid, const std::string& owner_path, uint32_t owner) {
  Host& host = out_.host();
  out_.printf("\nThe files of user directory %s belong to different accounts\a\n\n", shown_dir(dir).c_str());
  // Two paths are set side by side, each with its owner, so that the sysop sees which pair
  // disagrees before reading the rule.
  out_.reason(path.c_str(), std::string(link ? "a symbolic link " : "") + "owned by " + host.account_name(uid) +
                                ", while " + owner_path + " is " + host.account_name(owner) + "'s; " + kAccountRule);
}

void ConsolePresenter::account_cannot_write(const std::string& dir, const std::string& user, uint32_t group,
                                            HostError err) {
  // Absolute, so that the chown command at the end of the reason works from any directory.
  const std::string path = absolute(out_.host(), dir);
  out_.printf("\nUser directory %s cannot be written by %s, who owns the board's files\a\n\n", shown_dir(dir).c_str(),
              shown_typed_text(user.c_str()).c_str());
  // A user of digits only gets the group added: user 1005 with group 50 gives "chown 1005:50" and
  // the path, while a named user gives "chown" with the name alone. The path goes through
  // shell_word because it is meant to be pasted.
  out_.reason(path.c_str(), std::string(err.words()) + " for " + user + "; " + kAccountRule +
                                ", and that account must be able to create files in the user directory: chown " + user +
                                // Known by its number alone, it takes the directory's group.
                                (user.find_first_not_of("0123456789") != std::string::npos ? std::string()
                                                                                             : ":" + std::to_string(group)) +
                                " " + shell_word(path));
}

void ConsolePresenter::listing_file_foreign(const std::string& path, uint32_t uid, uint32_t account) {
  Host& host = out_.host();
  out_.printf("\nFile %s is not safe for root (owned by %s): nothing done\a\n\n", shown_typed_text(path.c_str()).c_str(),
              shown_typed_text(host.account_name(uid).c_str()).c_str());
  // Account 0 is root, already named in the sentence, so only another account is added.
  out_.reason(path.c_str(), "owned by " + host.account_name(uid) + "; as root, the listing goes only into a file of root's" +
                                (account != 0 ? " or " + host.account_name(account) + "'s" : std::string()) +
                                ", or a new one: remove it or name another");
}

void ConsolePresenter::dir_unopenable(const std::string& dir, bool user_dir, HostError err) {
  // Only a user directory may be shown as "." when empty; another directory is shown as it was
  // given.
  out_.printf("\nCannot open directory %s\a\n\n", (user_dir ? shown_dir(dir) : shown_typed_text(dir.c_str())).c_str());
  out_.reason(dir.c_str(), err);
}

void ConsolePresenter::account_unbecomable(const std::string& dir, uint32_t owner, uint32_t group,
                                           const std::string& user, HostError err) {
  out_.printf("\nCannot take the rights of the owner of user directory %s\a\n\n", shown_dir(dir).c_str());
  // A name equal to the number's own digits is taken as no name at all: owner 1005 shown as
  // "1005". Only together with group 0 does this branch apply, and it explains the refusal in
  // place of err; every other case reports err.
  if (group == 0 && out_.host().account_name(owner) == std::to_string(owner)) {
    // An account known by its number alone would take its files' group.
    out_.reason(absolute(out_.host(), dir).c_str(),
                "account " + user + " has no entry of its own, and its files' group is root's; as "
                "root, the run gives no account root's group: chgrp the board's files to the "
                "account's own group");
  } else {
    out_.reason(dir.c_str(), err);
  }
}

void ConsolePresenter::running_as(const std::string& user, bool on_console) {
  // The name is made fit to show once, here, for both ways out.
  const std::string said = "running as " + shown_typed_text(user.c_str()) + " for the board's files";
  if (on_console) {
    out_.printf("\ndravelok: %s\n", said.c_str());
  } else {
    out_.note(said);
  }
}
