// Benchmarks of the planet table: inserts (each pays one sort pass over the
// index), lookups by name and walks in key order, at several table sizes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/planet.h"

namespace {

struct ScratchDir {
  std::string path;
  ScratchDir() {
    char tmpl[] = "/tmp/corvanth-bench-XXXXXX";
    path = std::string(mkdtemp(tmpl)) + "/";
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
};

void planet_name(char* out, long i) { std::snprintf(out, 16, "P%08lx", (i * 2654435761L) & 0xffffffffL); }

void fill(const ScratchDir& dir, long n) {
  planet_create(dir.path.c_str());
  planet_open(dir.path.c_str());
  planet* p = planet_new();
  for (long i = 0; i < n; ++i) {
    planet_clear(p);
    char name[16];
    planet_name(name, i);
    planet_set_name(p, name);
    planet_write(p);
  }
  planet_free(p);
}

void BM_PlanetInsert(benchmark::State& state) {
  for (auto _ : state) {
    ScratchDir dir;
    fill(dir, state.range(0));
    planet_close();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlanetInsert)->Arg(121)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_PlanetFind(benchmark::State& state) {
  ScratchDir dir;
  fill(dir, state.range(0));
  planet* p = planet_new();
  long i = 0;
  for (auto _ : state) {
    char name[16];
    planet_name(name, i++ % state.range(0));
    benchmark::DoNotOptimize(planet_find(p, name));
  }
  planet_free(p);
  planet_close();
}
BENCHMARK(BM_PlanetFind)->Arg(121)->Arg(4000);

void BM_PlanetWalkKeyOrder(benchmark::State& state) {
  ScratchDir dir;
  fill(dir, state.range(0));
  planet* p = planet_new();
  for (auto _ : state) {
    for (int rc = planet_first(p, KEY_ORDER); rc == 0; rc = planet_next(p, KEY_ORDER)) {
    }
  }
  planet_free(p);
  planet_close();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlanetWalkKeyOrder)->Arg(121)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace
