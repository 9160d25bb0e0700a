/*
 * Lays test boards on disk and runs the program's code against them. Free functions build user
 * records, area records, lastread slots and backup manifests byte by byte, so that a test can
 * compare whole files. TestRun has three ways in, for a command line, a restore or a body of the
 * test's own; each makes a RunContext from its settings inside with_host, which wraps the host,
 * runs the body and gathers console, events and exit code in a RunOutcome. TestHost serves tests
 * that need a host and a console but no run.
 */
#include "support/board.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>

#include "board/journal_entry.h"
#include "platform/console.h"
#include "run/run.h"
#include "userfile/days_away.h"
#include "userfile/user_record.h"

TempDir::TempDir() {
  // A new directory of its own, as mkdtemp makes one, by the standard
  // library alone: the system's temporary directory (/tmp on Linux),
  // "drvt" and six random letters, tried until the name is new.
  std::error_code failed;
  std::filesystem::path base = std::filesystem::temp_directory_path(failed);
  if (failed) base = "/tmp";
  // One generator serves the whole process, so directories made one after another go on drawing
  // from the same sequence instead of starting it again.
  static std::mt19937_64 random{std::random_device{}()};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
    std::string name = "drvt";
    // The size less one leaves out the literal's closing zero, which must not get into a name.
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    const std::filesystem::path made = base / name;
    // For a name already taken, create_directory returns false without an error, so path stays
    // empty and the loop draws again. After 100 failed attempts path is still empty, and the
    // destructor then removes nothing.
    if (std::filesystem::create_directory(made, failed) && !failed) path = made.string();
  }
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failure here instead of throwing out of the
  // destructor.
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

uint16_t pack_date(int32_t day_number) { return pack_dos_date(day_number); }

// Fills the record with a pattern first and then lays the fields over it, so bytes no field covers
// still hold something a test can see change.
std::vector<uint8_t> make_record(const UserSpec& u, uint32_t size, uint32_t salt) {
  // Records below 210 bytes are built whole and then cut to their size.
  std::vector<uint8_t> r(std::max<uint32_t>(size, kInterpretedBytes));
  // Filler runs from 0xA0 to 0xFE, so it is never zero. The salt shifts the pattern: byte 0 is
  // 0xA0 for salt 0 and 0xAD for salt 1, which keeps records with equal fields apart.
  for (uint32_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(0xA0 + ((i * 7 + salt * 13) % 0x5F));
  // Clears the field, then copies at most its width; a text that fills the field has no closing
  // zero.
  auto put_text = [&](uint32_t offset, uint32_t width, const std::string& text) {
    std::memset(r.data() + offset, 0, width);
    std::memcpy(r.data() + offset, text.data(), std::min<size_t>(text.size(), width));
  };
  put_text(kNameOffset, kNameWidth, u.name);
  put_text(kCityOffset, kCityWidth, u.city);
  put_text(kPhoneOffset, kPhoneWidth, u.phone);
  put_u16(r.data() + kLastreadPtrOffset, u.lastread_ptr);
  put_u16(r.data() + kTimesOffset, u.times);
  put_u16(r.data() + kPrivOffset, static_cast<uint16_t>(u.priv));
  // The length is stored in units of 20 bytes, so 240 gives 12; a size of 180 is stored as 0.
  r[kLengthCodeOffset] = static_cast<uint8_t>(size == 180 ? 0 : size / 20);
  r[kFlagsOffset] = u.flags;
  put_u16(r.data() + kNetmailCreditOffset, u.credit);
  put_u16(r.data() + kNetmailDebitOffset, u.debit);
  put_u16(r.data() + kLastCallDateOffset, pack_date(kTestToday - u.days_ago));
  put_u16(r.data() + kLastCallTimeOffset, static_cast<uint16_t>(0x6000 + salt));
  put_u32(r.data() + kKeysOffset, u.keys);
  put_u32(r.data() + kUploadedOffset, u.uploaded);
  put_u32(r.data() + kDownloadedOffset, u.downloaded);
  r.resize(size);
  return r;
}

// Gives the form a record is expected to have in the archive. Zeros in bytes 36 to 55 become
// spaces, and the stamp with its closing zero takes bytes 56 to 71. The date is the one kTestNow
// gives at UTC, so a run with another clock needs another expectation.
std::vector<uint8_t> stamped(std::vector<uint8_t> record) {
  for (int i = 36; i < 56; ++i) {
    if (record[i] == 0) record[i] = ' ';
  }
  std::memcpy(record.data() + 56, " RMV: 16 Dec 26", 16);
  return record;
}

// A file that cannot be opened reads as empty, just like an empty one; file_exists tells the two
// apart.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
  std::error_code failed;
  return std::filesystem::exists(path, failed);
}

std::vector<uint8_t> join(const std::vector<std::vector<uint8_t>>& records) {
  std::vector<uint8_t> out;
  for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

// A tail shorter than one record is dropped: 500 bytes at size 240 give two records. The size must
// be above zero, or the loop would not advance.
std::vector<std::vector<uint8_t>> split(const std::vector<uint8_t>& bytes, uint32_t size) {
  std::vector<std::vector<uint8_t>> out;
  for (size_t at = 0; at + size <= bytes.size(); at += size) {
    out.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + size));
  }
  return out;
}

// Fields that do not fit in the given length are left out, and the path is cut at the record's
// end. The header mark and length go into the first record of an area file.
std::vector<uint8_t> make_area(uint16_t length, uint16_t type, const std::string& path, bool header) {
  std::vector<uint8_t> r(length, 0);
  if (header && length >= 6) {
    std::memcpy(r.data(), "ADAT", 4);
    put_u16(r.data() + 4, length);
  }
  if (length >= 50) put_u16(r.data() + 48, type);
  for (size_t i = 0; i < path.size() && 50 + i < length; ++i) r[50 + i] = static_cast<uint8_t>(path[i]);
  return r;
}

// Each slot begins with its own number, so a slot copied to the wrong place shows. Width 2, 3
// slots and tag 0x10 give 00 11 01 11 02 11.
std::vector<uint8_t> distinct_slots(uint32_t width, uint32_t slots, uint8_t tag) {
  std::vector<uint8_t> bytes;
  for (uint32_t k = 0; k < slots; ++k) {
    for (uint32_t b = 0; b < width; ++b) bytes.push_back(static_cast<uint8_t>(b == 0 ? k : tag + b));
  }
  return bytes;
}

// Returns nothing when the file ends before the slot does: slot 3 of width 2 is bytes 6 and 7 and
// needs a file of 8.
std::vector<uint8_t> slot_at(const std::vector<uint8_t>& file, uint32_t width, uint16_t p) {
  if (file.size() < (p + 1u) * width) return {};
  return {file.begin() + p * width, file.begin() + (p + 1) * width};
}

std::string backup_manifest(const std::string& night, const std::vector<NightCopy>& copies) {
  std::string text = "dravelok-backup 1\nnight " + night + "\n";
  for (size_t i = 0; i < copies.size(); ++i) {
    // Number, size and checksum take at most 42 characters, so they fit; the path has no such
    // limit and is appended outside the buffer.
    char line[48];
    std::snprintf(line, sizeof line, "F%03u %zu %08x ", static_cast<unsigned>(i + 1), copies[i].bytes.size(),
                  static_cast<unsigned>(crc32_of(copies[i].bytes.data(), copies[i].bytes.size())));
    text += line + copies[i].board_path + "\n";
  }
  return text;
}

std::vector<uint8_t> empty_area_dat() { return make_area(200, 0, "", true); }

void lay_user_file(const std::string& dir, const std::vector<uint8_t>& user_bbs) {
  write_file(dir + "/USER.BBS", user_bbs);
  // An AREA.DAT already there is kept, so a test may lay its own before the user file.
  if (!file_exists(dir + "/AREA.DAT")) write_file(dir + "/AREA.DAT", empty_area_dat());
}

RunOutcome TestRun::operator()(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"dravelok"};
  for (const auto& a : args) argv.push_back(a.c_str());
  return with_host([&](Host& run_host) {
    auto ctx = std::make_unique<RunContext>(run_host);
    ctx->buffers = buffers;
    ctx->listener = &recorded_;
    return run_in(ctx.get(), static_cast<int>(argv.size()), argv.data());
  });
}

// Goes past the command line: the board is drive_x itself, not an argument to be parsed.
RunOutcome TestRun::restore(const RestoreRequest& request) {
  return with_host([&](Host& run_host) {
    auto ctx = std::make_unique<RunContext>(run_host);
    ctx->buffers = buffers;
    ctx->listener = &recorded_;
    return run_restore_in(ctx.get(), drive_x, request);
  });
}

RunOutcome TestRun::program_in(const std::function<int(RunContext&)>& body) {
  return with_host([&](Host& run_host) {
    auto ctx = std::make_unique<RunContext>(run_host);
    ctx->buffers = buffers;
    ctx->listener = &recorded_;
    return body(*ctx);
  });
}

// Looks in env first, then at drive_x, and gives null for nearly everything else, so the machine's
// own settings do not reach a test. The pointers lead into this TestRun's strings, which must stay
// unchanged while they are in use.
std::function<const char*(const char*)> TestRun::environment() {
  return [this](const char* name) -> const char* {
    const auto it = env.find(name);
    if (it != env.end()) return it->second.c_str();
    if (!drive_x.empty() && std::strcmp(name, "DRAVELOK_DRIVE_X") == 0) return drive_x.c_str();
    // The one choice a whole test executable may be run under: batches of
    // writes one by one instead of through the ring.
    if (std::strcmp(name, "DRAVELOK_NO_URING") == 0) return std::getenv(name);
    return nullptr;
  };
}

RunOutcome TestRun::with_host(const std::function<int(Host&)>& body) {
  RunOutcome out;
  // Cleared for each run, so one TestRun can run several times without mixing their events.
  recorded_.clear();
  std::optional<SystemHost> system;
  // A host passed in as base is used as it is; environment() applies only to the one made here.
  if (base == nullptr) system.emplace(environment());
  Host& inner = base != nullptr ? *base : *system;
  FaultHost fault(inner);
  fault.faults = faults;
  if (observe) {
    // The observer only watches: the hook returns 0 whatever it does.
    fault.hook = [this](HostOp op, const char* name, uint64_t*) {
      observe(op, name);
      return 0;
    };
  }
  fault.fixed_now = now;
  fault.fixed_utc_offset = utc_offset;
  fault.utf8 = console_utf8;
  fault.out = &out.console;
  fault.errors = &out.errors;
  fault.no_sync = base == nullptr && !real_syncs;
  fault.threads = share_work;
  fault.flush_thread = flush_thread;
  // Points at a local object, so it holds only while the body runs and is set back to null before
  // that object goes.
  host = &fault;
  out.code = body(fault);
  host = nullptr;
  out.hits = fault.hits();
  out.events = recorded_.events;
  out.frame = recorded_.frame;
  out.in_order = recorded_.in_order;
  return out;
}

TestHost::TestHost(int64_t now, int32_t offset) {
  host.fixed_now = now;
  host.fixed_utc_offset = offset;
  host.utf8 = 0;
  host.out = &console;
  out = std::make_unique<Console>(host, "dravelok");
  presenter = std::make_unique<ConsolePresenter>(*out);
}

TestHost::~TestHost() = default;

// Replaces both console and presenter, so a reference taken to either before this call is no
// longer valid. Text already gathered in the console string stays.
void TestHost::utf8(bool on) {
  host.utf8 = on ? 1 : 0;
  out = std::make_unique<Console>(host, "dravelok");
  presenter = std::make_unique<ConsolePresenter>(*out);
}
