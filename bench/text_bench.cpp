// Benchmarks of the console and log lines and of the report records, each
// beside the straightforward way of the test tree: a progress message (the
// console line, the log line) against vsnprintf of the row's format and
// form, and a planet list record against the encoder that pushes each field
// onto a byte vector.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exchange/report.h"
#include "exchange/report_reference.h"
#include "services/log.h"
#include "services/msg.h"
#include "services/msg_reference.h"
#include "services/msg_rows.h"
#include "support/testfs.h"

namespace {

// The messages of a large turn: an order's progress line and a fleet's, both
// on the console and in the log.
void BM_ProgressMessages(benchmark::State& state) {
  TempDir dir;
  std::FILE* null = std::fopen("/dev/null", "w");
  msg_set_console(null);
  std::string log = dir.file("corvanth.log");
  if (log_open(log.c_str(), "Bench") != 0) state.SkipWithError("no log");
  long fleet = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(msg_processing_order('S'));
    benchmark::DoNotOptimize(msg_moving_fleet(++fleet));
    if (fleet % 65536 == 0) {  // a fresh log now and then: the scratch file stays small
      state.PauseTiming();
      log_close();
      std::remove(log.c_str());
      if (log_open(log.c_str(), "Bench") != 0) state.SkipWithError("no log");
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * 2);
  log_close();
  msg_set_console(nullptr);
  std::fclose(null);
}
BENCHMARK(BM_ProgressMessages);

// The same two lines made the straightforward way (no writing).
void BM_ProgressMessagesByPrintf(benchmark::State& state) {
  MessageRowView order{}, moving{};
  for (std::size_t i = 0; i < msg_row_count(); ++i) {
    MessageRowView row = msg_row(i);
    if (std::string(row.format) == "Processing %s order") order = row;
    if (std::string(row.format) == "Moving fleet %ld") moving = row;
  }
  if (order.format == nullptr || moving.format == nullptr) state.SkipWithError("no such rows");
  long fleet = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(reference_lines(order, "12:00:00", "send"));
    benchmark::DoNotOptimize(reference_lines(moving, "12:00:00", ++fleet));
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ProgressMessagesByPrintf);

// "Creating planet N of M", console only, as create shows it per planet.
void BM_CreatingPlanetLines(benchmark::State& state) {
  std::FILE* null = std::fopen("/dev/null", "w");
  msg_set_console(null);
  long n = 0;
  for (auto _ : state) msg_creating_planet(++n, 40000);
  state.SetItemsProcessed(state.iterations());
  msg_set_console(nullptr);
  std::fclose(null);
}
BENCHMARK(BM_CreatingPlanetLines);

// A planet list of `entries` entries.
report* planet_list(long entries) {
  report* r = report_new();
  report_set_kind(r, 'P');
  report_set_empire_name(r, "Andromeda");
  for (long i = 0; i < entries; ++i) {
    report_add_entry(r);
    char name[16];
    std::snprintf(name, sizeof name, "P%08lx", i & 0xffffffffL);
    report_set_entry_name(r, name);
    report_set_location(r, location{static_cast<int16_t>(i % 200), static_cast<int16_t>(i / 200)});
    report_set_production(r, static_cast<int32_t>(i % 15));
    report_set_ships(r, static_cast<int32_t>(i));
  }
  return r;
}

void BM_ReportAppend(benchmark::State& state) {
  TempDir dir;
  report* r = planet_list(state.range(0));
  // A fresh file now and then, so that the scratch file stays small.
  auto fresh = [&] {
    report_close();
    std::remove(dir.file("report.temp").c_str());
    return report_create_as(dir.prefix().c_str(), "report.temp") == 0 &&
           report_open_as(dir.prefix().c_str(), "report.temp") == 0;
  };
  if (!fresh()) state.SkipWithError("no report file");
  long appended = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(report_append(r));
    if (++appended % 65536 == 0) {
      state.PauseTiming();
      if (!fresh()) state.SkipWithError("no report file");
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
  report_close();
  report_free(r);
}
BENCHMARK(BM_ReportAppend)->Arg(1)->Arg(20);

void BM_ReportAppendByFieldSlots(benchmark::State& state) {
  report* r = planet_list(state.range(0));
  std::vector<uint8_t> file;
  for (auto _ : state) {
    if (file.size() > (1u << 24)) file.clear();
    benchmark::DoNotOptimize(reference::report_append(file, *r));
  }
  state.SetItemsProcessed(state.iterations());
  report_free(r);
}
BENCHMARK(BM_ReportAppendByFieldSlots)->Arg(1)->Arg(20);

}  // namespace
