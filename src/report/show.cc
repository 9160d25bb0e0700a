/*
 * Checks a user file or an archive and turns its records into table rows, CSV lines or JSON
 * objects. inspect_user_file has to come first: it fills the ShowFile whose record size and count
 * the reading goes by. show_users then reads the records in runs, filters them by name and writes
 * them as it goes, while show_selected writes users picked beforehand and opens no file. Both
 * build a user's common columns with the same row helpers, so the two outputs agree. Tables go to
 * the console, CSV and JSON through emit.
 */
#include "report/show.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/host/host.h"
#include "platform/text.h"
#include "report/selection.h"
#include "report/user_file_words.h"
#include "report/user_rows.h"
#include "userfile/days_away.h"
#include "userfile/record_reader.h"
#include "userfile/user_record.h"

namespace {

std::string base_name(const std::string& path) {
  const size_t cut = host_last_separator(path);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Keeps the separator, so a file name can be appended directly. A bare name gives "", which makes
// the result relative like the name itself.
std::string dir_name(const std::string& path) {
  const size_t cut = host_last_separator(path);
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Byte 161 of record 0 of a file: its record size.
bool record_size_of(Host& host, const std::string& path, uint32_t* size, std::string* why) {
  HostFile file;
  if (const HostError err = host.open(path.c_str(), OpenMode::Read, &file)) {
    *why = path + ": " + err.words();
    return false;
  }
  uint8_t head[kInterpretedBytes] = {};
  size_t got = 0;
  const HostError err = host.read_at(&file, head, sizeof head, 0, &got);
  host.close(&file);
  // The length code was read only if got is past its offset; a shorter file would leave the zero
  // the buffer was filled with, which must not pass for a code.
  if (err || got <= kLengthCodeOffset) {
    *why = path + ": too short to hold a record size";
    return false;
  }
  *size = record_size_for(user_length_code(head));
  return true;
}

// Quotes a field only when it holds a comma, a quote or a line end, and doubles the quotes inside:
// a"b,c becomes "a""b,c".
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// `extra`: columns after the ones every listing has, with their blank.
void table_header(Console& out, const ShowFile& file, const std::string& extra = "") {
  out.printf("%s: %u users of %u bytes\n", shown_typed_text(file.path.c_str()).c_str(),
                 static_cast<unsigned>(file.count), static_cast<unsigned>(file.record_size));
  // The widths must stay the same as in table_row. The archived column takes ten cells and is
  // there only for an archive; table_row fills the same ten with blanks for a row without a stamp.
  out.printf("%5s %-30s %-24s %s%-12s %-10s %5s %5s %-32s %8s %s %5s %7s%s\n", "Pos", "Name", "City",
                 file.archive ? "Archived  " : "", "Level", "Last call", "Away", "Calls", "Keys", "Balance", "P",
                 "Lrp", "Listed", extra.c_str());
}

void table_row(Console& out, const ShowFile& file, const UserRow& row, const std::string& extra = "") {
  // The strings built among the arguments live until the call returns, so their c_str() pointers
  // hold for the whole printf.
  out.printf("%5llu %s %s %s%-12s %-10s %5d %5u %-32s %8s %c %5u %7s%s\n", static_cast<unsigned long long>(row.position),
                 shown_file_field(row.name.c_str(), 30).c_str(), shown_file_field(row.city.c_str(), 24).c_str(),
                 file.archive ? (row.archived.empty() ? std::string(10, ' ') : row.archived + " ").c_str() : "",
                 row.level.c_str(), row.last_call.c_str(), row.days_away, static_cast<unsigned>(row.calls),
                 row.keys.c_str(), balance_text(row.balance).c_str(), row.permanent ? 'p' : ' ',
                 static_cast<unsigned>(row.lastread), listed_balance_text(row.balance).c_str(), extra.c_str());
}

// The columns every listing has, and a row of them without its line end.
constexpr char kCsvColumns[] =
    "file,position,name,city,archived,level,last_call,days_away,calls,keys,balance,permanent,lastread,"
    "balance_listed";

// The order must stay that of kCsvColumns. Last call, keys and the balances go in unquoted, so
// their texts have to stay free of commas and quotes. No line end is added, because show_selected
// appends its own columns.
std::string csv_fields(const ShowFile& file, const UserRow& row) {
  return csv_field(file.path) + "," + std::to_string(row.position) + "," +
         csv_field(cp437_to_utf8(row.name)) + "," + csv_field(cp437_to_utf8(row.city)) + "," +
         csv_field(row.archived_iso) + "," + csv_field(row.level) + "," + row.last_call + "," +
         std::to_string(row.days_away) + "," + std::to_string(row.calls) + "," + row.keys + "," +
         balance_text(row.balance) + "," + (row.permanent ? "yes" : "no") + "," +
         std::to_string(row.lastread) + "," + listed_balance_text(row.balance);
}

nlohmann::json json_row(const ShowFile& file, const UserRow& row) {
  nlohmann::json o;
  o["file"] = file.path;
  o["position"] = row.position;
  o["name"] = cp437_to_utf8(row.name);
  o["city"] = cp437_to_utf8(row.city);
  // An empty stamp, like an empty last call below, becomes null rather than an empty string.
  o["archived"] = row.archived_iso.empty() ? nlohmann::json() : nlohmann::json(row.archived_iso);
  o["level"] = row.level;
  o["last_call"] = row.last_call.empty() ? nlohmann::json() : nlohmann::json(row.last_call);
  o["days_away"] = row.days_away;
  o["calls"] = row.calls;
  o["keys"] = row.keys;
  o["balance"] = row.balance / 100.0;
  o["permanent"] = row.permanent;
  o["lastread"] = row.lastread;
  // The same 16 bits read as unsigned, so a negative balance shows up large here: -50 becomes
  // 65486 and is given as 654.86, where "balance" says -0.5.
  o["balance_listed"] = static_cast<uint16_t>(row.balance) / 100.0;
  return o;
}

// The filter must already be folded by name_filter_key, since only the name is folded here. An
// empty filter matches everyone.
bool name_contains(const std::string& name, const std::string& upper_filter) {
  return upper_filter.empty() || cp437_upper_text(name).find(upper_filter) != std::string::npos;
}

// The filter as typed (UTF-8 from a terminal) in the board's code page and
// folded as the restore folds names, so that what one finds the other
// does. A character the code page lacks matches nobody: a NUL, which no
// name holds.
std::string name_filter_key(const std::string& typed) {
  std::string cp437;
  // A string of length one, not an empty one, which name_contains would take as no filter at all.
  if (!typed_to_cp437(typed, &cp437)) return std::string(1, '\0');
  return cp437_upper_text(cp437);
}

}  // namespace

// The record size and count are set only once all checks have passed; after a false return they
// are still 0, though host, path and the archive flag may be filled in.
bool inspect_user_file(Host& host, const std::string& path, uint32_t forced_size, ShowFile* file, std::string* why) {
  *file = ShowFile{};
  file->host = &host;
  file->path = path;
  const std::string base = ascii_upper_text(base_name(path));
  // Only the file's own name counts, in either case. The flag decides where the record size comes
  // from, whether the 65535 limit holds and whether the listing has an archived column.
  file->archive = base == "USER.RMV" || base == "USER.RMN";
  uint32_t size = forced_size;
  if (size == 0) {
    // An archive's other records carry nothing in byte 161 that counts:
    // the user file beside it tells the size.
    const std::string from = file->archive ? dir_name(path) + "USER.BBS" : path;
    // For /bbs/user.rmv this reads /bbs/USER.BBS. A forced size skips the step, so an archive can
    // then be listed without a user file beside it.
    if (!record_size_of(host, from, &size, why)) {
      if (file->archive) *why += " (the record size of an archive comes from it; or give --record-size)";
      return false;
    }
  }
  // Must come before the divisions below, which need a size other than 0; a forced size is held to
  // the same range as one read from the file.
  if (!record_size_accepted(size)) {
    *why = path + ": " + record_size_refusal(size);
    return false;
  }
  HostFile f;
  if (const HostError err = host.open(path.c_str(), OpenMode::Read, &f)) {
    *why = path + ": " + err.words();
    return false;
  }
  uint64_t bytes = 0;
  const HostError err = host.size(&f, &bytes);
  host.close(&f);
  if (err) {
    *why = path + ": " + err.words();
    return false;
  }
  // With 220-byte records, 880 bytes make 4 records, while 900 leave 20 over and are refused. An
  // empty file passes with a count of 0 if its size was forced or came from the user file beside
  // an archive.
  if (bytes % size != 0) {
    *why = path + ": not a whole number of " + std::to_string(size) + "-byte records (" + std::to_string(bytes) +
           " bytes)";
    return false;
  }
  // The run appends to the archive past any number a user file can hold.
  if (!file->archive && bytes / size > 65535) {
    *why = path + ": more than 65535 records";
    return false;
  }
  file->record_size = size;
  file->count = bytes / size;
  return true;
}

// Headers go out before the file is opened, and rows as each run is read, so a false return can
// follow output already written.
bool show_users(Console& out, const ShowFile& file, ShowFormat format, const std::string& name_filter, bool first,
                bool last, const std::function<void(const std::string&)>& emit, std::string* why) {
  const std::string upper_filter = name_filter_key(name_filter);
  // Each table has its own header, with a blank line between files; the CSV header and the opening
  // bracket are written once, for the first file.
  if (format == ShowFormat::Table) {
    if (!first) out.printf("\n");
    table_header(out, file);
  } else if (format == ShowFormat::Csv && first) {
    emit(std::string(kCsvColumns) + "\r\n");
  } else if (format == ShowFormat::Json && first) {
    emit("[");
  }
  HostFile f;
  if (const HostError err = file.host->open(file.path.c_str(), OpenMode::Read, &f)) {
    *why = file.path + ": " + err.words();
    return false;
  }
  const uint32_t rs = file.record_size;
  // Taken once, so that the days away of the whole listing count from the same day even if
  // midnight passes meanwhile.
  const int32_t today = today_day_number(*file.host);
  std::string text;  // rows of CSV or JSON, handed over a run at a time
  bool any = !first;
  const bool ok = read_record_runs(&f, rs, 0, file.count, [&](uint64_t start, const uint8_t* records, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      // Record i of the run starts i * rs bytes in, and its place in the file is start + i: with
      // start 100 and 220-byte records, i = 3 is at byte 660 and has position 103.
      const UserRow row = describe_user(records + static_cast<size_t>(i) * rs, start + i, file.archive, today);
      if (!name_contains(row.name, upper_filter)) continue;
      switch (format) {
        case ShowFormat::Table: table_row(out, file, row); break;
        case ShowFormat::Csv: text += csv_fields(file, row) + "\r\n"; break;
        case ShowFormat::Json:
          text += any ? ",\n  " : "\n  ";
          // The path goes in as given and may not be valid UTF-8; with the replace handler dump
          // puts a substitute character there instead of throwing. An indent of -1 keeps the
          // object on one line.
          text += json_row(file, row).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
          any = true;
          break;
      }
    }
    // A run in which no name matched hands over nothing, and neither does a table, whose rows went
    // straight to the console.
    if (!text.empty()) emit(text);
    text.clear();
  });
  if (!ok) *why = file.path + ": could not be read whole";
  file.host->close(&f);
  if (ok && format == ShowFormat::Json && last) emit(any ? "\n]\n" : "]\n");
  return ok;
}

// Each call writes a complete output with its own header or brackets, so it has no first and last.
// Without users, the table and CSV are a header alone and the JSON an empty array.
void show_selected(Console& out, const ShowFile& file, ShowFormat format, const std::vector<SelectedUser>& users,
                   bool kept, const std::function<void(const std::string&)>& emit) {
  switch (format) {
    case ShowFormat::Table: {
      // The rule and, for users a protection keeps, the protections, after
      // the columns every listing has.
      const auto columns = [&](const std::string& rule, const std::string& by) {
        // Room enough: "netmail+permanent+keys" is 22 characters, which after a rule padded to 8
        // and two blanks makes 32. Longer text would be cut by snprintf, not overrun the buffer.
        char text[64];
        if (kept) {
          std::snprintf(text, sizeof text, " %-8s %s", rule.c_str(), by.c_str());
        } else {
          std::snprintf(text, sizeof text, " %s", rule.c_str());
        }
        return std::string(text);
      };
      // The titles go through the same formatting as the cells, which keeps the extra columns
      // lined up.
      table_header(out, file, columns("Rule", "Kept by"));
      for (const SelectedUser& u : users) table_row(out, file, u.row, columns(rule_text(u), kept_by_text(u.decision)));
      break;
    }
    case ShowFormat::Csv: {
      std::string text = std::string(kCsvColumns) + ",rule,limit" + (kept ? ",kept_by\r\n" : "\r\n");
      for (const SelectedUser& u : users) {
        text += csv_fields(file, u.row) + "," + rule_text(u) + "," + std::to_string(u.decision.limit);
        // kept_by_text joins with "+", not a comma, so several protections stay one field without
        // quoting.
        if (kept) text += "," + kept_by_text(u.decision);
        text += "\r\n";
      }
      emit(text);
      break;
    }
    case ShowFormat::Json: {
      // One object a line, as the listing writes them.
      std::string text = "[";
      for (size_t i = 0; i < users.size(); ++i) {
        const SelectedUser& u = users[i];
        nlohmann::json o = json_row(file, u.row);
        o["rule"] = rule_text(u);
        o["limit"] = u.decision.limit;
        if (kept) o["kept_by"] = kept_by_text(u.decision);
        text += i > 0 ? ",\n  " : "\n  ";
        text += o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      }
      emit(text + (users.empty() ? "]\n" : "\n]\n"));
      break;
    }
  }
}
