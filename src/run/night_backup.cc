/*
 * Copies a board's files into a dated directory, removes the dated directories that are too old,
 * and shifts a log through numbered names. A backup does its refusing checks first, then builds
 * the copies and the manifest in a `.part` directory, and only a final rename gives that directory
 * its date. Pruning and the clearing of a leftover `.part` share one removal routine, which
 * touches a directory only if each name in it could come from a backup. Failures travel as
 * BackupTrouble values through out parameters or the result.
 */
#include "run/night_backup.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "board/journal_entry.h"
#include "run/board_files.h"
#include "userfile/days_away.h"

namespace {

// The file type field of a POSIX mode, in octal; a directory has 0040000 in it. The whole field
// must be compared, since other types share single bits with it.
constexpr uint32_t kTypeBits = 0170000;
constexpr uint32_t kDirectoryType = 0040000;
constexpr size_t kCopyPiece = size_t{1} << 20;
constexpr char kManifest[] = "MANIFEST";
constexpr char kPart[] = ".part";

// The ten characters of a four-digit year's date and the closing null fit in 16 bytes; zero
// padding keeps text order equal to date order.
std::string date_of_day(int32_t day) {
  int y = 0, m = 0, d = 0;
  civil_from_days(day, &y, &m, &d);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

using Fault = BackupTrouble::Fault;

BackupTrouble trouble(Fault fault, const std::string& path, HostError err = {}, const std::string& other = {}) {
  return backup_trouble(fault, path, err, other);
}

// A directory made with those above it that are missing.
HostError make_dirs(Host& host, const std::string& dir) {
  if (host.is_dir(dir.c_str())) return {};
  HostError err = host.make_dir(dir.c_str());
  if (err.missing()) {
    const size_t cut = host_last_separator(dir);
    // Without a separator, or with only the leading one, nothing is left above to make, so the
    // recursion ends with the first error.
    if (cut == std::string::npos || cut == 0) return err;
    // A file in the way above is what stops it.
    if (HostError up = make_dirs(host, dir.substr(0, cut))) return up.code == EEXIST ? HostError(ENOTDIR) : up;
    err = host.make_dir(dir.c_str());
  }
  // The directory may already exist by now, for instance made by another process since the first
  // look; that counts as success, but a file of that name does not.
  if (err.code == EEXIST && host.is_dir(dir.c_str())) return {};
  if (err) return err;
  // Made now, it lasts only once the directory above holds it durably.
  const size_t cut = host_last_separator(dir);
  // The parent is "" for a bare name, the root for "/a" and "/a" for "/a/b". The pointers into the
  // substr temporaries hold until the call returns, as temporaries live to the end of the full
  // expression.
  return host.sync_dir(cut == std::string::npos ? "" : cut == 0 ? dir.substr(0, 1).c_str() : dir.substr(0, cut).c_str());
}

// A name that cannot be looked at counts as no directory, so callers treat it the same as a
// missing one.
bool is_real_dir(Host& host, const std::string& name) {
  FileId id;
  return !host.name_id(name.c_str(), &id) && (id.mode & kTypeBits) == kDirectoryType;
}

// Whether a name is one a generation holds: F and three or more digits, or
// the manifest.
bool generation_entry(const std::string& name) {
  if (name == kManifest) return true;
  // Four characters is "F" with three digits, the shortest copy name; "F1000" passes too, for a
  // board of more than 999 files.
  if (name.size() < 4 || name[0] != 'F') return false;
  return std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Empties and removes a generation's directory, or says why it stays.
bool remove_generation(Host& host, const std::string& dir, BackupTrouble* why) {
  std::vector<std::string> names;
  if (HostError err = host.list_dir(dir.c_str(), &names)) {
    *why = trouble(Fault::NotListed, dir, err);
    return false;
  }
  // All names are checked before the first removal, so a directory with a stray entry keeps its
  // whole contents.
  for (const std::string& name : names) {
    if (!generation_entry(name)) {
      *why = trouble(Fault::StrayEntry, dir, {}, name);
      return false;
    }
  }
  for (const std::string& name : names) {
    // By name: a link among them goes as a link, what it names stays.
    if (HostError err = host.remove(night_join(dir, name).c_str())) {
      *why = trouble(Fault::EntryNotRemoved, dir, err, name);
      return false;
    }
  }
  if (HostError err = host.remove_dir(dir.c_str())) {
    *why = trouble(Fault::NotRemoved, dir, err);
    return false;
  }
  return true;
}

// Copies one file into the generation, synced, with its size and CRC.
// `shown` is the board file's path as the manifest names it.
bool copy_into(Host& host, const std::string& from, const std::string& shown, const std::string& to, uint64_t* size,
               uint32_t* crc, BackupTrouble* why) {
  HostFile in;
  if (HostError err = host.open(from.c_str(), OpenMode::ReadNoLink, &in)) {
    *why = trouble(Fault::Unreadable, shown, err);
    return false;
  }
  HostFile out;
  // Exclusive creation fails on a name that already exists, so a copy never overwrites anything.
  if (HostError err = host.open(to.c_str(), OpenMode::CreateExclusive, &out)) {
    *why = trouble(Fault::CopyNotMade, shown, err, to);
    return false;
  }
  std::vector<uint8_t> buffer(kCopyPiece);
  uint64_t at = 0;
  *crc = 0;
  // A read may return less than the buffer; the offset moves by what came, and only a read of zero
  // bytes ends the file. An empty file gives size 0 and CRC 0.
  for (;;) {
    size_t got = 0;
    if (HostError err = host.read_at(&in, buffer.data(), buffer.size(), at, &got)) {
      *why = trouble(Fault::Unreadable, shown, err);
      return false;
    }
    if (got == 0) break;
    if (HostError err = host.write_at(&out, buffer.data(), got, at)) {
      *why = trouble(Fault::CopyNotWritten, shown, err, to);
      return false;
    }
    *crc = crc32_extend(*crc, buffer.data(), got);
    at += got;
  }
  if (HostError err = host.sync(&out)) {
    *why = trouble(Fault::CopyNotSynced, shown, err, to);
    return false;
  }
  *size = at;
  return true;
}

// Each step runs only if the one before succeeded, and the first error is the one reported.
// Success means that the text is also synced.
bool write_manifest(Host& host, const std::string& part, const std::string& text, BackupTrouble* why) {
  const std::string name = night_join(part, kManifest);
  HostFile out;
  HostError err = host.open(name.c_str(), OpenMode::CreateExclusive, &out);
  if (!err) err = host.write_at(&out, text.data(), text.size(), 0);
  if (!err) err = host.sync(&out);
  if (err) *why = trouble(Fault::ManifestUnwritten, name, err);
  return !err;
}

// Returns false so that a caller can store the trouble and leave in one statement.
bool fail(NightBackup* result, const BackupTrouble& why) {
  result->failed = why;
  return false;
}

}  // namespace

BackupTrouble backup_trouble(BackupTrouble::Fault fault, const std::string& path, HostError err,
                             const std::string& other) {
  BackupTrouble t;
  t.fault = fault;
  t.path = path;
  t.err = err;
  t.other = other;
  return t;
}

NightTime night_time_at(Host& host, int64_t utc_seconds) {
  NightTime t;
  const int64_t local = utc_seconds + host.utc_offset(utc_seconds);
  // Integer division rounds toward zero, so times before 1970 are shifted to round down. For local
  // -1, (-1 - 86399) / 86400 is day -1, and the second is 86399, which is 23:59:59 of the day
  // before the epoch.
  const int64_t day = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  const int64_t second = local - day * 86400;
  t.day = static_cast<int32_t>(day);
  t.date = date_of_day(t.day);
  char clock[16];
  std::snprintf(clock, sizeof clock, "T%02d:%02d:%02d", static_cast<int>(second / 3600),
                static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
  t.stamp = t.date + clock;
  return t;
}

bool night_date_day(const std::string& text, int32_t* day) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  // With digits checked at each place, stoi can neither throw nor take a sign or a blank.
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const int y = std::stoi(text.substr(0, 4));
  const unsigned m = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
  const unsigned d = static_cast<unsigned>(std::stoi(text.substr(8, 2)));
  const std::chrono::year_month_day date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  // Digits alone do not make a date: 2023-02-29 gets this far and is turned down here.
  if (!date.ok()) return false;
  *day = static_cast<int32_t>(std::chrono::sys_days{date}.time_since_epoch().count());
  return true;
}

std::string night_join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
  // On Windows "C:" joins to "C:name" with no separator added, since "C:\name" would mean the root
  // and not the drive's current directory.
  if (last == '/' || (host_windows_paths() && (last == '\\' || last == ':'))) return dir + name;
  return dir + (host_windows_paths() ? "\\" : "/") + name;
}

bool make_night_backup(Host& host, const RunSettings& settings, const std::string& backups, const NightTime& night,
                       uint64_t cap, NightBackup* result) {
  *result = NightBackup{};
  result->generation = night_join(backups, night.date);
  const std::string& generation = result->generation;
  // The first backup of a day is the board before that day's first night;
  // a rerun keeps it.
  if (is_real_dir(host, generation)) {
    // Success with `files` and `bytes` still 0; a caller tells this case by `kept`.
    result->kept = true;
    return true;
  }
  std::vector<BoardFile> files;
  std::vector<AreaOnTwoBoards> two_boards;
  board_file_list(host, settings, &files, &result->left_out, &two_boards);
  // The run refuses such a board; a backup of it would hold the other
  // board's file.
  if (!two_boards.empty()) {
    return fail(result, trouble(Fault::TwoBoards, two_boards.front().here, {}, two_boards.front().there));
  }
  // Names there but no regular file (a link, a directory) are not copied:
  // said, not followed.
  // A name that cannot even be looked at refuses the backup: the account
  // may not read what is behind it.
  std::vector<std::string> missing;
  // Absent names drop out of the list here, so what remains is what exists but is not copied.
  for (const std::string& name : result->left_out) {
    FileId id;
    const HostError err = host.name_id(name.c_str(), &id);
    if (err.missing()) continue;
    if (err) return fail(result, trouble(Fault::Unreadable, host_normal_path(host_absolute_path(host, name.c_str())), err));
    missing.push_back(name);
  }
  result->left_out = missing;
  uint64_t total = 0;
  uint64_t own = 0;
  // This pass only looks at the files, so a line break, an unknown file or an exceeded cap refuses
  // the backup before any directory is made.
  for (const BoardFile& file : files) {
    if (file.path.find_first_of("\r\n") != std::string::npos) {
      return fail(result, trouble(Fault::LineBreak, file.path));
    }
    FileId id;
    if (HostError err = host.name_id(file.name.c_str(), &id)) return fail(result, trouble(Fault::Unknown, file.path, err));
    total += id.size;
    if (file.own) own += id.size;
  }
  // With 100 MiB of own files, 8 times that is 800 MiB, so the 1 GiB floor holds; with 200 MiB the
  // cap is 1600 MiB. A cap given by the caller is taken as it is, even below the floor.
  if (cap == 0) cap = std::max(kNightBackupMinCap, 8 * own);
  if (total > cap) {
    BackupTrouble over = trouble(Fault::OverCap, generation);
    over.bytes = total;
    over.cap = cap;
    return fail(result, over);
  }
  if (HostError err = make_dirs(host, backups)) return fail(result, trouble(Fault::NotMade, backups, err));
  const std::string part = generation + kPart;
  FileId left;
  // No error means that something has the `.part` name. It must go first, as the directory is made
  // anew below.
  if (!host.name_id(part.c_str(), &left)) {
    BackupTrouble why;
    const bool dir = (left.mode & kTypeBits) == kDirectoryType;
    if (!dir || !remove_generation(host, part, &why)) {
      BackupTrouble stays = trouble(Fault::PartLeft, part, why.err, why.other);
      // The fault itself is PartLeft; the inner reason goes into `stays`, next to the error and
      // entry name taken from `why`.
      stays.stays = dir ? why.fault : Fault::NoDirectory;
      return fail(result, stays);
    }
  }
  if (HostError err = host.make_dir(part.c_str())) return fail(result, trouble(Fault::NotMade, part, err));
  std::string manifest = "dravelok-backup 1\nnight " + night.stamp + "\n";
  size_t n = 0;
  for (const BoardFile& file : files) {
    char copy[16];
    // Numbers start at 1 and widen past three digits: F001, F999, F1000.
    std::snprintf(copy, sizeof copy, "F%03zu", ++n);
    uint64_t size = 0;
    uint32_t crc = 0;
    BackupTrouble why;
    if (!copy_into(host, file.name, file.path, night_join(part, copy), &size, &crc, &why)) return fail(result, why);
    char line[64];
    // The path comes last on its line, after a single space, so blanks in it do no harm; only line
    // breaks had to be refused.
    std::snprintf(line, sizeof line, "%s %" PRIu64 " %08" PRIx32 " ", copy, size, crc);
    manifest += line + file.path + "\n";
    result->bytes += size;
  }
  result->files = n;
  BackupTrouble why;
  // The order matters from here: manifest written and synced, `.part` synced, renamed, parent
  // synced. Renaming earlier could leave an incomplete directory under the date, which a rerun
  // would then keep.
  if (!write_manifest(host, part, manifest, &why)) return fail(result, why);
  if (HostError err = host.sync_dir(part.c_str())) return fail(result, trouble(Fault::NotSynced, part, err));
  if (HostError err = host.rename(part.c_str(), generation.c_str())) {
    return fail(result, trouble(Fault::NotNamed, generation, err));
  }
  if (HostError err = host.sync_dir(backups.c_str())) return fail(result, trouble(Fault::NotSynced, backups, err));
  return true;
}

void prune_night_backups(Host& host, const std::string& backups, int32_t today, unsigned keep_nights,
                         std::vector<std::string>* removed, std::vector<BackupTrouble>* left) {
  std::vector<std::string> names;
  if (HostError err = host.list_dir(backups.c_str(), &names)) {
    // A backups directory that does not exist holds nothing to prune and is no trouble.
    if (!err.missing()) left->push_back(trouble(Fault::NotListed, backups, err));
    return;
  }
  // Dates in this form sort by age, so the oldest are removed and reported first.
  std::sort(names.begin(), names.end());
  bool any = false;
  for (const std::string& name : names) {
    // `sizeof kPart` counts the closing null, hence the -1: such a name has 10 + 5 characters.
    const bool part = name.size() == 10 + sizeof kPart - 1 && name.compare(10, std::string::npos, kPart) == 0;
    int32_t day = 0;
    if ((name.size() != 10 && !part) || !night_date_day(name.substr(0, 10), &day)) continue;
    // With today 100 and 7 nights kept, day 93 stays and day 92 goes. The 64-bit sum keeps a large
    // `keep_nights` from wrapping around.
    if (static_cast<int64_t>(day) >= static_cast<int64_t>(today) - keep_nights) continue;
    const std::string dir = night_join(backups, name);
    // Preset for a name that is no directory; remove_generation replaces it with its own reason
    // when it fails.
    BackupTrouble why = trouble(Fault::NoDirectory, dir);
    if (is_real_dir(host, dir) && remove_generation(host, dir, &why)) {
      removed->push_back(name);
      any = true;
      continue;
    }
    left->push_back(why);
  }
  if (any) (void)host.sync_dir(backups.c_str());
}

void rotate_own_log(Host& host, const std::string& log, uint64_t max_bytes, unsigned keep) {
  FileId id;
  // A log of exactly `max_bytes` stays, and `keep` 0 turns rotation off rather than dropping the
  // log.
  if (host.name_id(log.c_str(), &id) || !id.regular() || id.size <= max_bytes || keep == 0) return;
  const auto generation = [&](unsigned n) { return log + "." + std::to_string(n); };
  (void)host.remove(generation(keep).c_str());
  // Runs from the oldest down so that each target name is already free. With `keep` 3, after .3 is
  // removed: .2 to .3, .1 to .2, then the log to .1. Failures are passed over, as numbers not yet
  // in use have no file to move.
  for (unsigned n = keep; n > 1; --n) (void)host.rename(generation(n - 1).c_str(), generation(n).c_str());
  (void)host.rename(log.c_str(), generation(1).c_str());
}
