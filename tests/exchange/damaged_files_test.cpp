// Both exchange files come from outside the host: every prefix of a file
// holding every kind, and damaged variants, must read to a clean end (2 at a
// record boundary, 4 inside a record) without crash, hang or overrun.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/bytes.h"
#include "exchange/orders.h"
#include "exchange/report.h"
#include "support/testfs.h"
#include "util/result.h"

namespace {

using namespace exbytes;

// Looks at the 16 bytes of the field and no further; strlen would run past a field that lacks its
// zero.
bool name_ends(const char* field) {
  return std::memchr(field, '\0', 16) != nullptr;
}

// The records of a valid file, one string each.
std::vector<std::string> all_orders() {
  // Each string starts with its kind byte, which the prefix test compares with the kind that was
  // read. The order of the list is the order in the file.
  return {
      "J" + i32(-5) + name("Ann"),
      "S" + name("Ann") + name("Vega") + name("Rigel") + i32(10),
      "P" + name("Ann"),
      "F" + name("Ann"),
      "R" + name("Bob"),
      "M" + name("Ann") + name("Vega"),
      "W" + name("Ann") + name("*") + u16(5) + "Hello",
  };
}

std::vector<std::string> all_reports() {
  // A planet entry takes 26 bytes; its first coordinate, 0xFFEC, is -20 as a signed 16-bit number.
  std::string planet = name("Vega") + u16(0xFFEC) + u16(5) + u16(3) + i32(30);
  std::string spot = name("Rigel") + u16(1) + u16(2);
  // A fleet entry takes 42 bytes and starts with a number, so its list ends with a zero number,
  // whereas the planet and map lists end with a space.
  std::string fleet = i32(4) + name("Vega") + name("Rigel") + i32(6) + u16(2);
  return {
      "A" + name("Ann") + i32(1),
      "B" + name("Ann") + i32(1) + name("Bob") + i32(2) + i32(3),
      "D" + name("Bob") + name("Vega") + name("Ann") + i32(4) + i32(5),
      "F" + name("Ann") + fleet + fleet + i32(0),
      "I" + name("Ann") + i32(1) + name("") + u16(7) + i32(8),
      "J" + i32(9) + name("Vega"),
      "M" + name("Ann") + name("Vega") + spot + spot + " ",
      "P" + name("Ann") + planet + planet + " ",
      "S" + name("Ann") + i32(1) + name("Vega") + name("Rigel") + i32(2),
      "V" + name("Ann") + name("Ann"),
      "W" + name("Bob") + name("Ann") + u16(3) + "Hi!",
      "j" + i32(9) + "D",
      "m" + name("Ann") + name("Vega") + "P",
      "s" + name("Ann") + name("Vega") + name("Rigel") + i32(-1) + "S",
      "w" + name("Ann") + name("Nobody") + "R",
  };
}

struct Outcome {
  // When the open fails, the remaining members keep these start values, and last then says nothing
  // about the file.
  int opened = RC_OK;
  int last = RC_OK;         // the result that ended the reading
  std::vector<char> kinds;  // of the records read with 0
  std::size_t entries = 0;  // in the record in hand at the end
  bool names_end = true;    // every name read held its zero byte
};

// Reads the whole file through the orders module.
Outcome read_orders(const TempDir& dir, const std::string& bytes) {
  write_file(dir.file("orders.data"), bytes);
  Outcome out;
  out.opened = orders_open(dir.prefix().c_str());
  // Nothing was opened, so there is nothing to read or close.
  if (out.opened != RC_OK) return out;
  order* o = orders_new();
  // The loop has no condition of its own: it ends at the first result other than RC_OK, which
  // stays in last.
  for (int rc = orders_first(o);; rc = orders_next(o)) {
    out.last = rc;
    if (rc != RC_OK) break;
    out.kinds.push_back(o->kind);
    for (const char* f : {o->empire_name, o->origin, o->destination, o->centre, o->recipient}) {
      out.names_end = out.names_end && name_ends(f);
    }
    // Stops a reader that keeps succeeding without moving forward; the test then fails on the
    // count instead of hanging.
    if (out.kinds.size() > bytes.size()) break;  // each record takes a byte at least
  }
  orders_free(o);
  orders_close();
  return out;
}

Outcome read_reports(const TempDir& dir, const std::string& bytes) {
  write_file(dir.file("report.data"), bytes);
  Outcome out;
  out.opened = report_open(dir.prefix().c_str());
  if (out.opened != RC_OK) return out;
  report* r = report_new();
  for (int rc = report_first(r);; rc = report_next(r)) {
    out.last = rc;
    // Taken before the result is checked, so that the entries kept from a record that broke off
    // are counted too.
    out.entries = r->entries.size();
    if (rc != RC_OK) break;
    out.kinds.push_back(r->kind);
    for (const char* f : {r->homeworld, r->empire_name, r->enemy_name, r->planet_name, r->centre,
                          r->origin, r->destination, r->winner, r->sender, r->recipient}) {
      out.names_end = out.names_end && name_ends(f);
    }
    for (const report_entry& e : r->entries) {
      // The list entries have names of their own, which must hold their zero byte just like those
      // of the record.
      for (const char* f : {e.name, e.origin, e.destination}) {
        out.names_end = out.names_end && name_ends(f);
      }
    }
    if (out.kinds.size() > bytes.size()) break;
  }
  report_free(r);
  report_close();
  return out;
}

using Reader = Outcome (*)(const TempDir&, const std::string&);

struct FileCase {
  const char* what;
  std::string magic;
  std::vector<std::string> records;
  Reader read;
};

std::vector<FileCase> file_cases() {
  return {{"orders", orders_magic(), all_orders(), read_orders},
          {"report", report_magic(), all_reports(), read_reports}};
}

// The expected outcome follows from the record ends alone. In the orders file the first record
// ends at 8 + 21 = 29, so 29 bytes give one record and a clean end, while 30 give the same record
// and RC_MAGIC.
TEST(DamagedFilesTest, EveryPrefixEndsAtTheLastWholeRecord) {
  for (const FileCase& c : file_cases()) {
    std::string whole = c.magic;
    std::vector<std::size_t> ends;  // where each record ends
    for (const std::string& rec : c.records) {
      whole += rec;
      ends.push_back(whole.size());
    }
    TempDir dir;
    for (std::size_t len = 0; len <= whole.size(); ++len) {
      SCOPED_TRACE(std::string(c.what) + " prefix of " + std::to_string(len) + " bytes");
      Outcome got = c.read(dir, whole.substr(0, len));
      // A prefix shorter than the magic must already fail to open.
      if (len < 8) {
        EXPECT_EQ(got.opened, RC_MAGIC);
        continue;
      }
      ASSERT_EQ(got.opened, RC_OK);
      std::size_t whole_records = 0;
      // The magic alone is a valid file without records, so its end counts as a boundary as well.
      bool at_boundary = len == 8;
      for (std::size_t end : ends) {
        if (end <= len) ++whole_records;
        if (end == len) at_boundary = true;
      }
      EXPECT_EQ(got.kinds.size(), whole_records);
      // Bounded by both counts, since the check above does not stop the test when they differ.
      for (std::size_t i = 0; i < got.kinds.size() && i < whole_records; ++i) {
        EXPECT_EQ(got.kinds[i], c.records[i][0]);
      }
      EXPECT_EQ(got.last, at_boundary ? RC_NONE : RC_MAGIC);
      EXPECT_TRUE(got.names_end);
    }
  }
}

TEST(DamagedFilesTest, BrokenListsTextsAndNames) {
  // A planet entry is 26 bytes long, so the case that cuts the second one to 20 leaves one whole
  // entry.
  std::string planet = name("Vega") + u16(1) + u16(2) + u16(3) + i32(4);
  std::string fleet = i32(4) + name("Vega") + name("Rigel") + i32(6) + u16(2);
  struct Case {
    const char* what;
    std::string records;
    int last;
    std::size_t records_read;
    std::size_t entries;  // whole entries kept in the record in hand at the end
  };
  // A record that breaks off is not counted as read, but its whole entries stay in hand. In the
  // text case the V record is read first, hence the count of 1. In the last case the list is
  // complete, and its entry is gone again once the next read has met the end of the file.
  const Case cases[] = {
      {"planet list without terminator", "P" + name("Ann") + planet + planet, RC_MAGIC, 0, 2},
      {"planet list cut inside an entry", "P" + name("Ann") + planet + planet.substr(0, 20),
       RC_MAGIC, 0, 1},
      {"map list without terminator", "M" + name("Ann") + name("Vega") + name("Rigel") + i32(0),
       RC_MAGIC, 0, 1},
      {"fleet list without terminator", "F" + name("Ann") + fleet, RC_MAGIC, 0, 1},
      {"fleet list cut in its terminator", "F" + name("Ann") + fleet + i32(0).substr(0, 3),
       RC_MAGIC, 0, 1},
      {"text longer than the file",
       "V" + name("A") + name("B") + "W" + name("A") + name("B") + u16(65535) + "only this",
       RC_MAGIC, 1, 0},
      {"names without zero bytes",
       "P" + std::string(16, 'x') + std::string(16, 'y') + u16(1) + u16(2) + u16(3) + i32(4) + " ",
       RC_NONE, 1, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    Outcome got = read_reports(dir, report_magic() + c.records);
    EXPECT_EQ(got.last, c.last) << c.what;
    EXPECT_EQ(got.kinds.size(), c.records_read) << c.what;
    EXPECT_EQ(got.entries, c.entries) << c.what;
    EXPECT_TRUE(got.names_end) << c.what;
  }
  // The orders reader gets the same kind of text: 300 bytes promised, one present.
  Outcome text = read_orders(dir, orders_magic() + "W" + name("A") + name("*") + u16(300) + "x");
  EXPECT_EQ(text.last, RC_MAGIC);
}

// Deterministic damage: a few bytes of a valid file overwritten at random.
TEST(DamagedFilesTest, RandomlyDamagedFilesReadToACleanEnd) {
  // The seed is fixed and runs on from the orders file to the report file, so a failing round can
  // be repeated only with the rounds before it.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of this kind of generator repeat after a short cycle, so the lowest eight are
    // dropped.
    return seed >> 8;
  };
  // Values that matter to the reader: the space and the zero bytes that end lists, letters that
  // are record kinds, and x, which is none.
  const char interesting[] = {' ', '\0', '\xFF', 'P', 'F', 'M', 'W', 'x'};
  for (const FileCase& c : file_cases()) {
    std::string whole = c.magic;
    for (const std::string& rec : c.records) whole += rec;
    TempDir dir;
    for (int round = 0; round < 400; ++round) {
      std::string bytes = whole;
      int changes = 1 + static_cast<int>(next() % 4);
      for (int k = 0; k < changes; ++k) {
        // The magic is spared, so each damaged file must still open; offsets run from 8 to the
        // last byte.
        std::size_t at = 8 + next() % (bytes.size() - 8);
        bytes[at] = (next() & 1) ? interesting[next() % sizeof interesting]
                                 : static_cast<char>(next() & 0xFF);
      }
      // Every third round also cuts the file, at the shortest to the magic alone.
      if (round % 3 == 0) bytes.resize(8 + next() % (bytes.size() - 8));
      Outcome got = c.read(dir, bytes);
      SCOPED_TRACE(std::string(c.what) + " round " + std::to_string(round));
      ASSERT_EQ(got.opened, RC_OK);
      EXPECT_TRUE(got.last == RC_NONE || got.last == RC_MAGIC) << got.last;
      // A record takes at least its kind byte, so there cannot be more records than bytes after
      // the magic.
      EXPECT_LE(got.kinds.size(), bytes.size() - 8);
      EXPECT_TRUE(got.names_end);
    }
  }
}

}  // namespace
