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
/// cannot be opened (the run then prints none). Mode 1 writes the line of `record` (at least 210
/// bytes) numbered `running_no` and returns `stream`. Mode 2 writes the
/// trailer, closes the stream and returns null. Any other mode does
/// nothing and returns `stream`.
PrintStream* write_user_listing(RunContext& ctx, int mode, PrintStream* stream, int32_t running_no,
                                const uint8_t* record);

/// The name a listing to `file` is written under until it takes `file`'s
/// own: in the same directory, so that taking it is one rename.
std::string listing_waiting_name(const std::string& file);

/// A listing written to a file takes the /P name (`keep`: the run ended
/// with the new user file in force, or a dry run went through), replacing
/// the earlier listing, or goes, the earlier one staying, and standard
/// error says so. Nothing for a printer or a run without a listing.
void settle_listing_file(RunContext& ctx, bool keep);

/// Hands over what the listing holds so far and closes it without the
/// trailer, as the end of the process would. A listing that did not
/// arrive whole is said on standard error, as at mode 2.
void abandon_user_listing(const RunContext& ctx, PrintStream* stream);

/// The listing while a rewrite writes it, owned: finish() writes the
/// trailer and closes it; a listing still open when the object goes is
/// abandoned (abandon_user_listing), so none is ever left unflushed. Each
/// close says on standard error when the listing did not arrive whole.
class UserListing {
 public:
  UserListing() = default;
  UserListing(const UserListing&) = delete;
  UserListing& operator=(const UserListing&) = delete;
  ~UserListing() { abandon(); }
  /// Opens it with its titles, when the run prints one.
  void open(RunContext& ctx) {
    ctx_ = &ctx;
    stream_ = write_user_listing(ctx, kListingOpen, nullptr, 0, nullptr);
  }
  bool is_open() const { return stream_ != nullptr; }
  void line(int32_t running_no, const uint8_t* record) {
    if (stream_ != nullptr) stream_ = write_user_listing(*ctx_, kListingLine, stream_, running_no, record);
  }
  void finish() {
    if (stream_ != nullptr) stream_ = write_user_listing(*ctx_, kListingClose, stream_, 0, nullptr);
  }
  void abandon() {
    if (stream_ != nullptr) abandon_user_listing(*ctx_, stream_);
    stream_ = nullptr;
  }

 private:
  RunContext* ctx_ = nullptr;
  PrintStream* stream_ = nullptr;
};

#endif  // DRAVELOK_REPORT_LISTING_H_
