// Tests of the orders tool's jobs on orders.data: appending, replacing,
// listing, and leaving the file untouched whenever a job fails.
#include "orders_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "exchange/bytes.h"
#include "orders_text.h"
#include "support/testfs.h"
#include "util/file.h"
#include "util/result.h"
#include "support/fault_switch.h"
#include "support/read_only.h"

namespace {

using namespace exbytes;

// Runs the write and list jobs on a real orders.data in a scratch directory and compares the file
// byte for byte with strings built from the exbytes helpers. Orders start as text that parse turns
// into records, so a mistake in a test's own text fails there. The fixture gives each test a fresh
// directory and clears the fault switch afterwards. The last test arms that switch to make the
// write fail at one step after another.
std::vector<order> parse(const std::string& text) {
  OrdersText t = orders_text_parse(text);
  EXPECT_TRUE(t.errors.empty());
  return t.orders;
}

class OrdersFileJobTest : public ::testing::Test {
 protected:
  // Runs even when a fatal assertion ends a test early, so an armed fault cannot reach the next
  // test.
  void TearDown() override { file_fault_set(0); }
  std::string path() const { return dir_.file("orders.data"); }
  std::string prefix() const { return dir_.prefix(); }
  // Only orders.data may be left in the game directory.
  void expect_no_scratch() const {
    // An empty directory passes as well, which the failed writes without an earlier file rely on.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      EXPECT_EQ(entry.path().filename(), "orders.data");
    }
  }
  std::string list() {
    std::string out, error;
    EXPECT_EQ(orders_file_list(prefix(), out, error), RC_OK) << error;
    return out;
  }

  TempDir dir_;
  std::string error_;
};

TEST_F(OrdersFileJobTest, CreatesAppendsAndReplaces) {
  ASSERT_EQ(orders_file_write(prefix(), {}, false, error_), RC_OK) << error_;
  EXPECT_EQ(read_file(path()), orders_magic()) << "a missing file is made with its magic";
  ASSERT_EQ(orders_file_write(prefix(), parse("planets Vega\n"), false, error_), RC_OK);
  ASSERT_EQ(orders_file_write(prefix(), parse("resign Orion\njoin 3 Cyr\n"), false, error_), RC_OK);
  // Both appended batches follow the first in order, under a single magic. The join record has its
  // player id before the name.
  EXPECT_EQ(read_file(path()),
            orders_magic() + "P" + name("Vega") + "R" + name("Orion") + "J" + i32(3) + name("Cyr"));
  EXPECT_EQ(list(), "planets Vega\nresign Orion\njoin 3 Cyr\n");
  ASSERT_EQ(orders_file_write(prefix(), parse("fleets Vega\n"), true, error_), RC_OK);
  EXPECT_EQ(read_file(path()), orders_magic() + "F" + name("Vega"));
  expect_no_scratch();
}

TEST_F(OrdersFileJobTest, AppendingKeepsTheBytesThatAreThere) {
  // Bytes after a name's zero carry no meaning, but they are not ours to change.
  const std::string old = orders_magic() + "P" + std::string("Ann\0garbage\x01\x02\x03\x04", 16);
  // The 16 bytes of the name field are "Ann", its zero, seven letters, four control bytes and the
  // literal's own closing zero. Building the record anew from the name would lose the bytes after
  // the first zero, and the comparison below would show it.
  write_file(path(), old);
  ::chmod(path().c_str(), 0640);
  ASSERT_EQ(orders_file_write(prefix(), parse("fleets Bob\n"), false, error_), RC_OK);
  EXPECT_EQ(read_file(path()), old + "F" + name("Bob"));
  struct stat st;
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its permissions";
}

TEST_F(OrdersFileJobTest, RefusesAForeignOrDamagedFileAndLeavesItAlone) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  // In the last two cases a whole P record comes first: 8 bytes of magic, 1 kind byte and 16 bytes
  // of name put the bad record at offset 25. The S record there stops after its first name.
  const std::vector<Case> cases = {
      {"CRV100R" + std::string(1, '\0'), "is not an orders file"},
      {"CRV100", "is not an orders file"},
      {orders_magic() + "P" + name("Ann") + "S" + name("Ann"),
       "damaged record at byte offset 25: the file ends inside it"},
      {orders_magic() + "P" + name("Ann") + "x", "offset 25: unknown kind byte \"x\""},
  };
  for (const Case& c : cases) {
    write_file(path(), c.bytes);
    std::string error;
    EXPECT_EQ(orders_file_write(prefix(), parse("planets Vega\n"), false, error), RC_MAGIC);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(read_file(path()), c.bytes);
    expect_no_scratch();
    ASSERT_EQ(orders_file_write(prefix(), parse("planets Vega\n"), true, error), RC_OK)
        << "--replace starts afresh whatever was there";
    EXPECT_EQ(read_file(path()), orders_magic() + "P" + name("Vega"));
  }
}

TEST_F(OrdersFileJobTest, ListShowsTheRecordsBeforeTheDamage) {
  // The W record announces 9 bytes of text but only 5 follow, so the listing must stop at offset
  // 25, after Ann's record.
  write_file(path(),
             orders_magic() + "P" + name("Ann") + "W" + name("Ann") + name("*") + u16(9) + "short");
  std::string out, error;
  EXPECT_EQ(orders_file_list(prefix(), out, error), RC_MAGIC);
  EXPECT_EQ(out, "planets Ann\n");
  EXPECT_NE(error.find("damaged record at byte offset 25"), std::string::npos) << error;
  // A file that cannot be opened gives RC_IO, apart from the RC_MAGIC of a damaged one.
  EXPECT_EQ(orders_file_list(prefix() + "missing/", out, error), RC_IO);
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST_F(OrdersFileJobTest, ListingOnlyReadsTheFile) {
  // Another user's file, or one on a read-only mount: it may be read, not written.
  write_file(path(), orders_magic() + "P" + name("Ann") + "R" + name("Bob"));
  ASSERT_EQ(::chmod(path().c_str(), 0444), 0);
  make_traversable(dir_.path());
  const std::string dir = prefix();
  // The step reports through its return value, because a failed expectation in the child would be
  // recorded only in the child's memory.
  int rc = run_unprivileged([&] {
    std::string out, error;
    int listed = orders_file_list(dir, out, error);
    return listed != RC_OK ? listed : out == "planets Ann\nresign Bob\n" ? 0 : 100;
  });
  EXPECT_EQ(rc, RC_OK) << "100: the listing differed";
}

TEST_F(OrdersFileJobTest, AFailedWriteAtAnyStepLeavesOrdersDataAsItWas) {
  const std::vector<order> orders = parse("planets Vega\nwrite Vega * \"Hi\"\nresign Vega\n");
  for (bool replace : {false, true}) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::to_string(replace) + std::to_string(existing));
      const std::string old = orders_magic() + "F" + name("Ann");
      bool done = false;
      // Each round moves the failure one step further, until a write gets through. The bound of
      // 100 keeps the loop finite if none does, and the check of done after it then fails.
      for (long nth = 1; !done && nth < 100; ++nth) {
        // Each round starts from the same state, whatever the round before left behind.
        file_remove(path().c_str());
        if (existing) write_file(path(), old);
        file_fault_set(nth);
        std::string error;
        int rc = orders_file_write(prefix(), orders, replace, error);
        // Disarmed before the checks, so that list() does not meet the injected failure.
        file_fault_set(0);
        expect_no_scratch();
        if (rc == RC_OK) {
          done = true;
          // Ann's order comes first only when a file existed and was appended to; in the other
          // three combinations the new orders stand alone.
          EXPECT_EQ(list(), std::string(existing && !replace ? "fleets Ann\n" : "") +
                                "planets Vega\nwrite Vega * \"Hi\"\nresign Vega\n");
          continue;
        }
        EXPECT_EQ(rc, RC_IO) << nth;
        // Without an earlier file, a failed write must not leave a new one either.
        EXPECT_EQ(file_present(path()), existing) << nth;
        if (existing) {
          EXPECT_EQ(read_file(path()), old) << nth;
        }
      }
      EXPECT_TRUE(done);
    }
  }
}

}  // namespace
