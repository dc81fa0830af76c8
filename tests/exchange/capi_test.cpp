// Tests of the C interface (corvanth/corvanth.h): it reads every kind of
// both files as the C++ modules do, damaged files included; it writes the
// same bytes; handles are independent, in one thread and in several; orders.data
// is replaced whole, under the directory's lock.
#include "corvanth/corvanth.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "support/samples.h"
#include "support/testfs.h"
#include "util/dir.h"
#include "util/file.h"
#include "util/result.h"

namespace {

using namespace exbytes;

// The bytes with some of them changed at random, and cut at a random place.
std::string damaged(const std::string& bytes, std::mt19937& rng) {
  // Needs at least 9 bytes, since the positions drawn run from 8 to the last byte. The first 8
  // bytes are left alone, so a damaged copy still opens with its magic and the damage falls among
  // the records; a broken header comes from the cut prefixes the callers also try.
  std::string out = bytes;
  std::uniform_int_distribution<std::size_t> at(8, out.size() - 1);
  int flips = std::uniform_int_distribution<int>(1, 4)(rng);
  // A draw can hit the same place twice or write the value that was there, so a copy may come out
  // unchanged.
  for (int i = 0; i < flips; ++i) out[at(rng)] = static_cast<char>(rng());
  // About half of the copies are also cut, to a length from 8 up to one byte less than the whole.
  if (rng() % 2 == 0) out.resize(at(rng));
  return out;
}

// The C++ module serves as the reference: its walk and the C walk of the same file must agree in
// the records read and in the code that ends them.
TEST(CapiReadTest, ReportsReadAsTheModuleReadsThem) {
  TempDir dir;
  write_sample_report(dir.prefix());
  const std::string sample = read_file(dir.file("report.data"));
  Walk whole = capi_walk_report(dir.prefix());
  // The literal count guards against both walks stopping early at the same place, which the
  // comparison below would not notice.
  EXPECT_EQ(whole.records.size(), 15u);
  EXPECT_EQ(whole.last, CORVANTH_NONE);
  EXPECT_EQ(whole, module_walk_report(dir.prefix()));
  EXPECT_EQ(read_file(dir.file("report.data")), sample) << "a reader writes nothing";

  // Every prefix, and damaged copies: the same records and the same end.
  std::mt19937 rng(18);
  // For a sample of N bytes this makes N + 1 prefixes, from the empty file to the whole one, and
  // 300 damaged copies.
  std::vector<std::string> variants;
  for (std::size_t n = 0; n <= sample.size(); ++n) variants.push_back(sample.substr(0, n));
  for (int i = 0; i < 300; ++i) variants.push_back(damaged(sample, rng));
  for (const std::string& bytes : variants) {
    write_file(dir.file("report.data"), bytes);
    Walk c = capi_walk_report(dir.prefix());
    // Stops at the first difference and prints the bytes, since the next round overwrites the file
    // that showed it.
    ASSERT_EQ(c, module_walk_report(dir.prefix())) << testing::PrintToString(bytes);
  }
}

TEST(CapiReadTest, OrdersReadAsTheModuleReadsThem) {
  TempDir dir;
  // One order of each kind, with a second W whose text is empty: a length of 0 must read as a text
  // that is there, not as no text. The player id is negative to show that the sign survives.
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
  // The loop above left a damaged copy behind, so the whole file is put back before its records
  // are compared with literal text.
  write_file(dir.file("orders.data"), file);
  // The text of a record is its kind, player id and ships, then empire, origin, destination,
  // centre, recipient and text. A field the kind lacks shows as -1, as a dash or as (none), so "S
  // -1 10 Ann|Vega|Rigel|-|-|(none)" has ships and two planets but no player id, centre, recipient
  // or text. An empty text shows as [].
  EXPECT_EQ(capi_walk_orders(dir.prefix()).records,
            (std::vector<std::string>{"J -5 -1 Ann|-|-|-|-|(none)",
                                      "S -1 10 Ann|Vega|Rigel|-|-|(none)", "P -1 -1 Ann|-|-|-|-|(none)",
                                      "F -1 -1 Ann|-|-|-|-|(none)", "R -1 -1 Bob|-|-|-|-|(none)",
                                      "M -1 -1 Ann|-|-|Vega|-|(none)",
                                      "W -1 -1 Ann|-|-|-|*|[Hello]", "W -1 -1 Ann|-|-|-|Bob|[]"}));
}

// One order of every kind, built with the C setters.
void append_every_kind(corvanth_orders* h) {
  // An ASSERT inside a lambda leaves only the lambda, so a failure here does not stop the function
  // by itself; the caller wraps the whole call in ASSERT_NO_FATAL_FAILURE for that.
  auto begin = [&](int kind, const char* empire) {
    ASSERT_EQ(corvanth_orders_begin(h, kind), CORVANTH_OK);
    ASSERT_EQ(corvanth_orders_set_empire_name(h, empire), CORVANTH_OK);
  };
  auto append = [&] { ASSERT_EQ(corvanth_orders_append(h), CORVANTH_OK); };
  // Fifteen bytes is the longest name the setters take, so the bytes compared later include a full
  // name field.
  begin('J', "Fifteen bytes!!");
  corvanth_orders_set_player_id(h, -7);
  append();
  begin('S', "Ann");
  corvanth_orders_set_origin(h, "Vega");
  corvanth_orders_set_destination(h, "Rigel");
  corvanth_orders_set_ships(h, 12);
  append();
  // These three kinds carry nothing but the empire name.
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

// The same seven orders in the same sequence through the C++ module. A change to append_every_kind
// must be made here too, or the byte comparison of the two files fails. The orders go to the file
// the module has open, so orders_open has to come first.
void append_every_kind_module() {
  order* o = orders_new();
  // One order object is reused for all of them, so it is reset before its kind is set; otherwise
  // the planets of the S order would still be in it for the orders that follow.
  auto begin = [&](char kind, const char* empire) {
    *o = order{};
    orders_set_kind(o, kind);
    orders_set_empire_name(o, empire);
  };
  begin('J', "Fifteen bytes!!");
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
  // A second create must refuse the existing file.
  EXPECT_EQ(corvanth_orders_create(c_dir.prefix().c_str()), CORVANTH_EXISTS);
  corvanth_orders* h = nullptr;
  ASSERT_EQ(corvanth_orders_open(c_dir.prefix().c_str(), CORVANTH_APPEND, &h), CORVANTH_OK);
  ASSERT_NO_FATAL_FAILURE(append_every_kind(h));
  // Appending leaves the reading position alone: the first record is next.
  ASSERT_EQ(corvanth_orders_tell(h), 8);
  ASSERT_EQ(corvanth_orders_next(h), CORVANTH_OK);
  EXPECT_EQ(capi_orders_text(h), "J -7 -1 Fifteen bytes!!|-|-|-|-|(none)");
  EXPECT_EQ(corvanth_orders_close(h), CORVANTH_OK);

  ASSERT_EQ(orders_create(module_dir.prefix().c_str()), RC_OK);
  ASSERT_EQ(orders_open(module_dir.prefix().c_str()), RC_OK);
  append_every_kind_module();
  EXPECT_EQ(orders_close(), RC_OK);
  // Both files are closed by now, so the comparison sees all that was written.
  EXPECT_EQ(read_file(c_dir.file("orders.data")), read_file(module_dir.file("orders.data")));
  // Seven records: J, S, P, F, R, M and W. Equal bytes alone would not show that both files hold
  // the complete set.
  EXPECT_EQ(capi_walk_orders(c_dir.prefix()).records.size(), 7u);
}

// Random orders, unknown kinds and over-long names and texts among them.
struct RandomOrder {
  // An int because corvanth_orders_begin takes one; the module's side of the test casts it to
  // char.
  int kind;
  int32_t player_id, ships;
  // The position in this array is what ties a name to its setter, its getter and its result code
  // in the test below, so all three must keep this order.
  std::string names[5];  // empire, origin, destination, centre, recipient
  std::string text;
};

std::vector<RandomOrder> random_orders(std::mt19937& rng, int count) {
  // X and w are the unknown kinds. They reach the paths where begin refuses the kind and append
  // has nothing to write.
  const std::string kinds = "JSPFMWRXw";
  // The length is drawn from 0 to max and the bytes from 1 to 255. Leaving out zero matters
  // because the strings are handed over as C strings, which would end at the first zero byte.
  auto text = [&](std::size_t max) {
    std::string t(std::uniform_int_distribution<std::size_t>(0, max)(rng), 'x');
    for (char& c : t) c = static_cast<char>(1 + rng() % 255);
    return t;
  };
  std::vector<RandomOrder> orders;
  for (int i = 0; i < count; ++i) {
    // Braced initialisers are evaluated from left to right, so the random draws have a fixed
    // order. About one text in six may be up to 70000 bytes long, to get some past the storable
    // length; the others stay within 40.
    RandomOrder o{kinds[rng() % kinds.size()], static_cast<int32_t>(rng()),
                  static_cast<int32_t>(rng()), {}, text(rng() % 6 == 0 ? 70000 : 40)};
    // Lengths run from 0 to 20, and those from 16 to 20 do not fit, so roughly a quarter of the
    // names are refused.
    for (std::string& n : o.names) n = text(20);
    orders.push_back(std::move(o));
  }
  return orders;
}

TEST(CapiWriteTest, RandomOrdersHaveTheBytesAndResultsOfTheModule) {
  // A fixed seed repeats the same draws. The check near the end for at least one refused text
  // depends on them: another seed, count or choice of kinds could leave no W order with an
  // over-long text.
  std::mt19937 rng(1801);
  const std::vector<RandomOrder> orders = random_orders(rng, 400);
  TempDir c_dir, module_dir;
  ASSERT_EQ(corvanth_orders_create(c_dir.prefix().c_str()), CORVANTH_OK);
  corvanth_orders* h = nullptr;
  ASSERT_EQ(corvanth_orders_open(c_dir.prefix().c_str(), CORVANTH_APPEND, &h), CORVANTH_OK);
  std::vector<int> c_results;
  for (const RandomOrder& o : orders) {
    // The result is ignored because unknown kinds are expected here; the test goes on with them to
    // see what the setters and append then do.
    corvanth_orders_begin(h, o.kind);
    corvanth_orders_set_player_id(h, o.player_id);
    corvanth_orders_set_ships(h, o.ships);
    // The codes are kept until the getters have told which of the five fields the kind has.
    std::vector<int> set = {corvanth_orders_set_empire_name(h, o.names[0].c_str()),
                            corvanth_orders_set_origin(h, o.names[1].c_str()),
                            corvanth_orders_set_destination(h, o.names[2].c_str()),
                            corvanth_orders_set_centre(h, o.names[3].c_str()),
                            corvanth_orders_set_recipient(h, o.names[4].c_str())};
    // A name is set whole, or refused when it does not fit or the kind has
    // no such field.
    for (int n = 0; n < 5; ++n) {
      char held[CORVANTH_NAME_SIZE];
      // A null from the getter means the kind has no such field, while a field that is there but
      // unset gives an empty string.
      const char* got = nullptr;
      switch (n) {
        case 0: got = corvanth_orders_get_empire_name(h, held); break;
        case 1: got = corvanth_orders_get_origin(h, held); break;
        case 2: got = corvanth_orders_get_destination(h, held); break;
        case 3: got = corvanth_orders_get_centre(h, held); break;
        default: got = corvanth_orders_get_recipient(h, held); break;
      }
      // A missing field is judged before the length. An origin of 18 bytes on a P order gives
      // CORVANTH_MAGIC, since that kind has no origin, while an empire name of 18 bytes on the
      // same order gives CORVANTH_BAD.
      int want = got == nullptr ? CORVANTH_MAGIC
                 : o.names[n].size() > 15 ? CORVANTH_BAD
                                          : CORVANTH_OK;
      ASSERT_EQ(set[n], want) << "name " << n << " of kind " << o.kind;
      if (want == CORVANTH_OK) {
        ASSERT_EQ(std::string(got), o.names[n]);
      } else if (want == CORVANTH_BAD) {
        // Begin cleared the record, so a refused name must leave the field empty rather than hold
        // the first 15 bytes.
        ASSERT_STREQ(got, "");
      }
    }
    (void)corvanth_orders_set_text(h, o.text.c_str());
    // Failures are recorded instead of asserted: an over-long text is expected to be refused, and
    // the module must refuse the same orders.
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
    // The C setters leave a name that does not fit unset.
    auto fit = [](const std::string& n) { return n.size() <= 15 ? n.c_str() : ""; };
    // The pointers from fit lead into the strings of orders, which live through the whole test, or
    // to an empty literal.
    orders_set_empire_name(rec, fit(o.names[0]));
    orders_set_origin(rec, fit(o.names[1]));
    orders_set_destination(rec, fit(o.names[2]));
    orders_set_centre(rec, fit(o.names[3]));
    orders_set_recipient(rec, fit(o.names[4]));
    // Unlike the names, an over-long text is passed on as it is, so the module has to refuse it by
    // itself.
    orders_set_text(rec, o.text.c_str());
    module_results.push_back(orders_append(rec));
  }
  orders_free(rec);
  ASSERT_EQ(orders_close(), RC_OK);
  // Compared as plain numbers, so the RC_ codes and the CORVANTH_ codes must share their values as
  // well as their meaning.
  EXPECT_EQ(c_results, module_results);
  // Without one refusal among the results, their equality would say nothing about the length
  // limit.
  EXPECT_GT(std::count(c_results.begin(), c_results.end(), CORVANTH_BAD), 0)
      << "some texts were too long to store";
  EXPECT_EQ(read_file(c_dir.file("orders.data")), read_file(module_dir.file("orders.data")));
  EXPECT_EQ(capi_walk_orders(c_dir.prefix()), module_walk_orders(module_dir.prefix()));
}

TEST(CapiWriteTest, WhatTheWriterRefuses) {
  TempDir dir;
  ASSERT_EQ(corvanth_orders_create(dir.prefix().c_str()), CORVANTH_OK);
  // The bytes of a file with no orders. Both halves of the test end by comparing with them, so a
  // refused append that left part of a record behind would show.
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
  // An unknown kind is reported by begin alone. A caller that skips that result gets CORVANTH_OK
  // here although no order was stored.
  EXPECT_EQ(corvanth_orders_append(h), CORVANTH_OK) << "an unknown kind writes nothing";
  ASSERT_EQ(corvanth_orders_begin(h, 'W'), CORVANTH_OK);
  // One byte too many is still accepted by the setter; the refusal comes only when the order is
  // appended.
  EXPECT_EQ(corvanth_orders_set_text(h, std::string(CORVANTH_TEXT_MAX + 1, 'x').c_str()),
            CORVANTH_OK);
  EXPECT_EQ(corvanth_orders_append(h), CORVANTH_BAD) << "a text too long to store";
  ASSERT_EQ(corvanth_orders_begin(h, 'P'), CORVANTH_OK);
  // The kind is checked when the text is set, so this text is turned away before any append.
  EXPECT_EQ(corvanth_orders_set_text(h, "no text on a planets order"), CORVANTH_MAGIC);
  EXPECT_EQ(corvanth_orders_close(h), CORVANTH_OK);
  EXPECT_EQ(read_file(dir.file("orders.data")), empty);
}

TEST(CapiWriteTest, NameSettersRefuseWhatDoesNotFitWhole) {
  struct Case {
    const char* what;
    int kind;
    const char* name;
    int want;
    const char* held;  // the empire name afterwards ("Old" before)
  };
  // The lengths lie on both sides of the limit: 15 bytes are stored, 16 are not. The empty name is
  // a valid value and replaces the old one, whereas null is refused.
  const Case cases[] = {
      {"fifteen bytes", 'P', "Fifteen bytes!!", CORVANTH_OK, "Fifteen bytes!!"},
      {"empty", 'P', "", CORVANTH_OK, ""},
      {"sixteen bytes", 'P', "Sixteen bytes!!!", CORVANTH_BAD, "Old"},
      // Eight two-byte letters: a cut at 15 bytes would end inside the last.
      {"sixteen bytes of UTF-8", 'P', "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\x84",
       CORVANTH_BAD, "Old"},
      {"null", 'P', nullptr, CORVANTH_BAD, "Old"},
  };
  TempDir dir;
  ASSERT_EQ(corvanth_orders_create(dir.prefix().c_str()), CORVANTH_OK);
  corvanth_orders* h = nullptr;
  ASSERT_EQ(corvanth_orders_open(dir.prefix().c_str(), CORVANTH_APPEND, &h), CORVANTH_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(corvanth_orders_begin(h, c.kind), CORVANTH_OK);
    // A known name is set first, so that a refusal which cleared or cut the field can be told from
    // one that left it alone.
    ASSERT_EQ(corvanth_orders_set_empire_name(h, "Old"), CORVANTH_OK);
    EXPECT_EQ(corvanth_orders_set_empire_name(h, c.name), c.want);
    char held[CORVANTH_NAME_SIZE];
    EXPECT_STREQ(corvanth_orders_get_empire_name(h, held), c.held);
  }
  // A kind without the field: refused, and nothing set.
  ASSERT_EQ(corvanth_orders_begin(h, 'P'), CORVANTH_OK);
  // Each of these names would fit, so the refusal can only come from the kind.
  EXPECT_EQ(corvanth_orders_set_origin(h, "Vega"), CORVANTH_MAGIC);
  EXPECT_EQ(corvanth_orders_set_recipient(h, "Bob"), CORVANTH_MAGIC);
  ASSERT_EQ(corvanth_orders_begin(h, 'W'), CORVANTH_OK);
  EXPECT_EQ(corvanth_orders_set_recipient(h, "Bob"), CORVANTH_OK);
  EXPECT_EQ(corvanth_orders_set_centre(h, "Vega"), CORVANTH_MAGIC);
  // A null handle is a bad argument, not a kind without the field, hence the other code.
  EXPECT_EQ(corvanth_orders_set_empire_name(nullptr, "Ann"), CORVANTH_BAD);
  EXPECT_EQ(corvanth_orders_close(h), CORVANTH_OK);
}

TEST(CapiRecordTest, BeginClearsTheFieldsOfTheRecordInHand) {
  TempDir dir;
  write_file(dir.file("orders.data"),
             orders_magic() + "S" + name("Ann") + name("Vega") + name("Rigel") + i32(10));
  corvanth_orders* h = nullptr;
  ASSERT_EQ(corvanth_orders_open(dir.prefix().c_str(), CORVANTH_APPEND, &h), CORVANTH_OK);
  // Zero stands for no record yet on a valid handle; a null report handle gives -1 instead.
  EXPECT_EQ(corvanth_orders_get_kind(h), 0) << "no record before the first read";
  // Reads the only record, so the fields hold values for begin to clear and the reading position
  // stands at the end of the file.
  ASSERT_EQ(corvanth_orders_first(h), CORVANTH_OK);
  ASSERT_EQ(corvanth_orders_begin(h, 'S'), CORVANTH_OK);
  // The fields an S order has are there but empty, with ships at 0. Those it lacks keep their -1
  // and dashes, so clearing is not the same as having no field.
  EXPECT_EQ(capi_orders_text(h), "S -1 0 |||-|-|(none)");
  // Begin must not move the reading position: if it did, the S order could be read a second time
  // here.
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
  // Six bytes hold five characters and the closing zero, so "Hello there" is cut to "Hello".
  char buf[6] = "?????";
  // The result is the full length of 11, not the number of bytes copied. A caller sees the cut by
  // a result that is not less than the size of the buffer.
  EXPECT_EQ(corvanth_report_get_text(h, buf, sizeof buf), 11);
  EXPECT_STREQ(buf, "Hello");
  // With size 0 a caller can ask for the length first and then make a buffer of that length plus
  // one.
  EXPECT_EQ(corvanth_report_get_text(h, buf, 0), 11);
  EXPECT_STREQ(buf, "Hello") << "size 0 writes nothing";
  char name_buf[CORVANTH_NAME_SIZE] = "untouched";
  EXPECT_EQ(corvanth_report_get_winner(h, name_buf), nullptr);
  // A getter for a name the kind lacks leaves the buffer as it was, so its contents mean nothing
  // unless the result is checked.
  EXPECT_STREQ(name_buf, "untouched");
  EXPECT_EQ(corvanth_report_entry_count(h), -1);
  EXPECT_EQ(corvanth_report_first_entry(h), CORVANTH_MAGIC);
  int x = 9, y = 9;
  // Here the outputs are written even on refusal: both become 0, unlike the name buffer above.
  // Zero is also a valid coordinate, so only the result tells the two cases apart.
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
  // A set drops duplicates, so 11 entries for the codes 0 to 10 prove that no two share a text.
  for (int rc = 0; rc <= 10; ++rc) texts.insert(corvanth_result_text(rc));
  EXPECT_EQ(texts.size(), 11u);
  EXPECT_STREQ(corvanth_result_text(4), "wrong magic, unknown record kind or damaged record");
  // The exact text is pinned down for one code, and the values just outside the range at either
  // end get the fallback text.
  EXPECT_STREQ(corvanth_result_text(-1), "unknown result code");
  EXPECT_STREQ(corvanth_result_text(11), "unknown result code");
  EXPECT_STREQ(corvanth_version(), "Corvanth/386 1.01");

  TempDir dir;
  // Only a value that is not null is needed; the pointer is never followed. A failed open must
  // replace it with null, so that closing the handle afterwards is harmless.
  corvanth_report* r = reinterpret_cast<corvanth_report*>(&dir);  // must be overwritten
  EXPECT_EQ(corvanth_report_open(dir.prefix().c_str(), &r), CORVANTH_IO);
  EXPECT_EQ(r, nullptr);
  // The magic of the other file type: the report file now exists and can be read, so the result
  // changes from CORVANTH_IO to CORVANTH_MAGIC.
  write_file(dir.file("report.data"), orders_magic());
  EXPECT_EQ(corvanth_report_open(dir.prefix().c_str(), &r), CORVANTH_MAGIC);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(corvanth_report_open(nullptr, &r), CORVANTH_BAD);
  EXPECT_EQ(corvanth_report_open(dir.prefix().c_str(), nullptr), CORVANTH_BAD);
  corvanth_orders* o = nullptr;
  // There is no orders.data in this directory, so getting CORVANTH_BAD rather than an input error
  // shows that the mode is judged first.
  EXPECT_EQ(corvanth_orders_open(dir.prefix().c_str(), 7, &o), CORVANTH_BAD);
  EXPECT_EQ(corvanth_orders_create(nullptr), CORVANTH_BAD);
  EXPECT_EQ(corvanth_report_first(nullptr), CORVANTH_BAD);
  EXPECT_EQ(corvanth_orders_append(nullptr), CORVANTH_BAD);
  // A getter has no room for a result code, so a null handle gives the same -1 as a field the kind
  // lacks.
  EXPECT_EQ(corvanth_report_get_kind(nullptr), -1);
  EXPECT_EQ(corvanth_report_get_ships(nullptr), -1);
  EXPECT_EQ(corvanth_report_tell(nullptr), -1);
  // Closing null succeeds, so clean-up code may close a handle that was never opened; the writer
  // threads below rely on it.
  EXPECT_EQ(corvanth_report_close(nullptr), CORVANTH_OK);
  EXPECT_EQ(corvanth_orders_close(nullptr), CORVANTH_OK);
}

// A report of its own for game `n`: messages and a planet list that only it holds.
void write_game_report(const std::string& dir, int n) {
  // These module calls name no handle and share the module's default one, so this must not run
  // while that handle is open on another report or in several threads at once.
  ASSERT_EQ(report_create(dir.c_str()), RC_OK);
  ASSERT_EQ(report_open(dir.c_str()), RC_OK);
  report* r = report_new();
  // Each round appends one message and one planet list, so game 1 has 42 records and game 2 has
  // 44.
  for (int i = 0; i < 20 + n; ++i) {
    report_set_kind(r, 'W');
    report_set_empire_name(r, ("Empire" + std::to_string(n)).c_str());
    report_set_sender(r, "Host");
    report_set_text(r, ("game " + std::to_string(n) + " message " + std::to_string(i)).c_str());
    ASSERT_EQ(report_append(r), RC_OK);
    report_set_kind(r, 'P');
    // The lists grow from one to five entries and start again: round 7 has 7 % 5 + 1 = 3 entries.
    for (int e = 0; e <= i % 5; ++e) {
      // An entry is added before its name, location and ships are set, since those setters fill
      // the entry just added.
      ASSERT_EQ(report_add_entry(r), RC_OK);
      report_set_entry_name(r, ("P" + std::to_string(n) + "-" + std::to_string(e)).c_str());
      report_set_location(r, location{static_cast<int16_t>(n), static_cast<int16_t>(-e)});
      // The game number is part of each value, so a record read from the wrong game is noticed:
      // round 7 of game 2 has 207 ships, of game 1 only 107.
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
  // If both games had the same records, handles that mixed up their files would pass unnoticed.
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
  // Runs until both readers have ended. Game 2 has two more records than game 1, so b is still
  // read after a has reached its end.
  while (ra == CORVANTH_OK || rb == CORVANTH_OK) {
    if (ra == CORVANTH_OK) {
      got_a.push_back(capi_report_text(a));
      ra = corvanth_report_next(a);
    }
    if (rb == CORVANTH_OK) {
      got_b.push_back(capi_report_text(b));
      rb = corvanth_report_next(b);
    }
    // The default handle moves at most one record per pass. It reads the 42 records of game 1 and
    // the loop makes 44 passes for game 2, enough for it to reach its own end.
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
    // The reports are written and read through the module before any thread starts, because the
    // module calls work on one shared default handle.
    ASSERT_NO_FATAL_FAILURE(write_game_report(games.back()->prefix(), n));
    want.push_back(module_walk_report(games.back()->prefix()));
  }
  // Two threads per game: handles on the same file are independent as well.
  std::vector<std::vector<Walk>> got(2 * kGames);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2 * kGames; ++t) {
    // The thread number is captured by value: the loop goes on counting while the threads run, and
    // a reference would see later numbers.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Each thread adds only to its own element of got, and the outer vector keeps its size, so
        // no lock is needed. With eight games, threads 3 and 11 both read game 3.
        got[t].push_back(capi_walk_report(games[t % kGames]->prefix()));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // The comparison waits until all threads are joined, so the vectors are no longer written and
  // failures are reported from the test's own thread.
  for (int t = 0; t < 2 * kGames; ++t) {
    ASSERT_EQ(got[t].size(), static_cast<std::size_t>(kRounds));
    for (const Walk& w : got[t]) ASSERT_EQ(w, want[t % kGames]) << "thread " << t;
  }
}

TEST(CapiHandlesTest, ThreadsWriteTheirOwnOrdersFiles) {
  constexpr int kGames = 6;
  std::vector<std::unique_ptr<TempDir>> games;
  for (int n = 0; n < kGames; ++n) games.push_back(std::make_unique<TempDir>());
  // Starts at -1, which no successful thread leaves behind, so a slot that was not filled fails
  // the check below.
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
        // The id names both thread and order, for instance 2007 for order 7 of thread 2, so an
        // order in the wrong file shows in the bytes.
        corvanth_orders_set_player_id(h, t * 1000 + i);
        corvanth_orders_set_empire_name(h, ("E" + std::to_string(t)).c_str());
        rc = corvanth_orders_append(h);
      }
      // If create or open failed, h is still null and this close gives CORVANTH_OK; the earlier
      // error in rc is then the one reported.
      int closed = corvanth_orders_close(h);
      results[t] = rc != CORVANTH_OK ? rc : closed;
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kGames; ++t) {
    ASSERT_EQ(results[t], CORVANTH_OK) << "thread " << t;
    std::string want = orders_magic();
    // The whole file is built byte by byte from the format, so order, count and contents are all
    // checked without reading back through the interface under test.
    for (int i = 0; i < 50; ++i) want += "J" + i32(t * 1000 + i) + name("E" + std::to_string(t));
    EXPECT_EQ(read_file(games[t]->file("orders.data")), want) << "thread " << t;
  }
}

// The names in the directory.
std::vector<std::string> names_in(const TempDir& dir) {
  std::vector<std::string> names;
  // EXPECT and not ASSERT, which cannot be used in a function that returns a value; on failure the
  // caller gets whatever names were filled in.
  EXPECT_TRUE(dir_list(dir.path().c_str(), &names));
  return names;
}

// Whether another open of the directory could take its lock now.
bool lock_free(const TempDir& dir) {
  // A flock lock belongs to the open file description, not to the process, so this separate open
  // conflicts with a lock held by the same test.
  int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  // LOCK_NB makes a held lock fail at once instead of blocking the test for good. A lock that is
  // obtained goes away again with the close that follows.
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

TEST(CapiReplaceTest, TheDirectoryLockExcludesOthersUntilReleased) {
  TempDir dir;
  corvanth_dir_lock* lock = nullptr;
  ASSERT_EQ(corvanth_dir_lock_take(dir.prefix().c_str(), &lock), CORVANTH_OK);
  ASSERT_NE(lock, nullptr);
  EXPECT_FALSE(lock_free(dir));
  EXPECT_EQ(corvanth_dir_lock_release(lock), CORVANTH_OK);
  EXPECT_TRUE(lock_free(dir));
  // Nothing is made in the directory for the lock.
  EXPECT_TRUE(names_in(dir).empty());

  lock = reinterpret_cast<corvanth_dir_lock*>(&dir);  // must be overwritten
  // A directory that does not exist cannot be locked, and the output must become null.
  EXPECT_EQ(corvanth_dir_lock_take(dir.file("none/").c_str(), &lock), CORVANTH_IO);
  EXPECT_EQ(lock, nullptr);
  EXPECT_EQ(corvanth_dir_lock_take(nullptr, &lock), CORVANTH_BAD);
  EXPECT_EQ(corvanth_dir_lock_take(dir.prefix().c_str(), nullptr), CORVANTH_BAD);
  EXPECT_EQ(corvanth_dir_lock_release(nullptr), CORVANTH_OK);
}

// Writers that each add one order to what orders.data holds, every one
// under the lock with a replacement of its own: no order is lost, none is
// doubled, and no scratch file is left.
TEST(CapiReplaceTest, WritersUnderTheLockLoseNoOrders) {
  constexpr int kWriters = 8;
  constexpr int kRounds = 10;
  TempDir dir;
  const std::string prefix = dir.prefix();
  ASSERT_EQ(corvanth_orders_create(prefix.c_str()), CORVANTH_OK);
  std::vector<int> results(kWriters, CORVANTH_OK);
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([&, t] {
      // A writer stops after its first failure, so the first error code is the one kept in its
      // slot.
      for (int i = 0; i < kRounds && results[t] == CORVANTH_OK; ++i) {
        corvanth_dir_lock* lock = nullptr;
        // The lock comes before the old file is opened. A writer that read first could copy a list
        // another writer is about to replace, and its own commit would then drop that writer's
        // order.
        int rc = corvanth_dir_lock_take(prefix.c_str(), &lock);
        corvanth_orders* old = nullptr;
        corvanth_orders* h = nullptr;
        if (rc == CORVANTH_OK) rc = corvanth_orders_open(prefix.c_str(), CORVANTH_READ, &old);
        if (rc == CORVANTH_OK) rc = corvanth_orders_replace_begin(prefix.c_str(), &h);
        // The old orders first, then this writer's own.
        std::vector<int32_t> ids;
        // When an earlier step failed, r starts with that error and the loop is skipped, so old is
        // not read while it may be null.
        for (int r = rc == CORVANTH_OK ? corvanth_orders_first(old) : rc; r == CORVANTH_OK;
             r = corvanth_orders_next(old)) {
          ids.push_back(corvanth_orders_get_player_id(old));
        }
        ids.push_back(t * 1000 + i);
        for (int32_t id : ids) {
          if (rc != CORVANTH_OK) break;
          // Only the player ids are carried over, so the copied orders have an empty empire name,
          // as the expected text below shows.
          corvanth_orders_begin(h, 'J');
          corvanth_orders_set_player_id(h, id);
          rc = corvanth_orders_append(h);
        }
        // The new file takes the old one's place only if all its orders were appended. Otherwise
        // an open replacement has to be abandoned, which takes away its scratch file.
        if (rc == CORVANTH_OK) {
          rc = corvanth_orders_replace_commit(h);
        } else if (h != nullptr) {
          corvanth_orders_replace_abort(h);
        }
        corvanth_orders_close(old);
        // The lock is given up last, after the commit, so the next writer reads the file with this
        // order in it. If the lock was not obtained, it is null and releasing it succeeds.
        int released = corvanth_dir_lock_release(lock);
        results[t] = rc != CORVANTH_OK ? rc : released;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kWriters; ++t) ASSERT_EQ(results[t], CORVANTH_OK) << "writer " << t;
  Walk w = capi_walk_orders(prefix);
  EXPECT_EQ(w.last, CORVANTH_NONE);
  // A multiset keeps duplicates, so an order written twice shows as well as a lost one. The
  // sequence is left open because the writers take the lock in no fixed order.
  std::multiset<std::string> got(w.records.begin(), w.records.end());
  std::multiset<std::string> want;
  for (int t = 0; t < kWriters; ++t) {
    for (int i = 0; i < kRounds; ++i) {
      // Writer 3 in round 4 gives "J 3004 -1 |-|-|-|-|(none)"; in all there are 8 * 10 = 80
      // orders.
      want.insert("J " + std::to_string(t * 1000 + i) + " -1 |-|-|-|-|(none)");
    }
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"orders.data"});
}

// Every way a replacement can end: committed, abandoned, closed, and a
// rename that fails; orders.data is either the new file whole or the old one
// untouched, and the scratch file never stays.
int fail_rename(const char*, const char*) {
  // Behaves as a failed rename does: errno is set, -1 comes back and no file is moved.
  errno = EIO;
  return -1;
}

TEST(CapiReplaceTest, AReplacementIsWholeOrNothing) {
  enum class End { kCommit, kAbort, kClose, kRenameFails };
  struct Case {
    const char* what;
    End end;
    int want;       // the ending call's result
    bool replaced;  // orders.data is the new file
  };
  const Case cases[] = {
      {"committed", End::kCommit, CORVANTH_OK, true},
      {"abandoned", End::kAbort, CORVANTH_OK, false},
      {"closed", End::kClose, CORVANTH_OK, false},
      {"rename fails", End::kRenameFails, CORVANTH_IO, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string old_bytes = orders_magic() + "R" + name("Old");
    write_file(dir.file("orders.data"), old_bytes);
    // The mode is set explicitly so that it does not depend on the umask; the last check expects
    // the file to have it in every case, the new file included.
    ASSERT_EQ(::chmod(dir.file("orders.data").c_str(), 0640), 0);
    corvanth_orders* h = nullptr;
    ASSERT_EQ(corvanth_orders_replace_begin(dir.prefix().c_str(), &h), CORVANTH_OK);
    // The scratch file stands beside orders.data under a name of its own.
    std::vector<std::string> during = names_in(dir);
    ASSERT_EQ(during.size(), 2u);
    // The names are expected in order, with orders.data before the longer name that begins with
    // it.
    EXPECT_EQ(during[1].rfind("orders.data.new-", 0), 0u) << during[1];
    ASSERT_EQ(corvanth_orders_begin(h, 'R'), CORVANTH_OK);
    corvanth_orders_set_empire_name(h, "New");
    ASSERT_EQ(corvanth_orders_append(h), CORVANTH_OK);
    // A copy of the system's calls with only rename changed, so in the failing case all other file
    // work is still done for real.
    FileCalls calls = file_system_calls();
    calls.rename = fail_rename;
    int rc = -1;
    switch (c.end) {
      case End::kCommit:
        rc = corvanth_orders_replace_commit(h);
        break;
      case End::kAbort:
        rc = corvanth_orders_replace_abort(h);
        break;
      case End::kClose:
        // Closing a replacement without a commit is expected to drop it like an abort, so a caller
        // that leaves early does not change orders.data.
        rc = corvanth_orders_close(h);
        break;
      case End::kRenameFails:
        // Installed just around the commit. The calls are reached through a pointer to a local
        // variable, so they must be taken out again before this round of the loop ends.
        file_calls_set(&calls);
        rc = corvanth_orders_replace_commit(h);
        file_calls_set(nullptr);
        break;
    }
    // The handle is not used after its ending call, not even after the failed commit, and the
    // checks below show that nothing was left for a later close to remove.
    EXPECT_EQ(rc, c.want);
    EXPECT_EQ(read_file(dir.file("orders.data")),
              c.replaced ? orders_magic() + "R" + name("New") : old_bytes);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"orders.data"});
    struct stat st;
    ASSERT_EQ(::stat(dir.file("orders.data").c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits together with the set-id and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

TEST(CapiReplaceTest, WhatTheReplacementRefuses) {
  TempDir dir;
  corvanth_orders* h = reinterpret_cast<corvanth_orders*>(&dir);  // must be overwritten
  EXPECT_EQ(corvanth_orders_replace_begin(dir.file("none/").c_str(), &h), CORVANTH_IO);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(corvanth_orders_replace_begin(nullptr, &h), CORVANTH_BAD);
  EXPECT_EQ(corvanth_orders_replace_begin(dir.prefix().c_str(), nullptr), CORVANTH_BAD);
  // Unlike close, commit and abort do not accept null as nothing to do.
  EXPECT_EQ(corvanth_orders_replace_commit(nullptr), CORVANTH_BAD);
  EXPECT_EQ(corvanth_orders_replace_abort(nullptr), CORVANTH_BAD);
  // A handle of orders.data itself is no replacement: refused and left open.
  ASSERT_EQ(corvanth_orders_create(dir.prefix().c_str()), CORVANTH_OK);
  ASSERT_EQ(corvanth_orders_open(dir.prefix().c_str(), CORVANTH_APPEND, &h), CORVANTH_OK);
  EXPECT_EQ(corvanth_orders_replace_commit(h), CORVANTH_BAD);
  EXPECT_EQ(corvanth_orders_replace_abort(h), CORVANTH_BAD);
  // The refused calls must not have closed or harmed the handle: it still reads, and finds no
  // record because none was appended.
  EXPECT_EQ(corvanth_orders_first(h), CORVANTH_NONE);
  EXPECT_EQ(corvanth_orders_close(h), CORVANTH_OK);
  EXPECT_EQ(read_file(dir.file("orders.data")), orders_magic());
}

}  // namespace
