// Writes a sample board for trying DRAVELOK out: USER.BBS, AREA.DAT and the
// lastread files of its message areas, in the board's own binary formats.
//
//   dravelok-make-board DIR [--users N] [--areas N] [--record-size N] [--seed N] [--today DATE]
//
// Dates are relative to today (local time), so that archiving criteria hit
// the same users on any day, and no last call lies after the moment the
// board is made. No user's days away ends in 9, 0 or 1, so a limit that is
// a multiple of 10 is a day or more away from every user, and a midnight
// between generating and running changes no decision.
//
// With --today the clock is not read at all: that day at 12:00 on the
// board's own clock is "now", so one seed and one date give the same bytes
// on every machine, in every time zone. Noon keeps the sysop's call clear of
// the night hours in which clocks are put forward or back.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <iterator>
#include <string>
#include <vector>

#include "board/identity.h"
#include "board/lastread_types.h"
#include "userfile/days_away.h"
#include "platform/clock_setting.h"
#include "platform/host/system_host.h"
#include "platform/text.h"
#include "userfile/user_record.h"
#include "companion.h"
#include "platform/console.h"

namespace {

constexpr uint16_t kAreaRecordLength = 600;

struct Options {
  std::string dir;
  uint32_t users = 300;
  uint32_t areas = 8;
  uint32_t record_size = 240;
  bool force = false;
  uint64_t seed = 1;
  bool fixed_today = false;
  int32_t today = 0;  // day number, when fixed_today
};

// The oldest generated last call lies 5462 days back, and a packed date
// holds the years 1980 to 2107: days from 1995-01-01 to 2107-12-31 fit.
constexpr int32_t kFirstToday = 9131;   // 1995-01-01
constexpr int32_t kLastToday = 50402;   // 2107-12-31

// Small deterministic generator (splitmix64), the same on every host.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  bool chance(uint32_t percent) { return below(100) < percent; }
};

// Names and cities in code page 437 (0x81 u-umlaut, 0x94 o-umlaut, 0x84
// a-umlaut, 0x8F A-ring, 0x82 e-acute, 0xA0 a-acute, 0xA4 n-tilde).
const char* const kFirst[] = {"J\x81rgen", "Bj\x94rn", "Ren\x82", "Ana",   "Marta",  "Kees",  "Lars",
                              "Fran\x87ois", "Ingrid", "Pedro", "Tom",  "Sue",    "Ahmed", "Yuki",
                              "Olga",    "Nils",    "Carmen", "Hank", "Dolores", "Ivo",   "Se\xA4or Paco"};
const char* const kLast[] = {"M\x81ller",  "Larsson", "Dubois", "Garc\xA1" "a", "de Vries", "Nowak",
                             "Hansen",   "Rossi",   "Smith",  "Tanaka",        "Petrov",   "\x8F" "berg",
                             "K\x94nig", "Ortega",  "Baker",  "O'Neill",       "Svensson", "Novak"};
const char* const kCities[] = {"Z\x81rich",  "Malm\x94",   "\x8F" "rhus", "K\x94ln",     "M\xA0laga",
                               "Montr\x82" "al", "Rotterdam", "Krak\xA2w",  "Oslo",      "Springfield",
                               "Bologna",   "Osaka",       "Tallinn",      "Graz",      "Timbuktu"};
const char* const kAreaNames[] = {"GENERAL", "ANNOUNCEMENTS", "SYSOPCHAT", "FILEREQUESTS", "TRADING",
                                  "PROGRAMMING", "NETMAIL", "RETROCOMPUTING"};

template <size_t N>
const char* pick(Random& rng, const char* const (&list)[N]) {
  return list[rng.below(N)];
}

// Days away for a user: mostly recent, some long gone, never ending in
// 9, 0 or 1 (see the top of the file).
int32_t pick_days_away(Random& rng) {
  const uint32_t roll = rng.below(100);
  if (roll < 3) return 2 + static_cast<int32_t>(rng.below(3));  // called these last days
  int32_t days;
  if (roll < 40) {
    days = static_cast<int32_t>(rng.below(60));
  } else if (roll < 75) {
    days = 60 + static_cast<int32_t>(rng.below(400));
  } else {
    days = 460 + static_cast<int32_t>(rng.below(5000));
  }
  while (days % 10 == 9 || days % 10 == 0 || days % 10 == 1) ++days;
  return days;
}

void put_text(uint8_t* record, uint32_t offset, uint32_t width, const std::string& text) {
  std::memset(record + offset, 0, width);
  std::memcpy(record + offset, text.data(), text.size() < width ? text.size() : width - 1);
}

int16_t pick_priv(Random& rng) {
  // Every level from -2 to 11 occurs; most users are Normal or Worthy.
  static const int16_t kLevels[] = {-2, -1, 0, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 4, 5, 6, 7, 8, 9, 11};
  return kLevels[rng.below(sizeof kLevels / sizeof kLevels[0])];
}

// `today` is a day number, `now` the local time in seconds since 1970-01-01.
std::vector<uint8_t> make_user(Random& rng, uint32_t index, const Options& opt, int32_t today, int64_t now) {
  std::vector<uint8_t> r(opt.record_size < kInterpretedBytes ? kInterpretedBytes : opt.record_size);
  for (auto& b : r) b = static_cast<uint8_t>(rng.next());
  const bool sysop = index == 0;
  std::string name(sysop ? "Sysop" : pick(rng, kFirst));
  name.append(" ").append(pick(rng, kLast));
  if (!sysop) name.append(" ").append(std::to_string(index));
  put_text(r.data(), kNameOffset, kNameWidth, name);
  put_text(r.data(), kCityOffset, kCityWidth, pick(rng, kCities));
  char phone[16];
  // Drawn one by one: the order in which a call's arguments are evaluated
  // differs between compilers and machines, and the board must not.
  const uint32_t country = rng.below(90) + 10;
  const uint32_t exchange = rng.below(1000);
  const uint32_t line = rng.below(10000);
  std::snprintf(phone, sizeof phone, "+%02u %03u-%04u", country, exchange, line);
  put_text(r.data(), kPhoneOffset, kPhoneWidth, phone);
  put_u16(r.data() + kLastreadPtrOffset, static_cast<uint16_t>(index));
  const bool one_timer = !sysop && rng.chance(15);
  put_u16(r.data() + kTimesOffset, static_cast<uint16_t>(one_timer ? 1 : (sysop ? 4321 : 2 + rng.below(3000))));
  put_u16(r.data() + kPrivOffset, static_cast<uint16_t>(sysop ? 10 : pick_priv(rng)));
  r[kLengthCodeOffset] = static_cast<uint8_t>(opt.record_size == 180 ? 0 : opt.record_size / 20);
  uint8_t flags = static_cast<uint8_t>(rng.next() & ~kPermanentFlag);
  if (sysop || rng.chance(5)) flags |= kPermanentFlag;
  r[kFlagsOffset] = flags;
  const uint16_t credit = static_cast<uint16_t>(rng.below(5000));
  const uint16_t debit = rng.chance(6) ? static_cast<uint16_t>(rng.below(5000)) : credit;
  put_u16(r.data() + kNetmailCreditOffset, credit);
  put_u16(r.data() + kNetmailDebitOffset, debit);
  const int32_t days = sysop ? 0 : pick_days_away(rng);
  put_u16(r.data() + kLastCallDateOffset, pack_dos_date(today - days));
  const uint16_t hour = static_cast<uint16_t>(rng.below(24));
  const uint16_t minute = static_cast<uint16_t>(rng.below(60));
  // Today's only caller, the sysop, called just now.
  put_u16(r.data() + kLastCallTimeOffset, days == 0 ? pack_dos_time(now) : static_cast<uint16_t>(hour << 11 | minute << 5));
  uint32_t keys = 0;
  if (sysop) {
    keys = 0xFFFFFFFFu;
  } else if (rng.chance(12)) {
    keys = 1u << rng.below(32);
    if (rng.chance(30)) keys |= 1u << rng.below(32);
  }
  put_u32(r.data() + kKeysOffset, keys);
  put_u32(r.data() + kUploadedOffset, rng.below(100000));
  put_u32(r.data() + kDownloadedOffset, rng.below(400000));
  r.resize(opt.record_size);
  return r;
}

bool write_all(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// A directory that is there already will do.
bool make_dir(const std::string& path) {
  std::error_code failed;
  std::filesystem::create_directory(path, failed);
  return !failed;
}

std::string area_name(uint32_t i) {
  if (i < sizeof kAreaNames / sizeof kAreaNames[0]) return kAreaNames[i];
  char name[24];
  std::snprintf(name, sizeof name, "ECHO%04uAREA", i);
  return name;
}

const char kUsage[] =
    "Usage: dravelok-make-board [OPTIONS] DIR\n"
    "Write a sample board for trying dravelok out: USER.BBS, AREA.DAT and lastread files.\n"
    "\n"
    "  -u, --users N          1 to 65535 users (default 300; user 0 is the sysop)\n"
    "  -a, --areas N          0 to 32767 message areas (default 8)\n"
    "  -r, --record-size N    a multiple of 20 from 240 to 5100 (default 240), as dravelok takes\n"
    "  -s, --seed N           any number; the same seed gives the same board on the same day\n"
    "  -t, --today DATE       YYYY-MM-DD (1995-01-01 to 2107-12-31): make the board as on that\n"
    "                         day at 12:00, the same bytes on every machine\n"
    "      --force            replace the user files of a DIR that already holds a board\n"
    "  -h, --help             show this text and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Exit status: 0 written; 1 the files could not be written; 2 refused (see the message).\n";

constexpr Companion kMakeBoard{"dravelok-make-board", kUsage};

int hint(Console& out, const std::string& what) { return companion_hint(out, kMakeBoard, what); }

// A number given to an option, within [low, high].
bool number(const char* text, unsigned long long low, unsigned long long high, unsigned long long* value) {
  char* end = nullptr;
  *value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0' && text[0] != '-' && *value >= low && *value <= high;
}

// A calendar date written YYYY-MM-DD, as its day number.
bool iso_day(const char* text, int32_t* day_number) {
  if (std::strlen(text) != 10 || text[4] != '-' || text[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const auto digits = [text](int at, int n) {
    int value = 0;
    for (int i = at; i < at + n; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const std::chrono::year_month_day date{std::chrono::year{digits(0, 4)},
                                         std::chrono::month{static_cast<unsigned>(digits(5, 2))},
                                         std::chrono::day{static_cast<unsigned>(digits(8, 2))}};
  if (!date.ok()) return false;
  *day_number = static_cast<int32_t>(std::chrono::sys_days{date}.time_since_epoch().count());
  return true;
}

// Reads the command line; returns -1 to go on, else the exit status.
int parse(Console& out, int argc, char** argv, Options* opt) {
  static const option kOptions[] = {
      {"users", required_argument, nullptr, 'u'}, {"areas", required_argument, nullptr, 'a'},
      {"record-size", required_argument, nullptr, 'r'}, {"seed", required_argument, nullptr, 's'},
      {"today", required_argument, nullptr, 't'},  {"force", no_argument, nullptr, 'F'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  int c;
  unsigned long long value = 0;
  while ((c = getopt_long(argc, argv, ":u:a:r:s:t:h", kOptions, nullptr)) != -1) {
    switch (c) {
      case 'u':
        if (!number(optarg, 1, 65535, &value)) return hint(out, "--users takes 1 to 65535");
        opt->users = static_cast<uint32_t>(value);
        break;
      case 'a':
        if (!number(optarg, 0, 32767, &value)) return hint(out, "--areas takes 0 to 32767");
        opt->areas = static_cast<uint32_t>(value);
        break;
      case 'r':
        if (!number(optarg, 0, 5100, &value) || !record_size_accepted(static_cast<uint32_t>(value))) {
          return hint(out, "--record-size takes a multiple of 20 from 240 to 5100");
        }
        opt->record_size = static_cast<uint32_t>(value);
        break;
      case 's':
        if (!number(optarg, 0, UINT64_MAX, &value)) return hint(out, "--seed takes a number");
        opt->seed = value;
        break;
      case 't':
        if (!iso_day(optarg, &opt->today) || opt->today < kFirstToday || opt->today > kLastToday) {
          return hint(out, "--today takes a date from 1995-01-01 to 2107-12-31 as YYYY-MM-DD");
        }
        opt->fixed_today = true;
        break;
      case 'F': opt->force = true; break;
      case 'h': return companion_help(kMakeBoard);
      case 'V': return companion_version(kMakeBoard);
      default: return companion_misread(out, kMakeBoard, c, argv);
    }
  }
  if (argc - optind != 1) return hint(out, argc == optind ? "no directory named" : "one directory only");
  opt->dir = argv[optind];
  return -1;
}

// A board's user file is never overwritten by mistake; with --force the
// old user files all go, so that no archive or journal of another board
// stays beside the new one. False (said) when the board must stay.
bool clear_old_board(Console& out, Host& host, const Options& opt) {
  std::string found;
  if (host.find_entry(opt.dir, "USER.BBS", &found).code == ENOENT) return true;
  if (!opt.force) {
    out.note(shown_typed_text(opt.dir.c_str()) + " already holds a user file; --force replaces it");
    return false;
  }
  for (const auto& entry : std::filesystem::directory_iterator(opt.dir)) {
    std::string upper = entry.path().filename().string();
    for (char& c : upper) c = ascii_upper(c);
    for (const char* name : {"USER.BBS", "USER.BAK", "USER.TMP", "USER.RMV", "USER.RMN", "DRAVELOK.JNL", "DRAVELOK.JNT"}) {
      if (upper == name) std::filesystem::remove(entry.path());
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  SystemHost host;
  Console out(host, "dravelok-make-board");
  Options opt;
  if (const int status = parse(out, argc, argv, &opt); status >= 0) return status;
  // With --today the clock is not read, so a fixed one goes unsaid; a
  // malformed value is refused all the same.
  if ((!opt.fixed_today || host.clock_setting().state == ClockSetting::State::Malformed) &&
      !tell_clock_setting(out)) {
    return kCompanionRefused;
  }
  int32_t today = opt.today;
  int64_t now = static_cast<int64_t>(today) * kSecondsPerDay + 12 * 3600;
  if (!opt.fixed_today) {
    const int64_t clock = host.now();
    today = day_number_at(host, clock);
    now = clock + host.utc_offset(clock);
  }
  Random rng{opt.seed};
  const std::string dir = opt.dir + "/";
  if (!clear_old_board(out, host, opt)) return kCompanionRefused;
  bool made = make_dir(opt.dir);
  for (const LastreadType& t : kLastreadTypes) made = made && make_dir(dir + t.sample_folder);
  if (!made) {
    std::perror(opt.dir.c_str());
    return kCompanionFailed;
  }

  std::vector<uint8_t> users;
  users.reserve(static_cast<size_t>(opt.users) * opt.record_size);
  for (uint32_t i = 0; i < opt.users; ++i) {
    const auto r = make_user(rng, i, opt, today, now);
    users.insert(users.end(), r.begin(), r.end());
  }

  // Areas take the message-base types in turn; every seventh is of a type
  // the program passes over, kept in the first type's folder. Paths are
  // relative to the board.
  constexpr uint16_t kPassedOverType = 3;
  static_assert(lastread_type(kPassedOverType) == nullptr);
  std::vector<uint8_t> areas;
  bool ok = write_all(dir + "USER.BBS", users);
  for (uint32_t i = 0; i < opt.areas && ok; ++i) {
    std::vector<uint8_t> rec(kAreaRecordLength, 0);
    if (i == 0) {
      std::memcpy(rec.data(), "ADAT", 4);
      put_u16(rec.data() + 4, kAreaRecordLength);
    }
    const std::string name = area_name(i);
    std::memcpy(rec.data() + 8, name.data(), name.size());
    const LastreadType* type = i % 7 == 6 ? nullptr : &kLastreadTypes[i % std::size(kLastreadTypes)];
    put_u16(rec.data() + 48, type == nullptr ? kPassedOverType : type->code);
    const std::string path = std::string((type == nullptr ? kLastreadTypes[0] : *type).sample_folder) + "\\" + name;
    std::memcpy(rec.data() + 50, path.data(), path.size());
    areas.insert(areas.end(), rec.begin(), rec.end());
    if (type == nullptr) continue;
    if (type->rule == LastreadNameRule::InDirectory) ok = make_dir(dir + type->sample_folder + "/" + name);
    std::string file = lastread_file_name(path.c_str(), type->code);
    std::replace(file.begin(), file.end(), '\\', '/');
    ok = ok && write_all(dir + file, std::vector<uint8_t>(opt.users * type->slot_width, type->sample_fill));
  }
  if (ok && opt.areas > 0) ok = write_all(dir + "AREA.DAT", areas);
  if (!ok) {
    std::perror(opt.dir.c_str());
    return kCompanionFailed;
  }
  std::printf("%s: %u users of %u bytes, %u message areas (seed %llu)\n", opt.dir.c_str(), opt.users,
              opt.record_size, opt.areas, static_cast<unsigned long long>(opt.seed));
  return kCompanionDone;
}
