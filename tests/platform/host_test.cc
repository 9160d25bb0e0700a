#include "platform/testing/fault_host.h"
#include "platform/host/system_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <pthread.h>
#include <string_view>
#include <unistd.h>

#include "platform/print_stream.h"
#include "support/board.h"

namespace {

// A host whose environment is a map of the test's own.
struct EnvHost {
  std::map<std::string, std::string> vars;
  SystemHost host{[this](const char* name) -> const char* {
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  }};
};

TEST(HostNames, DosNamesMapOntoLinuxPaths) {
  EnvHost env;
  env.vars["DRAVELOK_DRIVE_D"] = "/srv/max";
  env.vars["DRAVELOK_DRIVE_E"] = "";
  const struct {
    const char* dos;
    const char* linux_path;
  } cases[] = {
      {"bbs\\USER.BBS", "bbs/USER.BBS"},
      {"\\USER.BBS", "/USER.BBS"},
      {"C:/srv/bbs/\\USER.BBS", "/srv/bbs//USER.BBS"},
      {"D:ANNOUNCE.SQL", "/srv/max/ANNOUNCE.SQL"},
      {"D:\\BASES\\GENERAL.SQL", "/srv/max//BASES/GENERAL.SQL"},
      {"d:\\BASES\\GENERAL", "/srv/max//BASES/GENERAL"},
      {"E:\\x", "/x"},  // set but empty: the drive is dropped
      {"Z:ANNOUNCE.SQL", "ANNOUNCE.SQL"},
      {"USER.BBS", "USER.BBS"},
      {"1:USER.BBS", "1:USER.BBS"},  // not a drive letter
  };
  for (const auto& c : cases) EXPECT_EQ(env.host.map_name(c.dos), c.linux_path) << c.dos;
}

// A name that is not there as written finds its one case-blind match in
// each directory; two matches are refused, none leaves the name missing.
// The same by path and, as root, by the trusted walk.
TEST(HostNames, CaseBlindLookUpTakesTheOneMatch) {
  SystemHost host;
  TempDir dir;
  std::filesystem::create_directories(dir.file("msg/general"));
  std::filesystem::create_directories(dir.file("Twin"));
  std::filesystem::create_directories(dir.file("TWIN"));
  write_file(dir.file("msg/general/lastread.bbs"), {7});
  const struct {
    std::string name;
    int error;  // of the open for reading
  } cases[] = {
      {"MSG/GENERAL/LASTREAD.BBS", 0},
      {"Msg/general/../GENERAL/LastRead.Bbs", 0},
      {"TWIN/../msg/general/lastread.bbs", 0},  // there as written
      {"twin/x", ENOTUNIQ},
      {"MSG/NONE/LASTREAD.BBS", ENOENT},
      {"MSG/GENERAL/NONE", ENOENT},
  };
  for (const bool walked : {false, true}) {
    host.forget_names();
    std::unique_ptr<PathTrust> trust;
    if (walked) trust = std::make_unique<PathTrust>(host);
    for (const auto& c : cases) {
      HostFile file;
      EXPECT_EQ(host.open(dir.file(c.name).c_str(), OpenMode::Read, &file), c.error) << c.name << " " << walked;
    }
  }
}

TEST(HostFiles, RenameNeverReplacesAnExistingFile) {
  SystemHost host;
  TempDir dir;
  write_file(dir.file("A"), {1});
  write_file(dir.file("B"), {2});
  EXPECT_EQ(host.rename(dir.file("A").c_str(), dir.file("B").c_str()), EEXIST);
  EXPECT_EQ(read_file(dir.file("B")), std::vector<uint8_t>{2});
  EXPECT_EQ(host.rename(dir.file("A").c_str(), dir.file("C").c_str()), 0);
  EXPECT_FALSE(file_exists(dir.file("A")));
  EXPECT_EQ(read_file(dir.file("C")), std::vector<uint8_t>{1});
}

TEST(HostFiles, OpenModesCreateTruncateAppendAndRefuseMissing) {
  SystemHost host;
  TempDir dir;
  const std::string name = dir.file("F");
  HostFile f;
  EXPECT_EQ(host.open(name.c_str(), OpenMode::WriteExisting, &f), ENOENT);
  EXPECT_FALSE(file_exists(name));
  ASSERT_EQ(host.open(name.c_str(), OpenMode::WriteAppend, &f), 0);
  ASSERT_EQ(host.append(&f, "abc", 3), 0);
  host.close(&f);
  ASSERT_EQ(host.open(name.c_str(), OpenMode::WriteAppend, &f), 0);
  ASSERT_EQ(host.append(&f, "de", 2), 0);
  host.close(&f);
  EXPECT_EQ(read_file(name).size(), 5u);
  ASSERT_EQ(host.open(name.c_str(), OpenMode::WriteExisting, &f), 0);
  ASSERT_EQ(host.write_at(&f, "Z", 1, 7), 0);  // beyond the end: the file grows
  host.close(&f);
  EXPECT_EQ(read_file(name), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 0, 0, 'Z'}));
  ASSERT_EQ(host.open(name.c_str(), OpenMode::WriteTruncate, &f), 0);
  host.close(&f);
  EXPECT_TRUE(read_file(name).empty());
  EXPECT_EQ(host.open(dir.path.c_str(), OpenMode::Read, &f), EISDIR);
}

// A batch of writes lands each piece where it belongs and no byte
// elsewhere, through the ring and one by one alike, a batch larger than
// the ring included; a file that cannot take them fails the batch.
TEST(HostFiles, WritePiecesLandWhereTheyBelongThroughTheRingOrOneByOne) {
  for (const bool ring : {true, false}) {
    TempDir dir;
    const std::string name = dir.file("LASTREAD.BBS");
    write_file(name, std::vector<uint8_t>(20000, 0xAA));
    SystemHost host([ring](const char* var) -> const char* {
      return !ring && std::string_view(var) == "DRAVELOK_NO_URING" ? "1" : nullptr;
    });
    static const uint8_t kZeros[4] = {};
    std::vector<WritePiece> pieces;
    std::vector<uint8_t> want(20000, 0xAA);
    for (size_t at = 0; at + 2 <= want.size(); at += 6) {  // 3334 pieces: more than one ring's worth
      pieces.push_back(WritePiece{kZeros, 2, at});
      want[at] = want[at + 1] = 0;
    }
    pieces.push_back(WritePiece{kZeros, 4, 20010});  // past the end: the file grows, the gap reads as zeros
    want.resize(20014, 0);
    HostFile file;
    ASSERT_EQ(host.open(name.c_str(), OpenMode::WriteExisting, &file), HostError());
    EXPECT_EQ(host.write_pieces(&file, pieces.data(), pieces.size()), HostError()) << ring;
    host.close(&file);
    EXPECT_EQ(read_file(name), want) << ring;
    ASSERT_EQ(host.open(name.c_str(), OpenMode::Read, &file), HostError());
    EXPECT_EQ(host.write_pieces(&file, pieces.data(), pieces.size()), EBADF) << ring;
  }
}

// A batch of reads shared with a second thread lands each piece where it
// belongs, and counts the pieces before the first that came up short.
TEST(HostFiles, ReadPiecesInAnyOrderAndCountUpToTheFirstShort) {
  SystemHost host;
  TempDir dir;
  constexpr size_t kPiece = 300;
  constexpr size_t kCount = 1000;
  std::vector<uint8_t> bytes(kPiece * kCount);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / kPiece);
  write_file(dir.file("DATA"), bytes);
  HostFile file;
  ASSERT_EQ(host.open(dir.file("DATA").c_str(), OpenMode::Read, &file), HostError());
  std::vector<uint8_t> out(kPiece * kCount);
  std::vector<ReadPiece> pieces(kCount);
  for (size_t i = 0; i < kCount; ++i) {
    const size_t from = (i * 389) % kCount;  // every piece once, out of order
    pieces[i] = ReadPiece{out.data() + i * kPiece, kPiece, from * kPiece};
  }
  ASSERT_EQ(host_read_pieces(host, &file, pieces.data(), kCount), kCount);
  for (size_t i = 0; i < kCount; ++i) {
    const size_t from = (i * 389) % kCount;
    ASSERT_EQ(std::memcmp(out.data() + i * kPiece, bytes.data() + from * kPiece, kPiece), 0) << i;
  }
  for (size_t short_at : {size_t{3}, kCount / 2 + 10, kCount - 1}) {
    auto cut = pieces;
    cut[short_at].offset = bytes.size() - kPiece / 2;  // past the end: half a piece
    EXPECT_EQ(host_read_pieces(host, &file, cut.data(), kCount), short_at);
  }
}

// A twin reaches the very file its original is open on, even once the
// name has gone; under a test host that keeps threads out, none is opened.
TEST(HostFiles, TwinReadsTheSameFileWhateverBecameOfItsName) {
  SystemHost host;
  TempDir dir;
  write_file(dir.file("DATA"), {1, 2, 3, 4});
  HostFile file, twin;
  ASSERT_EQ(host.open(dir.file("DATA").c_str(), OpenMode::Read, &file), HostError());
  ASSERT_EQ(::unlink(dir.file("DATA").c_str()), 0);
  write_file(dir.file("DATA"), {9, 9, 9, 9});  // another file by the same name
  host.open_twin(&file, &twin);
  ASSERT_TRUE(twin.is_open());
  EXPECT_NE(twin.handle, file.handle);
  uint8_t got[4] = {};
  size_t n = 0;
  EXPECT_EQ(host.read_at(&twin, got, 4, 0, &n), HostError());
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(got[3], 4);
  FaultHost in_order(host);
  HostFile none;
  in_order.open_twin(&file, &none);
  EXPECT_FALSE(none.is_open());
}

// Shared work runs on the helper and in the caller side by side; under a
// test host both halves run in the caller, first before second, so that
// their operations pass it in order. The helper serves call after call.
TEST(HostThreads, SharedWorkRunsOnTheHelperOrInOrderUnderATestHost) {
  SystemHost host;
  struct Half {
    pthread_t thread;
    int order;
    int* clock;
  };
  auto work = [](void* arg) {
    auto* h = static_cast<Half*>(arg);
    h->thread = pthread_self();
    h->order = ++*h->clock;
  };
  for (int round = 0; round < 3; ++round) {
    int clock = 0;
    Half first{{}, 0, &clock}, second{{}, 0, &clock};
    host.share_work(work, &first, &second);
    EXPECT_TRUE(pthread_equal(first.thread, pthread_self()));
    EXPECT_FALSE(pthread_equal(second.thread, pthread_self())) << round;
    EXPECT_EQ(clock, 2);
  }
  FaultHost in_order(host);
  int clock = 0;
  Half first{{}, 0, &clock}, second{{}, 0, &clock};
  in_order.share_work(work, &first, &second);
  EXPECT_TRUE(pthread_equal(second.thread, pthread_self()));
  EXPECT_EQ(first.order, 1);
  EXPECT_EQ(second.order, 2);
}

TEST(FaultHost, FailsAndShortensOperations) {
  TempDir dir;
  const std::string name = dir.file("USER.BBS");
  write_file(name, std::vector<uint8_t>(100, 7));
  SystemHost system;
  FaultHost host(system);
  host.faults = {{HostOp::Read, "USER.BBS", 1, 0, 10}, {HostOp::Write, "", 1, 0, 4}, {HostOp::Alloc, "", 1, ENOMEM},
                 {HostOp::Rename, "", 1, EIO}, {HostOp::Open, "USER.BBS", 3, EACCES}};
  HostFile f;
  ASSERT_EQ(host.open(name.c_str(), OpenMode::Read, &f), 0);
  uint8_t buf[100];
  size_t got = 0;
  EXPECT_EQ(host.read_at(&f, buf, sizeof buf, 0, &got), 0);
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(host.read_at(&f, buf, sizeof buf, 0, &got), 0);  // only the first
  EXPECT_EQ(got, 100u);
  host.close(&f);

  ASSERT_EQ(host.open(name.c_str(), OpenMode::WriteTruncate, &f), 0);
  EXPECT_EQ(host.write_at(&f, "0123456789", 10, 0), ENOSPC);
  host.close(&f);
  EXPECT_EQ(read_file(name).size(), 4u);

  EXPECT_EQ(host.alloc(16), nullptr);
  EXPECT_EQ(host.rename(name.c_str(), dir.file("X").c_str()), EIO);
  EXPECT_TRUE(file_exists(name));
  EXPECT_EQ(host.open(name.c_str(), OpenMode::Read, &f), EACCES);
  EXPECT_FALSE(f.is_open());
  // In a batch each piece counts as one write: the second fails, the
  // first is written and the third is not.
  host.faults.push_back({HostOp::Write, "USER.BBS", 2, EIO});  // counted from here
  write_file(name, std::vector<uint8_t>(10, 7));
  static const uint8_t kZeros[2] = {};
  const WritePiece pieces[] = {{kZeros, 2, 0}, {kZeros, 2, 4}, {kZeros, 2, 8}};
  ASSERT_EQ(host.open(name.c_str(), OpenMode::WriteExisting, &f), 0);
  EXPECT_EQ(host.write_pieces(&f, pieces, 3), EIO);
  host.close(&f);
  EXPECT_EQ(read_file(name), (std::vector<uint8_t>{0, 0, 7, 7, 7, 7, 7, 7, 7, 7}));
}

TEST(HostClock, TestHostFixesClockAndOffset) {
  TestHost t(kTestNow, 3600);
  EXPECT_EQ(t.host.now(), kTestNow);
  EXPECT_EQ(t.host.utc_offset(kTestNow), 3600);
}

TEST(PrintStream, PrinterNamesGoToTheSpooler) {
  for (const char* name : {"PRN", "prn", "LPT1", "lpt2:", "LPT3:", "Prn:"}) EXPECT_TRUE(is_printer_name(name)) << name;
  for (const char* name : {"LPT4", "PRN.TXT", "LPT", "", ":", "PRNX", "COM1"}) EXPECT_FALSE(is_printer_name(name)) << name;
}

TEST(PrintStream, LineFeedsBecomeCarriageReturnLineFeed) {
  SystemHost host;
  TempDir dir;
  const std::string name = dir.file("LIST.TXT");
  write_file(name, std::vector<uint8_t>(50, 'x'));  // emptied on open
  HostError err;
  PrintStream* s = print_stream_open(host, name.c_str(), &err);
  ASSERT_NE(s, nullptr);
  print_stream_printf(s, "a\nb%d\n", 7);
  const char raw[] = {0x1B, 0x0A, 0x0C};
  print_stream_write(s, raw, sizeof raw);
  print_stream_close(s);
  const std::vector<uint8_t> want = {'a', 0x0D, 0x0A, 'b', '7', 0x0D, 0x0A, 0x1B, 0x0D, 0x0A, 0x0C};
  EXPECT_EQ(read_file(name), want);
}

}  // namespace
