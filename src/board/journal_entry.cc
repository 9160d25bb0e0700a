/*
 * Turns a journal entry into its framed bytes and reads a journal image back. journal_encode fills
 * one Writer with the payload and a second with the frame around it; journal_decode walks the
 * frames, checks the CRC and hands the payload to parse_payload, which reads through one Reader
 * and leaves the areas to parse_areas. Both directions spell out the same field order by hand, so
 * a field added to one must be added to the other, behind a version check where older journals
 * lack it.
 */
#include "board/journal_entry.h"

#include <array>
#include <cstring>

#include "board/journal_values.h"
#include "board/lastread_types.h"
#include "platform/host/host.h"
#include "userfile/user_record.h"

namespace {

constexpr uint8_t kTag[4] = {'D', 'J', 'N', 'L'};
// Version 1 recorded no identity of the lastread files, version 2 nothing
// that proves its numbers against the files and no area numbers.
constexpr uint8_t kVersionWithoutIdentities = 1;
constexpr uint8_t kVersionWithoutProof = 2;
// Width, path length, device and inode, and (version 3) the area's
// number; the path's own bytes come on top.
constexpr size_t kAreaFixedBytes = 1 + 2 + 8 + 8 + 4;
constexpr size_t kAreaFixedBytesV2 = 1 + 2 + 8 + 8;
constexpr size_t kAreaFixedBytesV1 = 1 + 2;

// What an area takes besides its path: 3 bytes in version 1, 19 in version 2 and 23 in version 3.
size_t area_fixed_bytes(uint64_t version) {
  if (version == kVersionWithoutIdentities) return kAreaFixedBytesV1;
  return version == kVersionWithoutProof ? kAreaFixedBytesV2 : kAreaFixedBytes;
}

// Puts numbers out byte by byte, lowest first, so the file does not depend on the machine's byte
// order: u16(0x1234) appends 34 12.
struct Writer {
  std::vector<uint8_t> out;
  void u8(uint8_t v) { out.push_back(v); }
  void u16(uint16_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void id(const FileId& f) {
    u64(f.dev);
    u64(f.ino);
    u64(f.size);
    // The signed time travels as its 64-bit pattern, so -1 becomes eight FF bytes and Reader::id
    // casts it back to -1.
    u64(static_cast<uint64_t>(f.mtime_ns));
  }
};

// A failed read is sticky: once ok is false, later reads move nothing and return 0. Callers may
// therefore read several fields in a row and look at ok once, but must do so before trusting a
// value as a count or length.
struct Reader {
  const uint8_t* p;
  size_t left;
  bool ok = true;
  bool take(void* to, size_t n) {
    if (!ok || left < n) return ok = false;
    std::memcpy(to, p, n);
    p += n;
    left -= n;
    return true;
  }
  // Takes at most 8 bytes, the size of the buffer.
  uint64_t uint(size_t n) {
    uint8_t b[8] = {};
    if (!take(b, n)) return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
    return v;
  }
  void id(FileId* f) {
    f->dev = uint(8);
    f->ino = uint(8);
    f->size = uint(8);
    f->mtime_ns = static_cast<int64_t>(uint(8));
  }
};

// Reads the lastread files of a payload; false when they make no sense.
bool parse_areas(Reader& r, uint64_t version, JournalEntry* e) {
  const bool identities = version != kVersionWithoutIdentities;
  // In version 3 an area needs at least 24 bytes, so 100 bytes left admit a count of at most 4.
  const uint64_t areas = r.uint(4);
  // Each area takes its fixed bytes and at least one of path: a count
  // beyond what is left is no count this program wrote.
  if (!r.ok || areas > r.left / (area_fixed_bytes(version) + 1)) return false;
  e->areas.clear();
  for (uint64_t i = 0; i < areas && r.ok; ++i) {
    JournalArea area;
    area.width = static_cast<uint8_t>(r.uint(1));
    const auto length = static_cast<size_t>(r.uint(2));  // two bytes: fits any size_t
    if (!r.ok || !journal_width_known(area.width) || length == 0 || length > kMaxJournalPath || length > r.left) {
      return false;
    }
    // The path is taken straight from the buffer without take(), so the check of length against
    // r.left above is what keeps this inside the payload.
    area.path.assign(reinterpret_cast<const char*>(r.p), length);
    r.p += length;
    r.left -= length;
    area.known = identities;
    if (identities) {
      area.id.dev = r.uint(8);
      area.id.ino = r.uint(8);
    }
    area.indexed = version >= kJournalVersion;
    if (area.indexed) area.index = static_cast<uint32_t>(r.uint(4));
    // Only absolute paths, as written; nothing a later run could be led
    // astray by.
    if (!host_path_absolute(area.path) || area.path.find('\0') != std::string::npos) return false;
    e->areas.push_back(std::move(area));
  }
  // An area whose last numbers were cut short has been added by now, but it ended the loop and
  // fails here.
  return r.ok;
}

// Reads one payload; false when it makes no sense.
bool parse_payload(const uint8_t* bytes, size_t size, JournalEntry* e) {
  Reader r{bytes, size};
  uint8_t tag[4] = {};
  r.take(tag, 4);
  if (!r.ok || std::memcmp(tag, kTag, 4) != 0) return false;
  const uint64_t version = r.uint(1);
  if (version < kVersionWithoutIdentities || version > kJournalVersion) return false;
  e->version = static_cast<uint8_t>(version);
  const uint64_t stage = r.uint(1);
  if (stage < 1 || stage > 5) return false;
  e->stage = static_cast<JournalStage>(stage);
  // From here on a short payload only yields zeros; r.ok is looked at before the bitmap is sized.
  e->record_size = static_cast<uint32_t>(r.uint(4));
  r.id(&e->dir);
  r.id(&e->bbs);
  r.id(&e->tmp);
  r.id(&e->rmv);
  e->rmv_length = r.uint(8);
  e->bbs_length = r.uint(8);
  if (version >= kJournalVersion) {
    const uint64_t origin = r.uint(1);
    const uint64_t reset_all = r.uint(1);
    if (origin > 1 || reset_all > 1) return false;
    e->origin = static_cast<JournalOrigin>(origin);
    e->reset_all = reset_all == 1;
    e->appended = static_cast<uint32_t>(r.uint(4));
    r.take(e->stamp, sizeof e->stamp);
    e->rmv_before_crc = static_cast<uint32_t>(r.uint(4));
    e->bbs_before_crc = static_cast<uint32_t>(r.uint(4));
  } else {
    // Only a restore records the length USER.BBS grows to.
    e->origin = e->bbs_length > 0 ? JournalOrigin::Restore : JournalOrigin::Run;
  }
  // The bitmap is either absent or whole, 65536 / 64 = 1024 words, so a damaged count cannot ask
  // for a huge allocation.
  const uint64_t words = r.uint(4);
  if (!r.ok || (words != 0 && words != kPointerWords)) return false;
  e->pointers.assign(static_cast<size_t>(words), 0);
  for (uint64_t& w : e->pointers) w = r.uint(8);
  if (!parse_areas(r, version, e)) return false;
  // No flag announces slot values: bytes left after the areas must be theirs, and what remains
  // after them fails the r.left test at the end.
  if (r.left > 0 && !parse_slot_values(&r.p, &r.left, e)) return false;
  // Stages 3 and 4 are Restore and RestoreRename. In the checks below the lower bound on
  // record_size must stay first, as it keeps the remainders from dividing by zero. Example for a
  // version 3 restore: with records of 240 bytes, bbs.size 2400 and 2 appended, bbs_length must be
  // 2880.
  const bool restoring = stage == 3 || stage == 4;
  // Every length a journal records ends between two records, whatever its
  // format: a cut inside a record would leave a file no program can read.
  const bool sizes_sane = e->record_size >= 20 && e->record_size <= 5100 && e->rmv_length % e->record_size == 0 &&
                          e->tmp.size % e->record_size == 0 &&
                          (e->origin == JournalOrigin::Run ||
                           (e->bbs.size % e->record_size == 0 && e->bbs_length % e->record_size == 0)) &&
                          (!restoring || (e->bbs_length >= e->bbs.size &&
                                          (e->bbs_length - e->bbs.size) % e->record_size == 0)) &&
                          (version < kJournalVersion || e->origin == JournalOrigin::Run ||
                           (e->bbs.size % e->record_size == 0 &&
                            e->bbs_length - e->bbs.size == uint64_t{e->appended} * e->record_size));
  return r.ok && r.left == 0 && sizes_sane;
}

}  // namespace

namespace {

// Entry i is the CRC register after byte i has been shifted through its eight bits. For 128, seven
// shifts leave 1 and the eighth gives 0xEDB88320.
constexpr std::array<uint32_t, 256> crc_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = crc_table();

}  // namespace

uint32_t crc32_of(const uint8_t* bytes, size_t size) { return crc32_extend(0, bytes, size); }

uint32_t crc32_extend(uint32_t crc, const uint8_t* bytes, size_t size) {
  const auto& table = kCrcTable;
  // Undoes the final inversion of the previous call, which is what lets pieces be chained; with
  // size 0 the crc comes back unchanged.
  crc ^= 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Writes kJournalVersion whatever e.version says, so the fields always follow the newest layout.
std::vector<uint8_t> journal_encode(const JournalEntry& e) {
  Writer w;
  w.out.assign(kTag, kTag + 4);
  w.u8(kJournalVersion);
  w.u8(static_cast<uint8_t>(e.stage));
  w.u32(e.record_size);
  w.id(e.dir);
  w.id(e.bbs);
  w.id(e.tmp);
  w.id(e.rmv);
  w.u64(e.rmv_length);
  w.u64(e.bbs_length);
  w.u8(static_cast<uint8_t>(e.origin));
  w.u8(e.reset_all ? 1 : 0);
  w.u32(e.appended);
  w.out.insert(w.out.end(), e.stamp, e.stamp + sizeof e.stamp);
  w.u32(e.rmv_before_crc);
  w.u32(e.bbs_before_crc);
  w.u32(static_cast<uint32_t>(e.pointers.size()));
  for (uint64_t word : e.pointers) w.u64(word);
  w.u32(static_cast<uint32_t>(e.areas.size()));
  for (const JournalArea& area : e.areas) {
    w.u8(area.width);
    // Two bytes hold the length; journal_can_record admits no path over 4096.
    w.u16(static_cast<uint16_t>(area.path.size()));
    w.out.insert(w.out.end(), area.path.begin(), area.path.end());
    w.u64(area.id.dev);
    w.u64(area.id.ino);
    w.u32(area.index);
  }
  // Must stay last, since parse_payload knows these values only as the bytes that follow the
  // areas.
  if (e.puts_back_values) encode_slot_values(e, &w.out);
  // The frame needs a second Writer because length and CRC are known only once the payload is
  // complete. The CRC covers the payload alone.
  Writer framed;
  framed.u32(static_cast<uint32_t>(w.out.size()));
  framed.u32(crc32_of(w.out.data(), w.out.size()));
  framed.out.insert(framed.out.end(), w.out.begin(), w.out.end());
  return framed.out;
}

// Each good entry replaces *last, so it ends up with the newest. With Empty it is untouched; with
// Foreign it may already hold an earlier entry.
JournalRead journal_decode(const uint8_t* bytes, size_t size, JournalEntry* last) {
  bool any = false;
  size_t at = 0;
  while (at < size) {
    if (size - at < 8) break;  // a torn header: never written
    const uint32_t length = get_u32(bytes + at);
    const uint32_t crc = get_u32(bytes + at + 4);
    // Compared by subtraction, which cannot wrap after the header check, whereas adding a huge
    // length to the position could.
    if (length > size - at - 8) break;  // a torn last entry
    const uint8_t* payload = bytes + at + 8;
    // With a 100-byte payload at position 0, the entry is the last one if the image has 8 + 100 =
    // 108 bytes.
    const bool last_one = at + 8 + length == size;
    if (crc32_of(payload, length) != crc) {
      if (last_one) break;
      return JournalRead::Foreign;
    }
    JournalEntry entry;
    if (!parse_payload(payload, length, &entry)) return JournalRead::Foreign;
    *last = std::move(entry);
    any = true;
    at += 8 + static_cast<size_t>(length);
  }
  return any ? JournalRead::Good : JournalRead::Empty;
}

bool journal_can_record(const std::vector<JournalArea>& areas, JournalOverflow* why) {
  size_t bytes = 0;
  for (const JournalArea& area : areas) {
    if (!host_path_absolute(area.path) || area.path.size() > kMaxJournalPath) {
      why->kind = JournalOverflow::Kind::PathTooLong;
      why->path = area.path;
      return false;
    }
    // Counts an area as journal_encode writes it: a path of 40 bytes takes 63.
    bytes += kAreaFixedBytes + area.path.size();
  }
  // Sets aside 8192 bytes for a full bitmap and 1024 for the rest, of which frame and fixed fields
  // need 200. Slot values are not in this sum.
  if (bytes > kMaxJournalEntryBytes - kPointerWords * sizeof(uint64_t) - 1024) {
    why->kind = JournalOverflow::Kind::AreasTooLarge;
    why->areas = areas.size();
    why->bytes = bytes;
    return false;
  }
  return true;
}
