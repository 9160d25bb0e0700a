// The memory host's files, by handle and by name.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/testing/memory_host.h"

namespace {

bool writes(OpenMode mode) { return mode != OpenMode::Read && mode != OpenMode::ReadNoLink; }

// AppendExisting is left out on purpose: it writes, but a missing name gives it ENOENT in `open`,
// where WriteAppend makes the file.
bool creates(OpenMode mode) {
  return mode == OpenMode::WriteTruncate || mode == OpenMode::WriteAppend || mode == OpenMode::CreateExclusive;
}

}  // namespace

// ---- Files by handle ---------------------------------------------------------

MemoryHost::Open* MemoryHost::handle(HostFile* file) {
  // The table is the only proof that a handle is open. `close` takes its entry out and `revive`
  // empties the table, so a handle kept over a restart finds nothing, which the callers report as
  // EBADF.
  auto found = open_.find(file->handle.raw());
  return found != open_.end() ? &found->second : nullptr;
}

// The node is reached by its number, not by its name, so a handle still leads to its file after a
// rename or an unlink.
MemoryHost::Node* MemoryHost::file_node(HostFile* file) {
  Open* open = handle(file);
  return open != nullptr ? &disk_.cache.at(open->ino) : nullptr;
}

// Whatever `file` held is closed first, so after a failure it carries the new name but no handle.
// A handle gets either the right to read or the right to write, not both.
HostError MemoryHost::open(const char* dos_name, OpenMode mode, HostFile* file) {
  close(file);
  file->name = dos_name;
  Place place;
  if (HostError err = place_of(dos_name, &place)) return err.as(HostOp::Open);
  if (place.self) return HostError(HostOp::Open, EISDIR);
  uint64_t ino = place.ino;
  if (ino != 0) {
    // This comes before the directory test, so an exclusive create on a directory's name reports
    // EEXIST and not EISDIR.
    if (mode == OpenMode::CreateExclusive) return HostError(HostOp::Open, EEXIST);
    Node& node = disk_.cache.at(ino);
    if (node.dir) return HostError(HostOp::Open, EISDIR);
    // Only the cached node is emptied. The durable copy keeps the old bytes until a sync, so a
    // power cut before it brings them back.
    if (mode == OpenMode::WriteTruncate) {
      node.data.clear();
      touch(&node, true);
    }
  } else {
    if (!creates(mode)) return HostError(HostOp::Open, ENOENT);
    // The parent is 0 because only directories need one, for "..". The name goes into the cached
    // directory alone: until `sync_dir` a power cut loses the file, even if its data was synced.
    ino = make_node(false, mode == OpenMode::CreateExclusive ? 0600 : 0644, 0);
    disk_.cache.at(place.dir).entries[place.name] = ino;
    touch(&disk_.cache.at(place.dir), true);
  }
  const bool append = mode == OpenMode::WriteAppend || mode == OpenMode::AppendExisting;
  file->handle = HostHandle(next_handle_++);
  file->host = this;
  open_[file->handle.raw()] = Open{ino, !writes(mode), writes(mode), append};
  // Taken last, so that `opened` has the size and times after a truncation or creation, not those
  // before it.
  fill_id(ino, &file->opened);
  return {};
}

HostError MemoryHost::read_at(HostFile* file, void* buffer, size_t length, uint64_t offset, size_t* got) {
  *got = 0;
  if (dead_) return HostError(HostOp::Read, EIO);
  Open* open = handle(file);
  if (open == nullptr || !open->read) return HostError(HostOp::Read, EBADF);
  const std::string& data = disk_.cache.at(open->ino).data;
  // Reading at or past the end succeeds with no bytes, and a read across the end comes up short:
  // of a 10-byte file, 4 bytes asked for at offset 8 give 2.
  if (offset >= data.size()) return {};
  *got = static_cast<size_t>(std::min<uint64_t>(length, data.size() - offset));
  std::memcpy(buffer, data.data() + offset, *got);
  return {};
}

// Common end of `write_at`, `append` and `copy_range`. It does not look at `dead_`, so each caller
// must do so first.
HostError MemoryHost::write_node(Open* open, const void* buffer, size_t length, uint64_t offset) {
  if (open == nullptr || !open->write) return HostError(HostOp::Write, EBADF);
  Node& node = disk_.cache.at(open->ino);
  // As on Linux, a file opened to append takes every write at its end.
  if (open->append) offset = node.data.size();
  // A file in memory is no longer than memory: a 32-bit build's is short.
  if (offset > node.data.max_size() - length) return HostError(HostOp::Write, EFBIG);
  const auto at = static_cast<size_t>(offset);
  // A gap between the old end and the write is filled with zeros: 2 bytes written at offset 5 of a
  // 3-byte file make it 7 long, with bytes 3 and 4 zero.
  if (node.data.size() < at + length) node.data.resize(at + length, '\0');
  if (length > 0) std::memcpy(node.data.data() + at, buffer, length);
  touch(&node, true);
  return {};
}

HostError MemoryHost::write_at(HostFile* file, const void* buffer, size_t length, uint64_t offset) {
  if (dead_) return HostError(HostOp::Write, EIO);
  return write_node(handle(file), buffer, length, offset);
}

HostError MemoryHost::write_pieces(HostFile* file, const WritePiece* pieces, size_t count) {
  // Pieces go in the order given and the first failure ends the loop; those already written stay.
  for (size_t i = 0; i < count; ++i) {
    if (HostError err = write_at(file, pieces[i].buffer, pieces[i].length, pieces[i].offset)) return err;
  }
  return {};
}

// As write(2): at the file's position, which a file opened to append
// keeps at its end.
HostError MemoryHost::append(HostFile* file, const void* buffer, size_t length) {
  if (dead_) return HostError(HostOp::Write, EIO);
  Open* open = handle(file);
  if (open == nullptr) return HostError(HostOp::Write, EBADF);
  if (HostError err = write_node(open, buffer, length, open->position)) return err.as(HostOp::Write);
  // Only this call moves the position; `write_at` leaves it alone. Writing 3 bytes at position 4
  // leads to 7, but on an append handle of a 10-byte file to 13, the new end.
  open->position = open->append ? disk_.cache.at(open->ino).data.size() : open->position + length;
  return {};
}

HostError MemoryHost::copy_range(HostFile* from, uint64_t from_offset, HostFile* to, uint64_t to_offset,
                                 uint64_t length) {
  if (dead_) return HostError(HostOp::Write, EIO);
  Open* source = handle(from);
  Open* target = handle(to);
  // An append handle is refused because `write_node` would ignore `to_offset` and write at the
  // end. Whether the target may be written at all is left to `write_node`.
  if (source == nullptr || !source->read || target == nullptr || target->append) return HostError(HostOp::Write, EBADF);
  // Beyond the source's end there is nothing to copy, as PosixHost finds
  // no more data there.
  const std::string& data = disk_.cache.at(source->ino).data;
  if (from_offset >= data.size()) return {};
  const size_t count = static_cast<size_t>(std::min<uint64_t>(length, data.size() - from_offset));
  // The bytes are copied out first because both handles may be of one file: growing it in
  // `write_node` could move the very data being read.
  const std::string bytes = data.substr(static_cast<size_t>(from_offset), count);
  return write_node(target, bytes.data(), bytes.size(), to_offset);
}

HostError MemoryHost::size(HostFile* file, uint64_t* size) {
  *size = 0;
  if (dead_) return HostError(HostOp::Size, EIO);
  const Node* node = file_node(file);
  if (node == nullptr) return HostError(HostOp::Size, EBADF);
  *size = node->data.size();
  return {};
}

HostError MemoryHost::truncate(HostFile* file, uint64_t size) {
  if (dead_) return HostError(HostOp::Truncate, EIO);
  Open* open = handle(file);
  if (open == nullptr) return HostError(HostOp::Truncate, EBADF);
  if (!open->write) return HostError(HostOp::Truncate, EINVAL);
  Node& node = disk_.cache.at(open->ino);
  if (size > node.data.max_size()) return HostError(HostOp::Truncate, EFBIG);
  // Works both ways: a larger size adds zeros at the end. The handle's position stays where it
  // was.
  node.data.resize(static_cast<size_t>(size), '\0');
  touch(&node, true);
  return {};
}

HostError MemoryHost::sync(HostFile* file) {
  if (dead_) return HostError(HostOp::Sync, EIO);
  Open* open = handle(file);
  if (open == nullptr) return HostError(HostOp::Sync, EBADF);
  // The whole node is taken, with its mode and times, but not the name that leads to it. A new
  // file needs `sync_dir` on its directory as well to outlast a power cut.
  disk_.durable[open->ino] = disk_.cache.at(open->ino);
  return {};
}

// Every file's data on the one file system; directories' entries still
// wait for their own sync.
HostError MemoryHost::sync_fs(HostFile* file) {
  if (dead_) return HostError(HostOp::Sync, EIO);
  // Any open handle will do, since there is one file system; it does not limit which files are
  // synced.
  if (handle(file) == nullptr) return HostError(HostOp::Sync, EBADF);
  for (const auto& [ino, node] : disk_.cache) {
    if (!node.dir) disk_.durable[ino] = node;
  }
  return {};
}

// A hint: nothing becomes durable for it.
void MemoryHost::start_writeback(HostFile*, uint64_t, uint64_t) {}

// Closing makes nothing durable and leaves the node in the cache. A handle that isn't in the table
// is no error, which lets `open`, `open_twin` and `duplicate` call this first on whatever they are
// given.
void MemoryHost::close(HostFile* file) {
  open_.erase(file->handle.raw());
  file->handle = HostHandle();
}

HostError MemoryHost::file_id(HostFile* file, FileId* id) {
  *id = FileId{};
  if (dead_) return HostError(HostOp::Stat, EIO);
  Open* open = handle(file);
  if (open == nullptr) return HostError(HostOp::Stat, EBADF);
  fill_id(open->ino, id);
  return {};
}

HostError MemoryHost::name_id(const char* dos_name, FileId* id) {
  *id = FileId{};
  Place place;
  if (HostError err = place_of(dos_name, &place)) return err.as(HostOp::Stat);
  if (place.ino == 0) return HostError(HostOp::Stat, ENOENT);
  fill_id(place.ino, id);
  return {};
}

// The type bits stay and execute bits are not taken over: a file of mode 0100600 given 0100755
// ends as 0100644. Only the change time moves, as the data is the same.
HostError MemoryHost::set_owner(HostFile* file, const FileId& from) {
  if (dead_) return HostError(HostOp::Owner, EIO);
  Node* node = file_node(file);
  if (node == nullptr) return HostError(HostOp::Owner, EBADF);
  // Not root: the owner stays, the permission bits are taken.
  node->mode = (node->mode & ~07777u) | (from.mode & 0666);
  touch(node, false);
  // EPERM comes after the mode has been set, so a caller that can live with another owner still
  // has the permissions.
  return from.uid != node->uid || from.gid != node->gid ? HostError(HostOp::Owner, EPERM) : HostError();
}

void MemoryHost::open_twin(HostFile* file, HostFile* twin) {
  close(twin);
  Open* open = handle(file);
  // There is no error to return: a twin left without a handle is how the caller learns that there
  // is none.
  if (dead_ || open == nullptr) return;
  const uint64_t ino = open->ino;
  twin->handle = HostHandle(next_handle_++);
  twin->host = this;
  twin->name = file->name;
  twin->opened = file->opened;
  // The twin may only read, even when the first handle may only write.
  open_[twin->handle.raw()] = Open{ino, true, false, false};
}

// Its position is its own: only a flusher's syncs go through a duplicate.
HostError MemoryHost::duplicate(HostFile* file, HostFile* copy) {
  close(copy);
  if (dead_) return HostError(HostOp::Open, EIO);
  Open* open = handle(file);
  if (open == nullptr) return HostError(HostOp::Open, EBADF);
  // Copied before the table grows, so that nothing depends on `open` staying valid. The copy has
  // the same rights and outlives the closing of the original.
  const Open same = *open;
  copy->handle = HostHandle(next_handle_++);
  copy->host = this;
  copy->name = file->name;
  copy->opened = file->opened;
  open_[copy->handle.raw()] = same;
  return {};
}

// ---- Files by name -----------------------------------------------------------

// A file's name, or an empty directory's (`dir`), as unlink and rmdir
// take them.
HostError MemoryHost::unlink(const char* dos_name, bool dir) {
  Place place;
  if (HostError err = place_of(dos_name, &place)) return err.as(HostOp::Remove);
  if (place.self) return HostError(HostOp::Remove, dir ? EBUSY : EISDIR);
  if (place.ino == 0) return HostError(HostOp::Remove, ENOENT);
  Node& node = disk_.cache.at(place.ino);
  if (node.dir != dir) return HostError(HostOp::Remove, dir ? ENOTDIR : EISDIR);
  if (dir && !node.entries.empty()) return HostError(HostOp::Remove, ENOTEMPTY);
  // Only the cached name goes; the node stays for handles still open on it. Until the directory is
  // synced, a power cut brings the name back.
  disk_.cache.at(place.dir).entries.erase(place.name);
  touch(&disk_.cache.at(place.dir), true);
  // A file may live on, open: its change time moves as its links do.
  if (!dir) touch(&node, false);
  return {};
}

HostError MemoryHost::remove(const char* dos_name) { return unlink(dos_name, false); }

HostError MemoryHost::remove_dir(const char* dos_name) { return unlink(dos_name, true); }

HostError MemoryHost::move(const char* from_dos_name, const char* to_dos_name, bool replacing) {
  Place from;
  Place to;
  if (HostError err = place_of(from_dos_name, &from)) return err.as(HostOp::Rename);
  if (HostError err = place_of(to_dos_name, &to)) return err.as(HostOp::Rename);
  if (from.self || to.self) return HostError(HostOp::Rename, EBUSY);
  if (from.ino == 0) return HostError(HostOp::Rename, ENOENT);
  if (to.ino != 0) {
    if (!replacing) return HostError(HostOp::Rename, EEXIST);
    // Both names already lead to one file, so nothing is changed, not even the times, as with
    // rename(2).
    if (to.ino == from.ino) return {};
    if (disk_.cache.at(to.ino).dir != disk_.cache.at(from.ino).dir) {
      return HostError(HostOp::Rename, disk_.cache.at(to.ino).dir ? EISDIR : ENOTDIR);
    }
    touch(&disk_.cache.at(to.ino), false);
  }
  // A move between two directories needs both synced. After a power cut with only the target
  // synced, the file has both names; with only the source synced, it has neither.
  disk_.cache.at(from.dir).entries.erase(from.name);
  disk_.cache.at(to.dir).entries[to.name] = from.ino;
  touch(&disk_.cache.at(from.dir), true);
  touch(&disk_.cache.at(to.dir), true);
  Node& node = disk_.cache.at(from.ino);
  // `walk` follows `parent` for "..", so a moved directory must point to its new place.
  if (node.dir) node.parent = to.dir;
  touch(&node, false);
  return {};
}

HostError MemoryHost::sync_dir(const char* dos_dir) {
  Place place;
  if (HostError err = place_of(dos_dir, &place)) return err.as(HostOp::SyncDir);
  if (place.ino == 0) return HostError(HostOp::SyncDir, ENOENT);
  if (!disk_.cache.at(place.ino).dir) return HostError(HostOp::SyncDir, ENOTDIR);
  // All names added, removed or renamed here since the last sync become durable together. The
  // files behind them keep their own state: one never synced comes back empty.
  disk_.durable[place.ino] = disk_.cache.at(place.ino);
  return {};
}

HostError MemoryHost::make_dir(const char* dos_name) {
  Place place;
  if (HostError err = place_of(dos_name, &place)) return err.as(HostOp::MakeDir);
  if (place.self || place.ino != 0) return HostError(HostOp::MakeDir, EEXIST);
  // The new directory lasts only once its parent is synced, and its own entries need a sync of
  // their own; without that it comes back empty.
  const uint64_t ino = make_node(true, 0700, place.dir);
  disk_.cache.at(place.dir).entries[place.name] = ino;
  touch(&disk_.cache.at(place.dir), true);
  return {};
}

HostError MemoryHost::list_dir(const char* dos_dir, std::vector<std::string>* names) {
  names->clear();
  Place place;
  if (HostError err = place_of(dos_dir, &place)) return err.as(HostOp::List);
  if (place.ino == 0) return HostError(HostOp::List, ENOENT);
  const Node& node = disk_.cache.at(place.ino);
  if (!node.dir) return HostError(HostOp::List, ENOTDIR);
  // "." and ".." are not listed: `walk` resolves them without entries.
  for (const auto& [name, ino] : node.entries) names->push_back(name);
  return {};
}

bool MemoryHost::is_dir(const char* dos_name) {
  Place place;
  return !place_of(dos_name, &place) && place.ino != 0 && disk_.cache.at(place.ino).dir;
}

bool MemoryHost::parent_is_dir(const char* dos_name) {
  Place place;
  // `ino` is not looked at, so a name that is not there yet still gives true, as long as its
  // directory is found.
  return !place_of(dos_name, &place);
}
