// The turn record's reading and writing: which names are records, the record
// file read back (CR LF, unknown keys, damage), and a record begun, finished,
// restored and removed without leaving anything behind.
#include "record/record.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "record/manifest.h"
#include "record/record_write.h"
#include "support/fault_switch.h"
#include "support/testfs.h"
#include "util/dir.h"
#include "util/file.h"
#include "util/result.h"

namespace {

TEST(TurnRecordFilesTest, OnlyNumberedDirectoriesAreRecords) {
  TempDir d;
  std::string game = d.prefix();
  std::vector<long> turns;
  ASSERT_TRUE(record_list(game, &turns));
  EXPECT_TRUE(turns.empty()) << "a game without history/ has none";
  for (const char* n : {"0000", "0002", "0010", "10000", "0003.temp", "undone-0002-17", "12", "00100"}) {
    make_dir(game + "history/" + n);
  }
  write_file(game + "history/0004", "a file, not a record");
  ASSERT_TRUE(record_list(game, &turns));
  EXPECT_EQ(turns, (std::vector<long>{0, 2, 10, 10000}));
  EXPECT_EQ(record_name(7), "0007");
  EXPECT_EQ(record_name(12345), "12345");
  EXPECT_EQ(record_file(game, 3, "planet.data"), game + "history/0003/planet.data");
}

TEST(TurnRecordFilesTest, LatestRecordIsTheHighestNumberedDirectory) {
  TempDir d;
  std::string game = d.prefix();
  TurnRecord r;
  EXPECT_EQ(record_latest(game, &r), RC_NONE) << "no history/";
  make_dir(game + "history");
  EXPECT_EQ(record_latest(game, &r), RC_NONE) << "an empty history/";
  for (long t : {9, 10, 100}) {
    make_dir(record_dir(game, t));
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
      {"turn 5\nkind turn\nseed 1", RC_OK},  // the last line without its end
      {"\n\r\nturn 5\n\nkind create\r\n\nseed 7\n\n", RC_OK},
      {"turn 5\nkind turn\nseed 1\nbroken\n", RC_BAD},
      {"", RC_BAD},
  };
  for (const Case& c : cases) {
    write_file(game + "history/0005/record", c.text);
    TurnRecord r;
    EXPECT_EQ(record_read(game, 5, &r), c.rc) << c.text;
    if (c.rc == RC_OK) {
      EXPECT_EQ(r.turn, 5);
      EXPECT_FALSE(r.finished);
    }
  }
  TurnRecord r;
  EXPECT_EQ(record_read(game, 9, &r), RC_NONE);
  write_file(game + "history/0005/record", "turn 5\nkind turn\nseed 4000000000\nstarted 17\n");
  write_file(game + "history/0005/finished", "");
  ASSERT_EQ(record_latest(game, &r), RC_OK);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.seed, 4000000000UL);
  EXPECT_EQ(r.started, 17);
  EXPECT_EQ(record_text(r), "turn 5\nkind turn\nseed 4000000000\nstarted 17\n");
}

// A record's directory, its `record` file or its marker put there as a
// symbolic link to a sound one: nothing is read through the link.
TEST(TurnRecordFilesTest, NothingOfARecordIsReadThroughASymbolicLink) {
  const std::string text = "turn 5\nkind turn\nseed 1\n";
  struct Case {
    const char* what;
    const char* link;    // the name in history/0005 made a link ("" the directory itself)
    int rc;
    bool finished;
  };
  const Case cases[] = {
      {"the record directory", "", RC_BAD, false},
      {"the record file", "record", RC_BAD, false},
      {"the marker", "finished", RC_OK, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    std::string game = d.prefix();
    std::string elsewhere = game + "elsewhere/";
    make_dir(elsewhere);
    write_file(elsewhere + "record", text);
    write_file(elsewhere + "finished", "");
    make_dir(game + "history");
    std::string dir = record_dir(game, 5);
    if (std::string(c.link).empty()) {
      ASSERT_EQ(::symlink(elsewhere.c_str(), dir.substr(0, dir.size() - 1).c_str()), 0);
    } else {
      make_dir(dir);
      write_file(dir + "record", text);
      std::remove((dir + c.link).c_str());
      ASSERT_EQ(::symlink((elsewhere + c.link).c_str(), (dir + c.link).c_str()), 0);
    }
    TurnRecord r;
    EXPECT_EQ(record_read(game, 5, &r), c.rc);
    if (c.rc == RC_OK) {
      EXPECT_EQ(r.finished, c.finished) << "a marker that is a link marks nothing";
    }
  }
}

// Three one-byte tables and a detail file in `game`.
void write_small_game(const std::string& game) {
  write_file(game + "empire.data", "E");
  write_file(game + "planet.data", "P");
  write_file(game + "planet.index", "p");
  write_file(game + "detail.data", "name X\n");
}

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
  ASSERT_EQ(record_restore_tables(game, 1), RC_OK);
  EXPECT_EQ(read_file(game + "planet.data"), "P");
  EXPECT_FALSE(file_present(game + "fleets.data"));
  EXPECT_FALSE(file_present(game + "fleets.temp"));

  write_file(game + "report.temp", "R");
  ASSERT_EQ(record_finish(game, 1, game + "report.temp"), RC_OK);
  ASSERT_EQ(record_read(game, 1, &r), RC_OK);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(read_file(dir + "report.data"), "R");
  ASSERT_EQ(record_remove(game, 1), RC_OK);
  EXPECT_TRUE(std::filesystem::is_empty(game + "history"));
}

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
    fault_calls_set(0);
    if (n > calls) {
      ASSERT_EQ(rc, RC_OK);
      break;
    }
    std::vector<long> turns;
    ASSERT_TRUE(record_list(game, &turns));
    if (rc != RC_OK) {
      EXPECT_TRUE(turns.empty()) << "call " << n << ": a partial record blocks nothing";
    } else {
      EXPECT_EQ(turns, std::vector<long>{3}) << "call " << n;
      ASSERT_EQ(record_remove(game, 3), RC_OK);
    }
    ASSERT_EQ(record_clean(game), RC_OK);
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
  ASSERT_EQ(record_begin(game, r, true), RC_OK);
  std::vector<std::string> whole;
  for (const char* f : {"empire.data", "planet.data", "detail.data", "orders.data", "record"}) {
    whole.push_back(read_file(record_dir(game, 4) + f));
  }
  ASSERT_EQ(record_remove(game, 4), RC_OK);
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
    RecordBuild build;
    ASSERT_EQ(build.write(game, r, true), RC_OK);
  }
  expect_whole_or_none(false, "let go");
  for (long n = 1;; ++n) {
    RecordBuild build;
    ASSERT_EQ(build.write(game, r, true), RC_OK);
    fault_calls_set(n, FaultAction::kFail);
    int rc = build.seal();
    long calls = fault_calls_count();
    fault_calls_set(0);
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
      ASSERT_TRUE(f.open((game + t).c_str(), FileMode::kUpdate)) << t;
      ASSERT_TRUE(f.write("changed", 7) && f.close()) << t;
    }
    EXPECT_EQ(read_file(dir + "empire.data"), "E");
    EXPECT_EQ(read_file(dir + "planet.index"), "p");
    EXPECT_EQ(read_file(dir + "planet.data"), "P");
    EXPECT_TRUE(std::filesystem::is_symlink(game + "planet.data")) << "the operator's link stays";
    EXPECT_EQ(read_file(elsewhere.file("planets")), "changed");
    for (const char* s : {"empire.temp", "planet.temp"}) EXPECT_FALSE(file_present(game + s)) << s;

    // Put back from the record, the game's names again hold the old bytes and
    // the record keeps its own.
    ASSERT_EQ(record_restore_tables(game, 4), RC_OK);
    EXPECT_EQ(read_file(game + "empire.data"), "E");
    EXPECT_EQ(read_file(elsewhere.file("planets")), "P") << "put back through the operator's link";
    EXPECT_TRUE(std::filesystem::is_symlink(game + "planet.data"));
    write_file(game + "empire.data", "again");
    EXPECT_EQ(read_file(dir + "empire.data"), "E");
  }
}

// A created game: its tables, and record 0 holding them (finished).
struct CreatedGame {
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

long names_of(const std::string& file) {
  struct stat st;
  return ::stat(file.c_str(), &st) == 0 ? static_cast<long>(st.st_nlink) : 0;
}

// The inode of `file` itself (0 if there is none).
ino_t inode_of(const std::string& file) {
  struct stat st;
  return ::lstat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Every file of record `turn`: no name of a game file, read-only, and as
// its manifest lists.
void expect_record_apart(const std::string& game, long turn) {
  std::string dir = record_dir(game, turn);
  std::set<ino_t> live;
  for (const auto& e : std::filesystem::directory_iterator(game)) {
    if (e.is_regular_file()) live.insert(inode_of(e.path().string()));
  }
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name == "finished") continue;
    EXPECT_EQ(live.count(inode_of(e.path().string())), 0u) << name << " is a file of the game";
    struct stat st;
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u) << name;
  }
  ManifestCheck check = manifest_verify(dir);
  EXPECT_TRUE(check.ok()) << check.message();
}

TEST(TurnRecordFilesTest, NoFileOfARecordIsAFileOfTheGame) {
  // The create's record and a turn's take copies of the tables, whatever
  // the game's names are (a symbolic link the operator made is copied from
  // its target and keeps it); what the game's files get afterwards, written
  // in place, reaches no record.
  CreatedGame c(0);
  const std::string& game = c.game;
  expect_record_apart(game, 0);
  TempDir elsewhere;
  write_file(elsewhere.file("planets"), "P");
  ASSERT_EQ(std::remove((game + "planet.data").c_str()), 0);
  ASSERT_EQ(::symlink(elsewhere.file("planets").c_str(), (game + "planet.data").c_str()), 0);
  TurnRecord r;
  r.turn = 1;
  ASSERT_EQ(record_begin(game, r, true), RC_OK);
  expect_record_apart(game, 1);
  EXPECT_TRUE(std::filesystem::is_symlink(game + "planet.data"));
  for (const char* t : {"empire.data", "planet.data", "planet.index"}) {
    File f;
    ASSERT_TRUE(f.open((game + t).c_str(), FileMode::kUpdate)) << t;
    ASSERT_TRUE(f.write("changed", 7) && f.close()) << t;
  }
  for (long turn : {0L, 1L}) {
    EXPECT_EQ(read_file(record_file(game, turn, "empire.data")), "E");
    EXPECT_EQ(read_file(record_file(game, turn, "planet.data")), "P");
    EXPECT_EQ(read_file(record_file(game, turn, "planet.index")), "p");
    EXPECT_TRUE(manifest_verify(record_dir(game, turn)).ok());
  }
  EXPECT_EQ(read_file(elsewhere.file("planets")), "changed") << "written through the operator's link";
  write_file(game + "report.temp", "R");
  ASSERT_EQ(record_finish(game, 1, game + "report.temp"), RC_OK);
  expect_record_apart(game, 1);
  EXPECT_EQ(read_file(record_file(game, 1, "report.data")), "R");
}

TEST(TurnRecordFilesTest, ARecordSharesWithTheLatestOnlyWhatItsManifestVouchesFor) {
  // A file the game still holds as the latest record keeps it is that
  // record's file by a second name; a changed file, or one whose kept file
  // no longer matches its record's manifest, is a copy of its own.
  CreatedGame c(0);
  const std::string& game = c.game;
  write_file(game + "planet.data", "P after the first turn");
  TurnRecord r;
  r.turn = 1;
  ASSERT_EQ(record_begin(game, r, true), RC_OK);
  EXPECT_EQ(inode_of(record_file(game, 1, "planet.index")), inode_of(record_file(game, 0, "planet.index")));
  EXPECT_EQ(inode_of(record_file(game, 1, "detail.data")), inode_of(record_file(game, 0, "detail.data")));
  EXPECT_NE(inode_of(record_file(game, 1, "planet.data")), inode_of(record_file(game, 0, "planet.data")));
  expect_record_apart(game, 1);
  ASSERT_EQ(record_finish(game, 1, ""), RC_OK);
  // Record 1's index damaged in place (a bad disk): record 2 does not take it.
  std::string kept = record_file(game, 1, "planet.index");
  std::filesystem::permissions(kept, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  write_file(kept, "q");
  r.turn = 2;
  ASSERT_EQ(record_begin(game, r, true), RC_OK);
  EXPECT_NE(inode_of(record_file(game, 2, "planet.index")), inode_of(kept));
  EXPECT_EQ(read_file(record_file(game, 2, "planet.index")), "p");
  expect_record_apart(game, 2);
}

TEST(TurnRecordFilesTest, ALaterTurnStruckAnywhereLeavesTheGameAndItsRecordsAsTheyWere) {
  // The seal gives the game's tables files of their own, each copied under
  // a scratch name that takes the table's name once the old one is gone.
  // Struck at any call, the game keeps every table with its bytes (the old
  // file put back where the rename failed) and a failed record is taken
  // back.
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    CreatedGame c(0);
    TurnRecord r;
    r.turn = 1;
    ASSERT_EQ(record_begin(c.game, r, true), RC_OK);
    ASSERT_EQ(record_finish(c.game, 1, ""), RC_OK);
    auto bytes = [&c] {
      std::vector<std::string> all = c.bytes();
      for (const char* t : {"empire.data", "planet.data", "planet.index"}) {
        all.push_back(read_file(record_file(c.game, 1, t)));
      }
      return all;
    };
    const std::vector<std::string> before = bytes();
    r.turn = 2;
    fault_calls_set(n, FaultAction::kFail);
    int rc = record_begin(c.game, r, true);
    long calls = fault_calls_count();
    fault_calls_set(0);
    EXPECT_EQ(bytes(), before);
    std::vector<long> turns;
    ASSERT_TRUE(record_list(c.game, &turns));
    const std::vector<long> kept = rc == RC_OK ? std::vector<long>{0, 1, 2} : std::vector<long>{0, 1};
    EXPECT_EQ(turns, kept);
    for (const char* t : kRecordTables) {
      if (file_present(record_file(c.game, 1, t))) {
        EXPECT_TRUE(file_present(c.game + t)) << t;
      }
    }
    for (const char* s : {"empire.temp", "planet.temp", "fleets.temp"}) {
      EXPECT_FALSE(file_present(c.game + s)) << s;
    }
    if (n > calls) {
      EXPECT_EQ(rc, RC_OK);
      break;
    }
  }
}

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
    EXPECT_EQ(c.bytes(), before);
    std::vector<long> turns;
    ASSERT_TRUE(record_list(c.game, &turns));
    if (rc != RC_OK) {
      EXPECT_EQ(turns, std::vector<long>{0}) << "a failed record is taken back";
    } else {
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
      write_file(dir + "report.data", "an earlier attempt's report");
      write_file(game + "report.temp", report);
      fault_link_error_set(link_error);
      fault_calls_set(n, FaultAction::kFail);
      int rc = record_finish(game, 2, game + "report.temp");
      long calls = fault_calls_count();
      fault_calls_set(0);
      fault_link_error_set(0);
      EXPECT_EQ(read_file(game + "report.temp"), report);
      ASSERT_EQ(record_read(game, 2, &r), RC_OK);
      // A failing last sync may leave the marker: the record is whole then too.
      EXPECT_TRUE(r.finished || rc != RC_OK);
      if (r.finished) {
        EXPECT_EQ(read_file(dir + "report.data"), report);
      }
      if (n > calls) {
        EXPECT_EQ(rc, RC_OK);
        // The front end takes the report away: the record keeps its own.
        ASSERT_EQ(std::rename((game + "report.temp").c_str(), (game + "report.data").c_str()), 0);
        std::remove((game + "report.data").c_str());
        EXPECT_EQ(read_file(dir + "report.data"), report);
        break;
      }
    }
  }
}

// A disk that loses on a power cut whatever was not synced: the bytes of a
// file written since its last sync, and the names made, renamed or removed
// in a directory since that directory's last sync.  It watches the file
// layer's calls and knows which files and directories hold such changes.
class DiskModel {
 public:
  DiskModel() {
    g_model = this;
    calls_ = file_system_calls();
    calls_.open = [](const char* name, int flags, unsigned mode) {
      bool existed = ::access(name, F_OK) == 0;
      if ((flags & O_CREAT) != 0 && g_model->on_create_) g_model->on_create_(name);
      int fd = file_system_calls().open(name, flags, mode);
      if (fd >= 0) g_model->written_.erase(fd);
      // A new file is empty, which a power cut cannot tear; an emptied one is changed.
      if (fd >= 0 && existed && (flags & O_TRUNC) != 0) g_model->touch_fd(fd);
      if (fd >= 0 && !existed) g_model->touch_parent(name);
      return fd;
    };
    calls_.pwrite = [](int fd, const void* buf, std::size_t n, long offset) {
      g_model->touch_fd(fd);
      g_model->wrote(fd, offset, static_cast<long>(n));
      return file_system_calls().pwrite(fd, buf, n, offset);
    };
    calls_.write_behind = [](int fd, long offset, long n) {
      g_model->advised(fd, offset, n);
      return file_system_calls().write_behind(fd, offset, n);
    };
    calls_.fsync = [](int fd) { return g_model->synced(fd, file_system_calls().fsync(fd)); };
    calls_.fdatasync = [](int fd) { return g_model->synced(fd, file_system_calls().fdatasync(fd)); };
    calls_.rename = [](const char* from, const char* to) {
      g_model->touch_parent(from);
      g_model->touch_parent(to);
      return file_system_calls().rename(from, to);
    };
    calls_.unlink = [](const char* name) {
      g_model->touch_parent(name);
      return file_system_calls().unlink(name);
    };
    calls_.mkdir = [](const char* name, unsigned mode) {
      g_model->touch_parent(name);
      return file_system_calls().mkdir(name, mode);
    };
    calls_.rmdir = [](const char* name) {
      g_model->touch_parent(name);
      return file_system_calls().rmdir(name);
    };
    calls_.link = [](const char* from, const char* to) {
      g_model->touch_parent(to);
      if (g_model->link_error_ != 0) {
        errno = g_model->link_error_;
        return -1;
      }
      return file_system_calls().link(from, to);
    };
    file_calls_set(&calls_);
  }
  ~DiskModel() {
    file_calls_set(nullptr);
    g_model = nullptr;
  }
  DiskModel(const DiskModel&) = delete;
  DiskModel& operator=(const DiskModel&) = delete;

  // True if a power cut now keeps `path` as it stands: its own bytes (a
  // file) or names (a directory) and its name in its directory.
  bool durable(const std::string& path) const {
    return names_durable(path) && names_durable(parent(path));
  }
  // True if a power cut now keeps the bytes of the file `path`, or the
  // names in the directory `path`.
  bool names_durable(const std::string& path) const { return changes_.count(key_of(path)) == 0; }
  // The names in `dir` (a directory) a power cut now could lose or tear.
  std::vector<std::string> not_durable_in(const std::string& dir) const {
    std::vector<std::string> lost;
    if (!durable(dir)) lost.push_back(dir);
    std::vector<std::string> names;
    EXPECT_TRUE(dir_list(dir.c_str(), &names));
    for (const std::string& n : names) {
      if (!durable(dir + n)) lost.push_back(dir + n);
    }
    return lost;
  }
  // Advice to start writing back a range that its descriptor did not write
  // just before ("file: offset+n"): the system may drop such pages from its
  // cache, pages the next reader (a front end, the next turn) wants.
  const std::vector<std::string>& advice_beyond_writes() const { return beyond_; }
  // Calls `f` with the name of every file about to be created.
  void on_create(void (*f)(const char*)) { on_create_ = f; }
  void refuse_links(int error) { link_error_ = error; }

  static DiskModel* g_model;

 private:
  using Key = std::pair<dev_t, ino_t>;
  static Key key_of(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? Key{st.st_dev, st.st_ino} : Key{0, 0};
  }
  static std::string parent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash + 1);
  }
  void touch_fd(int fd) {
    struct stat st;
    if (::fstat(fd, &st) == 0) changes_.insert({st.st_dev, st.st_ino});
  }
  void touch_parent(const char* name) { changes_.insert(key_of(parent(name))); }
  int synced(int fd, int rc) {
    struct stat st;
    if (rc == 0 && ::fstat(fd, &st) == 0) changes_.erase({st.st_dev, st.st_ino});
    return rc;
  }

  void wrote(int fd, long offset, long n) {
    auto [at, fresh] = written_.try_emplace(fd, offset, offset + n);
    if (!fresh) at->second = {std::min(at->second.first, offset), std::max(at->second.second, offset + n)};
  }
  void advised(int fd, long offset, long n) {
    struct stat st;
    long end = n != 0 ? offset + n : (::fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : -1);
    auto w = written_.find(fd);
    if (w == written_.end() || offset < w->second.first || end > w->second.second) {
      beyond_.push_back("fd " + std::to_string(fd) + ": " + std::to_string(offset) + "+" + std::to_string(n));
    }
  }

  FileCalls calls_{};
  std::set<Key> changes_;
  // The span of bytes each open descriptor has written since it was opened.
  std::map<int, std::pair<long, long>> written_;
  std::vector<std::string> beyond_;
  void (*on_create_)(const char*) = nullptr;
  int link_error_ = 0;
};
DiskModel* DiskModel::g_model = nullptr;

// Writes `bytes` into `path` through the file layer (the model sees it).
void write_through(const std::string& path, const std::string& bytes) {
  File f;
  ASSERT_TRUE(f.open(path.c_str(), FileMode::kCreate)) << path;
  ASSERT_TRUE(f.write(bytes.data(), bytes.size()) && f.close()) << path;
}

// What a power cut could lose at the moment the marker `finished` is made:
// anything in the record, any table of the game, the game's own names.
std::vector<std::string> g_lost_at_marker;
std::string g_game;
void check_at_marker(const char* name) {
  std::string n = name;
  if (n.size() < 9 || n.compare(n.size() - 9, 9, "/finished") != 0) return;
  std::string dir = n.substr(0, n.size() - 8);
  g_lost_at_marker = DiskModel::g_model->not_durable_in(dir);
  for (const char* t : kRecordTables) {
    std::string table = g_game + t;
    if (file_present(table) && !DiskModel::g_model->durable(table)) g_lost_at_marker.push_back(table);
  }
  if (!DiskModel::g_model->durable(g_game)) g_lost_at_marker.push_back(g_game);
}

TEST(TurnRecordFilesTest, NothingTheRecordVouchesForCanBeLostToAPowerCut) {
  // The create's record (new history/, its tables given by links or by
  // copies) and a turn's record (begun over the tables, finished with the
  // report and the planets written in place): once a record is begun it
  // survives a power cut, and when the marker `finished` is made, nothing
  // in the record and none of the game's tables or names can be lost.
  for (int link_error : {0, EXDEV}) {
    SCOPED_TRACE(link_error);
    TempDir d;
    std::string game = d.prefix();
    g_game = game;
    g_lost_at_marker = {"no marker made"};
    DiskModel disk;
    disk.refuse_links(link_error);
    disk.on_create(check_at_marker);
    write_through(game + "detail.data", "name X\n");

    TurnRecord r;
    r.turn = 0;
    r.kind = RecordKind::kCreate;
    ASSERT_EQ(record_begin(game, r, false), RC_OK);
    EXPECT_EQ(disk.not_durable_in(record_dir(game, 0)), std::vector<std::string>{});
    EXPECT_TRUE(disk.durable(record_history_dir(game))) << "history/ is new, and named in the game";
    for (const char* t : {"empire.data", "empire.index", "planet.data", "planet.index"}) {
      write_through(game + t, std::string("CRV100") + t);
    }
    ASSERT_EQ(record_add_tables(game, 0), RC_OK);
    ASSERT_EQ(record_finish(game, 0, ""), RC_OK);
    EXPECT_EQ(g_lost_at_marker, std::vector<std::string>{});
    EXPECT_EQ(disk.not_durable_in(record_dir(game, 0)), std::vector<std::string>{});

    // A turn: its record, then the planets written in place, a report.
    write_through(game + "orders.data", "O");
    r.turn = 1;
    r.kind = RecordKind::kTurn;
    ASSERT_EQ(record_begin(game, r, true), RC_OK);
    EXPECT_EQ(disk.not_durable_in(record_dir(game, 1)), std::vector<std::string>{});
    EXPECT_TRUE(disk.names_durable(record_history_dir(game)));
    write_through(game + "planet.data", "the planets after the turn");
    write_through(game + "planet.index", "their index");
    write_through(game + "report.temp", "R");
    g_lost_at_marker = {"no marker made"};
    // The record keeps copies of the tables as they were; the game's own
    // files are the turn's to put on the disk.
    std::vector<std::string> tables;
    for (const char* t : kRecordTables) tables.push_back(game + t);
    ASSERT_EQ(record_finish(game, 1, game + "report.temp", tables), RC_OK);
    EXPECT_EQ(g_lost_at_marker, std::vector<std::string>{});
    EXPECT_EQ(disk.not_durable_in(record_dir(game, 1)), std::vector<std::string>{});
    EXPECT_EQ(read_file(record_file(game, 1, "report.data")), "R");

    // A turn refused once its record is sealed (report.data still there,
    // say): the record goes only once the game's own tables are on the disk.
    r.turn = 2;
    write_through(game + "planet.index", "rebuilt by a pack");
    ASSERT_EQ(record_begin(game, r, true), RC_OK);
    ASSERT_EQ(record_take_back(game, 2), RC_OK);
    for (const char* t : {"empire.data", "empire.index", "planet.data", "planet.index"}) {
      EXPECT_TRUE(disk.durable(game + t)) << t;
    }
    EXPECT_TRUE(disk.durable(game));
    EXPECT_FALSE(file_present(record_dir(game, 2)));
    EXPECT_EQ(disk.advice_beyond_writes(), std::vector<std::string>{});
  }
}

}  // namespace
