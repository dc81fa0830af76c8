// Tests of the C interface (corvanth/corvanth.h): it reads every kind of
// both files as the C++ modules do, damaged files included; it writes the
// same bytes; handles are independent, in one thread and in several.
#include "corvanth/corvanth.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "exchange/bytes.h"
#include "exchange/orders.h"
#include "exchange/report.h"
#include "support/capi_walk.h"
#include "support/read_only.h"
#include "support/samples.h"
#include "support/testfs.h"
#include "util/result.h"

namespace {

using namespace exbytes;

// The bytes with some of them changed at random, and cut at a random place.
std::string damaged(const std::string& bytes, std::mt19937& rng) {
  std::string out = bytes;
  std::uniform_int_distribution<std::size_t> at(8, out.size() - 1);
  int flips = std::uniform_int_distribution<int>(1, 4)(rng);
  for (int i = 0; i < flips; ++i) out[at(rng)] = static_cast<char>(rng());
  if (rng() % 2 == 0) out.resize(at(rng));
  return out;
}

TEST(CapiReadTest, ReportsReadAsTheModuleReadsThem) {
  TempDir dir;
  write_sample_report(dir.prefix());
  const std::string sample = read_file(dir.file("report.data"));
  Walk whole = capi_walk_report(dir.prefix());
  EXPECT_EQ(whole.records.size(), 15u);
  EXPECT_EQ(whole.last, CORVANTH_NONE);
  EXPECT_EQ(whole, module_walk_report(dir.prefix()));
  EXPECT_EQ(read_file(dir.file("report.data")), sample) << "a reader writes nothing";

  // Every prefix, and damaged copies: the same records and the same end.
  std::mt19937 rng(18);
  std::vector<std::string> variants;
  for (std::size_t n = 0; n <= sample.size(); ++n) variants.push_back(sample.substr(0, n));
  for (int i = 0; i < 300; ++i) variants.push_back(damaged(sample, rng));
  for (const std::string& bytes : variants) {
    write_file(dir.file("report.data"), bytes);
    Walk c = capi_walk_report(dir.prefix());
    ASSERT_EQ(c, module_walk_report(dir.prefix())) << testing::PrintToString(bytes);
  }
}

TEST(CapiReadTest, AReportHandleOnlyReads) {
  // After a turn report.data may be a second name of the record's report: a
  // front end's handle must never be able to change it.
  TempDir dir;
  write_sample_report(dir.prefix());
  const std::string file = dir.file("report.data");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  make_traversable(dir.path());
  struct Opener {
    const char* how;
    int (*open)(const std::string& dir, const std::string& file, corvanth_report** h);
  };
  const Opener openers[] = {
      {"by directory",
       [](const std::string& d, const std::string&, corvanth_report** h) {
         return corvanth_report_open(d.c_str(), h);
       }},
      {"by file name",
       [](const std::string&, const std::string& f, corvanth_report** h) {
         return corvanth_report_open_file(f.c_str(), h);
       }},
  };
  for (const Opener& o : openers) {
    SCOPED_TRACE(o.how);
    corvanth_report* h = nullptr;
    ASSERT_EQ(o.open(dir.prefix(), file, &h), CORVANTH_OK);
    EXPECT_EQ(open_access_modes(file), "O_RDONLY");
    EXPECT_EQ(corvanth_report_close(h), CORVANTH_OK);
    // A user who may not write the file reads every record of it.
    const std::string prefix = dir.prefix();
    int records = run_unprivileged([&] {
      corvanth_report* mine = nullptr;
      if (o.open(prefix, file, &mine) != CORVANTH_OK) return 200;
      int n = 0;
      for (int rc = corvanth_report_first(mine); rc == CORVANTH_OK; rc = corvanth_report_next(mine)) {
        ++n;
      }
      return corvanth_report_close(mine) == CORVANTH_OK ? n : 201;
    });
    EXPECT_EQ(records, 15);
  }
}

TEST(CapiReadTest, OrdersReadAsTheModuleReadsThem) {
  TempDir dir;
  std::string file = orders_magic() + "J" + i32(-5) + name("Ann") + "S" + name("Ann") +
                     name("Vega") + name("Rigel") + i32(10) + "P" + name("Ann") + "F" +
                     name("Ann") + "R" + name("Bob") + "M" + name("Ann") + name("Vega") + "W" +
                     name("Ann") + name("*") + u16(5) + "Hello" + "W" + name("Ann") +
                     name("Bob") + u16(0);
  std::mt19937 rng(6);
  std::vector<std::string> variants;
  for (std::size_t n = 0; n <= file.size(); ++n) variants.push_back(file.substr(0, n));
  for (int i = 0; i < 300; ++i) variants.push_back(damaged(file, rng));
  for (const std::string& bytes : variants) {
    write_file(dir.file("orders.data"), bytes);
    Walk c = capi_walk_orders(dir.prefix());
    ASSERT_EQ(c, module_walk_orders(dir.prefix())) << testing::PrintToString(bytes);
  }
  write_file(dir.file("orders.data"), file);
  EXPECT_EQ(capi_walk_orders(dir.prefix()).records,
            (std::vector<std::string>{"J -5 -1 Ann|-|-|-|-|(none)",
                                      "S -1 10 Ann|Vega|Rigel|-|-|(none)", "P -1 -1 Ann|-|-|-|-|(none)",
                                      "F -1 -1 Ann|-|-|-|-|(none)", "R -1 -1 Bob|-|-|-|-|(none)",
                                      "M -1 -1 Ann|-|-|Vega|-|(none)",
                                      "W -1 -1 Ann|-|-|-|*|[Hello]", "W -1 -1 Ann|-|-|-|Bob|[]"}));
}

// One order of every kind, built with the C setters.
void append_every_kind(corvanth_orders* h) {
  auto begin = [&](int kind, const char* empire) {
    ASSERT_EQ(corvanth_orders_begin(h, kind), CORVANTH_OK);
    corvanth_orders_set_empire_name(h, empire);
  };
  auto append = [&] { ASSERT_EQ(corvanth_orders_append(h), CORVANTH_OK); };
  begin('J', "A name longer than fifteen");
  corvanth_orders_set_player_id(h, -7);
  append();
  begin('S', "Ann");
  corvanth_orders_set_origin(h, "Vega");
  corvanth_orders_set_destination(h, "Rigel");
  corvanth_orders_set_ships(h, 12);
  append();
  for (int kind : {'P', 'F', 'R'}) {
    begin(kind, "Ann");
    append();
  }
  begin('M', "Ann");
  corvanth_orders_set_centre(h, "Vega");
  append();
  begin('W', "Ann");
  corvanth_orders_set_recipient(h, "*");
  ASSERT_EQ(corvanth_orders_set_text(h, "Hello, all"), CORVANTH_OK);
  append();
}

void append_every_kind_module() {
  order* o = orders_new();
  auto begin = [&](char kind, const char* empire) {
    *o = order{};
    orders_set_kind(o, kind);
    orders_set_empire_name(o, empire);
  };
  begin('J', "A name longer than fifteen");
  orders_set_player_id(o, -7);
  EXPECT_EQ(orders_append(o), RC_OK);
  begin('S', "Ann");
  orders_set_origin(o, "Vega");
  orders_set_destination(o, "Rigel");
  orders_set_ships(o, 12);
  EXPECT_EQ(orders_append(o), RC_OK);
  for (char kind : {'P', 'F', 'R'}) {
    begin(kind, "Ann");
    EXPECT_EQ(orders_append(o), RC_OK);
  }
  begin('M', "Ann");
  orders_set_centre(o, "Vega");
  EXPECT_EQ(orders_append(o), RC_OK);
  begin('W', "Ann");
  orders_set_recipient(o, "*");
  orders_set_text(o, "Hello, all");
  EXPECT_EQ(orders_append(o), RC_OK);
  orders_free(o);
}

TEST(CapiWriteTest, OrdersHaveTheBytesTheModuleWrites) {
  TempDir c_dir, module_dir;
  ASSERT_EQ(corvanth_orders_create(c_dir.prefix().c_str()), CORVANTH_OK);
  EXPECT_EQ(corvanth_orders_create(c_dir.prefix().c_str()), CORVANTH_EXISTS);
  corvanth_orders* h = nullptr;
  ASSERT_EQ(corvanth_orders_open(c_dir.prefix().c_str(), CORVANTH_APPEND, &h), CORVANTH_OK);
  ASSERT_NO_FATAL_FAILURE(append_every_kind(h));
  // Appending leaves the reading position alone: the first record is next.
  ASSERT_EQ(corvanth_orders_tell(h), 8);
  ASSERT_EQ(corvanth_orders_next(h), CORVANTH_OK);
  EXPECT_EQ(capi_orders_text(h), "J -7 -1 A name longer t|-|-|-|-|(none)");
  EXPECT_EQ(corvanth_orders_close(h), CORVANTH_OK);

  ASSERT_EQ(orders_create(module_dir.prefix().c_str()), RC_OK);
  ASSERT_EQ(orders_open(module_dir.prefix().c_str()), RC_OK);
  append_every_kind_module();
  EXPECT_EQ(orders_close(), RC_OK);
  EXPECT_EQ(read_file(c_dir.file("orders.data")), read_file(module_dir.file("orders.data")));
  EXPECT_EQ(capi_walk_orders(c_dir.prefix()).records.size(), 7u);
}

// Random orders, unknown kinds and over-long names and texts among them.
struct RandomOrder {
  int kind;
  int32_t player_id, ships;
  std::string names[5];  // empire, origin, destination, centre, recipient
  std::string text;
};

std::vector<RandomOrder> random_orders(std::mt19937& rng, int count) {
  const std::string kinds = "JSPFMWRXw";
  auto text = [&](std::size_t max) {
    std::string t(std::uniform_int_distribution<std::size_t>(0, max)(rng), 'x');
    for (char& c : t) c = static_cast<char>(1 + rng() % 255);
    return t;
  };
  std::vector<RandomOrder> orders;
  for (int i = 0; i < count; ++i) {
    RandomOrder o{kinds[rng() % kinds.size()], static_cast<int32_t>(rng()),
                  static_cast<int32_t>(rng()), {}, text(rng() % 6 == 0 ? 70000 : 40)};
    for (std::string& n : o.names) n = text(20);
    orders.push_back(std::move(o));
  }
  return orders;
}

TEST(CapiWriteTest, RandomOrdersHaveTheBytesAndResultsOfTheModule) {
  std::mt19937 rng(1801);
  const std::vector<RandomOrder> orders = random_orders(rng, 400);
  TempDir c_dir, module_dir;
  ASSERT_EQ(corvanth_orders_create(c_dir.prefix().c_str()), CORVANTH_OK);
  corvanth_orders* h = nullptr;
  ASSERT_EQ(corvanth_orders_open(c_dir.prefix().c_str(), CORVANTH_APPEND, &h), CORVANTH_OK);
  std::vector<int> c_results;
  for (const RandomOrder& o : orders) {
    corvanth_orders_begin(h, o.kind);
    corvanth_orders_set_player_id(h, o.player_id);
    corvanth_orders_set_ships(h, o.ships);
    corvanth_orders_set_empire_name(h, o.names[0].c_str());
    corvanth_orders_set_origin(h, o.names[1].c_str());
    corvanth_orders_set_destination(h, o.names[2].c_str());
    corvanth_orders_set_centre(h, o.names[3].c_str());
    corvanth_orders_set_recipient(h, o.names[4].c_str());
    (void)corvanth_orders_set_text(h, o.text.c_str());
    c_results.push_back(corvanth_orders_append(h));
  }
  ASSERT_EQ(corvanth_orders_close(h), CORVANTH_OK);

  ASSERT_EQ(orders_create(module_dir.prefix().c_str()), RC_OK);
  ASSERT_EQ(orders_open(module_dir.prefix().c_str()), RC_OK);
  std::vector<int> module_results;
  order* rec = orders_new();
  for (const RandomOrder& o : orders) {
    *rec = order{};
    orders_set_kind(rec, static_cast<char>(o.kind));
    orders_set_player_id(rec, o.player_id);
    orders_set_ships(rec, o.ships);
    orders_set_empire_name(rec, o.names[0].c_str());
    orders_set_origin(rec, o.names[1].c_str());
    orders_set_destination(rec, o.names[2].c_str());
    orders_set_centre(rec, o.names[3].c_str());
    orders_set_recipient(rec, o.names[4].c_str());
    orders_set_text(rec, o.text.c_str());
    module_results.push_back(orders_append(rec));
  }
  orders_free(rec);
  ASSERT_EQ(orders_close(), RC_OK);
  EXPECT_EQ(c_results, module_results);
  EXPECT_GT(std::count(c_results.begin(), c_results.end(), CORVANTH_BAD), 0)
      << "some texts were too long to store";
  EXPECT_EQ(read_file(c_dir.file("orders.data")), read_file(module_dir.file("orders.data")));
  EXPECT_EQ(capi_walk_orders(c_dir.prefix()), module_walk_orders(module_dir.prefix()));
}

TEST(CapiWriteTest, WhatTheWriterRefuses) {
  TempDir dir;
  ASSERT_EQ(corvanth_orders_create(dir.prefix().c_str()), CORVANTH_OK);
  const std::string empty = read_file(dir.file("orders.data"));
  corvanth_orders* h = nullptr;
  ASSERT_EQ(corvanth_orders_open(dir.prefix().c_str(), CORVANTH_READ, &h), CORVANTH_OK);
  ASSERT_EQ(corvanth_orders_begin(h, 'P'), CORVANTH_OK);
  corvanth_orders_set_empire_name(h, "Ann");
  EXPECT_EQ(corvanth_orders_append(h), CORVANTH_IO) << "opened to read only";
  EXPECT_EQ(corvanth_orders_close(h), CORVANTH_OK);
  EXPECT_EQ(read_file(dir.file("orders.data")), empty);

  ASSERT_EQ(corvanth_orders_open(dir.prefix().c_str(), CORVANTH_APPEND, &h), CORVANTH_OK);
  EXPECT_EQ(corvanth_orders_begin(h, 'X'), CORVANTH_MAGIC);
  EXPECT_EQ(corvanth_orders_append(h), CORVANTH_OK) << "an unknown kind writes nothing";
  ASSERT_EQ(corvanth_orders_begin(h, 'W'), CORVANTH_OK);
  EXPECT_EQ(corvanth_orders_set_text(h, std::string(CORVANTH_TEXT_MAX + 1, 'x').c_str()),
            CORVANTH_OK);
  EXPECT_EQ(corvanth_orders_append(h), CORVANTH_BAD) << "a text too long to store";
  ASSERT_EQ(corvanth_orders_begin(h, 'P'), CORVANTH_OK);
  EXPECT_EQ(corvanth_orders_set_text(h, "no text on a planets order"), CORVANTH_MAGIC);
  EXPECT_EQ(corvanth_orders_close(h), CORVANTH_OK);
  EXPECT_EQ(read_file(dir.file("orders.data")), empty);
}

TEST(CapiRecordTest, BeginClearsTheFieldsOfTheRecordInHand) {
  TempDir dir;
  write_file(dir.file("orders.data"),
             orders_magic() + "S" + name("Ann") + name("Vega") + name("Rigel") + i32(10));
  corvanth_orders* h = nullptr;
  ASSERT_EQ(corvanth_orders_open(dir.prefix().c_str(), CORVANTH_APPEND, &h), CORVANTH_OK);
  EXPECT_EQ(corvanth_orders_get_kind(h), 0) << "no record before the first read";
  ASSERT_EQ(corvanth_orders_first(h), CORVANTH_OK);
  ASSERT_EQ(corvanth_orders_begin(h, 'S'), CORVANTH_OK);
  EXPECT_EQ(capi_orders_text(h), "S -1 0 |||-|-|(none)");
  ASSERT_EQ(corvanth_orders_next(h), CORVANTH_NONE);
  corvanth_orders_close(h);
}

TEST(CapiRecordTest, TextGetterCutsToTheBufferAndGivesTheWholeLength) {
  TempDir dir;
  write_file(dir.file("report.data"),
             report_magic() + "W" + name("Ann") + name("Bob") + u16(11) + "Hello there" + "A" +
                 name("Ann") + i32(1));
  corvanth_report* h = nullptr;
  ASSERT_EQ(corvanth_report_open(dir.prefix().c_str(), &h), CORVANTH_OK);
  ASSERT_EQ(corvanth_report_first(h), CORVANTH_OK);
  char buf[6] = "?????";
  EXPECT_EQ(corvanth_report_get_text(h, buf, sizeof buf), 11);
  EXPECT_STREQ(buf, "Hello");
  EXPECT_EQ(corvanth_report_get_text(h, buf, 0), 11);
  EXPECT_STREQ(buf, "Hello") << "size 0 writes nothing";
  char name_buf[CORVANTH_NAME_SIZE] = "untouched";
  EXPECT_EQ(corvanth_report_get_winner(h, name_buf), nullptr);
  EXPECT_STREQ(name_buf, "untouched");
  EXPECT_EQ(corvanth_report_entry_count(h), -1);
  EXPECT_EQ(corvanth_report_first_entry(h), CORVANTH_MAGIC);
  int x = 9, y = 9;
  EXPECT_EQ(corvanth_report_get_location(h, &x, &y), CORVANTH_MAGIC);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  ASSERT_EQ(corvanth_report_next(h), CORVANTH_OK);
  EXPECT_EQ(corvanth_report_get_text(h, buf, sizeof buf), -1) << "an arrival has no text";
  EXPECT_EQ(corvanth_report_next(h), CORVANTH_NONE);
  EXPECT_EQ(corvanth_report_close(h), CORVANTH_OK);
}

TEST(CapiResultTest, EveryCodeHasItsOwnTextAndNullArgumentsAreRefused) {
  std::set<std::string> texts;
  for (int rc = 0; rc <= 10; ++rc) texts.insert(corvanth_result_text(rc));
  EXPECT_EQ(texts.size(), 11u);
  EXPECT_STREQ(corvanth_result_text(4), "wrong magic, unknown record kind or damaged record");
  EXPECT_STREQ(corvanth_result_text(-1), "unknown result code");
  EXPECT_STREQ(corvanth_result_text(11), "unknown result code");
  EXPECT_STREQ(corvanth_version(), "Corvanth/386 1.01");

  TempDir dir;
  corvanth_report* r = reinterpret_cast<corvanth_report*>(&dir);  // must be overwritten
  EXPECT_EQ(corvanth_report_open(dir.prefix().c_str(), &r), CORVANTH_IO);
  EXPECT_EQ(r, nullptr);
  write_file(dir.file("report.data"), orders_magic());
  EXPECT_EQ(corvanth_report_open(dir.prefix().c_str(), &r), CORVANTH_MAGIC);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(corvanth_report_open(nullptr, &r), CORVANTH_BAD);
  EXPECT_EQ(corvanth_report_open(dir.prefix().c_str(), nullptr), CORVANTH_BAD);
  corvanth_orders* o = nullptr;
  EXPECT_EQ(corvanth_orders_open(dir.prefix().c_str(), 7, &o), CORVANTH_BAD);
  EXPECT_EQ(corvanth_orders_create(nullptr), CORVANTH_BAD);
  EXPECT_EQ(corvanth_report_first(nullptr), CORVANTH_BAD);
  EXPECT_EQ(corvanth_orders_append(nullptr), CORVANTH_BAD);
  EXPECT_EQ(corvanth_report_get_kind(nullptr), -1);
  EXPECT_EQ(corvanth_report_get_ships(nullptr), -1);
  EXPECT_EQ(corvanth_report_tell(nullptr), -1);
  EXPECT_EQ(corvanth_report_close(nullptr), CORVANTH_OK);
  EXPECT_EQ(corvanth_orders_close(nullptr), CORVANTH_OK);
}

// A report of its own for game `n`: messages and a planet list that only it holds.
void write_game_report(const std::string& dir, int n) {
  ASSERT_EQ(report_create(dir.c_str()), RC_OK);
  ASSERT_EQ(report_open(dir.c_str()), RC_OK);
  report* r = report_new();
  for (int i = 0; i < 20 + n; ++i) {
    report_set_kind(r, 'W');
    report_set_empire_name(r, ("Empire" + std::to_string(n)).c_str());
    report_set_sender(r, "Host");
    report_set_text(r, ("game " + std::to_string(n) + " message " + std::to_string(i)).c_str());
    ASSERT_EQ(report_append(r), RC_OK);
    report_set_kind(r, 'P');
    for (int e = 0; e <= i % 5; ++e) {
      ASSERT_EQ(report_add_entry(r), RC_OK);
      report_set_entry_name(r, ("P" + std::to_string(n) + "-" + std::to_string(e)).c_str());
      report_set_location(r, location{static_cast<int16_t>(n), static_cast<int16_t>(-e)});
      report_set_ships(r, n * 100 + i);
    }
    ASSERT_EQ(report_append(r), RC_OK);
  }
  report_free(r);
  ASSERT_EQ(report_close(), RC_OK);
}

TEST(CapiHandlesTest, TwoReportsOfTwoGamesOpenAtOnce) {
  TempDir one, two;
  ASSERT_NO_FATAL_FAILURE(write_game_report(one.prefix(), 1));
  ASSERT_NO_FATAL_FAILURE(write_game_report(two.prefix(), 2));
  const Walk want_one = module_walk_report(one.prefix());
  const Walk want_two = module_walk_report(two.prefix());
  ASSERT_NE(want_one.records, want_two.records);

  // Interleaved record by record, and the module's own default handle open
  // on the first game at the same time.
  corvanth_report *a = nullptr, *b = nullptr;
  ASSERT_EQ(corvanth_report_open(one.prefix().c_str(), &a), CORVANTH_OK);
  ASSERT_EQ(corvanth_report_open(two.prefix().c_str(), &b), CORVANTH_OK);
  ASSERT_EQ(report_open(one.prefix().c_str()), RC_OK);
  report* r = report_new();
  std::vector<std::string> got_a, got_b;
  int ra = corvanth_report_first(a), rb = corvanth_report_first(b), rr = report_first(r);
  while (ra == CORVANTH_OK || rb == CORVANTH_OK) {
    if (ra == CORVANTH_OK) {
      got_a.push_back(capi_report_text(a));
      ra = corvanth_report_next(a);
    }
    if (rb == CORVANTH_OK) {
      got_b.push_back(capi_report_text(b));
      rb = corvanth_report_next(b);
    }
    if (rr == RC_OK) rr = report_next(r);
  }
  EXPECT_EQ(ra, CORVANTH_NONE);
  EXPECT_EQ(rb, CORVANTH_NONE);
  EXPECT_EQ(got_a, want_one.records);
  EXPECT_EQ(got_b, want_two.records);
  EXPECT_EQ(rr, RC_NONE) << "the default handle kept its own position";
  report_free(r);
  EXPECT_EQ(report_close(), RC_OK);
  EXPECT_EQ(corvanth_report_close(a), CORVANTH_OK);
  EXPECT_EQ(corvanth_report_close(b), CORVANTH_OK);
}

TEST(CapiHandlesTest, ThreadsReadTheirOwnReportsAtOnce) {
  constexpr int kGames = 8;
  constexpr int kRounds = 15;
  std::vector<std::unique_ptr<TempDir>> games;
  std::vector<Walk> want;
  for (int n = 0; n < kGames; ++n) {
    games.push_back(std::make_unique<TempDir>());
    ASSERT_NO_FATAL_FAILURE(write_game_report(games.back()->prefix(), n));
    want.push_back(module_walk_report(games.back()->prefix()));
  }
  // Two threads per game: handles on the same file are independent as well.
  std::vector<std::vector<Walk>> got(2 * kGames);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2 * kGames; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        got[t].push_back(capi_walk_report(games[t % kGames]->prefix()));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 2 * kGames; ++t) {
    ASSERT_EQ(got[t].size(), static_cast<std::size_t>(kRounds));
    for (const Walk& w : got[t]) ASSERT_EQ(w, want[t % kGames]) << "thread " << t;
  }
}

TEST(CapiHandlesTest, ThreadsWriteTheirOwnOrdersFiles) {
  constexpr int kGames = 6;
  std::vector<std::unique_ptr<TempDir>> games;
  for (int n = 0; n < kGames; ++n) games.push_back(std::make_unique<TempDir>());
  std::vector<int> results(kGames, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kGames; ++t) {
    threads.emplace_back([&, t] {
      const std::string dir = games[t]->prefix();
      corvanth_orders* h = nullptr;
      int rc = corvanth_orders_create(dir.c_str());
      if (rc == CORVANTH_OK) rc = corvanth_orders_open(dir.c_str(), CORVANTH_APPEND, &h);
      for (int i = 0; i < 50 && rc == CORVANTH_OK; ++i) {
        corvanth_orders_begin(h, 'J');
        corvanth_orders_set_player_id(h, t * 1000 + i);
        corvanth_orders_set_empire_name(h, ("E" + std::to_string(t)).c_str());
        rc = corvanth_orders_append(h);
      }
      int closed = corvanth_orders_close(h);
      results[t] = rc != CORVANTH_OK ? rc : closed;
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kGames; ++t) {
    ASSERT_EQ(results[t], CORVANTH_OK) << "thread " << t;
    std::string want = orders_magic();
    for (int i = 0; i < 50; ++i) want += "J" + i32(t * 1000 + i) + name("E" + std::to_string(t));
    EXPECT_EQ(read_file(games[t]->file("orders.data")), want) << "thread " << t;
  }
}

}  // namespace
