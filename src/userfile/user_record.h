// Layout of one record of USER.BBS (and of USER.TMP and USER.RMV).
//
// Records are handled as raw bytes; the accessors below read and write the
// interpreted fields at their fixed offsets, little-endian on any host.
// Every byte outside those fields is carried over untouched.
#ifndef DRAVELOK_USERFILE_USER_RECORD_H_
#define DRAVELOK_USERFILE_USER_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

/// One record in memory: `size` bytes (the record size of the file).
struct UserRecord {
  uint8_t* bytes;
  uint32_t size;
};

/// Offsets and widths of the interpreted fields.
enum UserField : uint32_t {
  kNameOffset = 0,
  kNameWidth = 36,
  kCityOffset = 36,
  kCityWidth = 36,
  kPhoneOffset = 93,
  kPhoneWidth = 15,
  kLastreadPtrOffset = 108,
  kTimesOffset = 128,
  kPrivOffset = 140,
  kLengthCodeOffset = 161,
  kFlagsOffset = 164,
  kNetmailCreditOffset = 176,
  kNetmailDebitOffset = 178,
  kLastCallDateOffset = 192,
  kLastCallTimeOffset = 194,
  kKeysOffset = 196,
  kUploadedOffset = 202,
  kDownloadedOffset = 206,
  /// Every interpreted field lies below this offset.
  kInterpretedBytes = 210,
  /// The scan reads this much of every record.
  kScanBytes = 240,
};

/// An archived record carries " RMV: dd Mon yy" and a NUL in the last 16
/// bytes of its city field, and blanks for the NULs among bytes 36 to 55.
constexpr uint32_t kStampOffset = 56;
constexpr uint32_t kStampLength = 16;

/// Whether the record carries the archive stamp.
bool has_archive_stamp(const uint8_t* record);
/// The date of the stamp ("05 Mar 93"), or "" without a stamp.
std::string archive_date(const uint8_t* record);
/// The city of an archived record: what stands before its stamp, without
/// the blanks that fill it; the whole city field when it carries none.
std::string archived_city(const uint8_t* record);
/// Takes the stamp off: bytes 56 to 71 become zeros, and the blanks at the
/// end of bytes 36 to 55 zeros again.
void remove_archive_stamp(uint8_t* record);

/// Permanent status in `flags`: protects from archiving.
constexpr uint8_t kPermanentFlag = 2;

inline uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint16_t user_lastread_ptr(const uint8_t* r) { return get_u16(r + kLastreadPtrOffset); }
inline uint16_t user_times(const uint8_t* r) { return get_u16(r + kTimesOffset); }
inline int16_t user_priv(const uint8_t* r) { return static_cast<int16_t>(get_u16(r + kPrivOffset)); }
inline uint8_t user_length_code(const uint8_t* r) { return r[kLengthCodeOffset]; }
inline uint8_t user_flags(const uint8_t* r) { return r[kFlagsOffset]; }
inline uint16_t user_netmail_credit(const uint8_t* r) { return get_u16(r + kNetmailCreditOffset); }
inline uint16_t user_netmail_debit(const uint8_t* r) { return get_u16(r + kNetmailDebitOffset); }
inline uint16_t user_last_call_date(const uint8_t* r) { return get_u16(r + kLastCallDateOffset); }
inline uint16_t user_last_call_time(const uint8_t* r) { return get_u16(r + kLastCallTimeOffset); }
inline uint32_t user_keys(const uint8_t* r) { return get_u32(r + kKeysOffset); }
inline uint32_t user_uploaded(const uint8_t* r) { return get_u32(r + kUploadedOffset); }
inline uint32_t user_downloaded(const uint8_t* r) { return get_u32(r + kDownloadedOffset); }

/// A text field read up to its NUL or the end of its field, whichever comes
/// first, copied with a terminating NUL so that it can be printed safely.
struct FieldText {
  char text[kNameWidth + 1];
};
FieldText field_text(const uint8_t* record, uint32_t offset, uint32_t width);

/// Record size given by record 0's length code: 20 x code, 180 for 0.
uint32_t record_size_for(uint8_t length_code);

/// The one rule for record sizes, the same in every program of this
/// package: multiples of 20 from 240 (the bytes read of each record) to
/// 5100 (the largest length code).
constexpr uint32_t kSmallestRecordSize = 240;
constexpr uint32_t kLargestRecordSize = 5100;
bool record_size_accepted(uint32_t size);

/// The 14 privilege names of the levels -2 to 11, indexed by level + 2.
extern const char* const privilege_names[14];
/// Name of a privilege level, or "?" for a level outside -2 to 11.
const char* privilege_name(int level);

/// Character j names bit j of a key set.
extern const char key_characters[33];

#endif  // DRAVELOK_USERFILE_USER_RECORD_H_
