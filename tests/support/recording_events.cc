#include "support/recording_events.h"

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
