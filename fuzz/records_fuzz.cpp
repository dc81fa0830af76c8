// Fuzz target: the record files of the three tables.  Input: byte 0 picks the
// table (its value modulo 3) and, with bit 2 set, puts the right magics in
// front of both files; bytes 1 and 2 give the length of the data file's part
// (little-endian); the data file's part follows and the rest is the index
// file's.  The pair is opened, walked in both orders and both directions,
// searched, updated, added to, deleted from, and packed; a pack that succeeds
// must leave a consistent pair.
#include <cstring>

#include "data/empire.h"
#include "data/fleets.h"
#include "data/planet.h"
#include "fuzz_support.h"
#include "support/table_check.h"
#include "support/table_operations.h"
#include "util/coding.h"
#include "util/name.h"
#include "util/result.h"

namespace {

// Bytes of the input, read from the front; zeros once it runs out.
struct Bytes {
  const uint8_t* p;
  std::size_t n;
  uint8_t take() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

// A 15-character name from the input (ended early by a zero byte).
void take_name(Bytes& in, char* out) {
  for (std::size_t i = 0; i < NAME_CHARS; ++i) out[i] = static_cast<char>(in.take());
  out[NAME_CHARS] = '\0';
}

struct EmpireTable {
  static constexpr const char* kTable = "empire";
  using Rec = empire;
  static constexpr const char* kData = "empire.data";
  static constexpr const char* kIndex = "empire.index";
  static constexpr const char* kTemp = "empire.temp";
  static constexpr const char* kDataMagic = "CRV100E";
  static constexpr const char* kIndexMagic = "CRV100e";
  TABLE_OPERATIONS(empire)
  static int find_own(Rec* r) {
    char name[NAME_SIZE];
    empire_get_name(name, r);
    return empire_find(r, name);
  }
  static void set_key(Rec* r, Bytes& in) {
    char name[NAME_SIZE];
    take_name(in, name);
    empire_set_name(r, name);
  }
  static void change(Rec* r, Bytes& in) {
    char name[NAME_SIZE];
    take_name(in, name);
    empire_set_homeworld(r, name);
  }
};

struct PlanetTable {
  static constexpr const char* kTable = "planet";
  using Rec = planet;
  static constexpr const char* kData = "planet.data";
  static constexpr const char* kIndex = "planet.index";
  static constexpr const char* kTemp = "planet.temp";
  static constexpr const char* kDataMagic = "CRV100P";
  static constexpr const char* kIndexMagic = "CRV100p";
  TABLE_OPERATIONS(planet)
  static int find_own(Rec* r) {
    char name[NAME_SIZE];
    planet_get_name(name, r);
    return planet_find(r, name);
  }
  static void set_key(Rec* r, Bytes& in) {
    char name[NAME_SIZE];
    take_name(in, name);
    planet_set_name(r, name);
  }
  static void change(Rec* r, Bytes& in) {
    planet_set_ships(r, wrap_add(planet_get_ships(r), static_cast<int32_t>(in.take())));
    planet_set_production(r, in.take());
    planet_set_claimed(r, in.take() & 1);
  }
};

struct FleetTable {
  static constexpr const char* kTable = "fleets";
  using Rec = fleet;
  static constexpr const char* kData = "fleets.data";
  static constexpr const char* kIndex = "fleets.index";
  static constexpr const char* kTemp = "fleets.temp";
  static constexpr const char* kDataMagic = "CRV100F";
  static constexpr const char* kIndexMagic = "CRV100f";
  TABLE_OPERATIONS(fleets)
  static int find_own(Rec* r) { return fleets_find(r, fleets_get_number(r)); }
  static void set_key(Rec* r, Bytes& in) {
    uint8_t b[4] = {in.take(), in.take(), in.take(), in.take()};
    fleets_set_number(r, decode_i32(b));
  }
  static void change(Rec* r, Bytes& in) {
    fleets_set_distance(r, in.take());
    fleets_set_ships(r, wrap_sub(fleets_get_ships(r), static_cast<int32_t>(in.take())));
  }
};

// A packed pair: no scratch file left, whole live records from offset 8, and
// an index of exactly one entry per record, carrying its key, in key order.
template <class T>
void check_packed() {
  fuzz_check(!fuzz_present(T::kTemp), "pack: scratch file left");
  std::string problem = table_problem(fuzz_dir(), T::kTable, true);
  fuzz_check(problem.empty(), problem.c_str());
}

// Walks the open pair in `order` forward and backward; a walk that does not
// end within the number of records and entries there are is a hang.
template <class T>
void walk(typename T::Rec* r, int order, long bound) {
  long n = 0;
  for (int rc = T::first(r, order); rc == RC_OK; rc = T::next(r, order)) {
    fuzz_check(++n <= bound, "walk forward does not end");
  }
  n = 0;
  for (int rc = T::last(r, order); rc == RC_OK; rc = T::prev(r, order)) {
    fuzz_check(++n <= bound, "walk backward does not end");
  }
}

template <class T>
void run(Bytes in, const uint8_t* data, std::size_t data_size, const uint8_t* index,
         std::size_t index_size, bool magics) {
  const std::string& dir = fuzz_dir();
  std::string d = magics ? std::string(T::kDataMagic, 8) : std::string();
  std::string x = magics ? std::string(T::kIndexMagic, 8) : std::string();
  d.append(reinterpret_cast<const char*>(data), data_size);
  x.append(reinterpret_cast<const char*>(index), index_size);
  fuzz_write(T::kData, reinterpret_cast<const uint8_t*>(d.data()), d.size());
  fuzz_write(T::kIndex, reinterpret_cast<const uint8_t*>(x.data()), x.size());
  fuzz_remove(T::kTemp);
  long bound = static_cast<long>(d.size() + x.size()) + 2;

  typename T::Rec* r = T::make();
  fuzz_check(r != nullptr, "no record object");
  if (T::open(dir.c_str()) == RC_OK) {
    walk<T>(r, FILE_ORDER, bound);
    walk<T>(r, KEY_ORDER, bound);
    fuzz_check(T::first(r, 2) == RC_ORDER, "an order other than 0 or 1 accepted");
    // Every record found by its own key; update some, change a key, delete one.
    long n = 0;
    for (int rc = T::first(r, FILE_ORDER); rc == RC_OK && n < 8; rc = T::next(r, FILE_ORDER)) {
      typename T::Rec* probe = T::make();
      *probe = *r;
      T::find_own(probe);
      T::free(probe);
      if ((in.take() & 3) == 0) {
        T::change(r, in);
        T::write(r);
      }
      ++n;
    }
    if (T::first(r, KEY_ORDER) == RC_OK) {
      T::set_key(r, in);
      T::write(r);
      T::del(r);
      T::next(r, KEY_ORDER);
    }
    for (int i = in.take() % 4; i > 0; --i) {
      typename T::Rec* fresh = T::make();
      T::set_key(fresh, in);
      T::change(fresh, in);
      T::write(fresh);
      if (in.take() & 1) T::del(fresh);
      T::free(fresh);
    }
    walk<T>(r, KEY_ORDER, bound + 8);
    T::close();
  }
  T::free(r);
  if (T::pack(dir.c_str()) == RC_OK) {
    check_packed<T>();
    fuzz_check(T::open(dir.c_str()) == RC_OK, "a packed pair does not open");
    T::close();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  uint8_t control = data[0];
  std::size_t data_size = data[1] | (static_cast<std::size_t>(data[2]) << 8);
  const uint8_t* body = data + 3;
  std::size_t rest = size - 3;
  if (data_size > rest) data_size = rest;
  const uint8_t* index = body + data_size;
  std::size_t index_size = rest - data_size;
  // The operations take their keys and values from the index part's bytes too.
  Bytes in{index, index_size};
  bool magics = (control & 4) != 0;
  switch (control % 3) {
    case 0:
      run<EmpireTable>(in, body, data_size, index, index_size, magics);
      break;
    case 1:
      run<PlanetTable>(in, body, data_size, index, index_size, magics);
      break;
    default:
      run<FleetTable>(in, body, data_size, index, index_size, magics);
      break;
  }
  return 0;
}
