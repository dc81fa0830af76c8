// Test support for the three record tables: one adapter per module that
// gives the tests a common face (an integer key, an integer payload), and a
// fixture that creates and opens a pair in a fresh directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "data/empire.h"
#include "data/fleets.h"
#include "data/planet.h"
#include "support/table_operations.h"
#include "support/testfs.h"

// Integer keys become names that sort like the integers ("K00042").
inline std::string key_name(int k) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "K%05d", k);
  return buf;
}

inline int name_key(const char* name) {
  return std::atoi(name + 1);
}

struct EmpireApi {
  using Rec = empire;
  static constexpr const char* kName = "empire";
  static constexpr long kRecordSize = 33;
  static constexpr long kEntrySize = 20;
  static std::string data_magic() { return std::string("CRV100E", 8); }
  static std::string index_magic() { return std::string("CRV100e", 8); }
  TABLE_OPERATIONS(empire)
  static int find(Rec* r, int k) { return empire_find(r, key_name(k).c_str()); }
  static void set_key(Rec* r, int k) { empire_set_name(r, key_name(k).c_str()); }
  static int key(const Rec* r) {
    char buf[16];
    empire_get_name(buf, r);
    return name_key(buf);
  }
  static void set_payload(Rec* r, int v) { empire_set_homeworld(r, key_name(v).c_str()); }
  static int payload(const Rec* r) {
    char buf[16];
    empire_get_homeworld(buf, r);
    return name_key(buf);
  }
};

struct PlanetApi {
  using Rec = planet;
  static constexpr const char* kName = "planet";
  static constexpr long kRecordSize = 44;
  static constexpr long kEntrySize = 20;
  static std::string data_magic() { return std::string("CRV100P", 8); }
  static std::string index_magic() { return std::string("CRV100p", 8); }
  TABLE_OPERATIONS(planet)
  static int find(Rec* r, int k) { return planet_find(r, key_name(k).c_str()); }
  static void set_key(Rec* r, int k) { planet_set_name(r, key_name(k).c_str()); }
  static int key(const Rec* r) {
    char buf[16];
    planet_get_name(buf, r);
    return name_key(buf);
  }
  static void set_payload(Rec* r, int v) { planet_set_ships(r, v); }
  static int payload(const Rec* r) { return planet_get_ships(r); }
};

struct FleetApi {
  using Rec = fleet;
  static constexpr const char* kName = "fleets";
  static constexpr long kRecordSize = 59;
  static constexpr long kEntrySize = 8;
  static std::string data_magic() { return std::string("CRV100F", 8); }
  static std::string index_magic() { return std::string("CRV100f", 8); }
  TABLE_OPERATIONS(fleets)
  static int find(Rec* r, int k) { return fleets_find(r, k); }
  static void set_key(Rec* r, int k) { fleets_set_number(r, k); }
  static int key(const Rec* r) { return fleets_get_number(r); }
  static void set_payload(Rec* r, int v) { fleets_set_ships(r, v); }
  static int payload(const Rec* r) { return fleets_get_ships(r); }
};

using TableApis = ::testing::Types<EmpireApi, PlanetApi, FleetApi>;

// A created and opened pair in a fresh directory, and one record object.
template <class Api>
class TableTest : public ::testing::Test {
 protected:
  using Rec = typename Api::Rec;

  void SetUp() override {
    rec_ = Api::make();
    ASSERT_NE(rec_, nullptr);
    ASSERT_EQ(Api::create(prefix()), 0);
    ASSERT_EQ(Api::open(prefix()), 0);
  }
  void TearDown() override {
    Api::close();
    Api::free(rec_);
  }

  const char* prefix() const { return prefix_.c_str(); }
  std::string data_path() const { return dir_.file(std::string(Api::kName) + ".data"); }
  std::string index_path() const { return dir_.file(std::string(Api::kName) + ".index"); }
  std::string temp_path() const { return dir_.file(std::string(Api::kName) + ".temp"); }

  // Inserts a new record with key k and payload v; the write's result.
  int insert(int k, int v = 0) {
    Api::clear(rec_);
    Api::set_key(rec_, k);
    Api::set_payload(rec_, v);
    return Api::write(rec_);
  }
  void insert_all(const std::vector<int>& keys) {
    for (int k : keys) ASSERT_EQ(insert(k, k + 1000), 0) << "key " << k;
  }
  // The keys met by first and then next until it fails.
  std::vector<int> walk(int order) {
    std::vector<int> keys;
    for (int rc = Api::first(rec_, order); rc == 0; rc = Api::next(rec_, order)) {
      keys.push_back(Api::key(rec_));
    }
    return keys;
  }
  // Closes the pair and reads both files.
  std::pair<std::string, std::string> closed_files() {
    Api::close();
    return {read_file(data_path()), read_file(index_path())};
  }
  // Closes the pair, packs it and opens it again.
  int close_pack_open() {
    Api::close();
    int rc = Api::pack(prefix());
    EXPECT_EQ(Api::open(prefix()), 0);
    return rc;
  }

  TempDir dir_;
  std::string prefix_ = dir_.prefix();
  Rec* rec_ = nullptr;
};
