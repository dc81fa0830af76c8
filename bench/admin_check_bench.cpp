// Benchmark of corvanth-admin check on the tables of large games: the whole
// integrity check (both files of every table read, keys sorted, every entry
// and every name looked at) should grow as n log n in the number of records.
#include <benchmark/benchmark.h>

#ifdef CORVANTH_ADMIN_HELPERS

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "admin/admin_integrity.h"
#include "util/coding.h"

namespace {

void put(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary) << bytes;
}

// n planets, n / 100 empires owning one planet each, n / 10 fleets, every
// index as a pack leaves it.
void write_game(const std::string& dir, long n) {
  auto name = [](char c, long i) {
    char b[16] = {};
    std::snprintf(b, sizeof b, "%c%09ld", c, (i * 2654435761L) % 1000000007L);
    return std::string(b, 16);
  };
  std::vector<std::string> planets, empires;
  for (long i = 0; i < n; ++i) planets.push_back(name('P', i));
  for (long i = 0; i < n / 100 + 2; ++i) empires.push_back(name('E', i));
  std::string pd("CRV100P\0", 8), ed("CRV100E\0", 8), fd("CRV100F\0", 8);
  for (long i = 0; i < n; ++i) {
    std::string r(44, '\0');
    r.replace(1, 16, planets[i]);
    if (i < static_cast<long>(empires.size())) r.replace(17, 16, empires[i]);
    pd += r;
  }
  for (std::size_t i = 0; i < empires.size(); ++i) {
    std::string r(33, '\0');
    r.replace(1, 16, empires[i]);
    r.replace(17, 16, planets[i]);
    ed += r;
  }
  for (long i = 0; i < n / 10; ++i) {
    std::string r(59, '\0');
    encode_i32(reinterpret_cast<uint8_t*>(r.data() + 1), static_cast<int32_t>(i + 1));
    r.replace(5, 16, empires[0]);
    r.replace(21, 16, planets[0]);
    r.replace(37, 16, planets[static_cast<std::size_t>(i)]);
    fd += r;
  }
  put(dir + "planet.data", pd);
  put(dir + "empire.data", ed);
  put(dir + "fleets.data", fd);
  put(dir + "planet.index", index_rebuilt(kTableLayouts[1], pd));
  put(dir + "empire.index", index_rebuilt(kTableLayouts[0], ed));
  put(dir + "fleets.index", index_rebuilt(kTableLayouts[2], fd));
}

void BM_CheckTables(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path where =
      fs::temp_directory_path() / ("corvanth-check-bench-" + std::to_string(getpid()));
  fs::create_directories(where);
  const std::string dir = where.string() + "/";
  write_game(dir, state.range(0));
  for (auto _ : state) {
    IntegrityResult r = integrity_check(dir);
    if (!r.problems.empty()) state.SkipWithError("the tables are not clean");
    benchmark::DoNotOptimize(r.records);
  }
  state.SetComplexityN(state.range(0));
  fs::remove_all(where);
}
BENCHMARK(BM_CheckTables)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

}  // namespace

#endif
