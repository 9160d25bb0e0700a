#include "platform/host/signal_flag.h"

#include <atomic>

namespace {

// 0: none caught; a signal's number once caught; kDiscarding while signals
// are only noted to be let pass (from the rotation on).
std::atomic<int> g_signal{0};
constexpr int kDiscarding = -1;
static_assert(std::atomic<int>::is_always_lock_free);
// The first signal that came while g_signal was kDiscarding.
std::atomic<int> g_let_pass{0};

}  // namespace

void signal_flag_reset() {
  g_signal = 0;
  g_let_pass = 0;
}

bool signal_flag_catch(int signal_number) {
  int none = 0;
  return g_signal.compare_exchange_strong(none, signal_number);
}

void signal_flag_note(int signal_number) {
  int none = 0;
  if (g_signal.compare_exchange_strong(none, signal_number) || none != kDiscarding) return;
  int first = 0;
  g_let_pass.compare_exchange_strong(first, signal_number);
}

int signal_flag_caught() {
  const int caught = g_signal;
  return caught > 0 ? caught : 0;
}

void signal_flag_discard() { g_signal = kDiscarding; }

int signal_flag_let_pass() { return g_let_pass; }

void signal_flag_clear() { g_signal = 0; }
