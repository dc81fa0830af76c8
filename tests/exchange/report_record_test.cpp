// Tests of the report record: the entry list and its cursor, what setting
// the kind releases, and which accessors answer on which kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exchange/report.h"
#include "util/result.h"

namespace {

// Each test works on its own record in r_, made in SetUp and freed in TearDown, so no kind, field,
// entry or cursor carries over from one test to another. A test that needs a second record makes
// and frees it itself.
class ReportRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    r_ = report_new();
    // A fatal failure here makes GoogleTest skip the test body but still run TearDown, which then
    // passes null to report_free.
    ASSERT_NE(r_, nullptr);
  }
  void TearDown() override { report_free(r_); }
  report* r_ = nullptr;
};

TEST_F(ReportRecordTest, ANewRecordIsEmpty) {
  EXPECT_EQ(report_get_kind(r_), '\0');
  EXPECT_TRUE(r_->entries.empty());
  EXPECT_EQ(r_->current, REPORT_NO_ENTRY);
  EXPECT_FALSE(r_->text.has_value());
  EXPECT_EQ(r_->empire_name[0], '\0');
  EXPECT_EQ(r_->ships, 0);
}

TEST_F(ReportRecordTest, ListOperationsNeedAListKind) {
  // These kinds leave out 'F', 'M' and 'P', whose records hold lists. One record goes through all
  // of them, so each refusal must follow from the kind just set.
  for (char kind : std::string("ABDIJSVWjmsw")) {
    report_set_kind(r_, kind);
    EXPECT_EQ(report_add_entry(r_), RC_MAGIC) << kind;
    EXPECT_EQ(report_first_entry(r_), RC_MAGIC) << kind;
    EXPECT_EQ(report_next_entry(r_), RC_MAGIC) << kind;
    EXPECT_TRUE(r_->entries.empty()) << kind;
  }
}

// The entry added with its name and location at once is the entry that the
// add and the two setters make, on every kind, for names that fill the field
// and names that do not.
TEST_F(ReportRecordTest, ANamedEntryIsTheEntryTheSettersMake) {
  // The longest name has 15 characters, the length to which EntryFieldsOfEachListKind sees a
  // longer entry name cut.
  const char* names[] = {"", "A", "Sol", "Fifteen_Chars15"};
  // The second place takes both ends of the signed 16-bit range, to show a coordinate that is
  // narrowed or loses its sign on one of the two ways.
  const location places[] = {{0, 0}, {-32768, 32767}, {12, -7}};
  report* slow = report_new();
  ASSERT_NE(slow, nullptr);
  // Every byte value is tried as a kind, not just the known letters; where char is signed, 128 to
  // 255 become negative kinds.
  for (int k = 0; k < 256; ++k) {
    char kind = static_cast<char>(k);
    report_set_kind(r_, kind);
    report_set_kind(slow, kind);
    for (const char* text : names) {
      for (location loc : places) {
        // The whole field is zeroed because memcpy brings no terminator, and because the memcmp
        // below would also see stray bytes behind a short name.
        char field[NAME_SIZE] = {};
        std::memcpy(field, text, std::strlen(text));
        int fast_rc = report_add_named_entry(r_, field, loc);
        int slow_rc = report_add_entry(slow);
        // The setters run even when the add was refused; with no current entry they must store
        // nothing, which the comparison of the two lists confirms.
        report_set_entry_name(slow, text);
        report_set_location(slow, loc);
        ASSERT_EQ(fast_rc, slow_rc) << k;
        ASSERT_EQ(r_->current, slow->current) << k;
      }
    }
    // The sizes must agree before the loop indexes both lists with one counter. A list kind has 4
    // names times 3 places, so 12 entries, here.
    ASSERT_EQ(r_->entries.size(), slow->entries.size()) << k;
    for (std::size_t e = 0; e < r_->entries.size(); ++e) {
      // Comparing raw bytes covers the fields neither way sets, the bytes after a name's end and
      // any padding, so both ways must leave the same memory and not just equal values.
      ASSERT_EQ(std::memcmp(&r_->entries[e], &slow->entries[e], sizeof(report_entry)), 0)
          << "kind " << k << " entry " << e;
    }
  }
  report_free(slow);
}

TEST_F(ReportRecordTest, EntriesKeepTheirOrderAndTheCursorWalksThem) {
  report_set_kind(r_, 'F');
  // An empty list answers RC_NONE, unlike the RC_MAGIC of a kind that has no list.
  EXPECT_EQ(report_first_entry(r_), RC_NONE);
  EXPECT_EQ(report_next_entry(r_), RC_NONE);
  for (int32_t n : {11, 22, 33}) {
    ASSERT_EQ(report_add_entry(r_), RC_OK);
    report_set_fleet_number(r_, n);  // fills the new entry
  }
  EXPECT_EQ(report_get_fleet_number(r_), 33) << "the last one added is current";
  ASSERT_EQ(report_first_entry(r_), RC_OK);
  EXPECT_EQ(report_get_fleet_number(r_), 11);
  ASSERT_EQ(report_next_entry(r_), RC_OK);
  EXPECT_EQ(report_get_fleet_number(r_), 22);
  ASSERT_EQ(report_next_entry(r_), RC_OK);
  EXPECT_EQ(report_get_fleet_number(r_), 33);
  // Stepping past the last entry clears the cursor, and a further step neither wraps round nor
  // fails differently; only report_first_entry brings it back.
  EXPECT_EQ(report_next_entry(r_), RC_NONE);
  EXPECT_EQ(report_next_entry(r_), RC_NONE) << "stays at the end";
  EXPECT_EQ(report_get_fleet_number(r_), -1) << "no current entry";
  report_set_fleet_number(r_, 99);  // no current entry: stores nothing
  ASSERT_EQ(report_first_entry(r_), RC_OK);
  EXPECT_EQ(report_get_fleet_number(r_), 11);
}

TEST_F(ReportRecordTest, SettingTheKindReleasesListAndTextButKeepsFields) {
  report_set_kind(r_, 'S');
  report_set_fleet_number(r_, 5);
  report_set_origin(r_, "Vega");
  report_set_empire_name(r_, "Ann");
  report_set_kind(r_, 'P');
  EXPECT_EQ(report_first_entry(r_), RC_NONE);
  ASSERT_EQ(report_add_entry(r_), RC_OK);
  // Setting the kind the record already has still releases the list, so this call is no shortcut
  // that does nothing.
  report_set_kind(r_, 'P');
  EXPECT_TRUE(r_->entries.empty());
  EXPECT_EQ(r_->current, REPORT_NO_ENTRY);
  char buf[16];
  EXPECT_STREQ(report_get_empire_name(buf, r_), "Ann");
  report_set_kind(r_, 'S');
  // The number was set under 'S' and is not readable under 'P', yet it is still there once the
  // kind is 'S' again.
  EXPECT_EQ(report_get_fleet_number(r_), 5);
  EXPECT_STREQ(report_get_origin(buf, r_), "Vega");

  report_set_kind(r_, 'W');
  report_set_text(r_, "first");
  report_set_text(r_, "second");
  EXPECT_STREQ(report_get_text(r_).get(), "second");
  report_set_kind(r_, 'W');
  EXPECT_EQ(report_get_text(r_), nullptr);
  report_set_text(r_, "again");
  EXPECT_STREQ(report_get_text(r_).get(), "again");
  report_set_text(r_, nullptr);
  EXPECT_EQ(report_get_text(r_), nullptr);
}

// The storage of a list outlives its record, kept for the next new record;
// no entry of the old list shows there, and a large list's storage is given
// back rather than kept.
TEST(ReportListStorageTest, ANewRecordAfterAFreedListIsEmpty) {
  // The sizes 1024 and 1025 lie on either side of the capacity limit checked below, and 5000 is
  // well past it.
  for (std::size_t n : {1u, 8u, 9u, 1024u, 1025u, 5000u}) {
    SCOPED_TRACE(n);
    report* old = report_new();
    ASSERT_NE(old, nullptr);
    report_set_kind(old, 'F');
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_EQ(report_add_entry(old), RC_OK);
      // The old entries get nonzero numbers and a name, so that anything left over in reused
      // storage would show in the new entry, which must read 0 and "".
      report_set_fleet_number(old, static_cast<int32_t>(i + 1));
      report_set_origin(old, "Vega");
    }
    report_free(old);
    report* r = report_new();
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->entries.empty());
    EXPECT_LE(r->entries.capacity(), 1024u);
    EXPECT_EQ(r->current, REPORT_NO_ENTRY);
    report_set_kind(r, 'F');
    EXPECT_EQ(report_first_entry(r), RC_NONE);
    ASSERT_EQ(report_add_entry(r), RC_OK);
    EXPECT_EQ(report_get_fleet_number(r), 0) << "a new entry starts empty";
    char buf[16];
    EXPECT_STREQ(report_get_origin(buf, r), "");
    EXPECT_EQ(report_next_entry(r), RC_NONE);
    // Setting the kind empties the list whatever its size.
    for (std::size_t i = 1; i < n; ++i) ASSERT_EQ(report_add_entry(r), RC_OK);
    // The list has grown to n entries again, so this checks the capacity limit on the release by
    // kind, as the check after report_new did for the release by report_free.
    report_set_kind(r, 'F');
    EXPECT_TRUE(r->entries.empty());
    EXPECT_LE(r->entries.capacity(), 1024u);
    report_free(r);
  }
  report_free(nullptr);
}

TEST_F(ReportRecordTest, EntryFieldsOfEachListKind) {
  report_set_kind(r_, 'P');
  ASSERT_EQ(report_add_entry(r_), RC_OK);
  report_set_entry_name(r_, "APlanetNameTooLongToFit");
  report_set_location(r_, location{-20, 5});
  // 70000 does not fit in 16 bits, so a narrower field in memory would give back another number.
  report_set_production(r_, 70000);
  report_set_ships(r_, -3);
  report_set_distance(r_, 9);      // not a 'P' entry field
  report_set_fleet_number(r_, 9);  // nor this
  char buf[16];
  EXPECT_STREQ(report_get_entry_name(buf, r_), "APlanetNameTooL");
  EXPECT_EQ(report_get_location(r_), (location{-20, 5}));
  EXPECT_EQ(report_get_production(r_), 70000) << "held in full in memory";
  EXPECT_EQ(report_get_ships(r_), -3);
  EXPECT_EQ(report_get_distance(r_), -1);
  EXPECT_EQ(report_get_fleet_number(r_), -1);
  // The getter answers -1 for 'P' whatever is stored, so the field itself is read to show that the
  // refused setter left it alone.
  EXPECT_EQ(r_->entries[0].distance, 0);

  report_set_kind(r_, 'I');
  report_set_production(r_, 123456);
  EXPECT_EQ(report_get_production(r_), 123456);
}

// Which record kinds, and which kinds' current entries, have each field; on
// every other kind the getter answers the fixed value and the setter stores nothing.
TEST(ReportAccessorTest, AccessorsWorkOnlyOnTheirKinds) {
  // One name field with its setter, its getter and the kinds that have it. "Ss|F" means the record
  // itself on 'S' and 's', and the current entry on 'F'.
  struct NameField {
    const char* what;
    void (*set)(report*, const char*);
    char* (*get)(char*, const report*);
    const char* kinds;  // record kinds, then entry kinds after '|'
  };
  const NameField names[] = {
      {"homeworld", report_set_homeworld, report_get_homeworld, "J|"},
      {"empire_name", report_set_empire_name, report_get_empire_name, "ABDFIMPSVWmsw|"},
      {"origin", report_set_origin, report_get_origin, "Ss|F"},
      {"destination", report_set_destination, report_get_destination, "Ss|F"},
      {"enemy_name", report_set_enemy_name, report_get_enemy_name, "BDI|"},
      {"planet_name", report_set_planet_name, report_get_planet_name, "D|"},
      {"centre", report_set_centre, report_get_centre, "Mm|"},
      {"entry name", report_set_entry_name, report_get_entry_name, "|MP"},
      {"sender", report_set_sender, report_get_sender, "W|"},
      {"recipient", report_set_recipient, report_get_recipient, "w|"},
      {"winner", report_set_winner, report_get_winner, "V|"},
  };
  struct NumberField {
    const char* what;
    void (*set)(report*, int32_t);
    int32_t (*get)(const report*);
    const char* kinds;
  };
  const NumberField numbers[] = {
      {"player_id", report_set_player_id, report_get_player_id, "Jj|"},
      {"fleet_number", report_set_fleet_number, report_get_fleet_number, "ABIS|F"},
      {"ships", report_set_ships, report_get_ships, "BDISs|FP"},
      {"enemy_ships", report_set_enemy_ships, report_get_enemy_ships, "BD|"},
      {"production", report_set_production, report_get_production, "I|P"},
      {"distance", report_set_distance, report_get_distance, "|F"},
  };
  // 'X' stands for a kind no table names. The '\0' is appended separately because a string built
  // from a literal stops at the first one.
  for (char kind : std::string("ABDFIJMPSVWjmswX") + '\0') {
    for (bool with_entry : {false, true}) {
      SCOPED_TRACE(std::string("kind ") + kind + (with_entry ? " with an entry" : ""));
      report* r = report_new();
      report_set_kind(r, kind);
      bool list = report_add_entry(r) == RC_OK;
      // The list then holds one entry but the cursor is off its end, so entry fields must be
      // refused although the list is not empty.
      if (list && !with_entry) report_next_entry(r);  // leaves no current entry
      // For "Ss|F", kind 'S' is found before the bar and always counts, while 'F' is found after
      // it and counts only with a current entry. Each string needs its '|', since the position is
      // compared with it.
      auto has = [&](const char* kinds) {
        const char* bar = std::strchr(kinds, '|');
        // strchr would find the string's own terminator for '\0', so that kind is answered before
        // the search.
        if (kind == '\0') return false;
        const char* at = std::strchr(kinds, kind);
        if (at == nullptr) return false;
        return at < bar || (list && with_entry);
      };
      for (const NameField& f : names) {
        f.set(r, "Vega");
        char buf[16] = "untouched";
        char* got = f.get(buf, r);
        // The pointers are compared, not the text: a getter that answers returns the caller's
        // buffer, and one that refuses returns null and leaves "untouched" in it.
        EXPECT_EQ(got, has(f.kinds) ? buf : nullptr) << f.what;
        EXPECT_STREQ(buf, has(f.kinds) ? "Vega" : "untouched") << f.what;
      }
      for (const NumberField& f : numbers) {
        f.set(r, 42);
        EXPECT_EQ(f.get(r), has(f.kinds) ? 42 : -1) << f.what;
      }
      report_set_location(r, location{3, 4});
      EXPECT_EQ(report_get_location(r), (has("|MP") ? location{3, 4} : location{})) << "location";
      report_set_reason(r, 'D');
      EXPECT_EQ(report_get_reason(r), has("jmsw|") ? 'D' : '\0') << "reason";
      report_set_text(r, "text");
      EXPECT_EQ(report_get_text(r) != nullptr, has("W|")) << "text";
      report_free(r);
    }
  }
}

}  // namespace
