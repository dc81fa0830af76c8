// Tests of the file layer: text lines in DOS and Unix form, switching between
// reading and writing, and the injected write failure.
#include "util/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "support/testfs.h"
#include "support/fault_switch.h"
#include "util/dir.h"
#include "util/io_failure.h"

namespace {

TEST(FileTest, ReadLineTreatsCrLfAndLfAlikeAndKeepsZeroBytes) {
  TempDir dir;
  write_file(dir.file("t"), std::string("ab\r\ncd\n\r\nx\0y\rz", 14));
  File f;
  ASSERT_TRUE(f.open(dir.file("t").c_str(), FileMode::kRead));
  char buf[64];
  EXPECT_EQ(f.read_line(buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "ab\n");
  EXPECT_EQ(f.read_line(buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "cd\n");
  EXPECT_EQ(f.read_line(buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "\n");
  EXPECT_EQ(f.read_line(buf, sizeof buf), 5);  // a lone CR stays, the zero byte counts
  EXPECT_EQ(std::string(buf, 5), std::string("x\0y\rz", 5));
  EXPECT_EQ(f.read_line(buf, sizeof buf), -1);
}

TEST(FileTest, ReadLineSplitsLongLinesAtTheLimit) {
  TempDir dir;
  write_file(dir.file("t"), "abcdefg\n");
  File f;
  ASSERT_TRUE(f.open(dir.file("t").c_str(), FileMode::kRead));
  char buf[4];
  EXPECT_EQ(f.read_line(buf, 4), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(f.read_line(buf, 4), 3);
  EXPECT_EQ(f.read_line(buf, 4), 2);
  EXPECT_STREQ(buf, "g\n");
}

TEST(FileTest, UpdateSwitchesBetweenReadingAndWriting) {
  TempDir dir;
  write_file(dir.file("t"), "0123456789");
  File f;
  ASSERT_TRUE(f.open(dir.file("t").c_str(), FileMode::kUpdate));
  char buf[3] = {};
  ASSERT_EQ(f.read(buf, 2), 2u);
  ASSERT_TRUE(f.write("ab", 2));  // written at position 2
  EXPECT_EQ(f.get(), '4');
  EXPECT_EQ(f.size(), 10);
  EXPECT_EQ(f.tell(), 5);
  ASSERT_TRUE(f.close());
  EXPECT_EQ(read_file(dir.file("t")), "01ab456789");
}

TEST(FileTest, ExclusiveCreateTakesAFileOnce) {
  TempDir dir;
  EXPECT_EQ(file_create_exclusive(dir.file("lock").c_str()), 0);
  EXPECT_EQ(file_create_exclusive(dir.file("lock").c_str()), 1);
  EXPECT_EQ(file_create_exclusive(dir.file("no/such/dir").c_str()), -1);
}

TEST(FileTest, InjectedFaultFailsExactlyTheNthWrite) {
  TempDir dir;
  File f;
  ASSERT_TRUE(f.open(dir.file("t").c_str(), FileMode::kCreate));
  file_fault_set(2);
  EXPECT_TRUE(f.put('a'));
  EXPECT_FALSE(f.write("bc", 2));
  EXPECT_TRUE(f.print("%d", 7));
  file_fault_set(0);
  ASSERT_TRUE(f.close());
  EXPECT_EQ(read_file(dir.file("t")), "a7");
}

TEST(FileTest, FaultBelowTheCacheStrikesWhereTheFileReallyChanges) {
  // Writes into the cache change no file: the switch counts the create and
  // its status, and the write-back at close, then the rename and the remove.
  TempDir dir;
  std::string a = dir.file("a");
  std::string b = dir.file("b");
  fault_calls_set(3);
  File f;
  ASSERT_TRUE(f.open(a.c_str(), FileMode::kCreate));  // calls 1 and 2
  EXPECT_TRUE(f.write("abc", 3));
  EXPECT_TRUE(f.put('d'));
  EXPECT_EQ(fault_calls_count(), 2);
  EXPECT_FALSE(f.close()) << "the write-back, call 3, failed";
  fault_calls_set(1);
  EXPECT_FALSE(file_rename(a.c_str(), b.c_str()));
  EXPECT_TRUE(file_present(a));
  fault_calls_set(1);
  EXPECT_FALSE(file_remove(a.c_str()));
  EXPECT_TRUE(file_present(a));
  fault_calls_set(0);
  EXPECT_TRUE(file_rename(a.c_str(), b.c_str()));
  EXPECT_EQ(read_file(b), "");
}

TEST(FileTest, ScatteredWritesBeyondTheCacheReadBackExactly) {
  // More data than the cache holds, written and read at random places, must
  // match a plain in-memory copy both before and after the close.
  TempDir dir;
  const long kSize = 6L << 20;
  std::string expect(kSize, '\0');
  File f;
  ASSERT_TRUE(f.open(dir.file("big").c_str(), FileMode::kCreateUpdate));
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    long at = static_cast<long>(rng() % (kSize - 100));
    std::string chunk(1 + rng() % 90, static_cast<char>('a' + i % 26));
    ASSERT_TRUE(f.seek(at));
    ASSERT_TRUE(f.write(chunk.data(), chunk.size()));
    expect.replace(static_cast<std::size_t>(at), chunk.size(), chunk);
    if (i % 7 == 0) {
      long probe = static_cast<long>(rng() % (kSize - 64));
      char got[64];
      ASSERT_TRUE(f.seek(probe));
      long have = f.size();
      std::size_t n = f.read(got, sizeof got);
      ASSERT_EQ(static_cast<long>(n), std::max<long>(0, std::min<long>(64, have - probe)));
      EXPECT_EQ(std::string(got, n), expect.substr(static_cast<std::size_t>(probe), n));
    }
  }
  long size = f.size();
  ASSERT_TRUE(f.close());
  EXPECT_EQ(read_file(dir.file("big")), expect.substr(0, static_cast<std::size_t>(size)));
}

TEST(FileTest, LongRunsAndScatteredWritesInEveryModeMatchAPlainCopy) {
  // Writes from start to end (written back many blocks in one call), gaps,
  // rewrites and small scattered writes, in each writing mode, checked
  // against a plain in-memory copy on the disk after every flush, after
  // evictions and after the close.
  struct Mode {
    FileMode mode;
    std::string before;  // the file's bytes before the open ("" also: none)
  };
  const Mode modes[] = {{FileMode::kCreateUpdate, ""},
                        {FileMode::kCreate, ""},
                        {FileMode::kCreateNew, ""},
                        {FileMode::kUpdate, std::string(300000, 'o')},
                        {FileMode::kAppend, std::string(20000, 'o')}};
  for (std::size_t m = 0; m < std::size(modes); ++m) {
    SCOPED_TRACE(m);
    const Mode& mode = modes[m];
    TempDir dir;
    std::string name = dir.file("f");
    if (!mode.before.empty()) write_file(name, mode.before);
    std::string expect = mode.before;
    File f;
    ASSERT_TRUE(f.open(name.c_str(), mode.mode));
    std::mt19937 rng(static_cast<unsigned>(11 + m));
    long pos = mode.mode == FileMode::kAppend ? static_cast<long>(expect.size()) : 0;
    for (int i = 0; i < 400; ++i) {
      unsigned kind = rng() % 10;
      std::size_t len = kind < 4 ? 1 + rng() % 200000 : 1 + rng() % 40;  // a long run or a few bytes
      if (kind == 9 && mode.mode != FileMode::kAppend) {
        pos = static_cast<long>(rng() % (expect.size() + 70000));  // anywhere, beyond the end too
      }
      if (kind >= 6 && kind <= 8 && mode.mode != FileMode::kAppend) {
        // A few bytes just before or after a multiple of 16 KiB, where the
        // cache's blocks meet (and a run must not skip a gap).
        long edge = 16384L * static_cast<long>(rng() % (expect.size() / 16384 + 2));
        pos = std::max(0L, edge - 30 + static_cast<long>(rng() % 60));
      }
      if (mode.mode == FileMode::kAppend) pos = static_cast<long>(expect.size());
      std::string chunk(len, '\0');
      for (char& c : chunk) c = static_cast<char>('a' + rng() % 26);
      ASSERT_TRUE(f.seek(pos));
      ASSERT_TRUE(f.write(chunk.data(), chunk.size()));
      if (expect.size() < pos + len) expect.resize(static_cast<std::size_t>(pos) + len, '\0');
      expect.replace(static_cast<std::size_t>(pos), len, chunk);
      pos += static_cast<long>(len);
      if (rng() % 25 == 0) {
        ASSERT_TRUE(f.flush());
        ASSERT_EQ(read_file(name), expect) << "after flush " << i;
      }
    }
    ASSERT_TRUE(f.close());
    EXPECT_EQ(read_file(name), expect);
  }
}

// Pieces of hundreds of KiB, which pass the cache where it holds nothing of
// their whole blocks, between small writes and reads that the cache holds
// (before, inside and after them), at block edges and off them, over the
// disk's bytes and past the end: the file reads back and ends as a plain
// copy, in every mode that writes in place.
TEST(FileTest, LongPiecesPastTheCacheAndSmallOnesInItMatchAPlainCopy) {
  const FileMode modes[] = {FileMode::kUpdate, FileMode::kCreateUpdate, FileMode::kCreate, FileMode::kCreateNew};
  for (FileMode mode : modes) {
    for (bool behind : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + (behind ? " to be synced" : ""));
      TempDir dir;
      std::string name = dir.file("f");
      std::mt19937 rng(static_cast<unsigned>(31 + static_cast<int>(mode) * 2 + behind));
      std::string expect;
      if (mode == FileMode::kUpdate) {
        expect.assign(700000, '\0');
        for (char& c : expect) c = static_cast<char>(rng());
        write_file(name, expect);
      }
      File f;
      ASSERT_TRUE(f.open(name.c_str(), mode));
      if (behind) f.will_sync();
      bool readable = mode != FileMode::kCreate;
      for (int i = 0; i < 120; ++i) {
        auto size = static_cast<long>(expect.size());
        unsigned kind = rng() % 8;
        long at = static_cast<long>(rng() % static_cast<unsigned>(size + 50000));
        if (rng() % 2 == 0) at = at / 16384 * 16384 + (rng() % 3 == 0 ? 8 : 0);  // at a block edge, or a magic past it
        if (kind < 4) {
          std::size_t len = kind < 2 ? 262144 + rng() % 400000 : 1 + rng() % 3000;
          std::string chunk(len, '\0');
          for (char& c : chunk) c = static_cast<char>('a' + rng() % 26);
          ASSERT_TRUE(f.seek(at));
          ASSERT_TRUE(f.write(chunk.data(), len));
          if (expect.size() < at + len) expect.resize(static_cast<std::size_t>(at) + len, '\0');
          expect.replace(static_cast<std::size_t>(at), len, chunk);
        } else if (kind == 4) {
          ASSERT_TRUE(f.flush());
          ASSERT_EQ(read_file(name), expect) << "after flush " << i;
        } else if (readable) {
          std::size_t n = kind == 5 ? 1 + rng() % 300000 : 1 + rng() % 60;
          std::size_t want = at >= size ? 0 : std::min<std::size_t>(n, static_cast<std::size_t>(size - at));
          std::string got(n, '\0');
          ASSERT_TRUE(f.seek(at));
          ASSERT_EQ(f.read(got.data(), n), want) << i;
          got.resize(want);
          ASSERT_TRUE(got == expect.substr(static_cast<std::size_t>(std::min(at, size)), want)) << i << " at " << at;
        }
        ASSERT_EQ(f.size(), static_cast<long>(expect.size()));
      }
      ASSERT_TRUE(f.close());
      EXPECT_TRUE(read_file(name) == expect);
    }
  }
}

TEST(FileTest, AFileToBeSyncedReachesTheSystemInRunsAsTheyFill) {
  // So that a sync at the end waits only for the tail: whole runs of 256 KiB
  // are handed over (and on their way to the disk) before the close, in
  // every mode that writes in place, the first run too where the file held
  // a few bytes before (a magic) and is filled after them; a file opened to
  // append keeps its order and waits for the flush.  A file not to be
  // synced hands over the whole runs it grows by past the bytes on the
  // disk (their blocks serve the next ones), but bytes it writes over the
  // disk's wait for the flush (they may well be replaced again).
  const long kRun = 256L << 10;
  struct Case {
    FileMode mode;
    bool will_sync;
    long handed;       // bytes on the disk before the close
    const char* held;  // the file's bytes before the writes, which follow them
  };
  for (const Case c : {Case{FileMode::kCreate, true, 2 * kRun, ""}, Case{FileMode::kCreateUpdate, true, 2 * kRun, ""},
                       Case{FileMode::kCreateNew, true, 2 * kRun, ""}, Case{FileMode::kUpdate, true, 2 * kRun, ""},
                       Case{FileMode::kUpdate, true, 2 * kRun, "MAGIC..."},
                       Case{FileMode::kAppend, true, 0, ""}, Case{FileMode::kCreateUpdate, false, 2 * kRun, ""}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + (c.will_sync ? " to be synced" : "") +
                 (*c.held != '\0' ? " after bytes held" : ""));
    TempDir dir;
    std::string name = dir.file("f");
    if (c.mode == FileMode::kUpdate || c.mode == FileMode::kAppend) write_file(name, c.held);
    File f;
    ASSERT_TRUE(f.open(name.c_str(), c.mode));
    std::string held = c.held;
    ASSERT_TRUE(f.seek(static_cast<long>(held.size())));
    if (c.will_sync) f.will_sync();
    std::string bytes;
    for (long i = 0; i < 2 * kRun + 5000; ++i) bytes += static_cast<char>('a' + i % 23);
    for (std::size_t at = 0; at < bytes.size(); at += 1000) {
      ASSERT_TRUE(f.write(bytes.data() + at, std::min<std::size_t>(1000, bytes.size() - at)));
    }
    std::string whole = held + bytes;
    std::string on_disk = read_file(name);
    EXPECT_EQ(on_disk.size(), static_cast<std::size_t>(c.handed > 0 ? c.handed : static_cast<long>(held.size())));
    EXPECT_TRUE(on_disk == whole.substr(0, on_disk.size())) << "the bytes handed over differ";
    ASSERT_TRUE(f.close());
    EXPECT_EQ(read_file(name), whole);
  }
  // Written over from the start, a file not to be synced changes on the disk
  // only at the flush.
  TempDir dir;
  std::string name = dir.file("f");
  std::string before(2 * kRun + 5000, 'o');
  write_file(name, before);
  File f;
  ASSERT_TRUE(f.open(name.c_str(), FileMode::kUpdate));
  std::string bytes(before.size(), 'n');
  for (std::size_t at = 0; at < bytes.size(); at += 1000) {
    ASSERT_TRUE(f.write(bytes.data() + at, std::min<std::size_t>(1000, bytes.size() - at)));
  }
  EXPECT_EQ(read_file(name), before) << "bytes written over the disk's were handed over early";
  ASSERT_TRUE(f.flush());
  EXPECT_EQ(read_file(name), bytes);
  ASSERT_TRUE(f.close());
}

TEST(FileTest, BlocksWrittenBehindAndUsedAgainReadBackAsWritten) {
  // A file written from start to end well past what the cache keeps of it,
  // with reads, views and rewrites of what it wrote earlier (blocks already
  // written behind and perhaps taken for later ones) in between.
  for (FileMode mode : {FileMode::kCreateUpdate, FileMode::kUpdate, FileMode::kCreate}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TempDir dir;
    std::string name = dir.file("f");
    std::mt19937 rng(5 + static_cast<unsigned>(mode));
    std::string expect(mode == FileMode::kUpdate ? 100000 : 0, 'o');
    write_file(name, expect);
    File f;
    ASSERT_TRUE(f.open(name.c_str(), mode));
    f.will_sync();
    bool readable = mode != FileMode::kCreate;
    long end = 0;
    while (end < (3L << 20)) {
      std::string chunk(1 + rng() % 30000, '\0');
      for (char& c : chunk) c = static_cast<char>('a' + rng() % 26);
      ASSERT_TRUE(f.seek(end));
      ASSERT_TRUE(f.write(chunk.data(), chunk.size()));
      if (expect.size() < end + chunk.size()) expect.resize(static_cast<std::size_t>(end) + chunk.size());
      expect.replace(static_cast<std::size_t>(end), chunk.size(), chunk);
      end += static_cast<long>(chunk.size());
      for (int k = 0; k < 3; ++k) {
        long at = static_cast<long>(rng() % static_cast<unsigned>(end));
        std::size_t n = std::min<std::size_t>(1 + rng() % 100, static_cast<std::size_t>(end - at));
        ASSERT_TRUE(f.seek(at));
        if (k == 0 && rng() % 4 == 0) {
          std::string bytes(n, static_cast<char>('A' + rng() % 26));
          ASSERT_TRUE(f.write(bytes.data(), n));
          expect.replace(static_cast<std::size_t>(at), n, bytes);
        } else if (readable) {
          std::string got(n, '\0');
          const uint8_t* seen = rng() % 2 == 0 ? f.view(n) : nullptr;
          if (seen != nullptr) {
            got.assign(reinterpret_cast<const char*>(seen), n);
          } else {
            ASSERT_EQ(f.read(got.data(), n), n);
          }
          ASSERT_EQ(got, expect.substr(static_cast<std::size_t>(at), n)) << at;
        }
      }
    }
    ASSERT_TRUE(f.close());
    EXPECT_EQ(read_file(name), expect);
  }
}

TEST(FileTest, PiecesAppendedKeepTheirOrderAndAFailedOneShows) {
  // Small pieces wait in the cache, a piece of a block or more goes to the
  // system at once, after them; a failure of either write-back shows in the
  // write or at the close, never as success.
  const std::string small(100, 'a');
  const std::string big(40000, 'b');
  const std::string tail(10, 'c');
  for (long n = 0;; ++n) {
    SCOPED_TRACE(n);
    TempDir dir;
    std::string name = dir.file("log");
    write_file(name, "head\n");
    fault_calls_set(n);
    File f;
    bool ok = f.open(name.c_str(), FileMode::kAppend);
    ok = ok && f.write(small.data(), small.size());
    ok = f.write(big.data(), big.size()) && ok;
    ok = f.write(tail.data(), tail.size()) && ok;
    ok = f.close() && ok;
    long calls = fault_calls_count();
    fault_calls_set(0);
    if (n == 0 || n > calls) {
      ASSERT_TRUE(ok);
      EXPECT_EQ(read_file(name), "head\n" + small + big + tail);
      if (n > calls) break;
      continue;
    }
    EXPECT_FALSE(ok) << "a failed write passed off as success";
  }
}

TEST(FileTest, LongReadsMatchThePlainCopyWhereverTheCacheHoldsTheBytes) {
  // Reads of a block or more over bytes only on the disk, bytes cached,
  // bytes changed and not yet written back, holes left by writes past the
  // end, and the end of the file.
  TempDir dir;
  std::string name = dir.file("r");
  std::mt19937 rng(17);
  std::string expect(900000, '\0');
  for (char& c : expect) c = static_cast<char>(rng());
  write_file(name, expect);
  File f;
  ASSERT_TRUE(f.open(name.c_str(), FileMode::kUpdate));
  for (int i = 0; i < 600; ++i) {
    auto size = static_cast<long>(expect.size());
    long at = static_cast<long>(rng() % static_cast<unsigned>(size + 40000));
    ASSERT_TRUE(f.seek(at));
    unsigned kind = rng() % 10;
    if (kind < 3) {
      std::string chunk(1 + rng() % (kind == 0 ? 40000 : 100), static_cast<char>('a' + i % 26));
      ASSERT_TRUE(f.write(chunk.data(), chunk.size()));
      if (expect.size() < at + chunk.size()) expect.resize(static_cast<std::size_t>(at) + chunk.size(), '\0');
      expect.replace(static_cast<std::size_t>(at), chunk.size(), chunk);
    } else if (kind == 3) {
      ASSERT_TRUE(f.flush());
    } else {
      std::size_t n = 16384 + rng() % 200000;
      std::size_t want = at >= size ? 0 : std::min<std::size_t>(n, static_cast<std::size_t>(size - at));
      std::string got(n, '\0');
      ASSERT_EQ(f.read(got.data(), n), want) << i;
      got.resize(want);
      ASSERT_EQ(got, expect.substr(static_cast<std::size_t>(std::min(at, size)), want)) << i << " at " << at;
      EXPECT_EQ(f.tell(), at + static_cast<long>(want));
    }
  }
  ASSERT_TRUE(f.close());
  EXPECT_EQ(read_file(name), expect);
}

TEST(FileTest, FailedWriteBackOfALongRunIsReported) {
  // A run written back in one call: when that call fails, the close says so
  // at every point of the file's life the failure may strike, for a file
  // evicting its blocks and for one to be synced, written behind.  Between
  // the latter's write-backs stands the advice to start them on their way
  // to the disk, whose failure fails nothing.  Written in pieces the cache
  // takes, or in one piece that goes to the system past the cache (one call).
  for (long n = 3; n <= 11; ++n) {
    for (int how = 0; how < (n == 3 ? 4 : 2); ++how) {
      bool behind = how % 2 == 1;
      std::size_t piece = how < 2 ? 100000 : 5L << 20;
      SCOPED_TRACE(std::to_string(n) + (behind ? " written behind" : "") + " pieces of " + std::to_string(piece));
      TempDir dir;
      fault_calls_set(n);
      File f;
      ASSERT_TRUE(f.open(dir.file("f").c_str(), FileMode::kCreate));  // calls 1 and 2
      if (behind) f.will_sync();
      std::string big(5L << 20, 'z');  // more than the cache holds
      bool wrote = true;
      for (std::size_t at = 0; at < big.size() && wrote; at += piece) {
        wrote = f.write(big.data() + at, std::min(piece, big.size() - at));
      }
      bool closed = f.close();
      long calls = fault_calls_count();
      fault_calls_set(0);
      ASSERT_GE(calls, n) << "the write-backs were fewer than expected";
      if (fault_hit_advice()) {
        EXPECT_TRUE(wrote && closed) << "failed advice failed the write";
        EXPECT_EQ(read_file(dir.file("f")), big);
        continue;
      }
      EXPECT_FALSE(wrote && closed) << "a failed write-back passed off as success";
    }
  }
}

// A file read onward from start to end as records and as long pieces, with
// jumps back to bytes it passed (blocks a file only read no longer holds)
// and forward past blocks: every read and view gives the plain copy's bytes,
// also where a file open for updates is written on its way (its changed
// blocks must never be let go unwritten).
TEST(FileTest, AFileReadOnwardAndBackGivesThePlainCopy) {
  struct Case {
    const char* what;
    std::size_t record;  // bytes of one read (straddling blocks now and then)
    unsigned back;       // one read in `back` jumps back (0: never)
    unsigned skip;       // one read in `skip` jumps a few blocks ahead (0: never)
    bool update = false;  // opened for updates, a record written now and then
  };
  const Case cases[] = {
      {"records from start to end", 44, 0, 0},
      {"records, now and then back", 44, 300, 0},
      {"records, often back and ahead", 24, 40, 40},
      {"long pieces", 40000, 0, 0},
      {"long pieces, back and ahead", 23000, 5, 7},
      {"single bytes, back often", 1, 2000, 3000},
      {"records written on the way", 44, 0, 0, true},
      {"records written on the way, back and ahead", 44, 300, 40, true},
  };
  TempDir dir;
  std::mt19937 rng(23);
  std::string expect(16384L * 41 + 777, '\0');
  for (char& c : expect) c = static_cast<char>(rng());
  auto size = static_cast<long>(expect.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir.file("r"), expect);
    File f;
    ASSERT_TRUE(f.open(dir.file("r").c_str(), c.update ? FileMode::kUpdate : FileMode::kRead));
    long at = 0;
    std::string got(c.record, '\0');
    for (int i = 0; i < 60000 && at < size; ++i) {
      if (c.back != 0 && rng() % c.back == 0) at = static_cast<long>(rng() % static_cast<unsigned>(at + 1));
      if (c.skip != 0 && rng() % c.skip == 0) at += 16384L * (1 + rng() % 3) + static_cast<long>(rng() % 100);
      ASSERT_TRUE(f.seek(at));
      std::size_t want = at >= size ? 0 : std::min<std::size_t>(c.record, static_cast<std::size_t>(size - at));
      if (c.update && want > 0 && rng() % 7 == 0) {
        std::string chunk(want, static_cast<char>('a' + i % 26));
        ASSERT_TRUE(f.write(chunk.data(), want));
        expect.replace(static_cast<std::size_t>(at), want, chunk);
        at += static_cast<long>(want);
        continue;
      }
      const uint8_t* seen = rng() % 2 == 0 ? f.view(c.record) : nullptr;
      if (seen != nullptr) {
        ASSERT_EQ(want, c.record);
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(seen), c.record),
                  expect.substr(static_cast<std::size_t>(at), c.record))
            << i << " at " << at;
      } else {
        ASSERT_EQ(f.read(got.data(), c.record), want) << i << " at " << at;
        ASSERT_EQ(got.substr(0, want), expect.substr(static_cast<std::size_t>(std::min(at, size)), want))
            << i << " at " << at;
      }
      at += static_cast<long>(want);
      ASSERT_EQ(f.tell(), at);
      if (want == 0) break;
    }
    EXPECT_TRUE(f.close());
    EXPECT_EQ(read_file(dir.file("r")), expect);
  }
}

// Bytes seen in place (view) and read by copy, between writes at random
// places over an existing file, a file growing at its end and the bytes
// around its end: both must give what a plain in-memory copy holds, and a
// view that cannot be had leaves the position for the read.
TEST(FileTest, ViewsAndReadsMatchThePlainCopyBetweenWrites) {
  TempDir dir;
  std::mt19937 rng(11);
  std::string expect(200000, '\0');
  for (char& c : expect) c = static_cast<char>(rng());
  write_file(dir.file("v"), expect);
  File f;
  ASSERT_TRUE(f.open(dir.file("v").c_str(), FileMode::kUpdate));
  long views = 0;
  for (int i = 0; i < 20000; ++i) {
    auto size = static_cast<long>(expect.size());
    long at = static_cast<long>(rng() % static_cast<unsigned>(size + 80)) - 40;
    at = std::max(0L, at);
    std::size_t n = 1 + rng() % 70;
    ASSERT_TRUE(f.seek(at));
    switch (rng() % 3) {
      case 0: {
        std::string chunk(n, static_cast<char>('a' + i % 26));
        ASSERT_TRUE(f.write(chunk.data(), n));
        if (static_cast<std::size_t>(at) + n > expect.size()) expect.resize(static_cast<std::size_t>(at) + n, '\0');
        expect.replace(static_cast<std::size_t>(at), n, chunk);
        break;
      }
      case 1: {
        const uint8_t* seen = f.view(n);
        if (seen != nullptr) {
          ++views;
          ASSERT_LE(at + static_cast<long>(n), size);
          EXPECT_EQ(std::string(reinterpret_cast<const char*>(seen), n), expect.substr(static_cast<std::size_t>(at), n)) << i;
          EXPECT_EQ(f.tell(), at + static_cast<long>(n));
          break;
        }
        EXPECT_EQ(f.tell(), at);
        [[fallthrough]];
      }
      default: {
        char got[80];
        std::size_t want = at >= size ? 0 : std::min<std::size_t>(n, static_cast<std::size_t>(size - at));
        ASSERT_EQ(f.read(got, n), want) << i;
        EXPECT_EQ(std::string(got, want), expect.substr(static_cast<std::size_t>(std::min(at, size)), want)) << i;
        break;
      }
    }
  }
  EXPECT_GT(views, 5000);  // most views lie inside one block
  ASSERT_TRUE(f.close());
  EXPECT_EQ(read_file(dir.file("v")), expect);
}

// Bytes between the end of a file and a write past it read as zero, whether
// the gap lies in the block of the old end, in the block written or in
// blocks between, before the close and after it.
TEST(FileTest, GapsLeftByWritesPastTheEndReadAsZero) {
  struct Case {
    long existing;  // bytes in the file before it is opened
    long at;        // where the write lands
  };
  const Case cases[] = {{0, 5}, {100, 16380}, {16380, 16390}, {16384, 40000}, {20000, 20001},
                        {5, 70000}, {33000, 33000 + 16384 * 2 + 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE("existing " + std::to_string(c.existing) + ", at " + std::to_string(c.at));
    TempDir dir;
    std::string expect(static_cast<std::size_t>(c.existing), 'o');
    write_file(dir.file("g"), expect);
    File f;
    ASSERT_TRUE(f.open(dir.file("g").c_str(), FileMode::kUpdate));
    // The old end's block is in the cache, with what stood after it before.
    char first[1];
    if (c.existing > 0) {
      ASSERT_EQ(f.read(first, 1), 1u);
    }
    ASSERT_TRUE(f.seek(c.at));
    ASSERT_TRUE(f.write("new", 3));
    expect.resize(static_cast<std::size_t>(c.at), '\0');
    expect += "new";
    std::string got(expect.size(), 'x');
    ASSERT_TRUE(f.seek(0));
    ASSERT_EQ(f.read(got.data(), got.size()), got.size());
    EXPECT_EQ(got, expect);
    // In place too, a few bytes at a time.
    for (long at = 0; at + 8 <= static_cast<long>(expect.size()); at += 997) {
      ASSERT_TRUE(f.seek(at));
      const uint8_t* seen = f.view(8);
      if (seen != nullptr) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(seen), 8), expect.substr(static_cast<std::size_t>(at), 8));
      }
    }
    ASSERT_TRUE(f.close());
    EXPECT_EQ(read_file(dir.file("g")), expect);
  }
}

TEST(FileTest, AppendAddsAtTheEndOfAnExistingFileWhereverThePositionIs) {
  TempDir dir;
  write_file(dir.file("log"), "old\n");
  File f;
  ASSERT_TRUE(f.open(dir.file("log").c_str(), FileMode::kAppend));
  ASSERT_TRUE(f.print("new %d\n", 1));
  ASSERT_TRUE(f.flush());
  ASSERT_TRUE(f.seek(0));
  ASSERT_TRUE(f.write("x", 1));
  char c;
  EXPECT_EQ(f.read(&c, 1), 0u);  // a file opened for appending is not read
  ASSERT_TRUE(f.close());
  EXPECT_EQ(read_file(dir.file("log")), "old\nnew 1\nx");
}

TEST(FileTest, WriteOnlyFileKeepsBytesBetweenSeparateWrites) {
  TempDir dir;
  File f;
  ASSERT_TRUE(f.open(dir.file("t").c_str(), FileMode::kCreate));
  ASSERT_TRUE(f.write("abc", 3));
  ASSERT_TRUE(f.flush());
  ASSERT_TRUE(f.seek(10));
  ASSERT_TRUE(f.write("x", 1));
  ASSERT_TRUE(f.seek(1));
  ASSERT_TRUE(f.write("Y", 1));
  ASSERT_TRUE(f.close());
  EXPECT_EQ(read_file(dir.file("t")), std::string("aYc\0\0\0\0\0\0\0x", 11));
}

TEST(FileTest, AFailedWriteBackStaysFailedUntilTheClose) {
  // A write-back that fails (the disk errs once, then works again) keeps
  // the file failed: every later flush and sync says so, though their own
  // write-backs go through, and so does the close; the bytes that failed
  // stay in the cache and are tried again rather than dropped.
  // The sync's own failure too: the system reports a lost write-back to
  // one fdatasync only, so the next one would succeed.
  struct Case {
    const char* what;
    bool sync_fails;         // the sync fails, not the flush's write-back
    bool (*after)(File& f);  // the step after the failed one
  };
  const Case cases[] = {
      {"flush again", false, [](File& f) { return f.flush(); }},
      {"sync", false, [](File& f) { return f.sync(); }},
      {"write more, then flush", false, [](File& f) { return f.write("more", 4) && f.flush(); }},
      {"write more, then sync", false, [](File& f) { return f.write("more", 4) && f.sync(); }},
      {"close", false, [](File& f) { return f.close(); }},
      {"failed sync, then sync again", true, [](File& f) { return f.sync(); }},
      {"failed sync, then write more and flush", true,
       [](File& f) { return f.write("more", 4) && f.flush(); }},
      {"failed sync, then close", true, [](File& f) { return f.close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    File f;
    ASSERT_TRUE(f.open(dir.file("f").c_str(), FileMode::kCreateUpdate));
    ASSERT_TRUE(f.write("first bytes", 11));
    if (c.sync_fails) {
      ASSERT_TRUE(f.flush());
      io_failure_clear();
      fault_calls_set(1);  // the sync's fdatasync, nothing being left to write back
      EXPECT_FALSE(f.sync());
      fault_calls_set(0);
      EXPECT_EQ(io_failure_text(), dir.file("f") + ": fdatasync: " + std::strerror(EIO));
    } else {
      fault_calls_set(1);  // the next write-back
      EXPECT_FALSE(f.flush());
      fault_calls_set(0);
    }
    EXPECT_FALSE(c.after(f)) << "the failure was forgotten";
    if (f.is_open()) {
      EXPECT_FALSE(f.flush());
      EXPECT_FALSE(f.close()) << "the close must report the failure";
    }
    EXPECT_EQ(read_file(dir.file("f")).substr(0, 11), "first bytes") << "the failed bytes were dropped";
    // A file opened afresh starts sound.
    ASSERT_TRUE(f.open(dir.file("f").c_str(), FileMode::kUpdate));
    ASSERT_TRUE(f.write("x", 1));
    EXPECT_TRUE(f.flush());
    EXPECT_TRUE(f.close());
  }
}

TEST(FileTest, ADirectoryIsNoFile) {
  TempDir dir;
  File f;
  EXPECT_FALSE(f.open(dir.path().c_str(), FileMode::kRead));
  EXPECT_FALSE(f.is_open());
  EXPECT_FALSE(file_exists(dir.path().c_str()));
}

// A FIFO in a table's or a report's place: opening it for reading would wait
// for a writer for ever, so it is refused at once in every mode.  The alarm
// ends the test program if an open waits.
TEST(FileTest, AFifoIsRefusedWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir.file("planet.data");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::alarm(20);
  for (FileMode mode : {FileMode::kRead, FileMode::kUpdate, FileMode::kCreate, FileMode::kAppend}) {
    File f;
    EXPECT_FALSE(f.open(fifo.c_str(), mode));
    EXPECT_FALSE(f.is_open());
  }
  EXPECT_FALSE(file_exists(fifo.c_str()));
  ::alarm(0);
}

// Every kind of move, from a position of 5 in a file of 10 bytes: where it
// leaves the position, and that a refused one leaves it where it was.
TEST(FileTest, SeekMovesOrRefusesAndTellFollows) {
  struct Case {
    long offset;
    int whence;
    bool moved;
    long at;
  };
  const Case cases[] = {
      {0, SEEK_SET, true, 0},           {7, SEEK_SET, true, 7},
      {25, SEEK_SET, true, 25},         {-1, SEEK_SET, false, 5},
      {3, SEEK_CUR, true, 8},           {-5, SEEK_CUR, true, 0},
      {-6, SEEK_CUR, false, 5},         {LONG_MAX, SEEK_CUR, false, 5},
      {0, SEEK_END, true, 10},          {-4, SEEK_END, true, 6},
      {-11, SEEK_END, false, 5},        {LONG_MAX - 5, SEEK_CUR, true, LONG_MAX},
  };
  TempDir dir;
  write_file(dir.file("t"), "0123456789");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " from " + std::to_string(c.whence));
    File f;
    ASSERT_TRUE(f.open(dir.file("t").c_str(), FileMode::kRead));
    ASSERT_TRUE(f.seek(5));
    EXPECT_EQ(f.seek(c.offset, c.whence), c.moved);
    EXPECT_EQ(f.tell(), c.at);
    if (c.at == 7) {
      EXPECT_EQ(f.get(), '7');  // reads go on from there
    }
  }
  File closed;
  EXPECT_FALSE(closed.seek(0));
  EXPECT_FALSE(closed.seek(0, SEEK_END));
  EXPECT_EQ(closed.tell(), -1);
}

}  // namespace
