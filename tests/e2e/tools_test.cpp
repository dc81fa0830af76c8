// End-to-end tests of the built corvanth-orders and corvanth-report tools:
// orders round-trip through text and bytes, bad input is refused with its
// line and leaves orders.data alone, and reports show every kind.
#include <gtest/gtest.h>

#if defined(CORVANTH_ORDERS_BIN) && defined(CORVANTH_REPORT_BIN)

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/samples.h"
#include "support/testfs.h"

namespace {

using json = nlohmann::ordered_json;

// The input becomes the child's standard input, which the tool reads when no orders file is named
// or when the name is "-". Calls that name a file leave it empty.
ProgramRun orders_tool(const std::vector<std::string>& args, const std::string& input = "") {
  return run_program(CORVANTH_ORDERS_BIN, args, "", {}, input);
}

ProgramRun report_tool(const std::vector<std::string>& args) {
  return run_program(CORVANTH_REPORT_BIN, args, "");
}

TEST(ToolsTest, EveryVerbRoundTripsThroughTextAndBytes) {
  TempDir game;
  write_file(game.file("orders.txt"), kEveryVerbText);
  ProgramRun run = orders_tool({game.path(), game.file("orders.txt")});
  ASSERT_EQ(run.status, 0) << run.err;
  // Success is silent. Joining the two streams lets one check cover both.
  EXPECT_EQ(run.out + run.err, "");
  const std::string bytes = read_file(game.file("orders.data"));

  ProgramRun list = orders_tool({"--list", game.path()});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, kEveryVerbText);

  // The listing, read back from standard input into a fresh file, gives the same bytes.
  TempDir other;
  // The directory may be given with a trailing slash. It holds no orders.data yet, so the new file
  // has only these orders and can be compared whole.
  ProgramRun again = orders_tool({other.path() + "/"}, list.out);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(read_file(other.file("orders.data")), bytes);

  // Appending adds behind what is there; --replace starts afresh.
  ASSERT_EQ(orders_tool({game.path(), "-"}, "planets Orion\n").status, 0);
  // The listing keeps file order, so the appended order has to come last, behind the untouched
  // earlier ones.
  EXPECT_EQ(orders_tool({"--list", game.path()}).out,
            std::string(kEveryVerbText) + "planets Orion\n");
  // The extra planets order from the append must be gone again, which brings the file back to the
  // very first bytes.
  ASSERT_EQ(orders_tool({"--replace", game.path()}, list.out).status, 0);
  EXPECT_EQ(read_file(game.file("orders.data")), bytes);
}

TEST(ToolsTest, BadInputIsRefusedWithItsLineAndOrdersDataStaysAsItWas) {
  // The limits are tried one step past the edge: 16 characters against 15, 65536 bytes against
  // 65535, and 4294967296, which is 2^32 and so one more than 32 bits can hold.
  const std::vector<std::string> bad = {
      "conquer Vega",                                      // unknown verb
      "send Vega Aeli 10",                                 // too few words
      "resign Vega now",                                   // too many words
      "planets ABCDEFGHIJKLMNOP",                          // a name over 15 characters
      "map Vega \"Sixteen chars...\"",                     // quoted, still 16
      "join 4294967296 Vega",                              // not a 32-bit integer
      "send Vega Aeli Brrai many",                         // not a number at all
      "write Vega * \"" + std::string(65536, 'x') + "\"",  // a text over 65535 bytes
      "write Vega * \"open",                               // no closing quote
      "write Vega * \"\\z\"",                              // unknown escape
      "join 5 \"\"",                                       // the empire of nobody
      "join 5 \" Vega\"",                                  // a leading space
      "join 5 *",                                          // the broadcast recipient
      "send \"\" Aeli Brrai 1",                              // nobody's send
  };
  // The four combinations matter separately: with --replace the old file must survive until the
  // new input has proved good, and where there was no orders.data a refusal must not create one.
  for (bool existing : {true, false}) {
    for (bool replace : {false, true}) {
      for (const std::string& line : bad) {
        SCOPED_TRACE(line.substr(0, 40));
        TempDir game;
        // An 8-byte header and one planets record: the letter and a 16-byte name field. The
        // explicit lengths are needed because a literal would otherwise end at its first NUL. The
        // bytes after "Ann" are junk on purpose, so that rewriting the file from the decoded name
        // would show as a change.
        const std::string old =
            std::string("CRV100O\0", 8) + "P" + std::string("Ann\0\x01", 5) + std::string(11, 'z');
        if (existing) write_file(game.file("orders.data"), old);
        // The bad line is the third, after a comment that must still count as a line. The good
        // orders on both sides of it check that input is taken whole or not at all.
        write_file(game.file("in.txt"), "# turn 2\nplanets Vega\n" + line + "\nfleets Vega\n");
        std::vector<std::string> args{game.path(), game.file("in.txt")};
        if (replace) args.insert(args.begin(), "--replace");
        ProgramRun run = orders_tool(args);
        EXPECT_EQ(run.status, 10);
        EXPECT_EQ(run.out, "");
        // Finding the text at position 0 means the message starts with the file name and line
        // number, with nothing before them.
        EXPECT_EQ(run.err.find(game.file("in.txt") + ":3: "), 0u) << run.err;
        EXPECT_NE(run.err.find("no orders written"), std::string::npos) << run.err;
        EXPECT_EQ(file_present(game.file("orders.data")), existing);
        if (existing) {
          EXPECT_EQ(read_file(game.file("orders.data")), old);
        }
      }
    }
  }
}

TEST(ToolsTest, OrdersFileMayStartWithAByteOrderMark) {
  TempDir game;
  // The byte order mark must not become part of the first verb, nor the carriage returns part of
  // the names. The literal works because 'p' is no hex digit: a verb such as "fleets" right after
  // \xBF would lose its 'f' to the escape.
  write_file(game.file("in.txt"), "\xEF\xBB\xBFplanets Vega\r\nfleets Vega\r\n");
  ProgramRun run = orders_tool({game.path(), game.file("in.txt")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(orders_tool({"--list", game.path()}).out, "planets Vega\nfleets Vega\n");
}

TEST(ToolsTest, ConcurrentAppendsAllArrive) {
  constexpr int kWriters = 40;
  TempDir game;
  // Each writer waits at a starting line until all of them are there, so
  // that they all read, write and rename orders.data at about one time.
  TempDir lines;
  // This path does two jobs: the file itself opens the gate, and with ".ready.N" added it names
  // the mark of writer N.
  const std::string start = lines.file("start");
  // With sh -c the first argument after the script is $0, here the start file, and $1 is the
  // writer's number. The shift drops that number, so "$@" is the tool with its arguments. Since
  // exec replaces the shell, the status that comes back is the tool's own.
  const std::string script =
      "touch \"$0.ready.$1\"; while [ ! -e \"$0\" ]; do sleep 0.005; done; shift; exec \"$@\"";
  // The orders come from files: a child started by one thread may hold the
  // pipe of another's standard input open.
  TempDir inputs;
  // Sized before the threads start, so that each thread fills its own element and the vector never
  // moves under them.
  std::vector<ProgramRun> runs(kWriters);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i) {
    const std::string e = "E" + std::to_string(i);
    write_file(inputs.file(e), "planets " + e + "\nfleets " + e + "\n");
  }
  for (int i = 0; i < kWriters; ++i) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, i] {
      runs[i] = run_program("/bin/sh",
                            {"-c", script, start, std::to_string(i), CORVANTH_ORDERS_BIN,
                             game.path(), inputs.file("E" + std::to_string(i))},
                            "");
    });
  }
  for (int i = 0; i < kWriters; ++i) {
    while (!file_present(start + ".ready." + std::to_string(i))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // This must come after every ready mark has been seen and before the joins: the writers wait for
  // this file, so joining first would hang.
  write_file(start, "");
  for (auto& t : threads) t.join();
  for (const ProgramRun& run : runs) EXPECT_EQ(run.status, 0) << run.err;

  ProgramRun list = orders_tool({"--list", game.path()});
  ASSERT_EQ(list.status, 0) << list.err;
  // The order between writers is left open, so lines are compared as a multiset. Unlike a set it
  // also notices an order that arrived twice.
  std::multiset<std::string> got;
  std::size_t at = 0;
  while (at < list.out.size()) {
    std::size_t end = list.out.find('\n', at);
    got.insert(list.out.substr(at, end - at));
    at = end + 1;
  }
  std::multiset<std::string> want;
  for (int i = 0; i < kWriters; ++i) {
    want.insert("planets E" + std::to_string(i));
    want.insert("fleets E" + std::to_string(i));
  }
  EXPECT_EQ(got, want) << "every writer's orders, each once";
  // Each writer's two orders stay together.
  for (int i = 0; i < kWriters; ++i) {
    // The newline belongs to the searched text: it joins the two lines and also ends the second,
    // so that "fleets E1" cannot match the start of "fleets E10".
    const std::string e = "E" + std::to_string(i) + "\n";
    EXPECT_NE(list.out.find("planets " + e + "fleets " + e), std::string::npos) << e;
  }
}

TEST(ToolsTest, OrdersToolRefusesWhatItCannotDo) {
  TempDir game;
  // The header takes 8 bytes and the planets record 1 + 16, so the lone "S" stands at offset 25.
  // The reported offset is where the broken record starts, counted from the start of the file. The
  // name field is full, with no NUL to end it.
  const std::string damaged = std::string("CRV100O\0", 8) + "P" + std::string(16, 'a') + "S";
  write_file(game.file("orders.data"), damaged);
  // Appending has to read what is there first: orders put behind a broken record could not be
  // reached by a reader that stops at the damage.
  ProgramRun run = orders_tool({game.path()}, "planets Vega\n");
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.err.find("damaged record at byte offset 25"), std::string::npos) << run.err;
  EXPECT_EQ(read_file(game.file("orders.data")), damaged);

  // Listing still prints the whole records, but the status reports the damage, so a caller must
  // not take the output alone as complete.
  ProgramRun list = orders_tool({"--list", game.path()});
  EXPECT_EQ(list.status, 4);
  EXPECT_EQ(list.out, "planets aaaaaaaaaaaaaaa\n") << "the records before the damage";
  EXPECT_NE(list.err.find("byte offset 25"), std::string::npos) << list.err;

  // The statuses tell causes apart: 3 for a path that is not there, 4 for a damaged file, 10 for
  // bad input or a bad command line.
  EXPECT_EQ(orders_tool({game.file("missing")}, "planets Vega\n").status, 3);
  EXPECT_EQ(orders_tool({game.path(), game.file("missing.txt")}).status, 3);
  EXPECT_EQ(orders_tool({"--list", "--replace", game.path()}).status, 10);
  EXPECT_EQ(orders_tool({}).status, 10);
  EXPECT_EQ(read_file(game.file("orders.data")), damaged);
}

TEST(ToolsTest, HelpAndVersion) {
  for (const char* bin : {CORVANTH_ORDERS_BIN, CORVANTH_REPORT_BIN}) {
    ProgramRun help = run_program(bin, {"--help"}, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage:"), std::string::npos);
    EXPECT_EQ(help.err, "");
    ProgramRun version = run_program(bin, {"--version"}, "");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find(" 1.0.1 (Corvanth/386 1.01)"), std::string::npos) << version.out;
    // A usage error goes to standard error only, so a command reading the tool's output gets
    // nothing to mistake for data.
    ProgramRun bad = run_program(bin, {"--no-such-switch"}, "");
    EXPECT_EQ(bad.status, 10);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err, "");
  }
}

TEST(ToolsTest, ReportJsonHoldsEveryKindWithEveryField) {
  TempDir game;
  write_sample_report(game.prefix());
  ProgramRun run = report_tool({"--json", game.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<json> records;
  std::size_t at = 0;
  while (at < run.out.size()) {
    std::size_t end = run.out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "every object ends its line";
    records.push_back(json::parse(run.out.substr(at, end - at)));
    at = end + 1;
  }
  const std::vector<KindKeys>& want = report_json_keys();
  // This has to stop the test on failure, because the loop below pairs each record with the
  // expected keys at the same index.
  ASSERT_EQ(records.size(), want.size());
  std::set<std::string> kinds;
  for (std::size_t i = 0; i < records.size(); ++i) {
    kinds.insert(records[i]["kind"].get<std::string>());
    // The json type here is ordered_json, which keeps keys as they were written, so comparing
    // vectors checks their order as well as their presence. The plain json type would sort them.
    std::vector<std::string> keys;
    for (const auto& item : records[i].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, want[i].keys) << want[i].kind;
    if (!want[i].entry_keys.empty()) {
      for (const json& e : records[i]["entries"]) {
        std::vector<std::string> entry_keys;
        for (const auto& item : e.items()) entry_keys.push_back(item.key());
        EXPECT_EQ(entry_keys, want[i].entry_keys) << want[i].kind;
      }
    }
  }
  EXPECT_EQ(kinds.size(), 15u);
  // The loop compares keys only, so a list entry and a complete record are also compared by value.
  EXPECT_EQ(records[6]["entries"][2], json::parse(R"({"name":"Dun","x":17,"y":27})"));
  EXPECT_EQ(records[0], json::parse(R"({"kind":"arrival","letter":"A","empire_name":"Vega",)"
                                    R"("fleet_number":3})"));

  // The selection, by empire (letter case ignored) and by player id.
  ProgramRun some = report_tool(
      {"--json", "--file", game.file("report.data"), "--empire", "orion", "--player", "17"});
  ASSERT_EQ(some.status, 0) << some.err;
  // The two filters add up: a record is shown if it matches either the empire or the player.
  // Comparing raw text also fixes the spacing and the key order.
  EXPECT_EQ(some.out,
            "{\"kind\":\"defence\",\"letter\":\"D\",\"empire_name\":\"Orion\",\"planet_name\":"
            "\"Bel Tor\",\"enemy_name\":\"Vega\",\"ships\":0,\"enemy_ships\":4}\n"
            "{\"kind\":\"joined\",\"letter\":\"J\",\"player_id\":17,\"homeworld\":\"Aeli\"}\n");
}

TEST(ToolsTest, ReportTextShowsEachKindReadably) {
  TempDir game;
  write_sample_report(game.prefix());
  ProgramRun run = report_tool({game.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("Empire Vega\n  arrival "), 0u) << run.out;
  for (const char* label : {"arrival", "attack", "defence", "fleet list", "scouting", "joined",
                            "map view", "planet list", "sent", "victory", "message", "join refused",
                            "map refused", "send refused", "write refused"}) {
    // The newline and indent in front tie the label to the start of a record line, so the same
    // word inside a record's details does not count.
    EXPECT_NE(run.out.find("\n  " + std::string(label) + " "), std::string::npos) << label;
  }
  // Labels are padded to a common width, so "joined" is followed by nine spaces and "defence" by
  // eight.
  EXPECT_NE(run.out.find("\nPlayer 17\n  joined         player 17; home planet Aeli\n"),
            std::string::npos);
  // The row has fifteen cells, with the @ in the eighth, which is the middle one.
  EXPECT_NE(run.out.find("20 | . . . . . . . @ . . . . . . .\n"), std::string::npos);
}

TEST(ToolsTest, TruncatedReportShowsTheRecordsBeforeAndTheOffset) {
  TempDir game;
  write_sample_report(game.prefix());
  const std::string whole = read_file(game.file("report.data"));
  // Records 'A' (21 bytes) and 'B' (45) are whole; the 'D' record is cut.
  write_file(game.file("report.data"), whole.substr(0, 8 + 21 + 45 + 10));
  // The offset is 8 + 21 + 45 = 74, the start of the cut record, and not 84, where the file ends.
  // Both output forms must give this same message.
  const std::string err = "corvanth-report: " + game.file("report.data") +
                          ": damaged record at byte offset 74: the file ends inside it\n";

  ProgramRun json_run = report_tool({"--json", game.path()});
  EXPECT_EQ(json_run.status, 4);
  EXPECT_EQ(json_run.err, err);
  ASSERT_EQ(std::count(json_run.out.begin(), json_run.out.end(), '\n'), 2);
  // What follows the first newline is the second object and its own line end, which the parser
  // skips as white space.
  EXPECT_EQ(json::parse(json_run.out.substr(json_run.out.find('\n') + 1))["kind"], "attack");

  ProgramRun text = report_tool({game.path()});
  EXPECT_EQ(text.status, 4);
  EXPECT_EQ(text.err, err);
  EXPECT_NE(text.out.find("  attack "), std::string::npos);
  // The cut record must not appear half read, not even by its label.
  EXPECT_EQ(text.out.find("defence"), std::string::npos);

  EXPECT_EQ(read_file(game.file("report.data")), whole.substr(0, 8 + 21 + 45 + 10))
      << "reading changes nothing";
  EXPECT_EQ(report_tool({"--file", game.file("nothing.data")}).status, 3);
  EXPECT_EQ(report_tool({}).status, 10);
}

TEST(ToolsTest, ReportSplitWritesOneFilePerAddresseeAndNamesThem) {
  TempDir game, out;
  write_sample_report(game.prefix());
  // The header lines are not in the report: the game name comes from this file beside it, and the
  // turn from the history directory.
  write_file(game.file("detail.data"), "name Alpha\n");
  make_dir(game.file("history"));
  make_dir(game.file("history/0003"));
  write_file(game.file("history/0003/record"), "turn 3\n");
  // Only the path is made here; the tool has to create the directory itself.
  const std::string mail = out.file("mail");

  ProgramRun text = report_tool({"--split", mail, game.path()});
  ASSERT_EQ(text.status, 0) << text.err;
  // The paths are printed one to a line, empires before players. Vega comes before Orion, so the
  // order is not alphabetical.
  const std::string want = mail + "/empire-Vega.txt\n" + mail + "/empire-Orion.txt\n" + mail +
                           "/player-17.txt\n" + mail + "/player-18.txt\n";
  EXPECT_EQ(text.out, want);
  const std::string orion = read_file(mail + "/empire-Orion.txt");
  // The comparison stops before the date, which changes from run to run; the part after it is
  // checked separately.
  EXPECT_EQ(orion.substr(0, orion.find("Date: ")), "Corvanth report\nGame: Alpha\nTurn: 3\n");
  EXPECT_NE(orion.find("\nTo:   Empire Orion\n\nEmpire Orion\n  defence        "),
            std::string::npos)
      << orion;
  EXPECT_EQ(orion.find("Vega\n  arrival"), std::string::npos) << "only Orion's records";

  // The JSON form writes .jsonl files, so it can share the directory with the .txt files of the
  // first run.
  ProgramRun lines = report_tool({"--json", "--split", mail, "--file", game.file("report.data")});
  ASSERT_EQ(lines.status, 0) << lines.err;
  EXPECT_NE(lines.out.find(mail + "/player-18.jsonl\n"), std::string::npos) << lines.out;
  const std::string vega = read_file(mail + "/empire-Vega.jsonl");
  std::size_t records = 0;
  // The first line of each file is a header object that says which game and turn it belongs to. It
  // has no empire name and is left out of the record count.
  for (std::size_t at = 0, end; (end = vega.find('\n', at)) != std::string::npos; at = end + 1) {
    json j = json::parse(vega.substr(at, end - at));
    if (at == 0) {
      EXPECT_EQ(j["kind"], "header");
      EXPECT_EQ(j["game"], "Alpha") << "the game of the report file's directory";
      EXPECT_EQ(j["turn"], 3);
    } else {
      EXPECT_EQ(j["empire_name"], "Vega");
      ++records;
    }
  }
  EXPECT_EQ(records, 12u);

  // A damaged report gives no files to mail, only the error.
  const std::string whole = read_file(game.file("report.data"));
  // Losing three bytes harms only the last record, yet even addressees whose records are whole get
  // no file. The whole report must therefore be read before anything is written, unlike the plain
  // output, which shows the records before the damage.
  write_file(game.file("report.data"), whole.substr(0, whole.size() - 3));
  ProgramRun cut = report_tool({"--split", out.file("cut"), game.path()});
  EXPECT_EQ(cut.status, 4);
  EXPECT_EQ(cut.out, "");
  // Even the directory must not be there after a refusal.
  EXPECT_FALSE(file_present(out.file("cut")));
}

}  // namespace

#else

// The tests above need both programs, so they are left out if either is not defined. This one then
// shows up as skipped in the results, where otherwise nothing would tell that they did not run.
TEST(ToolsTest, Skipped) {
  GTEST_SKIP() << "the tools are not built (CORVANTH_BUILD_TOOLS is off)";
}

#endif
