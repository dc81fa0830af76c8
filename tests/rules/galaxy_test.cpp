// Tests of the galaxy generator: each value against the draws of the random sequence
// replayed here by hand, and whole galaxies made into a real planet file.
#include "rules/galaxy.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/order.h"
#include "data/planet.h"
#include "rules/tmpmap.h"
#include "services/detail.h"
#include "support/nomem.h"
#include "support/testfs.h"
#include "util/coding.h"
#include "util/file.h"
#include "util/name.h"
#include "util/random.h"
#include "support/fault_switch.h"

namespace {

detail make_detail(int32_t planets, int32_t xmin, int32_t xmax, int32_t ymin, int32_t ymax) {
  detail d{};
  name_set(d.name, "Test");
  d.planets = planets;
  d.xmin = xmin;
  d.xmax = xmax;
  d.ymin = ymin;
  d.ymax = ymax;
  d.maxdist = 40;
  d.speed = 4;
  return d;
}

const detail kDefaultMap = make_detail(121, -20, 20, -20, 20);

// The values of the random sequence after random_seed(seed), taken one by
// one; the generator is then seeded the same way and must use them in the
// same order.
class Replay {
 public:
  explicit Replay(unsigned seed) : seed_(seed) {
    random_seed(seed);
    for (int i = 0; i < 400; ++i) values_.push_back(random_next());
  }
  long draw() { return values_.at(used_++); }
  // Seeds the sequence again for the code under test.
  void reseed() const { random_seed(seed_); }
  // The generator has made exactly the draws replayed so far.
  void expect_drawn() const { EXPECT_EQ(random_next(), values_.at(used_)) << "after " << used_; }

 private:
  unsigned seed_;
  std::vector<long> values_;
  std::size_t used_ = 0;
};

std::vector<std::string> words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

const std::vector<std::string> kList[2] = {
    words("aa ae ai au ay ar ea ee ei eo eu er ia ie io iu ir ue oa oe oi oo ou ur"),
    words("br cl dr fl gr j kr ll mn ng ph qu rr sh th vl wr xc zz ch ph sh th zh"),
};

// A name: length from r1 and r2, the first list from r3, then one cell per
// pair (c, d), its second letter when d mod the cell's length is not 0.
std::string replay_name(Replay& r) {
  long r1 = r.draw();
  long r2 = r.draw();
  std::size_t length = r1 % (r2 % 13 + 1) + 3;
  int list = r.draw() % 2;
  std::string name;
  while (name.size() < length) {
    long c = r.draw();
    long d = r.draw();
    const std::string& cell = kList[list][c % 24];
    name += cell[0];
    if (d % cell.size() != 0 && name.size() < length) name += cell[1];
    list = 1 - list;
  }
  name[0] = static_cast<char>(std::toupper(name[0]));
  return name;
}

// One coordinate: u = (a mod 32768) * 2 + (b mod 2), reduced to the bounds.
int16_t replay_coordinate(Replay& r, int32_t low, int32_t high) {
  long a = r.draw();
  long b = r.draw();
  long long u = (a % 32768) * 2 + (b % 2);
  long long v = u % (static_cast<long long>(high) - low) + low;
  return static_cast<int16_t>(v & 0xFFFF);
}

location replay_location(Replay& r, const detail& d) {
  int16_t x = replay_coordinate(r, d.xmin, d.xmax);
  int16_t y = replay_coordinate(r, d.ymin, d.ymax);
  return location{x, y};
}

int32_t replay_ships(Replay& r, int32_t production) {
  long s1 = r.draw();
  long s2 = r.draw();
  return static_cast<int32_t>(s2 % (production + 1) + s1 % 15 + 1);
}

const unsigned kSeeds[] = {1, 2, 3, 42, 1000, 65535, 123456789, 4000000000u};

// With seed 1 the sequence (as the C library's on glibc) gives 1804289383, 846930886, 1681692777,
// 1714636915, 1957747793, 424238335, 719885386, 1649760492, 596516649, ...
// Name: length 1804289383 mod (846930886 mod 13 + 1) + 3 = 3 + 3 = 6; list
// 1681692777 mod 2 = 1 first; then the pairs (c mod 24, d mod 2) give cell 19
// of list 1 "ch" (odd: both letters), cell 7 of list 0 "ee" (even: "e"), cell
// 12 of list 1 "rr" (odd) and cell 13 of list 0 "ie" (even: "i"): 11 draws.
// Location: u = (1350490027 mod 32768) * 2 + 783368690 mod 2 = 44886, x =
// 44886 mod 40 - 20 = -14; u = (1102520059 mod 32768) * 2 + 2044897763 mod 2
// = 15863, y = 15863 mod 40 - 20 = 3.  Production 1967513926 mod 16 = 6.
// Ships: 1540383426 mod 7 + 1365180540 mod 15 + 1 = 1 + 0 + 1 = 2.
TEST(GalaxyDrawTest, SeedOneGivesTheValuesWorkedOutByHand) {
  random_seed(1);
  ASSERT_EQ(random_next(), 1804289383);
  random_seed(1);
  char name[NAME_SIZE];
  EXPECT_EQ(galaxy_make_name(name), name);
  EXPECT_EQ(std::string(name, NAME_SIZE), std::string("Cherri\0\0\0\0\0\0\0\0\0\0", 16));
  location loc = galaxy_make_location(&kDefaultMap);
  EXPECT_EQ(loc.x, -14);
  EXPECT_EQ(loc.y, 3);
  EXPECT_EQ(galaxy_make_production(), 6);
  EXPECT_EQ(galaxy_make_ships(6), 2);
  EXPECT_EQ(random_next(), 304089172);  // the 19th value: exactly 18 were drawn
}

TEST(GalaxyDrawTest, NameFollowsTheDrawOrder) {
  for (unsigned seed : kSeeds) {
    SCOPED_TRACE(seed);
    Replay r(seed);
    std::string first = replay_name(r);
    std::string second = replay_name(r);
    r.reseed();
    char name[NAME_SIZE];
    std::memset(name, 'x', sizeof name);
    galaxy_make_name(name);
    EXPECT_EQ(std::string(name, NAME_SIZE), first + std::string(NAME_SIZE - first.size(), '\0'));
    galaxy_make_name(name);
    EXPECT_EQ(std::string(name), second);
    r.expect_drawn();
  }
}

TEST(GalaxyDrawTest, LocationFollowsTheDrawOrder) {
  const detail maps[] = {
      kDefaultMap,
      make_detail(1, 0, 1, 5, 6),                    // a single location
      make_detail(1, -100000, 100000, 0, 65536),     // wider than 16 bits
      make_detail(1, INT32_MIN, INT32_MAX, -1, 1),   // a width that needs 64 bits
      make_detail(1, 32760, 32800, -32800, -32760),  // values past 16 bits wrap
  };
  for (const detail& d : maps) {
    for (unsigned seed : kSeeds) {
      SCOPED_TRACE(testing::Message() << d.xmin << " " << d.xmax << " seed " << seed);
      Replay r(seed);
      location first = replay_location(r, d);
      location second = replay_location(r, d);
      r.reseed();
      location got = galaxy_make_location(&d);
      EXPECT_EQ(got.x, first.x);
      EXPECT_EQ(got.y, first.y);
      got = galaxy_make_location(&d);
      EXPECT_EQ(got.x, second.x);
      EXPECT_EQ(got.y, second.y);
      r.expect_drawn();
    }
  }
}

TEST(GalaxyDrawTest, ProductionThenShipsFollowTheDrawOrder) {
  for (unsigned seed : kSeeds) {
    SCOPED_TRACE(seed);
    Replay r(seed);
    int32_t production = static_cast<int32_t>(r.draw() % 16);
    int32_t ships = replay_ships(r, production);
    int32_t ships_of_15 = replay_ships(r, 15);
    int32_t ships_of_0 = replay_ships(r, 0);
    r.reseed();
    EXPECT_EQ(galaxy_make_production(), production);
    EXPECT_EQ(galaxy_make_ships(production), ships);
    EXPECT_EQ(galaxy_make_ships(15), ships_of_15);
    EXPECT_EQ(galaxy_make_ships(0), ships_of_0);
    r.expect_drawn();
  }
}

TEST(GalaxyDrawTest, ValuesStayInTheirRanges) {
  random_seed(7);
  std::set<int32_t> productions, ships_of_0, ships_of_15;
  std::set<std::size_t> lengths;
  std::set<int> xs;
  detail d = make_detail(1, -3, 2, 0, 1);
  for (int i = 0; i < 3000; ++i) {
    productions.insert(galaxy_make_production());
    ships_of_0.insert(galaxy_make_ships(0));
    ships_of_15.insert(galaxy_make_ships(15));
    xs.insert(galaxy_make_location(&d).x);
    char name[NAME_SIZE];
    galaxy_make_name(name);
    std::string s(name);
    lengths.insert(s.size());
    ASSERT_TRUE(std::isupper(static_cast<unsigned char>(s[0]))) << s;
    for (std::size_t k = 1; k < s.size(); ++k)
      ASSERT_TRUE(std::islower(static_cast<unsigned char>(s[k]))) << s;
  }
  EXPECT_EQ(productions.size(), 16u);
  EXPECT_EQ(*productions.begin(), 0);
  EXPECT_EQ(*productions.rbegin(), 15);
  EXPECT_EQ(*ships_of_0.begin(), 1);
  EXPECT_EQ(*ships_of_0.rbegin(), 15);
  EXPECT_EQ(*ships_of_15.begin(), 1);
  EXPECT_EQ(*ships_of_15.rbegin(), 30);
  EXPECT_EQ(*lengths.begin(), 3u);
  EXPECT_EQ(*lengths.rbegin(), 15u);
  EXPECT_EQ(xs, (std::set<int>{-3, -2, -1, 0, 1}));  // xmax itself is never drawn
}

TEST(GalaxyDrawTest, LocationsCountTheDistinctValuesOfBothAxes) {
  struct Case {
    detail d;
    int64_t locations;
  };
  const Case cases[] = {
      {kDefaultMap, 1600},
      {make_detail(1, 0, 3, 0, 3), 9},
      {make_detail(1, 0, 65536, 0, 1), 65536},
      {make_detail(1, INT32_MIN, INT32_MAX, 0, 2), 2 * 65536},
      {make_detail(1, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX), 65536LL * 65536},
  };
  for (const Case& c : cases) EXPECT_EQ(galaxy_locations(&c.d), c.locations) << c.d.xmin;
}

// An open planet pair and position map in a fresh directory.
class GalaxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(planet_create(prefix()), 0);
    ASSERT_EQ(planet_open(prefix()), 0);
    ASSERT_EQ(tmpmap_create(prefix()), 0);
  }
  void TearDown() override {
    file_fault_set(0);
    planet_close();
    tmpmap_close();
  }
  const char* prefix() const { return prefix_.c_str(); }

  // Every stored planet in file order.
  std::vector<planet> planets() {
    std::vector<planet> out;
    planet p{};
    for (int rc = planet_first(&p, FILE_ORDER); rc == 0; rc = planet_next(&p, FILE_ORDER)) {
      out.push_back(p);
    }
    return out;
  }

  // The file holds one planet, new and unowned, made of these values, and
  // the map holds its location.
  void expect_only_planet(const std::string& name, location loc, int32_t production,
                          int32_t ships) {
    auto all = planets();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(std::string(all[0].name), name);
    EXPECT_EQ(all[0].loc, loc);
    EXPECT_EQ(all[0].production, production);
    EXPECT_EQ(all[0].ships, ships);
    EXPECT_EQ(all[0].owner[0], '\0');
    EXPECT_EQ(all[0].claimed, 0);
    EXPECT_EQ(all[0].flags, 0);
    EXPECT_EQ(tmpmap_find(loc), 0);
  }

  // `make` makes the one planet of the file from the first draws after
  // random_seed(seed), in their order, and draws nothing more.
  template <class Make>
  void expect_planet_from_draws(unsigned seed, Make make) {
    Replay r(seed);
    std::string name = replay_name(r);
    location loc = replay_location(r, kDefaultMap);
    int32_t production = static_cast<int32_t>(r.draw() % 16);
    int32_t ships = replay_ships(r, production);
    r.reseed();
    ASSERT_EQ(make(), 0);
    r.expect_drawn();
    expect_only_planet(name, loc, production, ships);
  }

  TempDir dir_;
  std::string prefix_ = dir_.prefix();
};

void expect_same_planet(const planet& a, const planet& b) {
  EXPECT_EQ(std::string(a.name), std::string(b.name));
  EXPECT_EQ(std::string(a.owner), std::string(b.owner));
  EXPECT_EQ(a.loc, b.loc);
  EXPECT_EQ(a.production, b.production);
  EXPECT_EQ(a.ships, b.ships);
  EXPECT_EQ(a.claimed, b.claimed);
  EXPECT_EQ(a.flags, b.flags);
}

TEST_F(GalaxyTest, PlanetIsMadeFromTheDrawsInOrder) {
  expect_planet_from_draws(99, [] { return galaxy_make_planet(&kDefaultMap); });
}

TEST_F(GalaxyTest, NameTakenInAnotherCaseIsDrawnAgainAndTheStoredPlanetKept) {
  Replay r(5);
  std::string taken = replay_name(r);
  std::string name = replay_name(r);
  ASSERT_FALSE(name_equal_nocase(taken.c_str(), name.c_str()));
  location loc = replay_location(r, kDefaultMap);

  std::string upper = taken;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
  planet* stored = planet_new();
  planet_set_name(stored, upper.c_str());
  planet_set_owner(stored, "Ann");
  planet_set_location(stored, location{30, 30});
  planet_set_production(stored, 3);
  planet_set_ships(stored, 77);
  planet_set_claimed(stored, 1);
  ASSERT_EQ(planet_write(stored), 0);
  planet before{};
  ASSERT_EQ(planet_find(&before, upper.c_str()), 0);

  r.reseed();
  ASSERT_EQ(galaxy_make_planet(&kDefaultMap), 0);

  auto all = planets();
  ASSERT_EQ(all.size(), 2u);
  expect_same_planet(all[0], before);
  EXPECT_EQ(std::string(all[1].name), name);
  EXPECT_EQ(all[1].loc, loc);
  EXPECT_EQ(all[1].owner[0], '\0');
  planet_free(stored);
}

TEST_F(GalaxyTest, TakenLocationIsDrawnAgainWithFourNewDraws) {
  Replay r(8);
  std::string name = replay_name(r);
  location taken = replay_location(r, kDefaultMap);
  location loc = replay_location(r, kDefaultMap);
  ASSERT_FALSE(taken == loc);
  int32_t production = static_cast<int32_t>(r.draw() % 16);
  int32_t ships = replay_ships(r, production);
  ASSERT_EQ(tmpmap_add(taken), 0);

  r.reseed();
  ASSERT_EQ(galaxy_make_planet(&kDefaultMap), 0);
  r.expect_drawn();
  expect_only_planet(name, loc, production, ships);
  EXPECT_EQ(tmpmap_find(taken), 0);
}

TEST_F(GalaxyTest, WholeGalaxyHasUniqueNamesAndDistinctLocationsInsideTheBounds) {
  const detail d = make_detail(150, 0, 20, -5, 5);  // 200 locations
  random_seed(2024);
  for (int i = 0; i < d.planets; ++i) ASSERT_EQ(galaxy_make_planet(&d), 0) << i;

  auto all = planets();
  ASSERT_EQ(all.size(), 150u);
  std::set<std::string> names;
  std::set<std::string> places;  // as the map stores them
  for (const planet& p : all) {
    std::string lower(p.name);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(ch));
    names.insert(lower);
    EXPECT_GE(p.loc.x, 0);
    EXPECT_LT(p.loc.x, 20);
    EXPECT_GE(p.loc.y, -5);
    EXPECT_LT(p.loc.y, 5);
    EXPECT_GE(p.production, 0);
    EXPECT_LE(p.production, 15);
    EXPECT_GE(p.ships, 1);
    EXPECT_LE(p.ships, p.production + 15);
    EXPECT_EQ(p.owner[0], '\0');
    EXPECT_EQ(p.claimed, 0);
    uint8_t b[4];
    encode_i16(b, p.loc.x);
    encode_i16(b + 2, p.loc.y);
    places.insert(std::string(reinterpret_cast<char*>(b), 4));
  }
  EXPECT_EQ(names.size(), 150u);
  EXPECT_EQ(places.size(), 150u);
  // The map holds exactly the planets' locations, in byte order.
  std::string map = std::string("CRV100T\0", 8);
  for (const auto& p : places) map += p;
  ASSERT_EQ(tmpmap_sync(), 0);
  EXPECT_EQ(read_file(dir_.file("pos.temp")), map);
}

TEST_F(GalaxyTest, EveryLocationOfAFullMapIsUsed) {
  const detail d = make_detail(9, -1, 2, 4, 7);
  random_seed(31);
  for (int i = 0; i < d.planets; ++i) ASSERT_EQ(galaxy_make_planet(&d), 0);
  std::set<std::pair<int, int>> places;
  for (const planet& p : planets()) places.insert({p.loc.x, p.loc.y});
  std::set<std::pair<int, int>> all;
  for (int x = -1; x < 2; ++x) {
    for (int y = 4; y < 7; ++y) all.insert({x, y});
  }
  EXPECT_EQ(places, all);
}

TEST_F(GalaxyTest, NoMemoryForTheRecordStoresNothing) {
  {
    NomemGuard fail(1);
    EXPECT_EQ(galaxy_make_planet(&kDefaultMap), 9);
  }
  EXPECT_TRUE(planets().empty());
}

// Makes two planets in a fresh directory, the second with the `nth` write
// from its start failing; the second's result, and in `writes` how many
// writes it made.
int second_planet(long nth, long* writes) {
  TempDir dir;
  int rc = -1;
  if (planet_create(dir.prefix().c_str()) == 0 && planet_open(dir.prefix().c_str()) == 0 &&
      tmpmap_create(dir.prefix().c_str()) == 0) {
    random_seed(3);
    if (galaxy_make_planet(&kDefaultMap) == 0) {
      file_fault_set(nth);
      rc = galaxy_make_planet(&kDefaultMap);
      *writes = file_fault_writes();
      file_fault_set(0);
    }
  }
  planet_close();
  tmpmap_close();
  return rc;
}

// Whichever write of a planet fails, the generator says so.
TEST(GalaxyFaultTest, EveryFailedWriteIsReported) {
  long writes = 0;
  ASSERT_EQ(second_planet(1000000, &writes), 0);
  ASSERT_GE(writes, 2);  // the record and the index entry at least; the map is in memory
  for (long n = 1; n <= writes; ++n) {
    long ignored = 0;
    int rc = second_planet(n, &ignored);
    EXPECT_NE(rc, 0) << "write " << n;
    EXPECT_NE(rc, -1) << "write " << n;
  }
}

// The files a galaxy of `count` planets leaves, made either by a Galaxy or
// by galaxy_make_planet one planet after the other, with the first failing
// code (0 when none failed) and the next value of the random sequence.
// A new planet pair, open, and a new position map in `where`.
void begin_galaxy_files(const std::string& where) {
  ASSERT_EQ(planet_create(where.c_str()), 0);
  ASSERT_EQ(planet_open(where.c_str()), 0);
  ASSERT_EQ(tmpmap_create(where.c_str()), 0);
}

struct MadeGalaxy {
  std::string data, index, map;
  int rc = 0;
  long next_draw = 0;
};

// `stored`, when given, is the name of a planet stored before the galaxy.
MadeGalaxy make_galaxy(const detail& d, unsigned seed, int count, bool kept,
                       const char* stored = nullptr) {
  TempDir dir;
  MadeGalaxy out;
  std::string where = dir.prefix();
  EXPECT_EQ(planet_create(where.c_str()), 0);
  EXPECT_EQ(planet_open(where.c_str()), 0);
  EXPECT_EQ(tmpmap_create(where.c_str()), 0);
  if (stored != nullptr) {
    planet p{};
    planet_set_name(&p, stored);
    planet_set_location(&p, location{-1, -1});
    EXPECT_EQ(planet_write(&p), 0);
  }
  random_seed(seed);
  Galaxy galaxy(&d);
  for (int i = 0; i < count && out.rc == 0; ++i) {
    out.rc = kept ? galaxy.make_planet() : galaxy_make_planet(&d);
  }
  out.next_draw = random_next();
  EXPECT_EQ(tmpmap_sync(), 0);
  out.map = read_file(dir.file("pos.temp"));
  EXPECT_EQ(planet_close(), 0);
  EXPECT_EQ(tmpmap_close(), 0);
  out.data = read_file(dir.file("planet.data"));
  out.index = read_file(dir.file("planet.index"));
  return out;
}

void expect_same_galaxy(const MadeGalaxy& got, const MadeGalaxy& want) {
  EXPECT_EQ(got.rc, want.rc);
  EXPECT_EQ(got.next_draw, want.next_draw) << "not the same number of draws";
  EXPECT_TRUE(got.data == want.data) << "planet.data differs";
  EXPECT_TRUE(got.index == want.index) << "planet.index differs";
  EXPECT_TRUE(got.map == want.map) << "pos.temp differs";
}

// A Galaxy makes the very files of the planet-by-planet generator: names
// taken again (short ones come back often in a few thousand), locations taken
// again up to a full map, more planets than the detail file says (its sets
// grow), and a map too wide for the bits it keeps (the position map answers).
TEST(GalaxyKeptTest, SameFilesAsThePlanetByPlanetGenerator) {
  struct Case {
    const char* what;
    detail d;
    int count;
  };
  const Case cases[] = {
      {"default", kDefaultMap, 121},
      {"full map", make_detail(9, -1, 2, 4, 7), 9},
      {"crowded map", make_detail(1150, -20, 20, 0, 30), 1150},
      {"more than the detail says", make_detail(10, -100, 100, -100, 100), 3000},
      {"no count in the detail", make_detail(0, 0, 60, 0, 60), 1500},
      {"the widest map", make_detail(400, -32768, 32768, -32768, 32768), 400},
      {"wide and thin", make_detail(300, -32768, 32768, 0, 3), 300},
  };
  for (const Case& c : cases) {
    for (unsigned seed : {1u, 77u, 4000000000u}) {
      SCOPED_TRACE(testing::Message() << c.what << ", seed " << seed);
      MadeGalaxy want = make_galaxy(c.d, seed, c.count, false);
      ASSERT_EQ(want.rc, 0);
      ASSERT_EQ(want.data.size(), 8u + 44u * static_cast<std::size_t>(c.count));
      expect_same_galaxy(make_galaxy(c.d, seed, c.count, true), want);
    }
  }
}

// A planet file holding a planet already: its name is one the galaxy would
// draw (in upper case), so only a search of the file sees it taken.
TEST(GalaxyKeptTest, PlanetFileHoldingAPlanetGivesTheSameFiles) {
  for (unsigned seed : {3u, 8u, 99u}) {
    SCOPED_TRACE(seed);
    Replay r(seed);
    std::string taken = replay_name(r);
    for (char& ch : taken) ch = static_cast<char>(std::toupper(ch));
    MadeGalaxy want = make_galaxy(kDefaultMap, seed, 50, false, taken.c_str());
    ASSERT_EQ(want.rc, 0);
    ASSERT_EQ(want.data.size(), 8u + 44u * 51);
    expect_same_galaxy(make_galaxy(kDefaultMap, seed, 50, true, taken.c_str()), want);
  }
}

// Whichever write fails, a Galaxy fails as the planet-by-planet generator
// does, leaves the same files, and makes no further draws or writes.
TEST(GalaxyKeptTest, FailedWriteEndsTheGalaxyAsItEndsThePlanetByPlanetOne) {
  for (long nth = 1; nth <= 40; ++nth) {
    SCOPED_TRACE(nth);
    MadeGalaxy got[2];
    long after[2] = {0, 0};
    for (bool kept : {false, true}) {
      TempDir dir;
      ASSERT_NO_FATAL_FAILURE(begin_galaxy_files(dir.prefix()));
      random_seed(12);
      Galaxy galaxy(&kDefaultMap);
      file_fault_set(nth);
      MadeGalaxy& out = got[kept];
      for (int i = 0; i < 20 && out.rc == 0; ++i) {
        out.rc = kept ? galaxy.make_planet() : galaxy_make_planet(&kDefaultMap);
      }
      file_fault_set(0);
      out.next_draw = random_next();
      // Once failed, a Galaxy neither draws nor writes again.
      if (kept && out.rc != 0) {
        EXPECT_EQ(galaxy.make_planet(), out.rc);
      }
      after[kept] = random_next();
      planet_close();
      tmpmap_close();
      out.data = read_file(dir.file("planet.data"));
      out.index = read_file(dir.file("planet.index"));
    }
    ASSERT_NE(got[0].rc, 0) << "the write should have failed";
    expect_same_galaxy(got[1], got[0]);
    EXPECT_EQ(after[1], after[0]);
  }
}

// No memory: nothing is drawn or stored, and the galaxy can go on later.
// The allocations by new (std::nothrow) at the first planet, in order: the
// galaxy's own record, then room for the index entries that wait for their
// places (the tables of names and places come from new[] between them).
TEST_F(GalaxyTest, KeptGalaxyWithoutMemoryStoresNothing) {
  for (long nth : {1, 2}) {
    SCOPED_TRACE(nth);
    TempDir fresh;  // each case on a new pair and map
    if (nth != 1) {
      planet_close();
      tmpmap_close();
      ASSERT_EQ(planet_create(fresh.prefix().c_str()), 0);
      ASSERT_EQ(planet_open(fresh.prefix().c_str()), 0);
      ASSERT_EQ(tmpmap_create(fresh.prefix().c_str()), 0);
    }
    random_seed(5);
    Galaxy galaxy(&kDefaultMap);
    {
      NomemGuard fail(nth);
      EXPECT_EQ(galaxy.make_planet(), 9);
    }
    EXPECT_TRUE(planets().empty());
    expect_planet_from_draws(5, [&galaxy] { return galaxy.make_planet(); });
    planet_close();
    tmpmap_close();
  }
}

// A Galaxy's planets take their places in the index only when it is next
// used, at the latest when the pair closes: a failure of any write, the
// close's included, leaves the files and the results of the planet-by-planet
// generator.  (A galaxy of 30 planets with each write from the first to the
// last one of the close struck in turn, and one whose index the close writes
// in two pieces, with each of the last writes struck.)
TEST(GalaxyKeptTest, FailedWriteUpToTheCloseLeavesTheFilesOfThePlanetByPlanetOne) {
  int planets = 0;
  const detail map = make_detail(2100, -100, 100, -100, 100);
  auto make = [&planets, &map](bool kept, long nth, long* writes) {
    TempDir dir;
    std::string where = dir.prefix();
    MadeGalaxy out;
    EXPECT_EQ(planet_create(where.c_str()), 0);
    EXPECT_EQ(planet_open(where.c_str()), 0);
    EXPECT_EQ(tmpmap_create(where.c_str()), 0);
    random_seed(41);
    Galaxy galaxy(&map);
    file_fault_set(nth);
    for (int i = 0; i < planets && out.rc == 0; ++i) {
      out.rc = kept ? galaxy.make_planet() : galaxy_make_planet(&map);
    }
    int closed = planet_close();
    if (writes != nullptr) *writes = file_fault_writes();
    file_fault_set(0);
    tmpmap_close();
    if (out.rc == 0) out.rc = closed;
    out.next_draw = random_next();
    out.data = read_file(dir.file("planet.data"));
    out.index = read_file(dir.file("planet.index"));
    return out;
  };
  struct Case {
    int planets;
    long struck;  // the last writes struck, 0: all
  };
  for (Case c : {Case{30, 0}, Case{2100, 4}}) {
    SCOPED_TRACE(c.planets);
    planets = c.planets;
    long writes = 0;
    MadeGalaxy whole = make(true, 1000000000, &writes);
    ASSERT_EQ(whole.rc, 0);
    // A record and an entry per planet, then the index at the close.
    ASSERT_GT(writes, 2 * c.planets);
    for (long nth = c.struck == 0 ? 1 : writes - c.struck + 1; nth <= writes; ++nth) {
      SCOPED_TRACE(nth);
      MadeGalaxy want = make(false, nth, nullptr);
      ASSERT_NE(want.rc, 0) << "the write should have failed";
      expect_same_galaxy(make(true, nth, nullptr), want);
    }
  }
}

// A Galaxy fills its new planet file from start to end and the create syncs
// it once made, so the file's runs of 256 KiB go to the system as they fill
// (and are on their way to the disk), not all at the close: before the close
// the file on the disk holds the first two runs, the first one beginning
// with the magic the pair was made with, as the close leaves them.
TEST(GalaxyKeptTest, PlanetFileReachesTheSystemInRunsAsTheGalaxyFillsIt) {
  const std::size_t kRun = 256u << 10;
  const int kPlanets = 13000;  // 8 + 44 * 13000 bytes: two runs and more
  const detail map = make_detail(kPlanets, -200, 200, -200, 200);
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(begin_galaxy_files(dir.prefix()));
  random_seed(12);
  Galaxy galaxy(&map);
  for (int i = 0; i < kPlanets; ++i) ASSERT_EQ(galaxy.make_planet(), 0);
  std::string before = read_file(dir.file("planet.data"));
  ASSERT_EQ(planet_close(), 0);
  ASSERT_EQ(tmpmap_close(), 0);
  std::string after = read_file(dir.file("planet.data"));
  ASSERT_EQ(after.size(), 8u + 44u * kPlanets);
  ASSERT_EQ(before.size(), 2 * kRun);
  EXPECT_TRUE(before == after.substr(0, 2 * kRun)) << "the runs handed over differ";
}

}  // namespace
