// Tests of the planet table: the bytes of a record and the conversions of
// its accessors through a write and a read.
#include "data/planet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "data/bytes.h"
#include "data/tables.h"
#include "support/testfs.h"

namespace {

class PlanetTest : public TableTest<PlanetApi> {
 protected:
  // A reference to the fixture's own record pointer, not a copy, so it follows whatever object
  // that pointer is given later.
  planet*& p_ = rec_;
};

TEST_F(PlanetTest, RecordHoldsItsFieldsByteForByte) {
  planet_set_name(p_, "Vega");
  planet_set_owner(p_, "Ann");
  planet_set_location(p_, location{-2, 300});
  planet_set_production(p_, -5);
  planet_set_ships(p_, -70000);
  planet_set_claimed(p_, 1);
  ASSERT_EQ(planet_write(p_), 0);
  planet_close();
  // Negative numbers are stored in two's complement, low byte first. The zero byte belongs to the
  // record: the magic already carries its own, as the index below shows.
  EXPECT_EQ(read_file(dir_.file("planet.data")), magic("CRV100P") + '\0' + field("Vega") +
                                                     field("Ann") + le16(-2) + le16(300) +
                                                     le16(-5) + le32(-70000) + '\1');
  // The entry pairs the record's offset with its key; 8 is the first byte after the magic.
  EXPECT_EQ(read_file(dir_.file("planet.index")), magic("CRV100p") + le32(8) + field("Vega"));
}

TEST_F(PlanetTest, ValuesComeBackFromTheFileAsTheirStoredWidths) {
  struct Case {
    int32_t production;  // given to the setter
    // What 16 bits keep: 40000 - 65536 = -25536, and 65541 - 65536 = 5.
    int16_t production_back;
    int32_t ships;
    int claimed;
    // A set bit reads back as -1, not 1: 3 has bit 0 set and gives -1, 2 gives 0.
    int claimed_back;
    location loc;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, {0, 0}},
      {-1, -1, -1, 1, -1, {-1, -1}},
      {32767, 32767, INT32_MAX, 2, 0, {32767, -32768}},  // only bit 0 of claimed counts
      {-32768, -32768, INT32_MIN, 3, -1, {-32768, 32767}},
      {40000, -25536, 123456, -1, -1, {5, -7}},  // the low 16 bits, signed
      {65536 + 5, 5, -2, 4, 0, {100, 200}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    std::string name = "P" + std::to_string(n++);
    // Makes the coming write an insert. Without it the object still stands for the record just
    // found, and the write would rename that one.
    planet_clear(p_);
    planet_set_name(p_, name.c_str());
    // Setters return the value as stored, so narrowing shows before anything reaches the file.
    EXPECT_EQ(planet_set_production(p_, c.production), c.production_back);
    EXPECT_EQ(planet_set_ships(p_, c.ships), c.ships);
    EXPECT_EQ(planet_set_claimed(p_, c.claimed), c.claimed_back);
    EXPECT_EQ(planet_set_location(p_, c.loc), c.loc);
    ASSERT_EQ(planet_write(p_), 0);
    // Wipes the object so that the getters below can only report what the find read.
    planet_clear(p_);
    ASSERT_EQ(planet_find(p_, name.c_str()), 0);
    EXPECT_EQ(planet_get_production(p_), c.production_back);
    EXPECT_EQ(planet_get_ships(p_), c.ships);
    EXPECT_EQ(planet_get_claimed(p_), c.claimed_back);
    EXPECT_EQ(planet_get_location(p_), c.loc);
  }
}

TEST_F(PlanetTest, EmptyOwnerMeansUnowned) {
  planet_set_name(p_, "Vega");
  planet_set_owner(p_, "Ann");
  ASSERT_EQ(planet_write(p_), 0);
  planet_set_owner(p_, "");
  // The object is already stored, so this updates the same record instead of being refused as a
  // duplicate key.
  ASSERT_EQ(planet_write(p_), 0);
  planet_clear(p_);
  ASSERT_EQ(planet_find(p_, "VEGA"), 0);
  char owner[16];
  planet_get_owner(owner, p_);
  EXPECT_STREQ(owner, "");
}

}  // namespace
