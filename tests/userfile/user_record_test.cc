/*
 * Pins down how the raw bytes of a user record are read: size code, little-endian numbers, level
 * and key names, and text fields that may lack a terminator.
 */
#include "userfile/user_record.h"

#include <gtest/gtest.h>

#include "support/board.h"

namespace {

// Code 0 stands for 180 bytes, any other tested code for 20 times itself: 12 gives 240, and 255,
// the most a byte holds, 5100.
TEST(UserRecord, RecordSizeFromLengthCode) {
  EXPECT_EQ(record_size_for(0), 180u);
  EXPECT_EQ(record_size_for(1), 20u);
  EXPECT_EQ(record_size_for(12), 240u);
  EXPECT_EQ(record_size_for(255), 5100u);
}

TEST(UserRecord, FieldsAreLittleEndianAtTheirOffsets) {
  std::vector<uint8_t> r(240, 0);
  r[108] = 0x34; r[109] = 0x12;
  // The same two bytes stand in both fields: unsigned they are 0xFFFE calls, signed they are level
  // -2.
  r[128] = 0xFE; r[129] = 0xFF;
  r[140] = 0xFE; r[141] = 0xFF;
  r[196] = 0x01; r[197] = 0x01; r[198] = 0x00; r[199] = 0x80;
  r[206] = 0x78; r[207] = 0x56; r[208] = 0x34; r[209] = 0x12;
  EXPECT_EQ(user_lastread_ptr(r.data()), 0x1234);
  EXPECT_EQ(user_times(r.data()), 0xFFFE);
  EXPECT_EQ(user_priv(r.data()), -2);
  EXPECT_EQ(user_keys(r.data()), 0x80000101u);
  EXPECT_EQ(user_downloaded(r.data()), 0x12345678u);
}

TEST(UserRecord, PrivilegeNamesAndKeyCharacters) {
  EXPECT_STREQ(privilege_name(-2), "Twit");
  EXPECT_STREQ(privilege_name(2), "Normal");
  EXPECT_STREQ(privilege_name(8), "Assist-Sysop");
  EXPECT_STREQ(privilege_name(11), "Hidden");
  // Levels just past either end, -3 and 12, and the extremes of 16 bits get "?" instead of an
  // index outside the names.
  for (int level : {-3, -4, 12, 32767, -32768}) EXPECT_STREQ(privilege_name(level), "?") << level;
  EXPECT_EQ(key_characters[0], '1');
  EXPECT_EQ(key_characters[7], '8');
  EXPECT_EQ(key_characters[8], 'a');
  EXPECT_EQ(key_characters[31], 'x');
}

TEST(UserRecord, TextFieldStopsAtItsEndWithoutNul) {
  std::vector<uint8_t> r(240, 'N');  // no NUL anywhere
  EXPECT_EQ(std::string(field_text(r.data(), kNameOffset, kNameWidth).text), std::string(36, 'N'));
  EXPECT_EQ(std::string(field_text(r.data(), kPhoneOffset, kPhoneWidth).text), std::string(15, 'N'));
  // A NUL inside the field ends the text before its width does.
  r[3] = 0;
  EXPECT_EQ(std::string(field_text(r.data(), kNameOffset, kNameWidth).text), "NNN");
}

}  // namespace
