/*
 * Reads a backup generation: its manifest first, then single copies on request.
 * read_backup_manifest fills the BackupGeneration that find_backup_copy searches, and
 * read_backup_copy holds a copy's file against the size and CRC-32 recorded there. Both readers
 * open files through open_in_generation and return the first problem met as a BackupFlaw, which
 * tests true when something is wrong. A refused manifest can leave the generation partly filled,
 * so the result must be looked at before the generation is used.
 */
#include "run/backup_reader.h"

#include <algorithm>
#include <cctype>

#include "board/journal_entry.h"

namespace {

// A manifest lists a board's files: tens of thousands of lines at most.
constexpr uint64_t kMaxManifestBytes = uint64_t{64} << 20;
constexpr size_t kReadPiece = size_t{1} << 20;

// Empty text fails too, so a missing number never reaches the conversions in parse_copy_line.
bool all_of(const std::string& text, int (*is)(int)) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (is(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

int is_lower_hex(int c) { return (std::isdigit(c) != 0 || (c >= 'a' && c <= 'f')) ? 1 : 0; }

// "F001 1234 0a1b2c3d /srv/bbs/USER.BBS": the path is the rest of the
// line, spaces and all.
bool parse_copy_line(const std::string& line, BackupCopy* copy) {
  const size_t a = line.find(' ');
  // A missing space carries npos on to `c`, so the one test below covers all three spaces.
  const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
  const size_t c = b == std::string::npos ? b : line.find(' ', b + 1);
  if (c == std::string::npos || c + 1 >= line.size()) return false;
  copy->name = line.substr(0, a);
  const std::string size = line.substr(a + 1, b - a - 1);
  const std::string crc = line.substr(b + 1, c - b - 1);
  copy->board_path = line.substr(c + 1);
  // A copy's name is a letter and digits: nothing that leads elsewhere.
  if (copy->name.size() < 2 || copy->name[0] != 'F' || !all_of(copy->name.substr(1), std::isdigit)) return false;
  // These limits keep the conversions below from throwing: nineteen digits are at most
  // 9999999999999999999, which fits 64 bits, and eight hex digits fill 32 bits exactly.
  if (!all_of(size, std::isdigit) || size.size() > 19 || crc.size() != 8 || !all_of(crc, is_lower_hex)) return false;
  copy->size = std::stoull(size);
  copy->crc = static_cast<uint32_t>(std::stoul(crc, nullptr, 16));
  return copy->board_path.find('\r') == std::string::npos;
}

bool night_line(const std::string& line, std::string* night) {
  // 25 is the 6 characters of "night " plus the 19 of the date and time.
  if (line.size() != 25 || line.compare(0, 6, "night ") != 0) return false;
  *night = line.substr(6);
  const std::string& n = *night;
  for (size_t i = 0; i < n.size(); ++i) {
    // '0' stands for any digit here; the other values must match exactly, as the '-' at 4 and 7 in
    // "1993-03-05T02:00:00".
    const char want = i == 4 || i == 7 ? '-' : i == 10 ? 'T' : i == 13 || i == 16 ? ':' : '0';
    if (want == '0' ? std::isdigit(static_cast<unsigned char>(n[i])) == 0 : n[i] != want) return false;
  }
  return true;
}

BackupFlaw flaw(BackupFlaw::Kind kind, HostError err = {}) {
  BackupFlaw f;
  f.kind = kind;
  f.err = err;
  return f;
}

BackupFlaw bad_line(BackupFlaw::Kind kind, int line) {
  BackupFlaw f = flaw(kind);
  f.line = line;
  return f;
}

// A file of the generation, opened to read without following a link; None
// when it is a regular file, else why not.
BackupFlaw open_in_generation(Host& host, const std::string& path, HostFile* file, FileId* id) {
  HostError err = host.open(path.c_str(), OpenMode::ReadNoLink, file);
  // The kind is asked of the open file and not of its path, so it describes the very file that
  // will be read.
  if (!err) err = host.file_id(file, id);
  if (err) return flaw(BackupFlaw::Kind::Unreadable, err);
  if (!id->regular()) {
    BackupFlaw f = flaw(BackupFlaw::Kind::NotRegular);
    f.file_kind = id->kind();
    return f;
  }
  return {};
}

}  // namespace

std::string backup_file_path(const BackupGeneration& g, const std::string& name) {
  // The generation's own separator, so that a Windows path stays one.
  const size_t last = host_last_separator(g.dir);
  // A directory that already ends in its separator gets no second one.
  if (last != std::string::npos && last + 1 == g.dir.size()) return g.dir + name;
  const char separator = last != std::string::npos ? g.dir[last] : '/';
  return g.dir + separator + name;
}

BackupFlaw read_backup_manifest(Host& host, const std::string& dir, BackupGeneration* g) {
  BackupGeneration fresh;
  fresh.dir = dir;  // `dir` may be g's own
  *g = std::move(fresh);
  HostFile file;
  FileId id;
  if (BackupFlaw why = open_in_generation(host, backup_file_path(*g, "MANIFEST"), &file, &id)) return why;
  HostError err;
  // Tested before the buffer is made, so that an oversized file is refused without taking its size
  // in memory.
  if (id.size > kMaxManifestBytes) return flaw(BackupFlaw::Kind::TooLong);
  std::string text(static_cast<size_t>(id.size), '\0');
  size_t got = 0;
  if ((err = host.read_at(&file, text.data(), text.size(), 0, &got))) return flaw(BackupFlaw::Kind::Unreadable, err);
  if (got != text.size()) return flaw(BackupFlaw::Kind::NotWhole);
  // With a final '\n' assured, the find in the loop below always succeeds and `at` ends exactly at
  // the text's size.
  if (text.empty() || text.back() != '\n') return flaw(BackupFlaw::Kind::NoLineEnd);
  size_t at = 0;
  int line_no = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ++line_no;
    if (line_no == 1) {
      if (line != "dravelok-backup 1") return bad_line(BackupFlaw::Kind::BadHeader, line_no);
      continue;
    }
    if (line_no == 2) {
      if (!night_line(line, &g->night)) return bad_line(BackupFlaw::Kind::BadNight, line_no);
      continue;
    }
    BackupCopy copy;
    if (!parse_copy_line(line, &copy)) return bad_line(BackupFlaw::Kind::BadCopyLine, line_no);
    g->copies.push_back(std::move(copy));
  }
  // Only a manifest of one line gets here with less than 2; one with a header and a night but no
  // copies is accepted.
  if (line_no < 2) return flaw(BackupFlaw::Kind::NoNightLine);
  return {};
}

const BackupCopy* find_backup_copy(const BackupGeneration& g, const std::string& board_path) {
  for (const BackupCopy& copy : g.copies) {
    if (copy.board_path == board_path) return &copy;
  }
  return nullptr;
}

BackupFlaw read_backup_copy(Host& host, const BackupGeneration& g, const BackupCopy& copy,
                             const std::function<void(uint64_t, const uint8_t*, size_t)>& each) {
  HostFile file;
  FileId id;
  if (BackupFlaw why = open_in_generation(host, backup_file_path(g, copy.name), &file, &id)) return why;
  HostError err;
  if (id.size != copy.size) {
    BackupFlaw f = flaw(BackupFlaw::Kind::SizeDiffers);
    f.size = id.size;
    f.recorded = copy.size;
    return f;
  }
  // An empty copy gets an empty buffer and skips the loop, so its manifest line must give a CRC of
  // 0.
  std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(copy.size, kReadPiece)));
  uint32_t crc = 0;
  for (uint64_t offset = 0; offset < copy.size;) {
    // The last piece may be short: a copy of 2.5 MiB is read as 1 MiB, 1 MiB and 0.5 MiB.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(copy.size - offset, piece.size()));
    size_t got = 0;
    if ((err = host.read_at(&file, piece.data(), want, offset, &got))) return flaw(BackupFlaw::Kind::Unreadable, err);
    if (got != want) return flaw(BackupFlaw::Kind::Shorter);
    crc = crc32_extend(crc, piece.data(), got);
    // The piece is handed on before the CRC of the whole is known, so the receiver must be able to
    // discard it when a flaw is returned.
    each(offset, piece.data(), got);
    offset += got;
  }
  if (crc != copy.crc) return flaw(BackupFlaw::Kind::CrcDiffers);
  return {};
}
