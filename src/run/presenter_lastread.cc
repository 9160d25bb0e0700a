// The words of the lastread pass.
#include <string>

#include "board/identity.h"
#include "board/journal_entry.h"
#include "platform/text.h"
#include "run/console_presenter.h"

// ---- The lastread pass ----------------------------------------------------------

void ConsolePresenter::area_dat_unreadable(const std::string& path, HostError err) {
  // The console line shows the path as given, filtered for display, while the reason at the end
  // names the absolute host path, so a relative path can still be traced to one file.
  out_.printf("\nCould not open %s file,", shown_typed_text(path.c_str()).c_str());
  out_.printf("\nlastread-pointers NOT updated for archived users\n\n");
  out_.reason(host_absolute_path(out_.host(), path.c_str()).c_str(), err);
}

void ConsolePresenter::area_dat_unsupported(const std::string& path) {
  out_.printf("\nSorry, unsupported format (version) of %s-file!", "AREA.DAT");
  out_.printf("\n%s %d.%d%c works only for %s 2.00!", program_name, version_major, version_minor, version_suffix,
              host_package_name);
  out_.reason(path.c_str(), std::string("no ADAT identifier and record length at its start"));
}

void ConsolePresenter::area_skipped(int index, const std::string& area_dat) {
  out_.printf("\nArea %d skipped: invalid path", index);
  // The reason line carries the path of AREA.DAT and not that of the lastread file, because the
  // area's own path is the part that could not be used; the index tells which record to look at.
  out_.reason(host_absolute_path(out_.host(), area_dat.c_str()).c_str(),
              "area " + std::to_string(index) +
                  ": its path has no end within the record, or its lastread file's name is longer than 127 "
                  "characters");
}

// For a pass given up before anything was written. pass_failed prints the same two counts but
// makes no claim that nothing was done.
void ConsolePresenter::areas_unusable(int failed, int total) {
  out_.printf("\nLastread pointers could not be updated in %d of %d message areas: nothing done\a\n\n", failed, total);
}

// Gives the clause that areas_beyond_journal prints as its reason. Only the fields that belong to
// the kind are read: path for PathTooLong, areas and bytes for AreasTooLarge, and pointers as well
// for ValuesTooLarge.
std::string journal_overflow_words(const JournalOverflow& why) {
  // Shared tail of the two size cases. It starts with a space because a number is put straight
  // before it.
  const std::string more = " bytes in the journal, more than the " + std::to_string(kMaxJournalEntryBytes) +
                           " an entry may hold";
  switch (why.kind) {
    case JournalOverflow::Kind::None: return "";
    case JournalOverflow::Kind::PathTooLong:
      return "the path " + why.path + " is longer than the " + std::to_string(kMaxJournalPath) +
             " bytes the journal records";
    // With areas 300 and bytes 70000 this reads "300 message areas take 70000 bytes in the
    // journal, more than the ... an entry may hold".
    case JournalOverflow::Kind::AreasTooLarge:
      return std::to_string(why.areas) + " message areas take " + std::to_string(why.bytes) + more;
    case JournalOverflow::Kind::ValuesTooLarge:
      return std::to_string(why.pointers) + " users' slots in " + std::to_string(why.areas) + " message areas take " +
             std::to_string(why.bytes) + more;
  }
  // Reached only by a value that no case above names; like None, it gives an empty reason.
  return "";
}

void ConsolePresenter::areas_beyond_journal(const std::string& area_dat, const JournalOverflow& overflow) {
  const std::string why = journal_overflow_words(overflow);
  out_.printf("\n%s names more message areas than %s can record: nothing done\a\n\n", "AREA.DAT", kJournalName);
  out_.reason(area_dat.c_str(), why);
}

void ConsolePresenter::pass_started() { out_.printf("\nUpdating lastread pointers for archived users"); }

// Prints the common headline first and then the reason with the system's error. The caller sets
// relative_hint to allow the extra words about relative paths; they are not added on that flag
// alone.
void ConsolePresenter::lastread_unopenable(const char* name, HostError err, bool relative_hint) {
  lastread_missing(name);
  std::string why = err.words();
  // A name that maps to a host path starting with "/" does not depend on the current directory, so
  // the hint would mislead there and is left out even when the caller allows it.
  if (relative_hint && !out_.host().map_name(name).starts_with("/")) {
    why += "; the path in AREA.DAT is relative: it is taken from the current directory";
  }
  out_.reason(host_absolute_path(out_.host(), name).c_str(), why);
}

void ConsolePresenter::lastread_on_two_boards(const char* name, const std::string& here, const std::string& there,
                                              const std::string& board) {
  lastread_missing(name);
  out_.reason(here.c_str(), two_boards_words(there, board));
}

// Headline shared by lastread_unopenable, lastread_on_two_boards, lastread_refused and
// recovery_area_gone. It gives no cause, so each of them calls it first and adds its own reason
// after it.
void ConsolePresenter::lastread_missing(const char* name) { out_.printf("\nCould not open %s", shown_file_text(name).c_str()); }

// The error is used for Unknowable alone; the other two refusals have fixed words, and what is
// passed as err for them is not printed.
void ConsolePresenter::lastread_refused(const char* name, LastreadRefusal why, HostError err) {
  lastread_missing(name);
  switch (why) {
    case LastreadRefusal::Unrecorded:
      out_.reason(name, std::string("the journal does not record which file this was"));
      break;
    case LastreadRefusal::Unknowable: out_.reason(name, std::string(err.words())); break;
    case LastreadRefusal::Replaced:
      out_.reason(name, std::string("not the file that was there when AREA.DAT was read"));
      break;
  }
}

// Prints no console headline, unlike the failures to open above: the reason line has to say by
// itself that the write failed.
void ConsolePresenter::lastread_unwritten(const char* name, HostError err) {
  out_.reason(host_absolute_path(out_.host(), name).c_str(), std::string("could not be written: ") + err.words());
}

void ConsolePresenter::lastread_preview(const char* name) { out_.printf("\n  %s", shown_file_text(name).c_str()); }

void ConsolePresenter::lastread_preview_user(uint32_t record_no, uint32_t lastread_ptr) {
  // The casts make the arguments match %u whatever type uint32_t stands for on the platform.
  out_.printf("\n  ..archived user %u, lastread-pointer %u", static_cast<unsigned>(record_no),
              static_cast<unsigned>(lastread_ptr));
}

// Claims all areas and all archived users, so it fits only a pass in which no area failed;
// pass_failed is the ending for the other case.
void ConsolePresenter::pass_done() {
  out_.printf("\nLastread pointers in all message areas updated for all archived users\n\n");
}

void ConsolePresenter::pass_failed(int failed, int total) {
  out_.printf("\nLastread pointers NOT updated in %d of %d message areas\n\n", failed, total);
}
