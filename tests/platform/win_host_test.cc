// WinHost's own workings: names, the files it refuses, renames, the lock,
// file identities, anchors and the print spooler behind its seam.
#include "platform/windows/win_host.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

#include "platform/print_stream.h"
#include "support/board.h"

namespace {

// Each test gets its own temporary directory, an empty variable map and a host. The look-up reads
// env whenever the host calls it, so a test may set variables after the host is built. env is
// declared before host, so it is destroyed after it and the captured pointer never outlives the
// map.
struct WinHostTest : ::testing::Test {
  TempDir tmp;
  std::map<std::string, std::string> env;
  WinHost host{[this](const char* name) -> const char* {
    auto found = env.find(name);
    return found == env.end() ? nullptr : found->second.c_str();
  }};
  // Joined with a backslash, so a name passed to the host already has the separator that the
  // expected names use.
  std::string at(const std::string& name) const { return tmp.path + "\\" + name; }
};

// A drive with a variable set is replaced by that directory, joined with one separator whether or
// not the name had one after the colon: both E:\MSG\GENERAL and e:MSG continue below
// C:\boards\one. The lower-case letter finds the same variable.
TEST_F(WinHostTest, NamesStayAsDosWritesThemAndADriveMayBePointedElsewhere) {
  env["DRAVELOK_DRIVE_E"] = "C:\\boards\\one";
  const struct {
    const char* dos;
    const char* mapped;
  } cases[] = {
      {"C:\\BBS\\USER.BBS", "C:\\BBS\\USER.BBS"},
      {"MSG/GENERAL/LASTREAD.BBS", "MSG\\GENERAL\\LASTREAD.BBS"},
      {"E:\\MSG\\GENERAL", "C:\\boards\\one\\MSG\\GENERAL"},
      {"e:MSG", "C:\\boards\\one\\MSG"},
      {"D:\\X", "D:\\X"},  // no variable: the drive itself
  };
  for (const auto& c : cases) EXPECT_EQ(host.map_name(c.dos), c.mapped) << c.dos;
}

TEST_F(WinHostTest, FindsAnEntryCaseBlindAsTheDiskSpellsIt) {
  write_file(at("User.Bbs"), {1, 2, 3});
  std::string found;
  // A HostError tests true when it holds an error, so ASSERT_FALSE is the check for success
  // throughout these tests.
  ASSERT_FALSE(host.find_entry(tmp.path, "USER.BBS", &found));
  EXPECT_EQ(found, "User.Bbs");
  EXPECT_TRUE(host.find_entry(tmp.path, "USER.BAK", &found).missing());
  // As a wildcard this would match User.Bbs, so a name passed unchecked to a Windows directory
  // search would be found here.
  EXPECT_TRUE(host.find_entry(tmp.path, "USER.*", &found).missing()) << "a pattern is no name";
}

TEST_F(WinHostTest, OpensRegularFilesOnly) {
  std::filesystem::create_directory(at("MSG"));
  HostFile f;
  EXPECT_EQ(host.open(at("MSG").c_str(), OpenMode::Read, &f), HostError(EISDIR));
  EXPECT_EQ(host.open(at("MSG").c_str(), OpenMode::WriteExisting, &f), HostError(EISDIR));
  // NUL opens as a device on Windows, so a successful open alone does not prove that a name is a
  // regular file.
  EXPECT_EQ(host.open("NUL", OpenMode::Read, &f), HostError(EINVAL));
  EXPECT_TRUE(host.open(at("NONE").c_str(), OpenMode::Read, &f).missing());
  ASSERT_FALSE(host.open(at("NEW").c_str(), OpenMode::CreateExclusive, &f));
  // Closed before the second attempt, so that the refusal comes from the file's existence and not
  // from a handle still open on it.
  host.close(&f);
  EXPECT_EQ(host.open(at("NEW").c_str(), OpenMode::CreateExclusive, &f), HostError(EEXIST));
}

TEST_F(WinHostTest, NoModeThatWritesGoesThroughALink) {
  write_file(at("TARGET"), {7, 7});
  // Windows lets an ordinary account make a link this way only when the system is set up for it,
  // so a failure here skips the test and does not fail it.
  if (!CreateSymbolicLinkW(std::filesystem::path(at("LINK")).wstring().c_str(),
                           std::filesystem::path(at("TARGET")).wstring().c_str(), 0x2 /* unprivileged */)) {
    GTEST_SKIP() << "this system makes no symbolic link for an ordinary account (error " << GetLastError() << ")";
  }
  // GetFileAttributesW describes the link itself and not the file it leads to, so the reparse bit
  // tells whether there is a link for the host to refuse.
  const DWORD link = GetFileAttributesW(std::filesystem::path(at("LINK")).wstring().c_str());
  if (link == INVALID_FILE_ATTRIBUTES || (link & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    // Wine keeps such a link as a Unix one and shows it as the file it
    // leads to: there is no link to refuse.
    GTEST_SKIP() << "this system does not show the link it made as a reparse point";
  }
  // WriteTruncate would empty the target if it followed the link, which the comparison of bytes
  // after the loop would catch even if the open went on to report ELOOP. ReadNoLink is the one
  // reading mode here, and plain Read is checked separately below.
  for (OpenMode mode : {OpenMode::ReadNoLink, OpenMode::WriteTruncate, OpenMode::WriteAppend,
                        OpenMode::WriteExisting, OpenMode::AppendExisting, OpenMode::CheckWritable}) {
    HostFile f;
    EXPECT_EQ(host.open(at("LINK").c_str(), mode, &f), HostError(ELOOP)) << static_cast<int>(mode);
  }
  EXPECT_EQ(read_file(at("TARGET")), (std::vector<uint8_t>{7, 7})) << "the link's target is untouched";
  HostFile f;
  EXPECT_FALSE(host.open(at("LINK").c_str(), OpenMode::Read, &f)) << "reading follows it";
}

// The content goes from abcdef to abXYef, then the two pieces make it 1bXYe9, and the cut to 5
// bytes drops the 9. Appending then gives 1bXYe++, 7 bytes, so a read of 4 at offset 5 gets only 2
// and still succeeds.
TEST_F(WinHostTest, WritesReadsAndTruncatesAtOffsets) {
  HostFile f;
  ASSERT_FALSE(host.open(at("F").c_str(), OpenMode::WriteTruncate, &f));
  ASSERT_FALSE(host.write_at(&f, "abcdef", 6, 0));
  ASSERT_FALSE(host.write_at(&f, "XY", 2, 2));
  const WritePiece pieces[] = {{"1", 1, 0}, {"9", 1, 5}};
  ASSERT_FALSE(host.write_pieces(&f, pieces, 2));
  ASSERT_FALSE(host.truncate(&f, 5));
  uint64_t size = 0;
  ASSERT_FALSE(host.size(&f, &size));
  EXPECT_EQ(size, 5u);
  host.close(&f);
  ASSERT_FALSE(host.open(at("F").c_str(), OpenMode::AppendExisting, &f));
  ASSERT_FALSE(host.append(&f, "++", 2));
  host.close(&f);
  ASSERT_FALSE(host.open(at("F").c_str(), OpenMode::Read, &f));
  char buffer[16] = {};
  size_t got = 0;
  ASSERT_FALSE(host.read_at(&f, buffer, sizeof buffer, 0, &got));
  EXPECT_EQ(std::string(buffer, got), "1bXYe++");
  ASSERT_FALSE(host.read_at(&f, buffer, 4, 5, &got));
  EXPECT_EQ(std::string(buffer, got), "++") << "short at the end of the file";
  // FlushFileBuffers wants a handle with write access, so flushing a handle opened only to read
  // needs handling of its own in the host.
  EXPECT_FALSE(host.sync(&f)) << "a file opened to read is flushed as well";
}

TEST_F(WinHostTest, RenameNeverReplacesAndReplaceDoesEvenWhileTheFileIsOpen) {
  write_file(at("A"), {1});
  write_file(at("B"), {2});
  HostFile open_a;
  // This handle stays open through the replace, the rename and the remove, and follows the file
  // from A to B to C. Windows refuses such changes to an open file unless its handle was opened to
  // share deletion.
  ASSERT_FALSE(host.open(at("A").c_str(), OpenMode::Read, &open_a));
  EXPECT_EQ(host.rename(at("A").c_str(), at("B").c_str()), HostError(EEXIST));
  EXPECT_EQ(read_file(at("B")), std::vector<uint8_t>{2});
  ASSERT_FALSE(host.replace(at("A").c_str(), at("B").c_str()));
  EXPECT_EQ(read_file(at("B")), std::vector<uint8_t>{1});
  EXPECT_FALSE(file_exists(at("A")));
  ASSERT_FALSE(host.rename(at("B").c_str(), at("C").c_str()));
  EXPECT_FALSE(host.remove(at("C").c_str())) << "removed while still open";
  host.close(&open_a);
  // Checked only after the close, because Windows may keep a deleted file's name until the last
  // handle on it is gone.
  EXPECT_TRUE(host.remove(at("C").c_str()).missing());
  EXPECT_FALSE(file_exists(at("C")));
}

// A and B hold the same bytes, so neither size nor content can tell them apart and only the
// identity can.
TEST_F(WinHostTest, AFileKeepsItsIdentityUnderANewNameAndAnotherFileHasItsOwn) {
  write_file(at("A"), {1, 2});
  write_file(at("B"), {1, 2});
  FileId a, b, moved;
  ASSERT_FALSE(host.name_id(at("A").c_str(), &a));
  ASSERT_FALSE(host.name_id(at("B").c_str(), &b));
  EXPECT_TRUE(a.regular());
  EXPECT_EQ(a.size, 2u);
  EXPECT_FALSE(same_file(a, b));
  ASSERT_FALSE(host.rename(at("A").c_str(), at("C").c_str()));
  ASSERT_FALSE(host.name_id(at("C").c_str(), &moved));
  EXPECT_TRUE(same_file(a, moved));
  HostFile f;
  ASSERT_FALSE(host.open(at("C").c_str(), OpenMode::WriteExisting, &f));
  EXPECT_TRUE(same_file(f.opened, a));
  // Three bytes over two: the size changes from 2 to 3, so the file differs by more than its time
  // of writing.
  ASSERT_FALSE(host.write_at(&f, "zzz", 3, 0));
  FileId grown;
  ASSERT_FALSE(host.file_id(&f, &grown));
  EXPECT_FALSE(same_version(grown, a)) << "a write changes the version";
  FileId dir;
  ASSERT_FALSE(host.name_id(tmp.path.c_str(), &dir));
  EXPECT_STREQ(dir.kind(), "a directory");
}

// The lock file stays once made, as Linux's does: a file that went with its
// last handle could be made anew and locked by a second run while the
// first still held the old one.
TEST_F(WinHostTest, OneLockPerBoardOnTheLockFileThatStays) {
  DirLock first;
  ASSERT_FALSE(host.lock_dir(tmp.path.c_str(), &first));
  // A second host in the same process stands for another run, so the lock has to hold between
  // hosts and not just between processes.
  WinHost other;
  DirLock second;
  EXPECT_TRUE(other.lock_dir(tmp.path.c_str(), &second).busy());
  // The run's own work in the directory goes on under the lock.
  DirAnchor anchor;
  // The anchor is held across the write and the rename, which shows that neither it nor the lock
  // keeps the directory's files from being changed.
  ASSERT_FALSE(host.anchor_dir(tmp.path.c_str(), &anchor));
  write_file(at("USER.BBS"), {1});
  ASSERT_FALSE(host.rename(at("USER.BBS").c_str(), at("USER.BAK").c_str()));
  host.unlock(&first);
  EXPECT_FALSE(other.lock_dir(tmp.path.c_str(), &second)) << "free once the first is released";
  other.unlock(&second);
  host.release_anchor(&anchor);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(tmp.path)) left.push_back(e.path().filename().string());
  // A directory iterator gives its entries in no particular order, so they are sorted before the
  // comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"DRAVELOK.LCK", "USER.BAK"}));
  DirLock again;
  EXPECT_FALSE(host.lock_dir(tmp.path.c_str(), &again)) << "the file left behind takes the next lock";
}

// New files and renames through the anchor are
// BoardDirectory.SwappedAfterTheStartChangesNothing's (which wine, creating
// and renaming by the directory's old name, cannot pass).
TEST_F(WinHostTest, AnAnchoredDirectoryIsOpenedInWhereItIsNow) {
  std::filesystem::create_directory(at("BOARD"));
  write_file(at("BOARD\\USER.BBS"), {5});
  DirAnchor anchor;
  // The name is given with a trailing separator here, while the files are later named through
  // BOARD without it being doubled.
  ASSERT_FALSE(host.anchor_dir(at("BOARD\\").c_str(), &anchor));
  // The directory moves and another takes its name: names in it still
  // lead to the directory that was opened.
  std::filesystem::rename(at("BOARD"), at("MOVED"));
  std::filesystem::create_directory(at("BOARD"));
  // The decoy under the old name. An open that resolved the path afresh would land on this file,
  // and its identity would not match the one under MOVED.
  write_file(at("BOARD\\USER.BBS"), {6});
  for (OpenMode mode : {OpenMode::Read, OpenMode::WriteExisting}) {
    HostFile f;
    ASSERT_FALSE(host.open(at("BOARD\\USER.BBS").c_str(), mode, &f));
    FileId moved;
    ASSERT_FALSE(host.name_id(at("MOVED\\USER.BBS").c_str(), &moved));
    EXPECT_TRUE(same_file(f.opened, moved)) << static_cast<int>(mode);
  }
  FileId id;
  ASSERT_FALSE(host.name_id(at("BOARD\\USER.BBS").c_str(), &id));
  EXPECT_EQ(id.size, 1u);
  host.release_anchor(&anchor);
}

// A spooler that keeps the job; each call may be made to fail.
struct FakeSpooler : PrintSpooler {
  bool has_printer = true;
  bool fail_write = false;
  bool fail_end = false;
  std::wstring opened, document, datatype;
  // Gathered over all write calls, so a test compares the whole job however the stream splits it.
  std::string bytes;
  // Raised by open and lowered by close, so zero at the end means that each opened printer was
  // closed, on the failing paths too.
  int open_jobs = 0;
  bool ended = false;
  bool default_printer(std::wstring* name) override {
    if (!has_printer) return false;
    *name = L"Office Laser";
    return true;
  }
  // The handle is the fake itself, which gives the host a non-null value to pass back; the other
  // calls ignore it.
  bool open(const std::wstring& printer, void** handle) override {
    opened = printer;
    ++open_jobs;
    *handle = this;
    return true;
  }
  bool start(void*, const wchar_t* doc, const wchar_t* type) override {
    document = doc;
    datatype = type;
    return true;
  }
  bool write(void*, const void* data, uint32_t length, uint32_t* written) override {
    // Fails before anything is stored and leaves the count of written bytes unset.
    if (fail_write) return false;
    bytes.append(static_cast<const char*>(data), length);
    *written = length;
    return true;
  }
  bool end(void*) override {
    ended = !fail_end;
    return !fail_end;
  }
  void close(void*) override { --open_jobs; }
  // The same error whichever call failed, so a test can tell that the host asked for it by finding
  // ENOMEM in the result.
  uint32_t last_error() override { return ERROR_NOT_ENOUGH_MEMORY; }
};

TEST(WinSpooler, AListingIsOneRawJobOnTheDefaultPrinter) {
  FakeSpooler spooler;
  WinHost host(nullptr, &spooler);
  HostError err;
  PrintStream* stream = print_stream_open(host, "lpt2:", &err);
  ASSERT_NE(stream, nullptr) << err.words();
  const char listing[] = "Kept users\n\x82t\xE9\n";
  // One less than the array's size, to leave the terminating zero out of the job.
  print_stream_write(stream, listing, sizeof listing - 1);
  EXPECT_EQ(print_stream_close(stream), "");
  EXPECT_EQ(spooler.opened, L"Office Laser");
  EXPECT_EQ(spooler.datatype, L"RAW");
  EXPECT_EQ(spooler.bytes, "Kept users\r\n\x82t\xE9\r\n") << "code page 437 bytes as they stand";
  EXPECT_TRUE(spooler.ended);
  EXPECT_EQ(spooler.open_jobs, 0);
}

TEST(WinSpooler, AJobThatCannotBeWrittenOrEndedIsReported) {
  {
    FakeSpooler spooler;
    spooler.has_printer = false;
    WinHost host(nullptr, &spooler);
    HostError err;
    EXPECT_EQ(print_stream_open(host, "PRN", &err), nullptr);
    // The fake's last error would be out of memory, so a missing printer is reported as missing by
    // a path of its own.
    EXPECT_TRUE(err.missing());
  }
  {
    FakeSpooler spooler;
    spooler.fail_write = true;
    WinHost host(nullptr, &spooler);
    HostError err;
    PrintStream* stream = print_stream_open(host, "PRN", &err);
    ASSERT_NE(stream, nullptr);
    print_stream_write(stream, "x\n", 2);
    // The failed write is not checked where it is made; closing the stream is what reports it, in
    // the words of the error that ERROR_NOT_ENOUGH_MEMORY maps to.
    EXPECT_EQ(print_stream_close(stream), HostError(ENOMEM).words());
    EXPECT_EQ(spooler.open_jobs, 0) << "the job is closed all the same";
  }
  {
    FakeSpooler spooler;
    spooler.fail_end = true;
    WinHost host(nullptr, &spooler);
    HostError err;
    PrintStream* stream = print_stream_open(host, "LPT1", &err);
    ASSERT_NE(stream, nullptr);
    print_stream_write(stream, "x\n", 2);
    // Here the write succeeds and only ending the job fails, so the close must take the result of
    // end into account and still release the printer.
    EXPECT_NE(print_stream_close(stream), "");
    EXPECT_EQ(spooler.open_jobs, 0);
  }
}

}  // namespace
