// Tests of the lookups of an orders phase: a name finds through them what
// planet_find finds in the table, in every spelling, and a table that is not
// sound is left to the table itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/planet.h"
#include "rules/lookup.h"
#include "rules/rules.h"
#include "support/rules_game.h"
#include "support/testfs.h"
#include "util/result.h"

namespace {

constexpr std::size_t kMagic = 8;
constexpr std::size_t kPlanetRecord = 44;

// What a find gave: its result, and the record with where it lies and the key it keeps.
std::string found(int rc, const planet& p) {
  if (rc != RC_OK) return "rc " + std::to_string(rc);
  return describe(p) + "@" + std::to_string(p.file_offset) + "~" +
         std::string(p.saved_name, strnlen(p.saved_name, sizeof p.saved_name));
}

// Names as orders may spell them: other letter case, cut at 15 characters,
// prefixes, neighbours of the letters in byte order, bytes above 127.
const char* const kSpellings[] = {
    "Home", "HOME", "home", "Home2", "hOME2", "Hom", "Homes", "", "Zeta", "zeta", "ZETA",
    "Abcdefghijklmno", "ABCDEFGHIJKLMNO", "abcdefghijklmnoXYZ", "abcdefghijklmn", "Ab[c", "AB[C",
    "ab{c", "Ab@c", "\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", "Nowhere", " Home"};

class LookupTest : public RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    add_planet("Home", 0, 0, "Alpha", 10, 15, true);
    add_planet("Home2", 3, 1);
    add_planet("Zeta", -5, 2, "Beta", 4, 2, true);
    add_planet("Abcdefghijklmno", 7, 7);
    add_planet("Ab[c", 1, -6);
    add_planet("\xc3\xa9t\xc3\xa9", -2, -2, "Alpha", 1, 1);
  }

  // Every spelling found through the lookup and in the table, alike.
  void expect_finds_as_the_table() {
    for (const char* name : kSpellings) {
      SCOPED_TRACE(name);
      planet a{};
      planet b{};
      int rc = lookup_find_planet(&a, name);
      EXPECT_EQ(found(rc, a), found(planet_find(&b, name), b));
    }
  }

  // Whether the lookup answers for this table.
  static bool lookup_answers() {
    std::vector<const WalkedPlanet*> owned;
    return lookup_owned_planets("Alpha", &owned);
  }

  // Puts `bytes` into the planet data file under the open table; the bytes
  // it held before are returned.
  std::string replace_planet_data(void (*edit)(std::string* bytes)) {
    std::string path = prefix_ + "planet.data";
    EXPECT_EQ(planet_close(), RC_OK);
    std::string before = read_file(path);
    std::string bytes = before;
    if (edit != nullptr) edit(&bytes);
    write_file(path, bytes);
    EXPECT_EQ(planet_open(prefix_.c_str()), RC_OK);
    return before;
  }
};

TEST_F(LookupTest, EverySpellingFindsWhatTheTableFinds) {
  const LookupSession session;
  ASSERT_TRUE(lookup_answers());
  expect_finds_as_the_table();
}

TEST_F(LookupTest, OutsideAnOrdersPhaseTheTableAnswers) {
  EXPECT_FALSE(lookup_answers());
  expect_finds_as_the_table();
}

struct Damage {
  const char* what;
  void (*edit)(std::string* bytes);
  bool sound;  // the lookup may still answer
};

// The second record in file order is "Home2".
const Damage kDamages[] = {
    {"a record's name in other letter case",
     [](std::string* b) { (*b)[kMagic + kPlanetRecord + 1] = 'h'; }, true},
    {"a record's name with another letter",
     [](std::string* b) { (*b)[kMagic + kPlanetRecord + 1] = 'Q'; }, false},
    {"a record copied beside the index",
     [](std::string* b) { *b += b->substr(kMagic + kPlanetRecord, kPlanetRecord); }, false},
    {"a torn last record", [](std::string* b) { b->resize(b->size() - 10); }, false},
};

TEST_F(LookupTest, ADamagedDataFileIsLeftToTheTable) {
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.what);
    std::string clean = replace_planet_data(d.edit);
    {
      const LookupSession session;
      EXPECT_EQ(lookup_answers(), d.sound);
      expect_finds_as_the_table();
    }
    EXPECT_EQ(planet_close(), RC_OK);
    write_file(prefix_ + "planet.data", clean);
    EXPECT_EQ(planet_open(prefix_.c_str()), RC_OK);
  }
}

// Planets on either side of the borders of map columns and at the ends of
// the coordinates: every square around them holds, in walk order, the
// planets that a walk of the table finds within its radius.
TEST_F(LookupTest, TheSquareAroundAPlaceHoldsWhatAWalkFinds) {
  const struct {
    const char* name;
    int16_t x;
    int16_t y;
  } far[] = {{"Corner", 32767, 32767}, {"Below", 32767, 32760}, {"Beside", 32760, 32767},
             {"Low", -32768, -32768}, {"Lowish", -32761, -32768}, {"Seven", 7, 7},
             {"Eight", 8, -8},        {"Minus", -8, 0},           {"Fifteen", 15, 0}};
  for (const auto& f : far) add_planet(f.name, f.x, f.y);
  std::vector<location> centres = {{0, 0}, {32767, 32767}, {-32768, -32768}, {32767, -32768},
                                   {8, 0},  {-1, -1},       {22, 0},          {32753, 32767}};
  planet p{};
  for (int rc = planet_first(&p, KEY_ORDER); rc == RC_OK; rc = planet_next(&p, KEY_ORDER)) {
    centres.push_back(p.loc);
  }
  const LookupSession session;
  for (location c : centres) {
    for (int32_t radius : {0, 1, 7, 8, 20}) {
      SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " within " +
                   std::to_string(radius));
      std::vector<std::string> walked;
      for (int rc = planet_first(&p, KEY_ORDER); rc == RC_OK; rc = planet_next(&p, KEY_ORDER)) {
        if (location_distance(p.loc, c) <= radius) walked.emplace_back(p.name);
      }
      std::vector<const WalkedPlanet*> near;
      ASSERT_TRUE(lookup_planets_near(c, radius, &near));
      std::vector<std::string> looked_up;
      for (const WalkedPlanet* w : near) looked_up.emplace_back(w->name);
      EXPECT_EQ(looked_up, walked);
    }
  }
}

// Random galaxies, crowded and thin, narrow and wide (the widest with every
// planet in a cell of its own), and one large enough that a square's places
// lie thousands apart: every square holds, in walk order, what a walk of the
// table finds, and every planet's name finds it.  (Of the large one's
// centres only the first few hundred are asked.)
TEST_F(LookupTest, RandomGalaxiesGiveTheSquaresAndFindsOfAWalk) {
  const struct {
    const char* what;
    int planets;
    int32_t x_low, x_high, y_low, y_high;
    std::size_t asked = SIZE_MAX;
  } galaxies[] = {
      {"crowded", 300, -6, 6, -6, 6},
      {"default", 121, -15, 15, -15, 15},
      {"one column", 80, 0, 3, -40, 40},
      {"one row", 80, -200, 200, 5, 5},
      {"spread to the ends", 60, -32768, 32767, -32768, 32767},
      {"many", 6000, -30, 30, -30, 30, 200},
  };
  std::mt19937 draw(16);
  for (const auto& g : galaxies) {
    SCOPED_TRACE(g.what);
    ASSERT_EQ(planet_close(), RC_OK);
    for (const char* file : {"planet.data", "planet.index"}) std::remove((prefix_ + file).c_str());
    ASSERT_EQ(planet_create(prefix_.c_str()), RC_OK);
    ASSERT_EQ(planet_open(prefix_.c_str()), RC_OK);
    std::uniform_int_distribution<int32_t> xs(g.x_low, g.x_high);
    std::uniform_int_distribution<int32_t> ys(g.y_low, g.y_high);
    std::vector<location> centres;
    for (int k = 0; k < g.planets; ++k) {
      // Names in no order of their places, in either letter case.
      std::string name = (k % 3 == 0 ? "P" : "p") + std::to_string(draw() % 100000) + "-" + std::to_string(k);
      location loc{static_cast<int16_t>(xs(draw)), static_cast<int16_t>(ys(draw))};
      add_planet(name.c_str(), loc.x, loc.y, k % 4 == 0 ? "Alpha" : "");
      centres.push_back(loc);
      centres.push_back({static_cast<int16_t>(xs(draw)), static_cast<int16_t>(ys(draw))});
    }
    const LookupSession session;
    ASSERT_TRUE(lookup_answers());
    planet p{};
    if (centres.size() > g.asked) centres.resize(g.asked);
    // Alpha's planets, read through the lookup, are what the walk finds Alpha owns.
    std::vector<std::string> owned_walked;
    for (int rc = planet_first(&p, KEY_ORDER); rc == RC_OK; rc = planet_next(&p, KEY_ORDER)) {
      if (std::string(p.owner) == "Alpha") owned_walked.emplace_back(p.name);
    }
    std::vector<const WalkedPlanet*> owned;
    ASSERT_TRUE(lookup_owned_planets("Alpha", &owned));
    std::vector<std::string> owned_looked_up;
    for (const WalkedPlanet* w : owned) {
      ASSERT_EQ(lookup_read_planet(&p, w), RC_OK);
      EXPECT_STREQ(p.name, w->name);
      if (std::string(p.owner) == "Alpha") owned_looked_up.emplace_back(p.name);
    }
    EXPECT_EQ(owned_looked_up, owned_walked);
    for (location c : centres) {
      int32_t radius = static_cast<int32_t>(draw() % 12);
      std::vector<std::string> walked;
      std::vector<std::string> names;
      for (int rc = planet_first(&p, KEY_ORDER); rc == RC_OK; rc = planet_next(&p, KEY_ORDER)) {
        if (location_distance(p.loc, c) <= radius) walked.emplace_back(p.name);
        names.emplace_back(p.name);
      }
      std::vector<const WalkedPlanet*> near;
      ASSERT_TRUE(lookup_planets_near(c, radius, &near));
      std::vector<std::string> looked_up;
      for (const WalkedPlanet* w : near) looked_up.emplace_back(w->name);
      EXPECT_EQ(looked_up, walked) << c.x << "," << c.y << " within " << radius;
      const std::string& name = names[draw() % names.size()];
      planet a{};
      planet b{};
      int rc = lookup_find_planet(&a, name.c_str());
      EXPECT_EQ(found(rc, a), found(planet_find(&b, name.c_str()), b)) << name;
      // The name in the other letter case, and one no planet has that ends
      // a probe of the names among theirs.
      std::string other = name;
      other[0] = static_cast<char>(other[0] ^ 0x20);
      std::string absent = name;
      absent.back() = static_cast<char>('a' + draw() % 26);
      for (const std::string& spelling : {other, absent}) {
        rc = lookup_find_planet(&a, spelling.c_str());
        EXPECT_EQ(found(rc, a), found(planet_find(&b, spelling.c_str()), b)) << spelling;
      }
    }
  }
}

}  // namespace
