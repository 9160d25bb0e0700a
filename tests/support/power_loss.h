// A power cut, the way a test can have one: what a board's files would
// hold afterwards is what was durable before the cut. Writes count once
// their file was synced; creates, renames and removes in the board's
// directory once the directory was flushed.
#ifndef DRAVELOK_TESTS_SUPPORT_POWER_LOSS_H_
#define DRAVELOK_TESTS_SUPPORT_POWER_LOSS_H_

#include <string>

#include "platform/host.h"

struct PowerLoss {
  std::string board;   // the board's directory (drive X: of the runs)
  std::string shadow;  // where the durable state is kept, on the same file system

  /// Before the run: everything there is durable.
  void begin();
  /// In the run's process, before each operation; `previous` has completed.
  void before(HostOp previous, const std::string& previous_name, HostOp op, const std::string& name);
  /// After the cut: the board as the disk would hold it. Inodes stay what
  /// they were, as after a real cut. False when that cannot be made.
  bool drop_what_was_not_durable();
};

#endif  // DRAVELOK_TESTS_SUPPORT_POWER_LOSS_H_
