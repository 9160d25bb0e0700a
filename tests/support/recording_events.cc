/*
 * Searches recorded event lines and turns the values an event carries into the short texts those
 * lines are made of. The listener's event methods call the fact() overloads to build a line, while
 * named(), has_run() and joined() read finished lines back for a test. Nothing here changes a
 * recorder. The searches match from a line's first character, so a prefix may run on past the name
 * into the facts.
 */
#include "support/recording_events.h"

#include <cstdio>

#include "userfile/user_record.h"

std::vector<std::string> RecordingEvents::named(const std::string& prefix) const { return named(events, prefix); }

std::vector<std::string> RecordingEvents::named(const std::vector<std::string>& events, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& e : events) {
    if (e.starts_with(prefix)) found.push_back(e);
  }
  return found;
}

std::string RecordingEvents::joined(const std::vector<std::string>& events) {
  std::string text;
  for (const std::string& e : events) text += e + "\n";
  return text;
}

bool RecordingEvents::has_run(const std::vector<std::string>& events, const std::vector<std::string>& run) {
  if (run.empty()) return true;
  // Adding run.size() on the left avoids a subtraction that would wrap around when the run is
  // longer than the list. With 3 events and a run of 2, the starts tried are 0 and 1.
  for (size_t at = 0; at + run.size() <= events.size(); ++at) {
    size_t i = 0;
    while (i < run.size() && events[at + i].starts_with(run[i])) ++i;
    if (i == run.size()) return true;
  }
  return false;
}

std::string RecordingEvents::fact(const uint8_t* record) {
  return "'" + std::string(field_text(record, kNameOffset, kNameWidth).text) + "'";
}

std::string RecordingEvents::fact(const Protections& held) {
  std::string f = "held";
  // A balance of 250 and key bits 0 and 2 give "held balance 250 keys 5"; with nothing set only
  // "held" is left.
  if (held.balance) f += " balance " + std::to_string(held.balance_hundredths);
  if (held.permanent) f += " permanent";
  if (held.keys) f += " keys " + std::to_string(held.key_bits);
  return f;
}

std::string RecordingEvents::fact(const JournalOverflow& why) {
  return "#" + std::to_string(static_cast<int>(why.kind)) + " " + why.path + " " + std::to_string(why.areas) + "/" +
         std::to_string(why.bytes) + "/" + std::to_string(why.pointers);
}

std::string RecordingEvents::fact(const Mismatch& m) {
  return "#" + std::to_string(static_cast<int>(m.why)) + " " + std::to_string(m.found) + "/" +
         std::to_string(m.recorded);
}

std::string RecordingEvents::fact(const CommandLineNotes& said) {
  std::string f;
  for (const ArgumentNote& n : said.notes) {
    if (!f.empty()) f += "; ";
    f += n.refused ? "refused " + fact(n.fault) + " " + n.arg : "replaced " + fact(n.replaced) + " " + n.earlier + ">" + n.arg;
  }
  return "[" + f + "]";
}

std::string RecordingEvents::fact(const RunSettings& s) {
  return "user " + s.user_dir + " area " + s.area_dir + (s.print_listing ? " print " + s.print_file : "") +
         (s.test_mode ? " test" : "") + (s.refused ? " refused" : "");
}

std::string RecordingEvents::fact(const RunCounters& c) {
  return "kept " + std::to_string(c.rewritten_count) + " archived " + std::to_string(c.archived_count) + " of " +
         std::to_string(c.records_read);
}

std::string RecordingEvents::fact(const NightResult& n) {
  return "kept " + std::to_string(n.kept) + " archived " + std::to_string(n.archived) + " of " +
         std::to_string(n.read) + (n.all_users ? " all" : "") + " areas " + std::to_string(n.areas_reset) + "/" +
         std::to_string(n.areas) + " other " + std::to_string(n.other_types);
}

std::string RecordingEvents::fact(const UntrustedDir& u) {
  return u.path + " uid " + std::to_string(u.uid) + (u.link ? " link" : "") + (u.foreign ? " foreign" : "") +
         (u.group_writable ? " group-writable" : "") + (u.other_writable ? " other-writable" : "");
}

std::string RecordingEvents::fact(const FileId& id) {
  char mode[16];
  // Octal needs snprintf, as to_string writes decimal; a 32-bit value takes at most 11 octal
  // digits, so 16 bytes hold them with the NUL.
  std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(id.mode));
  return "uid " + std::to_string(id.uid) + " gid " + std::to_string(id.gid) + " mode " + mode;
}

std::string RecordingEvents::fact(int argc, const char* const* argv) {
  std::string f;
  // Starts at 1 to leave out the program's name; an argc of 1 gives an empty text.
  for (int i = 1; i < argc; ++i) f += std::string(i > 1 ? " " : "") + "'" + argv[i] + "'";
  return f;
}
