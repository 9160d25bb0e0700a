// Reading a file of records in big runs rather than one read per record.
#ifndef DRAVELOK_USERFILE_RECORD_READER_H_
#define DRAVELOK_USERFILE_RECORD_READER_H_

#include <cstdint>
#include <functional>

#include "platform/host/host.h"

/// Reads `count` records of `record_size` bytes from the start of an open
/// file, calling `each(position, record)` for every one; false when the
/// file cannot be read whole.
bool read_records(HostFile* file, uint32_t record_size, uint64_t count,
                  const std::function<void(uint64_t, const uint8_t*)>& each);
/// The same for `count` records from record `first` on.
bool read_records_from(HostFile* file, uint32_t record_size, uint64_t first, uint64_t count,
                       const std::function<void(uint64_t, const uint8_t*)>& each);
/// The same a run at a time: `each_run(position, records, n)` for each run
/// of `n` records read with one read, the first of them at `position`.
/// False when the file cannot be read whole; the runs before were handed
/// over.
bool read_record_runs(HostFile* file, uint32_t record_size, uint64_t first, uint64_t count,
                      const std::function<void(uint64_t, const uint8_t*, uint32_t)>& each_run);

#endif  // DRAVELOK_USERFILE_RECORD_READER_H_
