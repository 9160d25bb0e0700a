// One user of a user file or of the archive, as dravelok-show lists it.
#ifndef DRAVELOK_REPORT_USER_ROWS_H_
#define DRAVELOK_REPORT_USER_ROWS_H_

#include <cstdint>
#include <string>

struct UserRow {
  uint64_t position = 0;   // the record's place in its file, from 0
  std::string name;        // code page 437, as stored
  std::string city;        // the same; an archived city without its stamp
  std::string archived;    // the stamp's date as stored ("05 Mar 93"), or ""
  std::string archived_iso;  // the same as "1993-03-05"; as stored when it names no date
  std::string level;       // privilege name, "?" outside -2 to 11
  std::string last_call;   // "YYYY-MM-DD", or "" for a date that is none
  int days_away = 0;
  uint32_t calls = 0;
  std::string keys;        // key characters, "1" to "8" and "a" to "x"
  int32_t balance = 0;     // netmail credit minus debit, in hundredths
  bool permanent = false;
  uint32_t lastread = 0;
};

/// Describes a record (at least 210 bytes); `archive` when it comes from
/// USER.RMV, whose city field holds the stamp.
UserRow describe_user(const uint8_t* record, uint64_t position, bool archive, int32_t today);

/// The balance as units and hundredths, "-0.05" or "12.34".
std::string balance_text(int32_t hundredths);
/// The balance as dravelok's console and listing show it: the board's
/// 16-bit field arithmetic, credit less debit modulo 65536 hundredths, so
/// that -20.95 reads 634.41. Whatever it shows, any balance but zero
/// protects from archiving without /A.
std::string listed_balance_text(int32_t hundredths);

#endif  // DRAVELOK_REPORT_USER_ROWS_H_
