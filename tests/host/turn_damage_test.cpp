// Whole turns, in this process, over tables damaged at random: records that
// share a key, keys flipped in a data file or an index, entries swapped,
// dropped, doubled or pointing anywhere, files cut short, a missing index.
// Whatever the files hold, every turn must end; a watchdog ends the test
// program with a failure naming the case if one does not.  Each case plays
// two turns, so the second one meets what the first one's packs made of the
// damage; a turn that refuses the damage (status 12) has changed no table.
// CORVANTH_DAMAGE_CASES sets the number of cases (default 40).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/drivers.h"
#include "services/log.h"
#include "services/msg.h"
#include "support/exchange_text.h"
#include "support/game_files.h"
#include "support/game_fixture.h"
#include "support/testfs.h"
#include "util/coding.h"
#include "util/result.h"

namespace {

// Ends the program with a failure when a turn runs longer than this.  Far
// beyond what any turn here takes, even under the sanitizers.
constexpr auto kTurnLimit = std::chrono::seconds(120);

// Runs `body`; if it has not returned within kTurnLimit, says `what` on the
// error output and ends the program with status 1.
template <class F>
void within_limit(const std::string& what, F body) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(m);
    if (!cv.wait_for(lock, kTurnLimit, [&] { return done; })) {
      std::fprintf(stderr, "turn does not end: %s\n", what.c_str());
      std::_Exit(1);
    }
  });
  body();
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_one();
  watchdog.join();
}

struct Layout {
  const char* table;
  long record;
  long entry;
  long key;  // bytes of the key: at offset 1 of a record, 4 of an entry
};
const Layout kLayouts[] = {{"empire", 33, 20, 16}, {"planet", 44, 20, 16}, {"fleets", 59, 8, 4}};

std::string planet_name(int i) {
  return "P" + std::to_string(100 + i);
}

// A game in play: planets, empires on their home planets, fleets in flight
// (some arriving this turn), and orders of every kind.
void make_game(const std::string& dir, std::mt19937& draw) {
  const int planets = 40;
  const int empires = 6;
  std::vector<PlanetRow> p;
  for (int i = 0; i < planets; ++i) {
    auto x = static_cast<int16_t>(i % 8 * 3);
    auto y = static_cast<int16_t>(i / 8 * 3);
    std::string owner = i < empires ? "E" + std::to_string(i) : "";
    p.emplace_back(planet_name(i), x, y, owner, 5 + i % 4, 10 + i % 7, i < empires);
  }
  std::vector<EmpireRow> e;
  for (int i = 0; i < empires; ++i) e.emplace_back("E" + std::to_string(i), planet_name(i));
  std::vector<FleetRow> f;
  for (int n = 1; n <= 20; ++n) {
    int owner = static_cast<int>(draw() % empires);
    f.emplace_back(n, "E" + std::to_string(owner), planet_name(owner),
                   planet_name(static_cast<int>(draw() % planets)),
                   1 + static_cast<int>(draw() % 20), 1 + static_cast<int>(draw() % 8),
                   draw() % 6 == 0);
  }
  make_game_files(dir, p, e, f);
  namespace o = make_order;
  std::vector<order> orders = {o::join(1, "New"), o::join(2, "E1")};
  for (int i = 0; i < empires; ++i) {
    std::string name = "E" + std::to_string(i);
    orders.push_back(
        o::send(name, planet_name(i), planet_name(static_cast<int>(draw() % planets)), 3));
    orders.push_back(o::planets(name));
    orders.push_back(o::fleets(name));
    orders.push_back(o::map(name, planet_name(i)));
  }
  orders.push_back(o::write("E0", "*", "hello"));
  orders.push_back(o::resign("E2"));
  write_orders(dir, orders);
}

// One damage to the pair of `l` in `dir`, chosen by `draw`; a description.
std::string damage(const std::string& dir, const Layout& l, std::mt19937& draw) {
  const std::string data_name = dir + l.table + ".data";
  const std::string index_name = dir + l.table + ".index";
  std::string data = read_file(data_name);
  std::string index = read_file(index_name);
  long records = (static_cast<long>(data.size()) - 8) / l.record;
  long entries = (static_cast<long>(index.size()) - 8) / l.entry;
  if (records < 2 || entries < 2) return "none";
  auto pick = [&](long n) { return static_cast<long>(draw() % static_cast<unsigned long>(n)); };
  auto entry_at = [&](long i) { return static_cast<std::size_t>(8 + i * l.entry); };
  auto record_at = [&](long k) { return static_cast<std::size_t>(8 + k * l.record); };
  std::string what;
  switch (draw() % 10) {
    case 0: {  // a record twice, its second entry beside the first
      long i = pick(entries);
      int32_t offset = decode_i32(reinterpret_cast<const uint8_t*>(index.data() + entry_at(i)));
      if (offset < 8 || static_cast<std::size_t>(offset) + l.record > data.size()) return "none";
      uint8_t at[4];
      encode_i32(at, static_cast<int32_t>(data.size()));
      std::string second = std::string(reinterpret_cast<char*>(at), 4) +
                           index.substr(entry_at(i) + 4, static_cast<std::size_t>(l.key));
      data += data.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(l.record));
      index.insert(entry_at(i + 1), second);
      what = "a key twice";
      break;
    }
    case 1:  // a bit of a record's key
      data[record_at(pick(records)) + 1 + static_cast<std::size_t>(pick(l.key == 4 ? 4 : 3))] ^=
          static_cast<char>(1 << pick(8));
      what = "a record's key flipped";
      break;
    case 2:  // a bit of an entry's key
      index[entry_at(pick(entries)) + 4 + static_cast<std::size_t>(pick(l.key == 4 ? 4 : 3))] ^=
          static_cast<char>(1 << pick(8));
      what = "an entry's key flipped";
      break;
    case 3: {  // two entries swapped
      long i = pick(entries);
      long j = pick(entries);
      std::string a = index.substr(entry_at(i), static_cast<std::size_t>(l.entry));
      index.replace(entry_at(i), static_cast<std::size_t>(l.entry),
                    index.substr(entry_at(j), static_cast<std::size_t>(l.entry)));
      index.replace(entry_at(j), static_cast<std::size_t>(l.entry), a);
      what = "entries swapped";
      break;
    }
    case 4: {  // an offset pointing anywhere
      const int32_t size = static_cast<int32_t>(data.size());
      const int32_t choices[] = {size,
                                 size - 1,
                                 9,
                                 0,
                                 -static_cast<int32_t>(l.record),
                                 static_cast<int32_t>(8 + pick(records) * l.record),
                                 size + 1000};
      uint8_t at[4];
      encode_i32(at, choices[pick(7)]);
      index.replace(entry_at(pick(entries)), 4, reinterpret_cast<char*>(at), 4);
      what = "an offset moved";
      break;
    }
    case 5:  // a file cut short
      if (draw() % 2 == 0) {
        data.resize(static_cast<std::size_t>(8 + pick(static_cast<long>(data.size()) - 8)));
      } else {
        index.resize(static_cast<std::size_t>(8 + pick(static_cast<long>(index.size()) - 8)));
      }
      what = "a file cut";
      break;
    case 6:  // an entry dropped
      index.erase(entry_at(pick(entries)), static_cast<std::size_t>(l.entry));
      what = "an entry dropped";
      break;
    case 7: {  // an entry doubled
      std::size_t at = entry_at(pick(entries));
      index.insert(at, index.substr(at, static_cast<std::size_t>(l.entry)));
      what = "an entry doubled";
      break;
    }
    case 8:  // the index missing
      std::remove(index_name.c_str());
      return std::string(l.table) + ": index missing";
    default:  // a deleted bit flipped
      data[record_at(pick(records))] ^= 1;
      what = "a deleted bit flipped";
      break;
  }
  write_file(data_name, data);
  write_file(index_name, index);
  return std::string(l.table) + ": " + what;
}

long cases_to_run() {
  const char* setting = std::getenv("CORVANTH_DAMAGE_CASES");
  long n = setting != nullptr ? std::atol(setting) : 0;
  return n > 0 ? n : 40;
}

TEST(TurnDamageTest, EveryTurnOverDamagedTablesEnds) {
  std::FILE* quiet = std::fopen("/dev/null", "w");
  ASSERT_NE(quiet, nullptr);
  msg_set_console(quiet);
  const long cases = cases_to_run();
  for (long c = 1; c <= cases; ++c) {
    std::mt19937 draw(static_cast<unsigned>(c));
    HostFixture host;
    std::string dir = host.add_game("dmg", detail_text("Damaged"));
    make_game(dir, draw);
    std::string what = "case " + std::to_string(c);
    for (int n = 1 + static_cast<int>(draw() % 3); n > 0; --n) {
      what += ", " + damage(dir, kLayouts[draw() % 3], draw);
    }
    SCOPED_TRACE(what);
    const std::string config = host.config();
    const char* extra[10] = {"-game", "Damaged"};
    for (int turn = 1; turn <= 2; ++turn) {
      std::remove((dir + "report.data").c_str());
      std::vector<std::string> before;
      for (const Layout& l : kLayouts) {
        for (const char* ext : {".data", ".index"}) before.push_back(read_file(dir + l.table + ext));
      }
      int rc = RC_OK;
      within_limit(what + ", turn " + std::to_string(turn), [&] {
        rc = turn_run_seeded(config.c_str(), extra, static_cast<unsigned>(c));
        log_close();
      });
      if (rc != RC_DAMAGED) continue;
      // A damaged game is refused before anything changes.
      std::vector<std::string> after;
      for (const Layout& l : kLayouts) {
        for (const char* ext : {".data", ".index"}) after.push_back(read_file(dir + l.table + ext));
      }
      EXPECT_EQ(after, before) << "turn " << turn;
      EXPECT_FALSE(file_present(dir + "report.data"));
    }
  }
  msg_set_console(nullptr);
  std::fclose(quiet);
}

}  // namespace
