// The printed listing of the kept users, with Epson ESC/P control codes.
#ifndef DRAVELOK_REPORT_LISTING_H_
#define DRAVELOK_REPORT_LISTING_H_

#include <cstdint>

#include "board/run_context.h"
#include "platform/print_stream.h"

enum ListingMode : int {
  kListingOpen = 0,
  kListingLine = 1,
  kListingClose = 2,
};

/// Mode 0 opens ctx.settings.print_file and writes the title and column
/// titles; returns the stream, or null (printing turned off) when it
/// cannot be opened (ctx.settings.print_listing is then 0). Mode 1 writes the line of `record` (at least 210
/// bytes) numbered `running_no` and returns `stream`. Mode 2 writes the
/// trailer, closes the stream and returns null. Any other mode does
/// nothing and returns `stream`.
PrintStream* write_user_listing(RunContext& ctx, int mode, PrintStream* stream, int32_t running_no,
                                const uint8_t* record);

/// Hands over what the listing holds so far and closes it without the
/// trailer, as the end of the process would. A listing that did not
/// arrive whole is said on standard error, as at mode 2.
void abandon_user_listing(const RunContext& ctx, PrintStream* stream);

#endif  // DRAVELOK_REPORT_LISTING_H_
