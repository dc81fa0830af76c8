// The turn record's reading and writing: which names are records, the record
// file read back (CR LF, unknown keys, damage), and a record begun, finished,
// restored and removed without leaving anything behind.
#include "host/record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/record_write.h"
#include "support/fault_switch.h"
#include "support/testfs.h"
#include "util/file.h"
#include "util/result.h"

namespace {

// A directory counts only under the exact name record_name would give its number: padded with
// zeros to four digits, longer numbers unpadded. So "12" fails because 12 is written 0012, and
// "00100" fails because 100 is written 0100.
TEST(TurnRecordFilesTest, OnlyNumberedDirectoriesAreRecords) {
  TempDir d;
  std::string game = d.prefix();
  std::vector<long> turns;
  ASSERT_TRUE(record_list(game, &turns));
  EXPECT_TRUE(turns.empty()) << "a game without history/ has none";
  for (const char* n : {"0000", "0002", "0010", "10000", "0003.temp", "undone-0002-17", "12", "00100"}) {
    make_dir(game + "history/" + n);
  }
  // The name 0004 is well formed, so only the check for a directory can keep it out of the list.
  write_file(game + "history/0004", "a file, not a record");
  ASSERT_TRUE(record_list(game, &turns));
  // The comparison depends on order, so record_list has to return the turns ascending by number,
  // whatever order the directory yields them in.
  EXPECT_EQ(turns, (std::vector<long>{0, 2, 10, 10000}));
  EXPECT_EQ(record_name(7), "0007");
  EXPECT_EQ(record_name(12345), "12345");
  EXPECT_EQ(record_file(game, 3, "planet.data"), game + "history/0003/planet.data");
}

// The highest number has to be found among real records only. Each decoy below carries a number
// above 100, so letting one through would change the answer or make the read fail.
TEST(TurnRecordFilesTest, LatestRecordIsTheHighestNumberedDirectory) {
  TempDir d;
  std::string game = d.prefix();
  TurnRecord r;
  EXPECT_EQ(record_latest(game, &r), RC_NONE) << "no history/";
  make_dir(game + "history");
  EXPECT_EQ(record_latest(game, &r), RC_NONE) << "an empty history/";
  for (long t : {9, 10, 100}) {
    make_dir(record_dir(game, t));
    // record_latest also reads the record it picks, so every directory needs a record file that
    // parses. A turn line matching the directory, a kind and a seed are enough for that.
    write_file(record_file(game, t, "record"), "turn " + std::to_string(t) + "\nkind turn\nseed 1\n");
  }
  // Names that sort or count higher but are no records.
  write_file(game + "history/0200", "a file");
  make_dir(game + "history/0300.temp");
  make_dir(game + "history/00400");
  make_dir(game + "history/undone-0500-17");
  ASSERT_EQ(record_latest(game, &r), RC_OK);
  EXPECT_EQ(r.turn, 100);
}

// The first case mixes CR LF ends with a key the reader does not know (orders), and both are
// accepted. The second shows that started may be missing, while the fourth and fifth show that a
// wrong kind or a missing seed is refused.
TEST(TurnRecordFilesTest, RecordFileIsReadWithEitherLineEndAndDamageIsRefused) {
  TempDir d;
  std::string game = d.prefix();
  make_dir(game + "history");
  make_dir(game + "history/0005");
  struct Case {
    std::string text;
    int rc;
  };
  const Case cases[] = {
      {"turn 5\r\nkind turn\r\nseed 4000000000\r\nstarted 17\r\norders 3\r\n", RC_OK},
      {"turn 5\nkind turn\nseed 1\n", RC_OK},
      {"turn 6\nkind turn\nseed 1\n", RC_BAD},  // not the directory's number
      {"turn 5\nkind play\nseed 1\n", RC_BAD},
      {"turn 5\nkind turn\n", RC_BAD},
      {"turn 5\nkind turn\nseed x1\n", RC_BAD},
      {"nonsense", RC_BAD},
  };
  for (const Case& c : cases) {
    write_file(game + "history/0005/record", c.text);
    TurnRecord r;
    // The number passed in is checked against the turn line, so "turn 6" inside history/0005 gives
    // RC_BAD although the text itself is well formed.
    EXPECT_EQ(record_read(game, 5, &r), c.rc) << c.text;
    if (c.rc == RC_OK) {
      EXPECT_EQ(r.turn, 5);
      EXPECT_FALSE(r.finished);
    }
  }
  TurnRecord r;
  // A record that does not exist is told apart from a damaged one: RC_NONE here, RC_BAD above.
  EXPECT_EQ(record_read(game, 9, &r), RC_NONE);
  write_file(game + "history/0005/record", "turn 5\nkind turn\nseed 4000000000\nstarted 17\n");
  // Being finished is not a line of the record file but the presence of an empty file beside it.
  // That is why record_text below gives back the same four lines although r.finished is true.
  write_file(game + "history/0005/finished", "");
  ASSERT_EQ(record_latest(game, &r), RC_OK);
  EXPECT_TRUE(r.finished);
  // 4000000000 is above 2147483647, the largest signed 32-bit value, so the seed has to pass
  // through reading and writing as an unsigned number.
  EXPECT_EQ(r.seed, 4000000000UL);
  EXPECT_EQ(r.started, 17);
  EXPECT_EQ(record_text(r), "turn 5\nkind turn\nseed 4000000000\nstarted 17\n");
}

// Three one-byte tables and a detail file in `game`.
void write_small_game(const std::string& game) {
  write_file(game + "empire.data", "E");
  write_file(game + "planet.data", "P");
  write_file(game + "planet.index", "p");
  write_file(game + "detail.data", "name X\n");
}

// Follows one record through its whole life: begun with the tables and orders as they are, used to
// put the tables back, finished with a report, then removed.
TEST(TurnRecordFilesTest, BegunRecordHoldsTheFilesAndRestoresThem) {
  TempDir d;
  std::string game = d.prefix();
  write_small_game(game);
  write_file(game + "orders.data", "O");
  TurnRecord r;
  r.turn = 1;
  r.seed = 99;
  ASSERT_EQ(record_begin(game, r, true), RC_OK);
  std::string dir = record_dir(game, 1);
  EXPECT_EQ(read_file(dir + "planet.data"), "P");
  EXPECT_EQ(read_file(dir + "orders.data"), "O");
  EXPECT_FALSE(file_present(dir + "fleets.data")) << "an absent table stays absent";
  EXPECT_FALSE(file_present(game + "history/0001.temp"));

  // The turn changes the tables and makes one more; restoring undoes both.
  write_file(game + "planet.data", "changed");
  write_file(game + "fleets.data", "new");
  write_file(game + "fleets.temp", "scratch");
  // A table missing from the record is information too: fleets.data is not in record 1, so
  // restoring deletes it from the game instead of leaving the turn's version. The scratch file
  // fleets.temp goes with it.
  ASSERT_EQ(record_restore_tables(game, 1), RC_OK);
  EXPECT_EQ(read_file(game + "planet.data"), "P");
  EXPECT_FALSE(file_present(game + "fleets.data"));
  EXPECT_FALSE(file_present(game + "fleets.temp"));

  write_file(game + "report.temp", "R");
  ASSERT_EQ(record_finish(game, 1, game + "report.temp"), RC_OK);
  // Reading the record again from disk is what sets r.finished, as record_finish is not given r.
  ASSERT_EQ(record_read(game, 1, &r), RC_OK);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(read_file(dir + "report.data"), "R");
  ASSERT_EQ(record_remove(game, 1), RC_OK);
  // is_empty throws on a path that does not exist, so this also requires that history/ itself
  // outlives its last record.
  EXPECT_TRUE(std::filesystem::is_empty(game + "history"));
}

// Round n makes the nth counted call fail. If a clean record_begin made 12 such calls, rounds 1 to
// 12 would each strike one, and round 13 would run through untouched and end the loop.
TEST(TurnRecordFilesTest, RecordThatFailsAnywhereLeavesNothingBehind) {
  TempDir d;
  std::string game = d.prefix();
  write_file(game + "empire.data", "E");
  write_file(game + "detail.data", "name X\n");
  TurnRecord r;
  r.turn = 3;
  for (long n = 1;; ++n) {
    fault_calls_set(n, FaultAction::kFail);
    int rc = record_begin(game, r, true);
    long calls = fault_calls_count();
    // The switch is turned off before any checking, so that the listing and cleaning below are not
    // struck themselves. The count is read first, while it still covers record_begin alone.
    fault_calls_set(0);
    if (n > calls) {
      ASSERT_EQ(rc, RC_OK);
      break;
    }
    std::vector<long> turns;
    ASSERT_TRUE(record_list(game, &turns));
    // A struck call does not have to make record_begin fail. If it still reports RC_OK, the record
    // must be listed, and it is removed so that the next round can begin turn 3 again.
    if (rc != RC_OK) {
      EXPECT_TRUE(turns.empty()) << "call " << n << ": a partial record blocks nothing";
    } else {
      EXPECT_EQ(turns, std::vector<long>{3}) << "call " << n;
      ASSERT_EQ(record_remove(game, 3), RC_OK);
    }
    ASSERT_EQ(record_clean(game), RC_OK);
    // A strike early enough can leave no history/ at all. The exists test has to come first
    // because is_empty would throw on the missing path.
    EXPECT_TRUE(!std::filesystem::exists(game + "history") || std::filesystem::is_empty(game + "history"))
        << "call " << n;
  }
}

TEST(TurnRecordFilesTest, ARecordBuiltInTwoStepsIsTheOneBegunAtOnceOrNothing) {
  // Written and then sealed, struck at every call of the seal, dropped, or
  // let go unsealed: a whole record as record_begin makes it, or nothing.
  TempDir d;
  std::string game = d.prefix();
  write_file(game + "empire.data", "E");
  write_file(game + "planet.data", std::string(300000, 'p'));
  write_file(game + "detail.data", "name X\n");
  write_file(game + "orders.data", "O");
  TurnRecord r;
  r.turn = 4;
  r.seed = 77;
  // The files of a record made in one step serve as the expected bytes for every record built with
  // write and seal further down.
  ASSERT_EQ(record_begin(game, r, true), RC_OK);
  std::vector<std::string> whole;
  for (const char* f : {"empire.data", "planet.data", "detail.data", "orders.data", "record"}) {
    whole.push_back(read_file(record_dir(game, 4) + f));
  }
  ASSERT_EQ(record_remove(game, 4), RC_OK);
  // Turns are listed before record_clean runs, so a partial record that passes for a real one is
  // caught before cleaning could sweep it away. Whatever the outcome, history/ is left empty for
  // the next attempt. A failing ASSERT in here leaves only the lambda, not the test.
  auto expect_whole_or_none = [&](bool whole_one, const std::string& what) {
    std::vector<long> turns;
    ASSERT_TRUE(record_list(game, &turns));
    ASSERT_EQ(record_clean(game), RC_OK);
    if (!whole_one) {
      EXPECT_TRUE(turns.empty()) << what;
      EXPECT_TRUE(std::filesystem::is_empty(game + "history")) << what;
      return;
    }
    ASSERT_EQ(turns, std::vector<long>{4}) << what;
    std::size_t i = 0;
    // The names must stay in the same order as in the loop that filled whole, because i pairs them
    // by position.
    for (const char* f : {"empire.data", "planet.data", "detail.data", "orders.data", "record"}) {
      EXPECT_EQ(read_file(record_dir(game, 4) + f), whole[i++]) << what << ": " << f;
    }
    ASSERT_EQ(record_remove(game, 4), RC_OK);
  };
  {
    RecordBuild build;
    ASSERT_EQ(build.write(game, r, true), RC_OK);
    EXPECT_TRUE(build.pending());
    std::vector<long> turns;
    ASSERT_TRUE(record_list(game, &turns));
    EXPECT_TRUE(turns.empty()) << "a record not sealed is no record";
    build.drop();
    EXPECT_FALSE(build.pending());
  }
  expect_whole_or_none(false, "dropped");
  {
    // The inner block ends the life of build without seal or drop, so its destructor alone has to
    // take the written files back.
    RecordBuild build;
    ASSERT_EQ(build.write(game, r, true), RC_OK);
  }
  expect_whole_or_none(false, "let go");
  for (long n = 1;; ++n) {
    RecordBuild build;
    // The write happens before the fault switch is armed, so n counts calls of seal only.
    ASSERT_EQ(build.write(game, r, true), RC_OK);
    fault_calls_set(n, FaultAction::kFail);
    int rc = build.seal();
    long calls = fault_calls_count();
    fault_calls_set(0);
    // Seal ends the build whether it succeeds or fails; after a failure nothing is left pending to
    // try again.
    EXPECT_FALSE(build.pending());
    expect_whole_or_none(rc == RC_OK, "seal struck at call " + std::to_string(n));
    if (n > calls) {
      EXPECT_EQ(rc, RC_OK);
      break;
    }
  }
}

TEST(TurnRecordFilesTest, GameTablesAreFilesOfTheirOwnOnceTheRecordIsBegun) {
  // Whether the file system allows links or not, and with a table name that
  // is a symbolic link, a table changed in place after the record began
  // leaves the record as it was; putting it back keeps the operator's link.
  for (int link_error : {0, EXDEV}) {
    SCOPED_TRACE(link_error);
    TempDir d;
    TempDir elsewhere;
    std::string game = d.prefix();
    write_file(game + "empire.data", "E");
    write_file(game + "planet.index", "p");
    write_file(game + "detail.data", "name X\n");
    write_file(elsewhere.file("planets"), "P");
    ASSERT_EQ(::symlink(elsewhere.file("planets").c_str(), (game + "planet.data").c_str()), 0);
    TurnRecord r;
    r.turn = 4;
    fault_link_error_set(link_error);
    int rc = record_begin(game, r, true);
    fault_link_error_set(0);
    ASSERT_EQ(rc, RC_OK);
    std::string dir = record_dir(game, 4);
    for (const char* t : {"empire.data", "planet.index", "planet.data"}) {
      File f;
      // Opening for update writes into the existing file rather than replacing it. If a game table
      // and its record copy were two names of one file, "changed" would show up in the record as
      // well.
      ASSERT_TRUE(f.open((game + t).c_str(), FileMode::kUpdate)) << t;
      ASSERT_TRUE(f.write("changed", 7) && f.close()) << t;
    }
    EXPECT_EQ(read_file(dir + "empire.data"), "E");
    EXPECT_EQ(read_file(dir + "planet.index"), "p");
    EXPECT_EQ(read_file(dir + "planet.data"), "P");
    EXPECT_TRUE(std::filesystem::is_symlink(game + "planet.data")) << "the operator's link stays";
    // The write went through the symbolic link into the other directory, which shows that
    // record_begin did not put a plain file in the link's place.
    EXPECT_EQ(read_file(elsewhere.file("planets")), "changed");
    for (const char* s : {"empire.temp", "planet.temp"}) EXPECT_FALSE(file_present(game + s)) << s;

    // Put back from the record, the game's names again hold the old bytes and
    // the record keeps its own.
    ASSERT_EQ(record_restore_tables(game, 4), RC_OK);
    EXPECT_EQ(read_file(game + "empire.data"), "E");
    EXPECT_EQ(read_file(elsewhere.file("planets")), "P") << "put back through the operator's link";
    EXPECT_TRUE(std::filesystem::is_symlink(game + "planet.data"));
    // Restoring must not join the two again: the game's restored table has to be a separate file,
    // or a later write could reach the record.
    write_file(game + "empire.data", "again");
    EXPECT_EQ(read_file(dir + "empire.data"), "E");
  }
}

// A created game: its tables, and record 0 holding them (finished).
struct CreatedGame {
  // The steps follow the life of a create record: begun without tables, given them by
  // record_add_tables, then finished. The link error covers only the adding step, which decides
  // between sharing and copying. EXPECT is used because ASSERT returns from the function, which a
  // constructor does not allow.
  explicit CreatedGame(int link_error) {
    game = d.prefix();
    write_small_game(game);
    TurnRecord r;
    r.turn = 0;
    r.kind = RecordKind::kCreate;
    EXPECT_EQ(record_begin(game, r, false), RC_OK);
    fault_link_error_set(link_error);
    EXPECT_EQ(record_add_tables(game, 0), RC_OK);
    fault_link_error_set(0);
    EXPECT_EQ(record_finish(game, 0, ""), RC_OK);
  }
  // Each table of the game and of record 0 as it is now.
  std::vector<std::string> bytes() const {
    // Game and record copies alternate, so a fresh game gives E, E, P, P, p, p.
    std::vector<std::string> all;
    for (const char* t : {"empire.data", "planet.data", "planet.index"}) {
      all.push_back(read_file(game + t));
      all.push_back(read_file(record_file(game, 0, t)));
    }
    return all;
  }
  TempDir d;
  std::string game;
};

// Counts the hard links of a file, 0 if stat fails. A count of 1 means that no other name can see
// a write to it.
long names_of(const std::string& file) {
  struct stat st;
  return ::stat(file.c_str(), &st) == 0 ? static_cast<long>(st.st_nlink) : 0;
}

TEST(TurnRecordFilesTest, CreateRecordSharesTheTablesUntilTheFirstTurnGivesTheGameItsOwn) {
  for (int link_error : {0, EXDEV}) {
    SCOPED_TRACE(link_error);
    CreatedGame c(link_error);
    const std::string& game = c.game;
    // With links, planet.data is one file named by both the game and record 0, hence 2. When links
    // are refused the record gets a copy, and each has a single name.
    EXPECT_EQ(names_of(game + "planet.data"), link_error == 0 ? 2 : 1);
    TurnRecord r0;
    ASSERT_EQ(record_read(game, 0, &r0), RC_OK);
    EXPECT_TRUE(r0.finished);
    // An operator's backup made with hard links.
    TempDir backup;
    // The backup adds a further name to empire.data, one that no record knows about. Beginning
    // turn 1 must part the game's table from this name too, even in the round where record 0 holds
    // copies.
    ASSERT_EQ(::link((game + "empire.data").c_str(), backup.file("empire.data").c_str()), 0);

    TurnRecord r;
    r.turn = 1;
    // This call has to end the sharing, because the turn then writes the tables in place and would
    // otherwise rewrite record 0 and the backup.
    ASSERT_EQ(record_begin(game, r, true), RC_OK);
    for (const char* t : {"empire.data", "planet.data", "planet.index"}) {
      EXPECT_EQ(names_of(game + t), 1) << t << ": a file of its own before the turn writes";
      File f;
      ASSERT_TRUE(f.open((game + t).c_str(), FileMode::kUpdate)) << t;
      ASSERT_TRUE(f.write("changed", 7) && f.close()) << t;
    }
    EXPECT_EQ(read_file(record_file(game, 0, "empire.data")), "E");
    EXPECT_EQ(read_file(record_file(game, 0, "planet.data")), "P");
    EXPECT_EQ(read_file(record_file(game, 0, "planet.index")), "p");
    EXPECT_EQ(read_file(record_file(game, 1, "planet.data")), "P");
    EXPECT_EQ(read_file(backup.file("empire.data")), "E") << "written through the operator's link";
    for (const char* s : {"empire.temp", "planet.temp"}) EXPECT_FALSE(file_present(game + s)) << s;
  }
}

// Every round builds a new game, since a begin that succeeds leaves record 1 behind and tables
// that are no longer shared.
TEST(TurnRecordFilesTest, FirstTurnStruckAnywhereLeavesTheCreateRecordAsItWas) {
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    CreatedGame c(0);
    const std::vector<std::string> before = c.bytes();
    TurnRecord r;
    r.turn = 1;
    fault_calls_set(n, FaultAction::kFail);
    int rc = record_begin(c.game, r, true);
    long calls = fault_calls_count();
    fault_calls_set(0);
    // Checked for success and failure alike: giving the game its own files may change which file a
    // name leads to, but never the bytes read through it.
    EXPECT_EQ(c.bytes(), before);
    std::vector<long> turns;
    ASSERT_TRUE(record_list(c.game, &turns));
    if (rc != RC_OK) {
      EXPECT_EQ(turns, std::vector<long>{0}) << "a failed record is taken back";
    } else {
      // If begin reports success although a call was struck, the tables must still have been
      // separated, or the turn would write into record 0.
      for (const char* t : {"empire.data", "planet.data", "planet.index"}) {
        EXPECT_EQ(names_of(c.game + t), 1) << t;
      }
    }
    if (n > calls) {
      EXPECT_EQ(rc, RC_OK);
      break;
    }
  }
}

TEST(TurnRecordFilesTest, FinishKeepsTheWholeReportOrLeavesTheRecordUnfinished) {
  // Struck at every call, with links and on a file system refusing them: a
  // record marked finished always holds the whole report, and the report
  // the front end gets is never touched.  Finishing again (a turn played
  // once more) replaces what an earlier attempt kept.
  const std::string report = "CRV100R" + std::string(40000, 'r');
  for (int link_error : {0, EXDEV}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::to_string(link_error) + ", call " + std::to_string(n));
      TempDir d;
      std::string game = d.prefix();
      write_file(game + "detail.data", "name X\n");
      TurnRecord r;
      r.turn = 2;
      ASSERT_EQ(record_begin(game, r, true), RC_OK);
      std::string dir = record_dir(game, 2);
      // An older report is already in place, so a finish that sets the marker without replacing
      // the report would be noticed.
      write_file(dir + "report.data", "an earlier attempt's report");
      write_file(game + "report.temp", report);
      fault_link_error_set(link_error);
      fault_calls_set(n, FaultAction::kFail);
      int rc = record_finish(game, 2, game + "report.temp");
      long calls = fault_calls_count();
      fault_calls_set(0);
      fault_link_error_set(0);
      // The record may take the report by link or by copy, but the source must keep its name and
      // its bytes even when the finish fails.
      EXPECT_EQ(read_file(game + "report.temp"), report);
      ASSERT_EQ(record_read(game, 2, &r), RC_OK);
      // A failing last sync may leave the marker: the record is whole then too.
      EXPECT_TRUE(r.finished || rc != RC_OK);
      // The rule behind the order of steps in a finish: the marker may exist only once the whole
      // new report is in the record.
      if (r.finished) {
        EXPECT_EQ(read_file(dir + "report.data"), report);
      }
      if (n > calls) {
        EXPECT_EQ(rc, RC_OK);
        // The front end takes the report away: the record keeps its own.
        ASSERT_EQ(std::rename((game + "report.temp").c_str(), (game + "report.data").c_str()), 0);
        // If the record's report is a hard link, removing the front end's name leaves the data
        // reachable through the record's own name.
        std::remove((game + "report.data").c_str());
        EXPECT_EQ(read_file(dir + "report.data"), report);
        break;
      }
    }
  }
}

}  // namespace
