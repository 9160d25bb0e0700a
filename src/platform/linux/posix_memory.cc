// Memory and the clock.
#include <cstdlib>
#include <ctime>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/linux/posix_host.h"

void* PosixHost::alloc(size_t size) {
  // Big buffers are filled once and used whole: huge pages spare a fault
  // per 4 KiB page, and a fault costs far more than zeroing the rest of a
  // huge page. Pages never touched still cost nothing.
  constexpr size_t kHuge = size_t{2} << 20;
  if (size >= kHuge / 2) {
    const size_t rounded = (size + kHuge - 1) / kHuge * kHuge;
    void* block = nullptr;
    if (::posix_memalign(&block, kHuge, rounded) != 0) return nullptr;
    ::madvise(block, rounded, MADV_HUGEPAGE);
    return block;
  }
  return std::malloc(size == 0 ? 1 : size);
}

void PosixHost::free(void* block) { std::free(block); }

void PosixHost::prefault(void* block, size_t size) {
#ifdef MADV_POPULATE_WRITE
  // Only whole pages of the block: the rest may be another block's.
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
  if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)block;
  (void)size;
#endif
}

int64_t PosixHost::now() {
  if (clock_.state == ClockSetting::State::Fixed) return clock_.at;
  // Whole seconds are all that is asked for, and a run asks once per user:
  // the coarse clock answers that without a trip into the kernel's timers.
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME_COARSE, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

int32_t PosixHost::utc_offset(int64_t when) {
  // The offset changes at most every quarter hour; a run asks for it once
  // per user, so keep the last answer for its quarter of an hour.
  const int64_t slot = when / 900;
  if (slot != offset_slot_) {
    const time_t t = static_cast<time_t>(when);
    struct tm local;
    if (::localtime_r(&t, &local) == nullptr) return 0;
    offset_ = static_cast<int32_t>(local.tm_gmtoff);
    offset_slot_ = slot;
  }
  return offset_;
}

const ClockSetting& PosixHost::clock_setting() { return clock_; }
