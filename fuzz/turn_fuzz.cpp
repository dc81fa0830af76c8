// Fuzz target: whole turns over damaged tables.  A small game in play (planets,
// empires on their home planets, fleets in flight, orders of every kind) is
// made afresh for each input; then the input damages its tables, three bytes
// at a time: the first picks the table and what to do, the other two where
// and with what.  The damage touches the index files anywhere, and of the
// data files the deleted bits and the keys, or cuts a file short, doubles a
// record or drops the index.  Two turns run in this process; every turn must
// end (run the fuzzer with -timeout to catch one that does not).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "data/empire.h"
#include "data/fleets.h"
#include "data/planet.h"
#include "exchange/orders.h"
#include "fuzz_support.h"
#include "host/drivers.h"
#include "services/log.h"
#include "services/msg.h"
#include "support/exchange_text.h"
#include "support/testfs.h"
#include "util/coding.h"
#include "util/name.h"

namespace {

struct Layout {
  const char* table;
  std::size_t record;
  std::size_t entry;
  std::size_t key;
};
const Layout kLayouts[] = {{"empire", 33, 20, 16}, {"planet", 44, 20, 16}, {"fleets", 59, 8, 4}};

std::string planet_name(int i) {
  return "P" + std::to_string(10 + i);
}

// The game in the directory prefix `g`, its tables closed.
void make_game(const std::string& g) {
  empire_create(g.c_str());
  planet_create(g.c_str());
  fleets_create(g.c_str());
  planet_open(g.c_str());
  for (int i = 0; i < 12; ++i) {
    planet p{};
    planet_set_name(&p, planet_name(i).c_str());
    if (i < 3) planet_set_owner(&p, ("E" + std::to_string(i)).c_str());
    planet_set_location(&p,
                        location{static_cast<int16_t>(i % 4 * 2), static_cast<int16_t>(i / 4 * 2)});
    planet_set_production(&p, 3 + i % 5);
    planet_set_ships(&p, 5 + i);
    planet_set_claimed(&p, i < 3 ? 1 : 0);
    planet_write(&p);
  }
  planet_close();
  empire_open(g.c_str());
  for (int i = 0; i < 3; ++i) {
    empire e{};
    empire_set_name(&e, ("E" + std::to_string(i)).c_str());
    empire_set_homeworld(&e, planet_name(i).c_str());
    empire_write(&e);
  }
  empire_close();
  fleets_open(g.c_str());
  for (int n = 1; n <= 8; ++n) {
    fleet f{};
    fleets_set_number(&f, n);
    fleets_set_owner(&f, ("E" + std::to_string(n % 3)).c_str());
    fleets_set_origin(&f, planet_name(n % 3).c_str());
    fleets_set_destination(&f, planet_name(n + 3).c_str());
    fleets_set_ships(&f, n % 4 == 0 ? 1 : n);
    fleets_set_distance(&f, 1 + n % 3);
    fleets_write(&f);
  }
  fleets_close();
  namespace o = make_order;
  std::vector<order> orders = {o::join(1, "New"),
                               o::send("E0", "P10", "P15", 2),
                               o::planets("E1"),
                               o::fleets("E2"),
                               o::map("E0", "P10"),
                               o::write("E1", "*", "hi"),
                               o::send("E1", "P11", "P10", 3),
                               o::resign("E2"),
                               o::join(2, "Late")};
  orders_create(g.c_str());
  orders_open(g.c_str());
  for (const order& x : orders) orders_append(&x);
  orders_close();
}

// One damage, from three bytes of the input.
void damage(const std::string& g, uint8_t what, uint8_t where, uint8_t value) {
  const Layout& l = kLayouts[what % 3];
  const std::string data_name = g + l.table + ".data";
  const std::string index_name = g + l.table + ".index";
  if (!file_present(data_name) || !file_present(index_name)) return;
  std::string data = read_file(data_name);
  std::string index = read_file(index_name);
  std::size_t records = data.size() < 8 ? 0 : (data.size() - 8) / l.record;
  switch (what / 3 % 6) {
    case 0:  // a byte of the index after its magic
      if (index.size() > 8) index[8 + where % (index.size() - 8)] = static_cast<char>(value);
      break;
    case 1:  // a byte of a record's deleted bit or key
      if (records > 0) {
        std::size_t at = 8 + where % records * l.record + value % (1 + l.key);
        data[at] = static_cast<char>(data[at] ^ (1 << (value % 8)));
      }
      break;
    case 2:  // a record twice
      if (records > 0) data += data.substr(8 + where % records * l.record, l.record);
      break;
    case 3:  // an index entry twice, or one dropped
      if (index.size() >= 8 + l.entry) {
        std::size_t at = 8 + where % ((index.size() - 8) / l.entry) * l.entry;
        if (value % 2 == 0) {
          index.insert(at, index.substr(at, l.entry));
        } else {
          index.erase(at, l.entry);
        }
      }
      break;
    case 4:  // a file cut short
      if (value % 2 == 0 && data.size() > 8) {
        data.resize(8 + where % (data.size() - 8));
      } else if (index.size() > 8) {
        index.resize(8 + where % (index.size() - 8));
      }
      break;
    default:  // the index missing
      std::remove(index_name.c_str());
      write_file(data_name, data);
      return;
  }
  write_file(data_name, data);
  write_file(index_name, index);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static std::FILE* quiet = std::fopen("/dev/null", "w");
  msg_set_console(quiet);
  const std::string& root = fuzz_dir();
  const std::string config = root + "config/";
  const std::string game = root + "game/";
  make_dir(config);
  make_dir(game);
  for (const char* f :
       {"empire.data", "empire.index", "planet.data", "planet.index", "fleets.data", "fleets.index",
        "fleets.temp", "empire.temp", "report.data", "orders.data"}) {
    std::remove((game + f).c_str());
  }
  write_file(config + "corvanth.data", "logfile " + config + "corvanth.log\n");
  write_file(config + "gamelist.data", game + "\n");
  write_file(game + "detail.data", "name Fuzz\n");
  std::remove((config + "corvanth.log").c_str());
  make_game(game);
  for (std::size_t i = 0; i + 3 <= size; i += 3) damage(game, data[i], data[i + 1], data[i + 2]);
  const char* extra[10] = {"-game", "Fuzz"};
  for (unsigned turn = 1; turn <= 2; ++turn) {
    std::remove((game + "report.data").c_str());
    turn_run_seeded(config.c_str(), extra, turn + (size > 0 ? data[0] : 0));
    log_close();
  }
  msg_set_console(nullptr);
  return 0;
}
