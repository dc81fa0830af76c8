// Benchmarks of the record tables at several sizes, to show how each
// operation grows: inserts in random key order (what create does), fleets
// inserted in ascending order (what the sends of a turn do), lookups by name,
// walks in key order with and without an update of every record (what the
// production phase does), and packs of a table whose data file is not in key
// order.  The straightforward record files of the test tree run the inserts
// too, at small sizes only, for comparison: each of their inserts passes over
// the whole index, so their cost grows with the square of the table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/fleets.h"
#include "data/planet.h"
#include "data/record_layouts.h"
#include "data/reference/record_file_reference.h"

namespace {

struct ScratchDir {
  std::string path;
  ScratchDir() {
    char tmpl[] = "/tmp/corvanth-bench-XXXXXX";
    path = std::string(mkdtemp(tmpl)) + "/";
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
};

void planet_name(char* out, long i) {
  std::snprintf(out, 16, "P%08lx", (i * 2654435761L) & 0xffffffffL);
}

// Creates and opens a planet table of n planets inserted in random key order.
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
BENCHMARK(BM_PlanetInsert)
    ->Arg(121)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond);

void BM_ReferencePlanetInsert(benchmark::State& state) {
  for (auto _ : state) {
    ScratchDir dir;
    ReferenceRecordFile<PlanetTable> table;
    table.create(dir.path.c_str());
    table.open(dir.path.c_str());
    for (long i = 0; i < state.range(0); ++i) {
      planet p{};
      planet_name(p.name, i);
      table.write(&p);
    }
    table.close();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReferencePlanetInsert)->Arg(121)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_FleetInsertAscending(benchmark::State& state) {
  for (auto _ : state) {
    ScratchDir dir;
    fleets_create(dir.path.c_str());
    fleets_open(dir.path.c_str());
    fleet f{};
    for (long i = 1; i <= state.range(0); ++i) {
      fleets_clear(&f);
      fleets_set_number(&f, static_cast<int32_t>(i));
      fleets_write(&f);
    }
    fleets_close();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FleetInsertAscending)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_PlanetFind)->Arg(121)->Arg(4000)->Arg(40000);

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
BENCHMARK(BM_PlanetWalkKeyOrder)->Arg(121)->Arg(4000)->Arg(40000)->Unit(benchmark::kMicrosecond);

// A walk in key order that writes back every record it reads.
void BM_PlanetWalkAndUpdate(benchmark::State& state) {
  ScratchDir dir;
  fill(dir, state.range(0));
  planet* p = planet_new();
  for (auto _ : state) {
    for (int rc = planet_first(p, KEY_ORDER); rc == 0; rc = planet_next(p, KEY_ORDER)) {
      planet_set_ships(p, planet_get_ships(p) + 1);
      planet_write(p);
    }
  }
  planet_free(p);
  planet_close();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlanetWalkAndUpdate)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);

// A pack of a table in random key order with every tenth record deleted.
void BM_PlanetPack(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ScratchDir dir;
    fill(dir, state.range(0));
    planet* p = planet_new();
    long i = 0;
    for (int rc = planet_first(p, FILE_ORDER); rc == 0; rc = planet_next(p, FILE_ORDER), ++i) {
      if (i % 10 == 0) planet_delete(p);
    }
    planet_free(p);
    planet_close();
    state.ResumeTiming();
    planet_pack(dir.path.c_str());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlanetPack)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace
