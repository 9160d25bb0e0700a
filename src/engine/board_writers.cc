#include "engine/board_writers.h"

#include "board/run_context.h"
#include "engine/journal.h"

namespace {

// Makes every change, through the host.
class ChangingWriter final : public BoardWriter {
 public:
  explicit ChangingWriter(Host& host) : host_(host) {}

  HostError journal(RunContext& ctx, JournalStage stage) override { return journal_write(ctx, stage); }

  HostError open_archive(RunContext& ctx, const std::string& name, HostFile* rmv, uint64_t* start) override {
    ctx.journal.note_archive(FileId{}, 0);
    HostError err = host_.open(name.c_str(), OpenMode::AppendExisting, rmv);
    if (err.missing()) {
      err = host_.open(name.c_str(), OpenMode::CreateExclusive, rmv);
      // Appends go to the file position, which is the end of a file that
      // only this run writes. Not running as root, it is the run's own.
      if (!err) (void)host_.set_owner(rmv, ctx.journal.entry.bbs);
      ctx.rmv_created = !err;
    }
    FileId found;
    if (!err) err = host_.file_id(rmv, &found);
    if (!err) err = host_.size(rmv, start);
    if (!err) ctx.journal.note_archive(found, *start);
    return err;
  }

  HostError note_archive_end(RunContext& ctx, const std::string& name, uint64_t length,
                             uint32_t record_size) override {
    uint32_t crc = 0;
    const HostError err = last_record_crc(host_, name, length, record_size, &crc);
    if (!err) ctx.journal.note_archive_check(crc);
    return err;
  }

  HostError rewrite_journal(const RunContext& ctx, const JournalEntry& entry) override {
    return journal_rewrite_found(ctx, entry);
  }

  HostError open_existing(const char* dos_name, HostFile* file) override {
    return host_.open(dos_name, OpenMode::AppendExisting, file);
  }
  HostError create(const char* dos_name, const FileId& owner_of, HostFile* file) override {
    const HostError err = host_.open(dos_name, OpenMode::CreateExclusive, file);
    if (!err) (void)host_.set_owner(file, owner_of);  // not running as root, it is the run's own
    return err;
  }
  HostError created_id(HostFile* file, FileId* id) override { return host_.file_id(file, id); }
  HostError copy_range(HostFile* from, uint64_t from_offset, HostFile* to, uint64_t to_offset,
                       uint64_t length) override {
    return host_.copy_range(from, from_offset, to, to_offset, length);
  }

  HostError append(HostFile* file, const void* bytes, size_t length) override {
    return host_.append(file, bytes, length);
  }
  HostError write_pieces(HostFile* file, const WritePiece* pieces, size_t count) override {
    return host_.write_pieces(file, pieces, count);
  }
  void start_writeback(HostFile* file, uint64_t offset, uint64_t length) override {
    host_.start_writeback(file, offset, length);
  }
  HostError truncate(HostFile* file, uint64_t size) override { return host_.truncate(file, size); }
  HostError sync(HostFile* file) override { return host_.sync(file); }
  HostError sync_fs(HostFile* file) override { return host_.sync_fs(file); }
  HostError remove(const char* dos_name) override { return host_.remove(dos_name); }
  HostError rename(const char* from, const char* to) override { return host_.rename(from, to); }
  HostError replace(const char* from, const char* to) override { return host_.replace(from, to); }
  HostError sync_dir(const char* dos_dir) override { return host_.sync_dir(dos_dir); }
  void no_turning_back() override { host_.signals_discard(); }

 private:
  Host& host_;
};

// Holds every change back and reports it made. Files are opened for
// reading only: USER.RMV to learn where a real run's archived users would
// begin, a file to change in place to check it as a real run would.
class HeldBackWriter final : public BoardWriter {
 public:
  explicit HeldBackWriter(Host& host) : host_(host) {}

  HostError journal(RunContext&, JournalStage) override { return {}; }

  HostError open_archive(RunContext& ctx, const std::string& name, HostFile* rmv, uint64_t* start) override {
    // None noted: a rollback has nothing to cut.
    ctx.journal.note_archive(FileId{}, 0);
    const HostError err = host_.open(name.c_str(), OpenMode::Read, rmv);
    if (err.missing()) return {};  // a dry run creates no archive
    if (err) return err;
    const HostError sized = host_.size(rmv, start);
    if (!sized) ctx.journal.note_archive(FileId{}, *start);
    return sized;
  }

  HostError note_archive_end(RunContext&, const std::string&, uint64_t, uint32_t) override { return {}; }
  HostError rewrite_journal(const RunContext&, const JournalEntry&) override { return {}; }
  // For reading only: what a real run would check of the file before it
  // changes it is checked all the same.
  HostError open_existing(const char* dos_name, HostFile* file) override {
    return host_.open(dos_name, OpenMode::Read, file);
  }
  HostError create(const char*, const FileId&, HostFile*) override { return {}; }
  HostError created_id(HostFile*, FileId* id) override {
    *id = FileId{};
    return {};
  }
  HostError copy_range(HostFile*, uint64_t, HostFile*, uint64_t, uint64_t) override { return {}; }
  HostError append(HostFile*, const void*, size_t) override { return {}; }
  HostError write_pieces(HostFile*, const WritePiece*, size_t) override { return {}; }
  void start_writeback(HostFile*, uint64_t, uint64_t) override {}
  HostError truncate(HostFile*, uint64_t) override { return {}; }
  HostError sync(HostFile*) override { return {}; }
  HostError sync_fs(HostFile*) override { return {}; }
  HostError remove(const char*) override { return {}; }
  HostError rename(const char*, const char*) override { return {}; }
  HostError replace(const char*, const char*) override { return {}; }
  HostError sync_dir(const char*) override { return {}; }
  // Without a journal nothing would finish what a stop left: a dry run
  // stays as stoppable as it was.
  void no_turning_back() override {}

 private:
  Host& host_;
};

}  // namespace

std::unique_ptr<BoardWriter> make_board_writer(Host& host, bool held_back) {
  if (held_back) return std::make_unique<HeldBackWriter>(host);
  return std::make_unique<ChangingWriter>(host);
}
