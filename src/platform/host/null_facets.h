// Facets for a host whose system cannot do their concern: what a host
// without it does instead, in one place for every such host. A host takes
// one by deriving from it beside Host; its operations then stand for the
// facet's (a host may still override one of them).
#ifndef DRAVELOK_PLATFORM_HOST_NULL_FACETS_H_
#define DRAVELOK_PLATFORM_HOST_NULL_FACETS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/names.h"
#include "platform/host/process.h"

/// No trusted walk: the process is never root there, so every directory
/// is gone through as the system finds it and nothing is untrusted.
class NoTrustedWalk : public virtual HostTrust {
 public:
  bool trust_begin() override { return false; }
  void trust_end() override {}
  HostError trust_account(uint32_t) override { return {}; }
  HostError trust_way_to(const char*) override { return {}; }
  const UntrustedDir& untrusted_dir() override { return none_; }
  std::string account_name(uint32_t uid) override { return std::to_string(uid); }

 private:
  const UntrustedDir none_{};
};

/// No signals ever arrive; ending by one exits as a shell reports it.
class NoSignals : public virtual HostSignals {
 public:
  void signals_begin() override {}
  int signal_caught() override { return 0; }
  void signals_discard() override {}
  int signal_let_pass() override { return 0; }
  void signals_end() override {}
  [[noreturn]] void die_by_signal(int signal_number) override;
  void ignore_broken_pipe() override {}
};

/// The C library's heap, with nothing to fault in ahead.
class PlainMemory : public virtual HostMemory {
 public:
  void* alloc(size_t size) override;
  void free(void* block) override;
  void prefault(void*, size_t) override {}
};

#endif  // DRAVELOK_PLATFORM_HOST_NULL_FACETS_H_
