// Tests of the grouped output of a report held in bounded memory: whatever
// part of it goes to the scratch file, the bytes come back as the in-memory
// forms give them, and the scratch file never has a name.
#include "group_spool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report_split.h"
#include "report_text.h"
#include "support/samples.h"
#include "support/testfs.h"
#include "util/result.h"

namespace {

// The sample report twice over, so that addressees come back after others.
std::vector<report> sample_records(const TempDir& dir) {
  EXPECT_EQ(write_sample_report(dir.prefix()), 15);
  ReportFile f = report_file_read(dir.file("report.data"));
  EXPECT_EQ(f.rc, RC_OK) << f.error;
  std::vector<report> twice = f.records;
  twice.insert(twice.end(), f.records.begin(), f.records.end());
  return twice;
}

std::string whole(GroupSpool& spool) {
  std::string out;
  for (std::size_t g = 0; g < spool.size(); ++g) EXPECT_TRUE(spool.read_all(g, out)) << spool.error();
  return out;
}

bool nothing_named_in(const std::string& dir) {
  return std::filesystem::is_empty(dir);
}

TEST(GroupSpoolTest, TextAndSplitFilesAreTheSameWhateverIsHeldInMemory) {
  TempDir game;
  const std::vector<report> records = sample_records(game);
  const std::string text = report_text(records);
  // Plain, and with player 17's join result in Vega's file under its own
  // heading and the map view's cells beyond the galaxy's edge marked.
  const SplitHeader plain{"Vega", 3, "2027-01-04 08:00", {}, std::nullopt};
  const SplitHeader joined{
      "Vega", 3, "2027-01-04 08:00", {{17, "Vega"}}, GalaxyBounds{0, 12, 10, 25}};
  for (const SplitHeader* header : {&plain, &joined}) {
    for (bool json : {false, true}) {
      for (std::size_t budget : {std::size_t{0}, std::size_t{1}, std::size_t{300},
                                 std::size_t{5000}, GroupSpool::kNoLimit}) {
        SCOPED_TRACE(std::to_string(budget) + (json ? " json" : " text") +
                     (header == &joined ? " joined" : ""));
        TempDir scratch;
        GroupSpool spool(scratch.path(), budget);
        for (const report& r : records) ASSERT_TRUE(report_text_add(spool, r)) << spool.error();
        EXPECT_TRUE(nothing_named_in(scratch.path()));
        EXPECT_EQ(whole(spool), text);

        GroupSpool files(scratch.path(), budget);
        ReportSplitter splitter(*header, json, files);
        for (const report& r : records) ASSERT_TRUE(splitter.add(r)) << files.error();
        EXPECT_TRUE(nothing_named_in(scratch.path()));
        const std::vector<SplitFile> expected = report_split(records, *header, json);
        ASSERT_EQ(splitter.names().size(), expected.size());
        for (std::size_t g = 0; g < expected.size(); ++g) {
          std::string bytes;
          ASSERT_TRUE(splitter.read(g, [&](std::string_view piece) {
            bytes.append(piece);
            return true;
          })) << files.error();
          EXPECT_EQ(splitter.names()[g], expected[g].name);
          EXPECT_EQ(bytes, expected[g].bytes);
        }
        if (header == &joined && !json) {
          auto file = [&](const std::string& name) {
            return std::find_if(expected.begin(), expected.end(),
                                [&](const SplitFile& f) { return f.name == name; });
          };
          EXPECT_EQ(file("player-17.txt"), expected.end());
          ASSERT_NE(file("empire-Vega.txt"), expected.end());
          const std::string& vega = file("empire-Vega.txt")->bytes;
          EXPECT_NE(vega.find("\n\nPlayer 17\n"), std::string::npos) << vega;
          EXPECT_NE(vega.find("# beyond the galaxy's edge"), std::string::npos) << vega;
        }
      }
    }
  }
}

TEST(GroupSpoolTest, AScratchDirectoryThatCannotTakeAFileIsNamedInTheError) {
  GroupSpool spool("/nonexistent-dir-of-corvanth", 0);
  bool made = false;
  std::size_t g = spool.group("a", made);
  EXPECT_TRUE(made);
  EXPECT_FALSE(spool.add(g, "bytes"));
  EXPECT_NE(spool.error().find("/nonexistent-dir-of-corvanth"), std::string::npos) << spool.error();
  EXPECT_NE(spool.error().find("No such file"), std::string::npos) << spool.error();
}

}  // namespace
