// The journal reader on arbitrary DRAVELOK.JNL bytes. What it accepts must
// read back the same after writing; and a run that finds such a journal
// either recovers or refuses, touching nothing outside the board.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/journal.h"
#include "sandbox.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JournalEntry entry;
  if (journal_decode(data, size, &entry) == JournalRead::Good) {
    const std::vector<uint8_t> again = journal_encode(entry);
    JournalEntry back;
    if (journal_decode(again.data(), again.size(), &back) != JournalRead::Good) std::abort();
    if (journal_encode(back) != again) std::abort();
  }
  static Sandbox box;
  static const std::vector<uint8_t> users = Sandbox::sample_users(4, 3);
  std::filesystem::remove_all(box.dir);
  box.put("USER.BBS", users.data(), users.size());
  box.put(kJournalName, data, size);
  const int code = box.run({"X:", "/30"});
  // No AREA.DAT: a run that goes through ends with 9.
  if (code != 2 && code != 9) std::abort();
  return 0;
}
