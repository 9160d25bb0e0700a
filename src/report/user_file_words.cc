/*
 * Words the refusal of a bad record size and of a file whose last record is cut short.
 */
#include "report/user_file_words.h"

#include "userfile/user_record.h"

std::string record_size_refusal(uint32_t size) {
  const std::string n = std::to_string(size);
  if (size < kSmallestRecordSize) {
    return "records of " + n + " bytes are shorter than the " + std::to_string(kSmallestRecordSize) +
           " bytes read for each";
  }
  return "records of " + n + " bytes are not a multiple of 20 from 240 to 5100";
}

std::string torn_file_words(uint64_t file_size, uint32_t record_size) {
  // `record_size` is a divisor and must not be zero; 1000 bytes in records of 240 give 4 whole
  // records and 40 bytes over.
  return std::to_string(file_size) + " bytes: " + std::to_string(file_size / record_size) + " whole records of " +
         std::to_string(record_size) + " bytes and " + std::to_string(file_size % record_size) +
         " bytes over; a user file is a whole number of records";
}
