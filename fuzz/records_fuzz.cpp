// Fuzz target: the record files of the three tables.  Input: byte 0 picks the
// table (its value modulo 3) and, with bit 2 set, puts the right magics in
// front of both files; bytes 1 and 2 give the length of the data file's part
// (little-endian); the data file's part follows and the rest is the index
// file's.  The pair is opened, walked in both orders and both directions,
// searched, updated, added to, deleted from, and packed; a pack that succeeds
// must leave a consistent pair.  Then the same pair goes through the tables'
// record files and the reference record files of the test tree side by side,
// with operations taken from the input: every result, record object and file
// must be the same in both.
#include <cstring>
#include <filesystem>
#include <string>

#include "data/empire.h"
#include "data/fleets.h"
#include "data/planet.h"
#include "data/record_file.h"
#include "data/record_layouts.h"
#include "data/reference/record_file_reference.h"
#include "fuzz_support.h"
#include "support/table_check.h"
#include "support/table_operations.h"
#include "support/testfs.h"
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

struct EmpireOps {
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

struct PlanetOps {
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

struct FleetOps {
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

std::string magic_of(const char* magic) {
  return std::string(magic, 8);
}

// The pair `data`, `index` (magics included) through both record files of
// layout L, with the operations the bytes of `in` choose.
template <class L>
void compare(Bytes in, const std::string& data, const std::string& index) {
  using Record = typename L::Record;
  const std::string fast_dir = fuzz_dir() + "fast/";
  const std::string ref_dir = fuzz_dir() + "ref/";
  for (const std::string& d : {fast_dir, ref_dir}) {
    std::filesystem::create_directories(d);
    write_file(d + L::kDataName, data);
    write_file(d + L::kIndexName, index);
  }
  RecordFile<L> fast;
  ReferenceRecordFile<L> ref;
  Record a{};
  Record b{};
  auto image = [](const Record& r) {
    uint8_t bytes[L::kRecordSize];
    L::encode(r, bytes);
    Record saved = r;
    L::recall_key(saved);
    uint8_t s[L::kRecordSize];
    L::encode(saved, s);
    return std::string(reinterpret_cast<char*>(bytes), sizeof bytes) + std::to_string(r.stored) +
           "|" + std::to_string(r.file_offset) + "|" +
           std::string(reinterpret_cast<char*>(s), sizeof s);
  };
  auto same_files = [&] {
    for (const char* name : {L::kDataName, L::kIndexName}) {
      fuzz_check(read_file(fast_dir + name) == read_file(ref_dir + name),
                 "a file differs from the reference");
    }
  };
  auto check = [&](int x, int y) {
    fuzz_check(x == y, "a result differs from the reference");
    fuzz_check(image(a) == image(b), "a record object differs from the reference");
  };
  check(fast.open(fast_dir.c_str()), ref.open(ref_dir.c_str()));
  for (int step = 0; step < 64 && in.n > 0; ++step) {
    uint8_t op = in.take();
    int order = op & 1;
    switch ((op >> 1) % 10) {
      case 0:
        check(fast.first(&a, order), ref.first(&b, order));
        break;
      case 1:
        check(fast.next(&a, order), ref.next(&b, order));
        break;
      case 2:
        check(fast.prev(&a, order), ref.prev(&b, order));
        break;
      case 3:
        check(fast.last(&a, order), ref.last(&b, order));
        break;
      case 4:
      case 5: {  // a change of the held objects' bytes (the key, too), then a write
        uint8_t bytes[L::kRecordSize];
        L::encode(a, bytes);
        bytes[1 + in.take() % (L::kRecordSize - 1)] = in.take();
        L::decode(bytes, a);
        L::decode(bytes, b);
        if ((op & 0x40) != 0) {
          a = Record{};
          L::decode(bytes, a);
          b = a;
          check(fast.insert(&a, (op & 0x80) == 0), ref.insert(&b, (op & 0x80) == 0));
        } else {
          check(fast.write(&a), ref.write(&b));
        }
        break;
      }
      case 6: {
        Record probe = a;
        uint8_t bytes[L::kRecordSize];
        L::encode(probe, bytes);
        bytes[1 + in.take() % L::Key::kSize] ^= in.take();
        L::decode(bytes, probe);
        check(fast.find(&a, L::key(probe)), ref.find(&b, L::key(probe)));
        break;
      }
      case 7:
        check(fast.remove(&a), ref.remove(&b));
        break;
      case 8: {  // a walk that writes back every record it reads
        int na = 0;
        int nb = 0;
        for (int rc = fast.first(&a, order); rc == RC_OK && na < 300;
             rc = fast.next(&a, order), ++na)
          fast.write(&a);
        for (int rc = ref.first(&b, order); rc == RC_OK && nb < 300; rc = ref.next(&b, order), ++nb)
          ref.write(&b);
        check(na, nb);
        fuzz_check(na < 300, "a walk does not end");
        break;
      }
      default:
        fast.close();
        ref.close();
        if ((op & 0x40) != 0) check(fast.pack(fast_dir.c_str()), ref.pack(ref_dir.c_str()));
        same_files();
        check(fast.open(fast_dir.c_str()), ref.open(ref_dir.c_str()));
        break;
    }
    check(fast.sync(), ref.sync());
    // The soundness the table keeps from step to step is what the files show.
    check(fast.consistent(), ref.consistent());
    same_files();
  }
  fast.close();
  ref.close();
  same_files();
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
  std::string d(reinterpret_cast<const char*>(body), data_size);
  std::string x(reinterpret_cast<const char*>(index), index_size);
  switch (control % 3) {
    case 0:
      run<EmpireOps>(in, body, data_size, index, index_size, magics);
      compare<EmpireTable>(in, (magics ? magic_of(EmpireTable::kDataMagic) : "") + d,
                           (magics ? magic_of(EmpireTable::kIndexMagic) : "") + x);
      break;
    case 1:
      run<PlanetOps>(in, body, data_size, index, index_size, magics);
      compare<PlanetTable>(in, (magics ? magic_of(PlanetTable::kDataMagic) : "") + d,
                           (magics ? magic_of(PlanetTable::kIndexMagic) : "") + x);
      break;
    default:
      run<FleetOps>(in, body, data_size, index, index_size, magics);
      compare<FleetTable>(in, (magics ? magic_of(FleetTable::kDataMagic) : "") + d,
                          (magics ? magic_of(FleetTable::kIndexMagic) : "") + x);
      break;
  }
  return 0;
}
