/*
 * Hands the records of an open file to a callback, position first. Calls narrow down to
 * read_record_runs, which does the actual reading into one buffer that it refills for each run.
 * The per-record forms only walk through each run it delivers.
 */
#include "userfile/record_reader.h"

#include <algorithm>
#include <vector>

namespace {

// At 240 bytes a record, one run holds 4194304 / 240 = 17476 records.
constexpr size_t kChunkBytes = 4u << 20;

}  // namespace

bool read_records(HostFile* file, uint32_t record_size, uint64_t count,
                  const std::function<void(uint64_t, const uint8_t*)>& each) {
  return read_records_from(file, record_size, 0, count, each);
}

bool read_records_from(HostFile* file, uint32_t record_size, uint64_t first, uint64_t count,
                       const std::function<void(uint64_t, const uint8_t*)>& each) {
  return read_record_runs(file, record_size, first, count, [&](uint64_t at, const uint8_t* records, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) each(at + i, records + static_cast<size_t>(i) * record_size);
  });
}

bool read_record_runs(HostFile* file, uint32_t record_size, uint64_t first, uint64_t count,
                      const std::function<void(uint64_t, const uint8_t*, uint32_t)>& each_run) {
  // A small file needs no more room than it has records.
  const uint32_t per_run = static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>(count, kChunkBytes / record_size)));
  std::vector<uint8_t> buffer(static_cast<size_t>(per_run) * record_size);
  // The last step may carry done past count, which also ends the loop.
  for (uint64_t done = 0; done < count; done += per_run) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(per_run, count - done));
    size_t got = 0;
    const size_t want = static_cast<size_t>(n) * record_size;
    const uint64_t at = (first + done) * record_size;
    // A non-zero return and a short read both end the walk, and the callback never sees a partly
    // filled run.
    if (file->host->read_at(file, buffer.data(), want, at, &got) || got < want) return false;
    each_run(first + done, buffer.data(), n);
  }
  return true;
}
