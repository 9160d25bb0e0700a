/*
 * Prints the user listing, one line per user record, with printer control codes around the column
 * titles and at the end. The caller drives it through write_user_listing: open once, a line per
 * record, then close, passing back the stream each call returns. A null stream means there is no
 * listing, and the line and close modes then do nothing. Failures to open or to finish are
 * reported as events and do not stop the run.
 */
#include "report/listing.h"

#include "userfile/days_away.h"
#include "userfile/user_record.h"

namespace {

// Condensed print, 1/8-inch line spacing, underline on, line feed.
const char kListingStart[] = {0x0F, 0x1B, 0x30, 0x1B, 0x2D, 0x31, 0x0A};
// Underline off, two line feeds.
const char kTitlesEnd[] = {0x1B, 0x2D, 0x30, 0x0A, 0x0A};
// Line feed, condensed print off, 1/6-inch line spacing, form feed.
const char kListingEnd[] = {0x0A, 0x12, 0x1B, 0x32, 0x0C};

// On failure this also clears the print_listing setting in the shared context, so later readers of
// it find the listing switched off.
PrintStream* open_listing(RunContext& ctx) {
  HostError err;
  const char* file = ctx.settings.print_file.c_str();
  PrintStream* stream = print_stream_open(ctx.host, file, &err);
  if (stream == nullptr) {
    ctx.events->listing_unopenable(file, err);
    ctx.settings.print_listing = 0;
    return nullptr;
  }
  print_stream_printf(stream, "     ORLENTA userfile (%s)\n\n", archive_stamp_date(ctx));
  // The control arrays carry no terminating null, so they are written by size. The heading above
  // goes out before condensed print and underlining begin.
  print_stream_write(stream, kListingStart, sizeof kListingStart);
  // These widths must stay in step with the format in write_line: there the 7-character privilege,
  // a space, 8 hex digits and a space fill the 17 columns before the P.
  print_stream_printf(stream, "%4s %-30s%-24s%-14s %-7s    %-3s   P %7s %4s %5s %5s %6s %6s", "User", "Name", "City",
                      "Phone", "Privil", "Key", "Balance", "Lrp", "Times", "Away", " Up ", "Down");
  print_stream_write(stream, kTitlesEnd, sizeof kTitlesEnd);
  return stream;
}

void write_line(PrintStream* stream, int32_t today, int32_t running_no, const uint8_t* record) {
  const FieldText name = field_text(record, kNameOffset, kNameWidth);
  const FieldText city = field_text(record, kCityOffset, kCityWidth);
  const FieldText phone = field_text(record, kPhoneOffset, kPhoneWidth);
  // The balance is held in hundredths and split when printed: 1205 gives 12 and 05, shown as
  // 12.05. The two-digit precision keeps the leading zero of the second part.
  const uint16_t balance = static_cast<uint16_t>(user_netmail_credit(record) - user_netmail_debit(record));
  const int16_t away = days_away_from(today, user_last_call_date(record));
  // Each text field has a precision equal to its width, so a long name or city is cut rather than
  // pushing the later columns to the right.
  print_stream_printf(stream, "%4d %-30.30s%-24.24s%-14.14s %-7.7s %08lX %c%5.1u.%2.2u %4u %5u %5d %6lu %6lu\n",
                      static_cast<int>(running_no), name.text, city.text, phone.text,
                      privilege_name(user_priv(record)), static_cast<unsigned long>(user_keys(record)),
                      (user_flags(record) & kPermanentFlag) ? 'p' : ' ', static_cast<unsigned>(balance / 100u),
                      static_cast<unsigned>(balance % 100u), static_cast<unsigned>(user_lastread_ptr(record)),
                      static_cast<unsigned>(user_times(record)), static_cast<int>(away),
                      static_cast<unsigned long>(user_uploaded(record)),
                      static_cast<unsigned long>(user_downloaded(record)));
}

// Closes the listing; one that did not arrive whole is said on standard
// error, and the run goes on, as it does without a listing at all.
void close_listing(const RunContext& ctx, PrintStream* stream) {
  const std::string why = print_stream_close(stream);
  if (!why.empty()) ctx.events->listing_incomplete(ctx.settings.print_file, why);
}

}  // namespace

PrintStream* write_user_listing(RunContext& ctx, int mode, PrintStream* stream, int32_t running_no,
                                const uint8_t* record) {
  switch (mode) {
    case kListingOpen:
      return open_listing(ctx);
    case kListingLine:
      if (stream != nullptr) write_line(stream, ctx.today, running_no, record);
      return stream;
    case kListingClose:
      if (stream != nullptr) {
        // This must go out before the close: it undoes the condensed print and narrow line spacing
        // set at the start and ejects the last page.
        print_stream_write(stream, kListingEnd, sizeof kListingEnd);
        close_listing(ctx, stream);
      }
      return nullptr;
    default:
      return stream;
  }
}

// Ends a listing early: the stream is closed and checked as usual, but the closing control codes
// and form feed are not sent.
void abandon_user_listing(const RunContext& ctx, PrintStream* stream) { close_listing(ctx, stream); }
