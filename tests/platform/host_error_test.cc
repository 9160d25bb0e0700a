// What a host's error says of the operation that failed: injected by the
// test host, or raised by the system's own host on a real directory.
#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/host/system_host.h"
#include "platform/testing/fault_host.h"
#include "platform/testing/memory_host.h"
#include "support/board.h"

namespace {

// A number no real operation here fails with, so that the error seen is
// the one injected.
constexpr int kInjected = EDOM;

// One call to be failed by rule. The test opens F in the given mode, sets a single fault for op,
// then makes the call with that host and file; what labels the case in a failure message.
struct InjectedCase {
  HostOp op;
  const char* what;
  OpenMode mode;  // how the case's file F is open when the call is made
  std::function<HostError(Host& host, HostFile& file)> call;
};

// Every operation the test host fails by rule, and each call of the layer
// that counts as one of them, names it in its error; the number stays the
// one injected. (Alloc fails with a null block: no error to name.)
TEST(HostErrorNamesItsOperation, WhenTheTestHostInjectsTheFault) {
  // The cases share one directory and run one after another, so a call that got past its fault,
  // such as remove, would spoil F or D for those that follow.
  TempDir tmp;
  write_file(tmp.file("F"), {1, 2, 3});
  std::filesystem::create_directory(tmp.file("D"));
  // The lambdas take these names by reference, so the strings must outlive the loop that calls
  // them.
  const std::string f = tmp.file("F");
  const std::string d = tmp.file("D");
  const InjectedCase cases[] = {
      {HostOp::Open, "open", OpenMode::Read,
       [&](Host& h, HostFile&) {
         HostFile other;
         return h.open(f.c_str(), OpenMode::Read, &other);
       }},
      {HostOp::Open, "anchor_dir", OpenMode::Read,
       [&](Host& h, HostFile&) {
         DirAnchor anchor;
         return h.anchor_dir(d.c_str(), &anchor);
       }},
      {HostOp::Open, "duplicate", OpenMode::Read,
       [](Host& h, HostFile& file) {
         // Duplicating counts as opening, so the rule for Open must catch it and the error must
         // name Open.
         HostFile copy;
         return h.duplicate(&file, &copy);
       }},
      {HostOp::Read, "read_at", OpenMode::Read,
       [](Host& h, HostFile& file) {
         char buffer[3];
         size_t got = 0;
         return h.read_at(&file, buffer, sizeof buffer, 0, &got);
       }},
      {HostOp::Write, "write_at", OpenMode::WriteExisting,
       [](Host& h, HostFile& file) { return h.write_at(&file, "x", 1, 0); }},
      {HostOp::Write, "write_pieces", OpenMode::WriteExisting,
       [](Host& h, HostFile& file) {
         // The same byte at the same offset as in the write_at case, but handed over as a list of
         // one piece.
         const WritePiece piece{"x", 1, 0};
         return h.write_pieces(&file, &piece, 1);
       }},
      {HostOp::Write, "append", OpenMode::AppendExisting,
       [](Host& h, HostFile& file) { return h.append(&file, "x", 1); }},
      {HostOp::Write, "copy_range", OpenMode::WriteExisting,
       [](Host& h, HostFile& file) { return h.copy_range(&file, 0, &file, 3, 1); }},
      {HostOp::Write, "write_fd", OpenMode::Read,
       [](Host& h, HostFile&) { return h.write_fd(HostHandle(), "x", 1); }},
      {HostOp::Size, "size", OpenMode::Read,
       [](Host& h, HostFile& file) {
         uint64_t size = 0;
         return h.size(&file, &size);
       }},
      {HostOp::Truncate, "truncate", OpenMode::WriteExisting,
       [](Host& h, HostFile& file) { return h.truncate(&file, 1); }},
      {HostOp::Sync, "sync", OpenMode::WriteExisting, [](Host& h, HostFile& file) { return h.sync(&file); }},
      {HostOp::Sync, "sync_fs", OpenMode::WriteExisting, [](Host& h, HostFile& file) { return h.sync_fs(&file); }},
      {HostOp::Sync, "flush_behind_end", OpenMode::WriteExisting,
       [](Host& h, HostFile& file) {
         // The failure has to come out of flush_behind_end, whose error the case returns; the two
         // calls before it are made without looking at a result.
         FlushBehind flush;
         h.flush_behind_start(&flush, &file);
         h.flush_behind(&flush);
         return h.flush_behind_end(&flush);
       }},
      {HostOp::SyncDir, "sync_dir", OpenMode::Read, [&](Host& h, HostFile&) { return h.sync_dir(d.c_str()); }},
      {HostOp::Remove, "remove", OpenMode::Read, [&](Host& h, HostFile&) { return h.remove(f.c_str()); }},
      {HostOp::Remove, "remove_dir", OpenMode::Read, [&](Host& h, HostFile&) { return h.remove_dir(d.c_str()); }},
      {HostOp::Rename, "rename", OpenMode::Read,
       [&](Host& h, HostFile&) { return h.rename(f.c_str(), tmp.file("G").c_str()); }},
      {HostOp::Rename, "replace", OpenMode::Read,
       [&](Host& h, HostFile&) { return h.replace(f.c_str(), tmp.file("G").c_str()); }},
      {HostOp::Spawn, "spawn_spooler", OpenMode::Read,
       [](Host& h, HostFile&) {
         HostHandle pipe;
         int pid = 0;
         return h.spawn_spooler(&pipe, &pid);
       }},
      {HostOp::Lock, "lock_dir", OpenMode::Read,
       [&](Host& h, HostFile&) {
         DirLock lock;
         return h.lock_dir(d.c_str(), &lock);
       }},
      {HostOp::Stat, "file_id", OpenMode::Read,
       [](Host& h, HostFile& file) {
         FileId id;
         return h.file_id(&file, &id);
       }},
      {HostOp::Stat, "name_id", OpenMode::Read,
       [&](Host& h, HostFile&) {
         FileId id;
         return h.name_id(f.c_str(), &id);
       }},
      {HostOp::Stat, "dir_owner", OpenMode::Read,
       [&](Host& h, HostFile&) {
         uint32_t uid = 0, gid = 0;
         return h.dir_owner(d.c_str(), &uid, &gid);
       }},
      {HostOp::Owner, "set_owner", OpenMode::WriteExisting,
       [](Host& h, HostFile& file) { return h.set_owner(&file, file.opened); }},
      // The account the test runs as already: nothing changes should the
      // fault not stop it.
      {HostOp::Owner, "become", OpenMode::Read,
       [](Host& h, HostFile& file) {
         // The ids come from file.opened, which was filled in for F, a file this test has just
         // written itself.
         std::string user;
         return h.become(file.opened.uid, file.opened.gid, &user);
       }},
      {HostOp::MakeDir, "make_dir", OpenMode::Read,
       [&](Host& h, HostFile&) { return h.make_dir(tmp.file("NEW").c_str()); }},
      {HostOp::List, "list_dir", OpenMode::Read,
       [&](Host& h, HostFile&) {
         std::vector<std::string> names;
         return h.list_dir(d.c_str(), &names);
       }},
  };
  SystemHost system;
  // A new FaultHost for each case starts without the rule and the hits of the case before, so the
  // counts stay apart.
  for (const InjectedCase& c : cases) {
    FaultHost host(system);
    HostFile file;
    // A HostError is true when it holds an error, so ASSERT_FALSE means that the open worked.
    ASSERT_FALSE(host.open(f.c_str(), c.mode, &file)) << c.what;
    host.faults = {{c.op, "", 1, kInjected}};  // from here on: the open above is not counted
    const HostError err = c.call(host, file);
    EXPECT_EQ(err.code, kInjected) << c.what;
    EXPECT_STREQ(host_op_name(err.op), host_op_name(c.op)) << c.what;
    // One rule gives one count, and 1 means that the call met the rule once: a call that counted
    // twice under its operation would show here.
    EXPECT_EQ(host.hits(), std::vector<int>{1}) << c.what;
  }
  // The faults must strike before the real work: F is still there after remove and rename, D after
  // remove_dir, and neither G nor NEW was made.
  EXPECT_TRUE(file_exists(f));
  EXPECT_TRUE(std::filesystem::is_directory(d));
  EXPECT_FALSE(file_exists(tmp.file("G")));
  EXPECT_FALSE(file_exists(tmp.file("NEW")));
}

// A write the test host cuts short fails as a full disk does, and a hook's
// refusal, as a rule's, names the operation it was asked about.
TEST(HostErrorNamesItsOperation, WhenTheTestHostCutsAWriteShortOrItsHookRefuses) {
  TempDir tmp;
  write_file(tmp.file("F"), {1, 2, 3});
  SystemHost system;
  FaultHost host(system);
  HostFile file;
  ASSERT_FALSE(host.open(tmp.file("F").c_str(), OpenMode::WriteExisting, &file));
  // The last 1 is how many bytes still get through. Of xyz only the x is written, at offset 0, and
  // the call then fails with ENOSPC although the rule gives 0 as its error.
  host.faults = {{HostOp::Write, "", 1, 0, 1}};
  const HostError cut = host.write_at(&file, "xyz", 3, 0);
  EXPECT_EQ(cut, ENOSPC);
  EXPECT_EQ(cut.op, HostOp::Write);
  // With the rule gone, only the hook can inject a failure into the next call.
  host.faults.clear();
  // The hook answers 0 to let an operation go on and an error number to refuse it.
  host.hook = [](HostOp op, const char*, uint64_t*) { return op == HostOp::Truncate ? kInjected : 0; };
  const HostError refused = host.truncate(&file, 0);
  EXPECT_EQ(refused, kInjected);
  EXPECT_EQ(refused.op, HostOp::Truncate);
  // Byte 0 is the x of the short write; 2 and 3 are still there because the truncate to 0 was
  // refused.
  EXPECT_EQ(read_file(tmp.file("F")), (std::vector<uint8_t>{'x', 2, 3}));
}

// One call that a host must refuse by itself. Unlike InjectedCase it gets no open file, since many
// cases need none and the others open one in a mode that makes the call fail.
struct RealCase {
  HostOp op;
  const char* what;
  std::function<HostError(Host& host)> call;
};

// A host names the operation in its real failures too, whichever step
// inside the operation failed: the name's resolution, the system call, or
// a check of what was found. `dir` holds the files F and G and the
// directory D.
void expect_refusals_name_their_operation(Host& host, const std::string& dir) {
  const std::string f = dir + "/F";
  const std::string g = dir + "/G";
  const std::string d = dir + "/D";
  // The parent of missing exists and that of in_missing does not, so the two fail at different
  // steps of finding a name.
  const std::string missing = dir + "/NONE";
  const std::string in_missing = dir + "/NONE/F";
  // No error number is listed, only the operation. Each refusal has to leave F and G as they were,
  // which the callers check afterwards: rename onto G must fail rather than overwrite it.
  const RealCase cases[] = {
      {HostOp::Open, "open of a missing file",
       [&](Host& h) {
         HostFile file;
         return h.open(missing.c_str(), OpenMode::Read, &file);
       }},
      {HostOp::Open, "open in a missing directory",
       [&](Host& h) {
         HostFile file;
         return h.open(in_missing.c_str(), OpenMode::WriteTruncate, &file);
       }},
      {HostOp::Open, "open of a directory",
       [&](Host& h) {
         HostFile file;
         return h.open(d.c_str(), OpenMode::Read, &file);
       }},
      {HostOp::Open, "anchor_dir of a missing directory",
       [&](Host& h) {
         DirAnchor anchor;
         return h.anchor_dir(missing.c_str(), &anchor);
       }},
      {HostOp::Read, "read_at through a file open to write",
       [&](Host& h) {
         HostFile file;
         // Should the setup itself fail, its error comes back naming Open, and the check for Read
         // then fails instead of taking it for the expected refusal.
         if (HostError err = h.open(f.c_str(), OpenMode::WriteExisting, &file)) return err;
         char buffer[3];
         size_t got = 0;
         return h.read_at(&file, buffer, sizeof buffer, 0, &got);
       }},
      {HostOp::Write, "write_at through a file open to read",
       [&](Host& h) {
         HostFile file;
         // F exists and opens; it is the read mode that has to make the write fail.
         if (HostError err = h.open(f.c_str(), OpenMode::Read, &file)) return err;
         return h.write_at(&file, "x", 1, 0);
       }},
      {HostOp::Truncate, "truncate of a file open to read",
       [&](Host& h) {
         HostFile file;
         if (HostError err = h.open(f.c_str(), OpenMode::Read, &file)) return err;
         return h.truncate(&file, 0);
       }},
      {HostOp::Rename, "rename onto a missing directory",
       [&](Host& h) { return h.rename(f.c_str(), in_missing.c_str()); }},
      {HostOp::Rename, "rename onto an existing file", [&](Host& h) { return h.rename(f.c_str(), g.c_str()); }},
      {HostOp::Rename, "replace of a missing file", [&](Host& h) { return h.replace(missing.c_str(), f.c_str()); }},
      {HostOp::Remove, "remove of a missing file", [&](Host& h) { return h.remove(missing.c_str()); }},
      {HostOp::Remove, "remove_dir of a file", [&](Host& h) { return h.remove_dir(f.c_str()); }},
      {HostOp::MakeDir, "make_dir of a name taken", [&](Host& h) { return h.make_dir(d.c_str()); }},
      {HostOp::MakeDir, "make_dir in a missing directory", [&](Host& h) { return h.make_dir(in_missing.c_str()); }},
      {HostOp::List, "list_dir of a missing directory",
       [&](Host& h) {
         std::vector<std::string> names;
         return h.list_dir(missing.c_str(), &names);
       }},
      {HostOp::SyncDir, "sync_dir of a missing directory", [&](Host& h) { return h.sync_dir(missing.c_str()); }},
      {HostOp::Stat, "name_id of a missing file",
       [&](Host& h) {
         FileId id;
         return h.name_id(missing.c_str(), &id);
       }},
      {HostOp::Stat, "dir_owner of a missing directory",
       [&](Host& h) {
         uint32_t uid = 0, gid = 0;
         return h.dir_owner(missing.c_str(), &uid, &gid);
       }},
      {HostOp::Lock, "lock_dir of a missing directory",
       [&](Host& h) {
         DirLock lock;
         return h.lock_dir(missing.c_str(), &lock);
       }},
      {HostOp::Resolve, "find_entry of no such entry",
       [&](Host& h) {
         // The one case that expects Resolve, as find_entry is itself the looking up of a name. In
         // the other cases a name that cannot be found is reported under the operation that needed
         // it, as Open is for NONE/F.
         std::string found;
         return h.find_entry(dir, "NONE", &found);
       }},
  };
  for (const RealCase& c : cases) {
    const HostError err = c.call(host);
    // There must be an error at all before its operation means anything. EXPECT rather than ASSERT
    // lets the cases after a wrong one still run.
    EXPECT_TRUE(err) << c.what;
    EXPECT_STREQ(host_op_name(err.op), host_op_name(c.op)) << c.what << ": " << err.words();
  }
}

TEST(HostErrorNamesItsOperation, WhenTheSystemRefuses) {
  TempDir tmp;
  // F and G get different contents, so that a rename or replace which went through would be seen
  // in the bytes afterwards.
  write_file(tmp.file("F"), {1, 2, 3});
  write_file(tmp.file("G"), {9});
  std::filesystem::create_directory(tmp.file("D"));
  SystemHost host;
  expect_refusals_name_their_operation(host, tmp.path);
  EXPECT_EQ(read_file(tmp.file("F")), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(read_file(tmp.file("G")), std::vector<uint8_t>{9});
}

TEST(HostErrorNamesItsOperation, WhenTheMemoryHostRefuses) {
  if (host_windows_paths()) GTEST_SKIP() << "the memory host takes names as Linux's host does";
  MemoryHost host;
  // The same tree as in the test above, built in memory, so the same table of cases applies
  // unchanged.
  host.put_file("/board/F", {1, 2, 3});
  host.put_file("/board/G", {9});
  host.make_dirs("/board/D");
  expect_refusals_name_their_operation(host, "/board");
  EXPECT_EQ(host.file("/board/F"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(host.file("/board/G"), std::vector<uint8_t>{9});
}

// An error compares by its number alone, as the tests compare what an
// operation returned with the errno they expect; its words are the
// number's, whichever operation it names.
TEST(HostErrorNamesItsOperation, ComparesAndSpeaksByItsNumberAlone) {
  const HostError read(HostOp::Read, EIO);
  EXPECT_EQ(read, HostError(HostOp::Write, EIO));
  EXPECT_EQ(read, EIO);
  EXPECT_NE(read, HostError(HostOp::Read, ENOSPC));
  EXPECT_STREQ(HostError(HostOp::Resolve, ENOTUNIQ).words(), HostError(ENOTUNIQ).words());
  // What as returns carries another operation with the same number, while read, being const, keeps
  // its own. A failure can so be put under an outer operation without losing its cause.
  EXPECT_EQ(read.as(HostOp::Open).op, HostOp::Open);
  EXPECT_EQ(read.as(HostOp::Open), EIO);
  // No error names no operation.
  EXPECT_EQ(HostError(HostOp::Open, 0).op, HostOp::None);
  // An empty error stays empty through as, so it can be applied to a result before knowing whether
  // the call failed.
  EXPECT_EQ(HostError().as(HostOp::Open).op, HostOp::None);
}

}  // namespace
