// Unit tests of corvanth-admin's table logic: the index that repair builds
// against the index the record modules' pack builds, the integrity check's
// verdict against the byte-level reference of the test support, and the
// map's labels at the size of the largest games.
#include <gtest/gtest.h>

#ifdef CORVANTH_ADMIN_HELPERS

#include <algorithm>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "admin/admin_integrity.h"
#include "admin/admin_svg.h"
#include "admin/admin_tables.h"
#include "data/empire.h"
#include "data/fleets.h"
#include "data/planet.h"
#include "support/game_files.h"
#include "support/table_check.h"
#include "support/testfs.h"
#include "util/name.h"

namespace {

// Draws 1 to 15 characters out of 53: the letters in both cases and the underscore. Names made
// here need no escaping in a file or in SVG text, and one byte is one character, which the label
// test relies on when it measures a name by its size.
std::string random_name(std::mt19937& rng) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
  std::string s(1 + rng() % 15, 'a');
  // sizeof counts the literal's ending zero, so one is taken off to keep that byte out of the
  // names.
  for (char& c : s) c = kLetters[rng() % (sizeof kLetters - 1)];
  return s;
}

// Distinct names, letter case of A-Z ignored.
std::vector<std::string> random_names(std::mt19937& rng, std::size_t n) {
  std::vector<std::string> out;
  // Ordering the set by name_compare makes two names equal when neither sorts before the other.
  // insert then reports false and the loop draws again. The names are returned from the vector, so
  // they keep the order of drawing instead of the set's sorted order.
  std::set<std::string, bool (*)(const std::string&, const std::string&)> seen(
      [](const std::string& a, const std::string& b) {
        return name_compare(a.c_str(), b.c_str()) < 0;
      });
  while (out.size() < n) {
    std::string s = random_name(rng);
    if (seen.insert(s).second) out.push_back(s);
  }
  return out;
}

// A game of random records, some deleted, written through the record modules.
void random_game(const std::string& dir, std::mt19937& rng, bool deleted) {
  // 40 to 99 names: the last 8 become empires and the others planets, so there are 32 to 91
  // planets and planets[0] and planets[1] exist in any game.
  std::vector<std::string> names = random_names(rng, 40 + rng() % 60);
  std::vector<PlanetRow> planets;
  for (std::size_t i = 0; i + 8 < names.size(); ++i) {
    planets.push_back({names[i], static_cast<int16_t>(i), 0, "", 3, 4});
  }
  std::vector<EmpireRow> empires;
  for (std::size_t i = names.size() - 8; i < names.size(); ++i) {
    // rng is drawn here only when deleted is true, since && stops early. Planets have no such flag
    // in this function, so only empires and fleets can hold deleted records.
    empires.push_back({names[i], planets[0].name, deleted && rng() % 3 == 0});
  }
  std::vector<FleetRow> fleets;
  // The set keeps the 30 numbers distinct, from -1000 to 999. The remainder is cast to a signed
  // type before 1000 is subtracted, because in unsigned arithmetic a small draw would wrap to a
  // huge value.
  std::set<int32_t> numbers;
  while (numbers.size() < 30) numbers.insert(static_cast<int32_t>(rng() % 2000) - 1000);
  // A set iterates in ascending order, so the numbers are shuffled to put the records in the file
  // out of key order. Otherwise an index that merely copied the file's order could pass for
  // fleets.
  std::vector<int32_t> order(numbers.begin(), numbers.end());
  std::shuffle(order.begin(), order.end(), rng);
  for (int32_t n : order) {
    fleets.push_back(
        {n, empires[0].name, planets[0].name, planets[1].name, 2, 3, deleted && rng() % 4 == 0});
  }
  make_game_files(dir, planets, empires, fleets);
}

// Rounds cycle through six mixes: odd rounds may hold deleted records and each third round has a
// torn tail. The rebuild is compared with pack twice, on the data before packing where that is
// meaningful, and on the packed data in each round.
TEST(AdminIndexTest, TheRebuiltIndexIsThePacksIndexByteForByte) {
  std::mt19937 rng(17);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    random_game(dir.prefix(), rng, round % 2 == 1);
    for (int t = 0; t < 3; ++t) {
      const TableLayout& l = kTableLayouts[t];
      // The order of kTableLayouts matters here: 0, 1 and 2 must be empires, planets and fleets,
      // as the choice of pack function below assumes.
      const std::string data_name = dir.prefix() + l.table + ".data";
      std::string data = read_file(data_name);
      // A torn last record, which the pack drops and the rebuild leaves alone.
      if (round % 3 == 2) {
        // Adds 1 to record - 1 bytes, so the tail is never a complete record. It goes to the file
        // as well as to the string, so pack and the rebuild see the same bytes.
        data += std::string(static_cast<std::size_t>(1 + rng() % (l.record - 1)), 'x');
        write_file(data_name, data);
      }
      // Has to come before pack, which changes the files this result is compared with.
      const std::string rebuilt = index_rebuilt(l, data);
      int rc =
          t == 0 ? empire_pack(dir.prefix().c_str())
                 : (t == 1 ? planet_pack(dir.prefix().c_str()) : fleets_pack(dir.prefix().c_str()));
      ASSERT_EQ(rc, 0);
      const std::string packed_data = read_file(data_name);
      const std::string packed_index = read_file(dir.prefix() + l.table + ".index");
      // Takes the torn tail off the size: after the 8 bytes of magic, whatever does not fill a
      // record is dropped. With a record of 40 and 135 bytes, 127 % 40 = 7, leaving 128. Equal
      // sizes mean that pack removed nothing but the tail.
      if (packed_data.size() == data.size() - (data.size() - 8) % l.record && round % 2 == 0) {
        EXPECT_EQ(rebuilt, packed_index) << l.table;  // nothing deleted: the same records
      }
      EXPECT_EQ(index_rebuilt(l, packed_data), packed_index) << l.table;
    }
  }
}

// Damage of an index file: one of a few kinds, at a random place.
void damage_index(std::string& b, const TableLayout& l, std::mt19937& rng) {
  // An index is 8 bytes of magic followed by entries of one fixed size; i is an entry's number and
  // at its byte offset.
  const std::size_t entry = static_cast<std::size_t>(l.entry());
  const std::size_t entries = (b.size() - 8) / entry;
  // A remainder by zero is undefined, so an index without entries takes entry 0 instead of a draw.
  const std::size_t i = entries == 0 ? 0 : rng() % entries;
  const std::size_t at = 8 + i * entry;
  switch (rng() % 7) {
    case 0:
      // The mask is 1 to 255 and never 0, so the byte is sure to change.
      b[at + rng() % entry] ^= static_cast<char>(1 + rng() % 255);
      break;  // a flipped byte
    case 1:
      // The new length runs from 8 to the present size, so the magic stays and the cut may also
      // remove nothing. Keeping 8 bytes matters to a second call, whose size() - 8 would otherwise
      // wrap.
      b.resize(8 + rng() % (b.size() - 7));
      break;  // cut short
    case 2:
      b += std::string(1 + rng() % (2 * entry), '\x07');
      break;  // grown
    case 3:   // two swapped
      if (entries > 1) {
        // j is a byte offset like at, not an entry number.
        std::size_t j = 8 + (rng() % entries) * entry;
        std::swap_ranges(b.begin() + static_cast<long>(at),
                         b.begin() + static_cast<long>(at + entry),
                         b.begin() + static_cast<long>(j));
      }
      break;
    case 4:  // one entry copied over another
      // The target is the next entry, wrapping from the last to the first, so with two or more
      // entries it differs from the source.
      if (entries > 1) b.replace(8 + ((i + 1) % entries) * entry, entry, b.substr(at, entry));
      break;
    case 5:
      b[rng() % 8] ^= 0x20;
      break;  // the magic
    default:
      break;  // left whole
  }
}

// Damage does not always make an index wrong: a cut may remove nothing and one kind does nothing.
// The expected verdict is therefore taken from table_problem on the finished files, not from the
// kind of damage drawn.
TEST(AdminIntegrityTest, TheVerdictOnEachTableIsTheReferences) {
  std::mt19937 rng(5);
  int damaged = 0, whole = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    random_game(dir.prefix(), rng, round % 2 == 1);
    for (int t = 0; t < 3; ++t) {
      const TableLayout& l = kTableLayouts[t];
      const std::string name = dir.prefix() + l.table + ".index";
      std::string b = read_file(name);
      // The limit is drawn anew at each check. k = 0 passes whatever is drawn, k = 1 passes on an
      // odd draw, and k = 2 fails, so each index gets one or two damages.
      for (int k = 0; k < 1 + static_cast<int>(rng() % 2); ++k) damage_index(b, l, rng);
      write_file(name, b);
    }
    IntegrityResult r = integrity_check(dir.prefix());
    ASSERT_FALSE(r.unreadable);
    for (int t = 0; t < 3; ++t) {
      const std::string reference = table_problem(dir.prefix(), kTableLayouts[t].table, false);
      // Only index files were touched, so damage there must not be blamed on the data.
      EXPECT_FALSE(r.data_damaged[t]);
      EXPECT_EQ(r.index_damaged[t], !reference.empty())
          << kTableLayouts[t].table << ": " << reference;
      (reference.empty() ? whole : damaged) += 1;
    }
  }
  // Both verdicts were met often.
  EXPECT_GT(damaged, 100);
  // The 200 rounds judge 600 tables. These floors keep the test from passing on a mix where nearly
  // all verdicts are the same.
  EXPECT_GT(whole, 40);
}

TEST(AdminMapLabelsTest, AtTenThousandPlanetsNoTwoLabelsOverlapAndEveryHomeIsNamed) {
  std::mt19937 rng(3);
  GameTables t;
  std::set<std::pair<int, int>> places;
  std::vector<std::string> names = random_names(rng, 10000);
  for (const std::string& n : names) {
    std::pair<int, int> at;
    // Draws until the place is free. At most 10000 of the 200 x 200 = 40000 places are taken, so a
    // draw hits a used one at most about a quarter of the time.
    do {
      at = {static_cast<int>(rng() % 200) - 100, static_cast<int>(rng() % 200) - 100};
    } while (!places.insert(at).second);
    PlanetRec p;
    p.name = n;
    p.x = at.first;
    p.y = at.second;
    p.production = static_cast<int>(rng() % 16);
    t.planets.push_back(p);
  }
  std::set<std::string> homes;
  for (int e = 0; e < 30; ++e) {
    EmpireRec r;
    r.name = "E" + std::to_string(e);
    // Every 300th planet is a home, up to 29 * 300 = 8700, so the homes are distinct and within
    // the 10000. Both sides of the link are set: the empire's homeworld and the planet's owner.
    r.homeworld = t.planets[static_cast<std::size_t>(e) * 300].name;
    t.planets[static_cast<std::size_t>(e) * 300].owner = r.name;
    homes.insert(r.homeworld);
    t.empires.push_back(r);
  }
  const std::string svg = galaxy_svg(t, {-100, 100, -100, 100}, "Big");
  // The names' group: text elements whose boxes the placement kept apart.
  const std::size_t from = svg.find("<g fill=\"#e9ecf5\">\n");
  const std::size_t to = svg.find("</g>", from);
  // Must precede the substr below, which throws when its start is npos.
  ASSERT_NE(from, std::string::npos);
  const std::string group = svg.substr(from, to - from);
  std::regex text(
      "<text x=\"([-0-9.]+)\" y=\"([-0-9.]+)\" font-size=\"([0-9.]+)\"( "
      "font-weight=\"bold\"[^>]*)?>([^<]*)</text>");
  struct Box {
    double x0, y0, x1, y1;
  };
  std::vector<Box> boxes;
  std::set<std::string> named;
  for (std::sregex_iterator it(group.begin(), group.end(), text), end; it != end; ++it) {
    double x = std::stod((*it)[1]), y = std::stod((*it)[2]), fs = std::stod((*it)[3]);
    std::string n = (*it)[5];
    named.insert(n);
    // The box the placement reserved: 0.6 em a character, 1.1 em high.
    double w = fs * 0.6 * static_cast<double>(n.size()), h = fs * 1.1;
    // y is the text's baseline, with a quarter of the height below it. For size 10 and y = 100, h
    // is 11 and the box runs from 91.8 to 102.7. The 0.05 taken off top and bottom keeps labels
    // that merely touch from counting as overlapping.
    boxes.push_back({x, y + h * 0.25 - h + 0.05, x + w, y + h * 0.25 - 0.05});
  }
  for (const std::string& h : homes) EXPECT_EQ(named.count(h), 1u) << h;
  EXPECT_GT(named.size(), 2000u);   // most of the crowded galaxy still has its names
  EXPECT_LT(named.size(), 10000u);  // but not every one: there is no room
  // Sorted by left edge, the inner loop can stop at the first box that begins at or beyond the
  // current one's right edge, since all later ones begin there or further right. This avoids
  // comparing each pair.
  std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.x0 < b.x0; });
  std::size_t overlaps = 0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    for (std::size_t j = i + 1; j < boxes.size() && boxes[j].x0 < boxes[i].x1; ++j) {
      if (boxes[i].y0 < boxes[j].y1 && boxes[j].y0 < boxes[i].y1) ++overlaps;
    }
  }
  EXPECT_EQ(overlaps, 0u);
}

}  // namespace

#endif
