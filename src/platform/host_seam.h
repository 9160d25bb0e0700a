// What the host layer's own files share: the seam's hook, asked before
// every operation a test may intercept. Not for use above the layer.
#ifndef DRAVELOK_PLATFORM_HOST_SEAM_H_
#define DRAVELOK_PLATFORM_HOST_SEAM_H_

#include <cstdint>

#include "platform/host.h"

/// Asks the seam whether an operation may go ahead: none means yes.
/// `length` may be null where the operation moves no bytes.
HostError host_intercept(HostOp op, const char* name, uint64_t* length);

/// Whether the seam asks for syncs to be skipped.
bool host_syncs_skipped();

/// The errno of the last failed call, as the layer hands it on.
HostError host_last_error();

#endif  // DRAVELOK_PLATFORM_HOST_SEAM_H_
