// Why a user file cannot be taken, in the words the run's presenter and
// dravelok-show say it alike.
#ifndef DRAVELOK_REPORT_USER_FILE_WORDS_H_
#define DRAVELOK_REPORT_USER_FILE_WORDS_H_

#include <cstdint>
#include <string>

/// Why a record size is not accepted (see record_size_accepted).
std::string record_size_refusal(uint32_t size);
/// Why a file of `file_size` bytes is no user file of `record_size`-byte
/// records: its size and what is left over after its whole records.
std::string torn_file_words(uint64_t file_size, uint32_t record_size);

#endif  // DRAVELOK_REPORT_USER_FILE_WORDS_H_
