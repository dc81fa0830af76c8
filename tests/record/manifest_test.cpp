// The record's manifest: what it lists read back, and each kind of
// difference between a directory and its manifest named with the file.
#include "record/manifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/testfs.h"
#include "util/dir.h"

namespace {

// A record-like directory: three files and their manifest.
std::string make_listed_dir(const TempDir& d) {
  std::string dir = d.prefix() + "rec/";
  make_dir(dir);
  write_file(dir + "planet.data", std::string(5000, 'p'));
  write_file(dir + "orders.data", "orders");
  write_file(dir + "record", "turn 1\nkind turn\nseed 7\n");
  std::string error;
  // The names are given unsorted, and fleets.data is asked for but never created. The tests below
  // lean on both: the list must come back sorted, and a fleets.data written later must count as an
  // extra file.
  EXPECT_TRUE(manifest_write_files(dir, {"planet.data", "orders.data", "record", "fleets.data"},
                                   nullptr, &error))
      << error;
  return dir;
}

TEST(RecordManifestTest, ListsEachPresentFileSortedAndVerifiesAsWritten) {
  TempDir d;
  std::string dir = make_listed_dir(d);
  std::vector<ManifestEntry> entries;
  ASSERT_TRUE(manifest_read(dir, &entries).ok());
  // A fatal check, because the lines below index entries 0 to 2.
  ASSERT_EQ(entries.size(), 3u) << "an absent file is not listed";
  EXPECT_EQ(entries[0].name, "orders.data");
  EXPECT_EQ(entries[1].name, "planet.data");
  EXPECT_EQ(entries[1].size, 5000);
  EXPECT_EQ(entries[1].checksum, manifest_checksum(std::string(5000, 'p').data(), 5000));
  EXPECT_EQ(entries[2].name, "record");
  EXPECT_TRUE(manifest_verify(dir).ok()) << manifest_verify(dir).message();
  // Made after the manifest was written, yet accepted, whereas an unlisted fleets.data is reported
  // as kExtra in the next test.
  write_file(dir + "finished", "");
  EXPECT_TRUE(manifest_verify(dir).ok()) << "the marker is not listed";
}

TEST(RecordManifestTest, EachDifferenceIsNamedWithItsFile) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> damage;
    ManifestFault fault;
    const char* file;
  };
  // Each case makes one change to a fresh directory. Cutting planet.data from 5000 bytes to 100
  // alters its checksum too, but the size is the fault expected.
  const Case cases[] = {
      {"truncated", [](const std::string& dir) { (void)::truncate((dir + "planet.data").c_str(), 100); },
       ManifestFault::kSize, "planet.data"},
      {"a byte flipped",
       [](const std::string& dir) {
         std::string bytes = read_file(dir + "planet.data");
         // Offset 4000 lies within the 5000 bytes, so the size stays equal and only the checksum
         // can tell. The seed edit, 7 to 8, likewise keeps its length.
         bytes[4000] = 'q';
         write_file(dir + "planet.data", bytes);
       },
       ManifestFault::kChecksum, "planet.data"},
      {"seed edited", [](const std::string& dir) { write_file(dir + "record", "turn 1\nkind turn\nseed 8\n"); },
       ManifestFault::kChecksum, "record"},
      {"removed", [](const std::string& dir) { std::filesystem::remove(dir + "orders.data"); },
       ManifestFault::kMissing, "orders.data"},
      {"added", [](const std::string& dir) { write_file(dir + "fleets.data", "x"); },
       ManifestFault::kExtra, "fleets.data"},
      {"a link in its place",
       [](const std::string& dir) {
         std::string bytes = read_file(dir + "planet.data");
         // The target holds the very bytes the manifest lists, so only the file's type differs. It
         // lies beside rec/, not in it, where it would be an extra file.
         write_file(dir + "../elsewhere", bytes);
         // The name must be free first, as create_symlink fails on an existing one. The link's
         // relative target is resolved from rec/, so it reaches the file just written.
         std::filesystem::remove(dir + "planet.data");
         std::filesystem::create_symlink("../elsewhere", dir + "planet.data");
       },
       ManifestFault::kNotPlain, "planet.data"},
      {"a directory in its place",
       [](const std::string& dir) {
         std::filesystem::remove(dir + "record");
         make_dir(dir + "record");
       },
       ManifestFault::kNotPlain, "record"},
      {"manifest removed", [](const std::string& dir) { std::filesystem::remove(dir + "manifest"); },
       ManifestFault::kNoManifest, "manifest"},
      {"manifest edited",
       [](const std::string& dir) {
         std::string text = read_file(dir + "manifest");
         // Three characters go and three come, so the manifest keeps its length and only its tail
         // changes.
         write_file(dir + "manifest", text.substr(0, text.size() - 3) + "zz\n");
       },
       ManifestFault::kBadManifest, "manifest"},
      {"manifest a link",
       [](const std::string& dir) {
         // The manifest itself stays intact under another name, so kNotPlain can come only from
         // the link.
         std::filesystem::rename(dir + "manifest", dir + "../m");
         std::filesystem::create_symlink("../m", dir + "manifest");
       },
       ManifestFault::kNotPlain, "manifest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew on each pass, so no damage carries over to the next case.
    TempDir d;
    std::string dir = make_listed_dir(d);
    c.damage(dir);
    ManifestCheck check = manifest_verify(dir);
    EXPECT_EQ(check.fault, c.fault) << check.message();
    EXPECT_EQ(check.file, c.file);
    // Searching backwards from position 0 can match only at the start, so the message must begin
    // with the file, as in "planet.data: ".
    EXPECT_EQ(check.message().rfind(std::string(c.file) + ": ", 0), 0u) << check.message();
  }
}

TEST(RecordManifestTest, AFileThatIsALinkIsNeverHashedThroughIt) {
  TempDir d;
  std::string dir = d.prefix();
  write_file(dir + "target", "secret");
  std::filesystem::create_symlink(dir + "target", dir + "link");
  ManifestEntry e;
  std::string error;
  EXPECT_FALSE(manifest_hash_file(dir + "link", &e, &error));
  EXPECT_EQ(error, "a symbolic link");
  // Unlike an absent name, which is skipped, a link makes the whole write fail.
  EXPECT_FALSE(manifest_write_files(dir, {"link"}, nullptr, &error));
  EXPECT_NE(error.find("link: a symbolic link"), std::string::npos) << error;
}

}  // namespace
