// Tests of the indexed record files, run against all three tables on disk:
// lookups, walks in both orders and their cursors, updates, deletes, open,
// create and pack.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/tables.h"
#include "support/table_check.h"
#include "support/testfs.h"
#include "util/file.h"
#include "support/fault_switch.h"
#include "util/result.h"

namespace {

template <class Api>
class RecordFileTest : public TableTest<Api> {};
TYPED_TEST_SUITE(RecordFileTest, TableApis);

// Open file descriptors of this process.
int open_fds() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (::readdir(d) != nullptr) ++n;
  ::closedir(d);
  return n;
}

TYPED_TEST(RecordFileTest, EmptyTableHasNothingToFindOrWalk) {
  using Api = TypeParam;
  EXPECT_EQ(Api::find(this->rec_, 1), 2);
  for (int order : {FILE_ORDER, KEY_ORDER}) {
    EXPECT_EQ(Api::first(this->rec_, order), 2);
    EXPECT_EQ(Api::next(this->rec_, order), 2);
    EXPECT_EQ(Api::prev(this->rec_, order), 2);
    EXPECT_EQ(Api::last(this->rec_, order), 2);
  }
  EXPECT_EQ(this->rec_->stored, 0);
}

TYPED_TEST(RecordFileTest, InsertsInAnyOrderAreFoundAndWalkInBothOrders) {
  using Api = TypeParam;
  // Each new key smaller than all before it, then keys in between.
  const std::vector<int> keys = {50, 40, 30, 20, 10, 5, 45, 25, 35, 15, 60, 1};
  this->insert_all(keys);
  std::vector<int> sorted = keys;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(this->walk(KEY_ORDER), sorted);
  EXPECT_EQ(this->walk(FILE_ORDER), keys);
  for (int k : keys) {
    ASSERT_EQ(Api::find(this->rec_, k), 0) << k;
    EXPECT_EQ(Api::key(this->rec_), k);
    EXPECT_EQ(Api::payload(this->rec_), k + 1000);
  }
  EXPECT_EQ(Api::find(this->rec_, 0), 2);
  EXPECT_EQ(Api::find(this->rec_, 33), 2);
  EXPECT_EQ(Api::find(this->rec_, 99), 2);
}

TYPED_TEST(RecordFileTest, DuplicateKeyIsRefusedAndWritesNothing) {
  using Api = TypeParam;
  this->insert_all({3, 1, 2});
  auto before = this->closed_files();
  ASSERT_EQ(Api::open(this->prefix()), 0);
  EXPECT_EQ(this->insert(2, 77), 8);
  ASSERT_EQ(Api::find(this->rec_, 2), 0);
  EXPECT_EQ(Api::payload(this->rec_), 1002);
  EXPECT_EQ(this->closed_files(), before);
}

// A refused insert is no step of a walk: the walk goes on where it stood,
// whether the refused key lies before or after it.
TYPED_TEST(RecordFileTest, RefusedInsertLeavesTheWalkWhereItStood) {
  using Api = TypeParam;
  this->insert_all({10, 20, 30, 40});
  for (int taken : {10, 40}) {
    SCOPED_TRACE(taken);
    ASSERT_EQ(Api::first(this->rec_, KEY_ORDER), 0);
    ASSERT_EQ(Api::next(this->rec_, KEY_ORDER), 0);  // stands on 20
    typename Api::Rec* fresh = Api::make();
    Api::set_key(fresh, taken);
    EXPECT_EQ(Api::write(fresh), 8);
    Api::free(fresh);
    ASSERT_EQ(Api::next(this->rec_, KEY_ORDER), 0);
    EXPECT_EQ(Api::key(this->rec_), 30);
  }
}

// Deleting through an object whose key was changed since it was read flags
// the record as it stands: its key in the data file stays the one its entry
// has, so the pair still matches.
TYPED_TEST(RecordFileTest, DeleteAfterAKeyChangeKeepsTheStoredKey) {
  using Api = TypeParam;
  this->insert_all({10, 20, 30});
  ASSERT_EQ(Api::find(this->rec_, 20), 0);
  Api::set_key(this->rec_, 25);
  ASSERT_EQ(Api::del(this->rec_), 0);
  EXPECT_EQ(Api::deleted(this->rec_), 1);
  EXPECT_EQ(Api::key(this->rec_), 25);  // the object keeps what its caller set
  EXPECT_EQ(Api::find(this->rec_, 25), 2);
  ASSERT_EQ(Api::find(this->rec_, 20), 0);
  EXPECT_EQ(Api::deleted(this->rec_), 1);
  EXPECT_EQ(this->walk(FILE_ORDER), (std::vector<int>{10, 20, 30}));
  Api::close();
  EXPECT_EQ(table_problem(this->prefix(), Api::kName, false), "");
}

TYPED_TEST(RecordFileTest, FindThenNextContinuesInKeyOrder) {
  using Api = TypeParam;
  this->insert_all({4, 2, 8, 6});
  ASSERT_EQ(Api::find(this->rec_, 4), 0);
  ASSERT_EQ(Api::next(this->rec_, KEY_ORDER), 0);
  EXPECT_EQ(Api::key(this->rec_), 6);
  EXPECT_EQ(Api::find(this->rec_, 5), 2);  // a miss leaves the cursor after 6
  ASSERT_EQ(Api::next(this->rec_, KEY_ORDER), 0);
  EXPECT_EQ(Api::key(this->rec_), 8);
}

TYPED_TEST(RecordFileTest, InsertLeavesKeyCursorAfterTheNewEntry) {
  using Api = TypeParam;
  this->insert_all({10, 30, 50, 70});
  ASSERT_EQ(Api::first(this->rec_, KEY_ORDER), 0);  // a walk stands on 10
  ASSERT_EQ(this->insert(40), 0);
  EXPECT_EQ(Api::next(this->rec_, FILE_ORDER), 2);  // the data cursor is at the end
  ASSERT_EQ(Api::next(this->rec_, KEY_ORDER), 0);
  EXPECT_EQ(Api::key(this->rec_), 50);
}

TYPED_TEST(RecordFileTest, UpdateWithChangedKeyIsFoundByTheNewKeyOnly) {
  using Api = TypeParam;
  this->insert_all({10, 20, 30, 40});
  ASSERT_EQ(Api::find(this->rec_, 20), 0);
  Api::set_key(this->rec_, 35);
  ASSERT_EQ(Api::write(this->rec_), 0);
  // The cursor stands after the record's entry at its new place.
  ASSERT_EQ(Api::next(this->rec_, KEY_ORDER), 0);
  EXPECT_EQ(Api::key(this->rec_), 40);
  EXPECT_EQ(Api::find(this->rec_, 20), 2);
  ASSERT_EQ(Api::find(this->rec_, 35), 0);
  EXPECT_EQ(Api::payload(this->rec_), 1020);
  EXPECT_EQ(this->walk(KEY_ORDER), (std::vector<int>{10, 30, 35, 40}));
  EXPECT_EQ(this->walk(FILE_ORDER), (std::vector<int>{10, 35, 30, 40}));
}

TYPED_TEST(RecordFileTest, UpdateToAKeyAlreadyPresentIsRefused) {
  using Api = TypeParam;
  this->insert_all({10, 20, 30});
  auto before = this->closed_files();
  ASSERT_EQ(Api::open(this->prefix()), 0);
  ASSERT_EQ(Api::find(this->rec_, 10), 0);
  Api::set_key(this->rec_, 30);
  EXPECT_EQ(Api::write(this->rec_), 8);
  ASSERT_EQ(Api::next(this->rec_, KEY_ORDER), 0);  // the cursor did not move
  EXPECT_EQ(Api::key(this->rec_), 20);
  EXPECT_EQ(this->closed_files(), before);
}

TYPED_TEST(RecordFileTest, UpdateOfARecordWithoutEntryGivesSeven) {
  using Api = TypeParam;
  this->insert_all({10});
  Api::clear(this->rec_);
  Api::set_key(this->rec_, 10);
  this->rec_->stored = 1;  // an update whose saved key the index does not hold
  EXPECT_EQ(Api::write(this->rec_), 7);
}

TYPED_TEST(RecordFileTest, DeleteFlipsTheBitAndKeepsTheRecordReachable) {
  using Api = TypeParam;
  this->insert_all({1, 2, 3});
  Api::clear(this->rec_);
  EXPECT_EQ(Api::del(this->rec_), 2);  // never read or written
  EXPECT_EQ(Api::deleted(this->rec_), 2);

  ASSERT_EQ(Api::find(this->rec_, 2), 0);
  EXPECT_EQ(Api::deleted(this->rec_), 0);
  ASSERT_EQ(Api::del(this->rec_), 0);
  ASSERT_EQ(Api::find(this->rec_, 2), 0);
  EXPECT_EQ(Api::deleted(this->rec_), 1);
  EXPECT_EQ(this->walk(KEY_ORDER), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(this->walk(FILE_ORDER), (std::vector<int>{1, 2, 3}));

  ASSERT_EQ(Api::find(this->rec_, 2), 0);
  ASSERT_EQ(Api::del(this->rec_), 0);  // a second delete makes it live again
  ASSERT_EQ(Api::find(this->rec_, 2), 0);
  EXPECT_EQ(Api::deleted(this->rec_), 0);
}

TYPED_TEST(RecordFileTest, PrevAndLastFollowTheCursor) {
  using Api = TypeParam;
  this->insert_all({30, 10, 20});
  struct Case {
    int order;
    std::vector<int> walk;  // first, next, next in this order
  };
  for (const Case& c : {Case{FILE_ORDER, {30, 10, 20}}, Case{KEY_ORDER, {10, 20, 30}}}) {
    SCOPED_TRACE(c.order);
    ASSERT_EQ(Api::first(this->rec_, c.order), 0);
    EXPECT_EQ(Api::prev(this->rec_, c.order), 2);  // nothing before the first
    ASSERT_EQ(Api::next(this->rec_, c.order), 0);
    ASSERT_EQ(Api::next(this->rec_, c.order), 0);
    EXPECT_EQ(Api::next(this->rec_, c.order), 2);  // past the end: the cursor stays
    EXPECT_EQ(Api::key(this->rec_), c.walk[2]);
    ASSERT_EQ(Api::prev(this->rec_, c.order), 0);
    EXPECT_EQ(Api::key(this->rec_), c.walk[1]);
    ASSERT_EQ(Api::prev(this->rec_, c.order), 0);
    EXPECT_EQ(Api::key(this->rec_), c.walk[0]);
    EXPECT_EQ(Api::prev(this->rec_, c.order), 2);
    ASSERT_EQ(Api::last(this->rec_, c.order), 0);
    EXPECT_EQ(Api::key(this->rec_), c.walk[2]);
    ASSERT_EQ(Api::prev(this->rec_, c.order), 0);
    EXPECT_EQ(Api::key(this->rec_), c.walk[1]);
  }
}

TYPED_TEST(RecordFileTest, AnotherOrderGivesSixAndTouchesNothing) {
  using Api = TypeParam;
  this->insert_all({1, 2});
  ASSERT_EQ(Api::first(this->rec_, KEY_ORDER), 0);
  for (int order : {2, -1, 100}) {
    EXPECT_EQ(Api::first(this->rec_, order), 6);
    EXPECT_EQ(Api::next(this->rec_, order), 6);
    EXPECT_EQ(Api::prev(this->rec_, order), 6);
    EXPECT_EQ(Api::last(this->rec_, order), 6);
  }
  EXPECT_EQ(Api::key(this->rec_), 1);
  ASSERT_EQ(Api::next(this->rec_, KEY_ORDER), 0);
  EXPECT_EQ(Api::key(this->rec_), 2);
}

TYPED_TEST(RecordFileTest, KeyWalkMayUpdateAndDeleteTheRecordItStandsOn) {
  using Api = TypeParam;
  this->insert_all({5, 3, 9, 1, 7});
  std::vector<int> seen;
  for (int rc = Api::first(this->rec_, KEY_ORDER); rc == 0; rc = Api::next(this->rec_, KEY_ORDER)) {
    int k = Api::key(this->rec_);
    seen.push_back(k);
    Api::set_payload(this->rec_, k * 2);
    ASSERT_EQ(Api::write(this->rec_), 0);
    if (k % 3 == 0) {
      ASSERT_EQ(Api::del(this->rec_), 0);
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 3, 5, 7, 9}));
  for (int k : seen) {
    ASSERT_EQ(Api::find(this->rec_, k), 0);
    EXPECT_EQ(Api::payload(this->rec_), k * 2);
    EXPECT_EQ(Api::deleted(this->rec_), k % 3 == 0 ? 1 : 0);
  }
}

TYPED_TEST(RecordFileTest, FileWalkMayUpdateTheRecordItStandsOn) {
  using Api = TypeParam;
  this->insert_all({5, 3, 9});
  std::vector<int> seen;
  for (int rc = Api::first(this->rec_, FILE_ORDER); rc == 0;
       rc = Api::next(this->rec_, FILE_ORDER)) {
    seen.push_back(Api::key(this->rec_));
    Api::set_payload(this->rec_, 1);
    ASSERT_EQ(Api::write(this->rec_), 0);
  }
  EXPECT_EQ(seen, (std::vector<int>{5, 3, 9}));
  ASSERT_EQ(Api::first(this->rec_, KEY_ORDER), 0);
  EXPECT_EQ(Api::payload(this->rec_), 1);
}

TYPED_TEST(RecordFileTest, PackDropsDeletedRecordsAndKeepsTheOthersInOrder) {
  using Api = TypeParam;
  this->insert_all({40, 10, 30, 20, 50});
  for (int k : {30, 50}) {
    ASSERT_EQ(Api::find(this->rec_, k), 0);
    ASSERT_EQ(Api::del(this->rec_), 0);
  }
  // The kept records' images, in data order, are the new data file.
  Api::close();
  std::string old = read_file(this->data_path());
  std::string expected = Api::data_magic();
  for (int i : {0, 1, 3}) expected += old.substr(8 + i * Api::kRecordSize, Api::kRecordSize);

  ASSERT_EQ(this->close_pack_open(), 0);
  EXPECT_EQ(read_file(this->data_path()), expected);
  EXPECT_EQ(read_file(this->index_path()).size(), 8u + 3 * Api::kEntrySize);
  EXPECT_FALSE(file_present(this->temp_path()));
  EXPECT_EQ(this->walk(FILE_ORDER), (std::vector<int>{40, 10, 20}));
  EXPECT_EQ(this->walk(KEY_ORDER), (std::vector<int>{10, 20, 40}));
  EXPECT_EQ(Api::find(this->rec_, 30), 2);
}

TYPED_TEST(RecordFileTest, PackOfAnAllDeletedTableLeavesOnlyTheMagics) {
  using Api = TypeParam;
  this->insert_all({2, 1});
  for (int k : {1, 2}) {
    ASSERT_EQ(Api::find(this->rec_, k), 0);
    ASSERT_EQ(Api::del(this->rec_), 0);
  }
  ASSERT_EQ(this->close_pack_open(), 0);
  EXPECT_EQ(read_file(this->data_path()), Api::data_magic());
  EXPECT_EQ(read_file(this->index_path()), Api::index_magic());
}

TYPED_TEST(RecordFileTest, PackGivesAnUnindexedRecordItsEntry) {
  using Api = TypeParam;
  this->insert_all({1, 3});
  file_fault_set(2);  // the insert's second write is its index entry
  EXPECT_EQ(this->insert(2), 7);
  file_fault_set(0);
  EXPECT_EQ(Api::find(this->rec_, 2), 2);
  EXPECT_EQ(this->walk(FILE_ORDER), (std::vector<int>{1, 3, 2}));
  ASSERT_EQ(this->close_pack_open(), 0);
  EXPECT_EQ(this->walk(KEY_ORDER), (std::vector<int>{1, 2, 3}));
}

// A sound pair is known sound until something changes; a write that fails
// half way must not leave that verdict standing where the files are no
// longer sound (an entry or a record without the other).
TYPED_TEST(RecordFileTest, AWriteThatFailsIsJudgedAfreshBySoundness) {
  using Api = TypeParam;
  const struct {
    const char* what;
    long nth_write;
    int rc;
    bool sound;
    int (*step)(typename Api::Rec* r);  // on the record of key 20, found
  } cases[] = {
      {"an insert without its entry", 2, RC_INDEX, false,
       [](typename Api::Rec* r) {
         Api::clear(r);
         Api::set_key(r, 40);
         return Api::write(r);
       }},
      {"an insert without its record", 1, RC_IO, true,
       [](typename Api::Rec* r) {
         Api::clear(r);
         Api::set_key(r, 5);
         return Api::write(r);
       }},
      {"a new key without its entry", 2, RC_INDEX, false,
       [](typename Api::Rec* r) {
         Api::set_key(r, 25);
         return Api::write(r);
       }},
      {"an update not written", 1, RC_IO, true,
       [](typename Api::Rec* r) {
         Api::set_payload(r, 7);
         return Api::write(r);
       }},
      {"a delete not written", 1, RC_IO, true, [](typename Api::Rec* r) { return Api::del(r); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Api::close();
    for (const std::string& path : {this->data_path(), this->index_path()}) file_remove(path.c_str());
    ASSERT_EQ(Api::create(this->prefix()), 0);
    ASSERT_EQ(Api::open(this->prefix()), 0);
    this->insert_all({10, 20, 30});
    ASSERT_TRUE(Api::consistent());
    ASSERT_EQ(Api::find(this->rec_, 20), 0);
    file_fault_set(c.nth_write);
    EXPECT_EQ(c.step(this->rec_), c.rc);
    file_fault_set(0);
    EXPECT_EQ(Api::consistent(), c.sound);
  }
}

TYPED_TEST(RecordFileTest, PackRefusesAWrongMagicAndAMissingDataFile) {
  using Api = TypeParam;
  this->insert_all({1});
  Api::close();
  std::string index = read_file(this->index_path());
  std::string bad = "CRV100X" + read_file(this->data_path()).substr(7);
  write_file(this->data_path(), bad);
  EXPECT_EQ(Api::pack(this->prefix()), 4);
  EXPECT_EQ(read_file(this->data_path()), bad);
  EXPECT_EQ(read_file(this->index_path()), index);
  EXPECT_FALSE(file_present(this->temp_path()));
  file_remove(this->data_path().c_str());
  EXPECT_EQ(Api::pack(this->prefix()), 3);
}

// A scratch file that cannot be made is a file that cannot be created (3),
// not a wrong magic, and the pair is left as it was.
TYPED_TEST(RecordFileTest, PackWithoutItsScratchFileGivesThree) {
  using Api = TypeParam;
  this->insert_all({2, 1});
  auto before = this->closed_files();
  make_dir(this->temp_path());
  EXPECT_EQ(Api::pack(this->prefix()), 3);
  EXPECT_EQ(read_file(this->data_path()), before.first);
  EXPECT_EQ(read_file(this->index_path()), before.second);
}

// A link planted under the scratch name is removed, never written through:
// the file it points to keeps its bytes, whether it exists or not.
TYPED_TEST(RecordFileTest, PackNeverWritesThroughALinkAtTheScratchName) {
  using Api = TypeParam;
  this->insert_all({2, 1});
  Api::close();
  const std::string victim = this->dir_.file("victim");
  write_file(victim, "keep me");
  for (const std::string& target : {victim, this->dir_.file("absent")}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(::symlink(target.c_str(), this->temp_path().c_str()), 0);
    ASSERT_EQ(Api::pack(this->prefix()), 0);
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_FALSE(file_present(this->dir_.file("absent")));
    EXPECT_FALSE(file_present(this->temp_path()));
    EXPECT_EQ(table_problem(this->prefix(), Api::kName, true), "");
  }
  ASSERT_EQ(Api::open(this->prefix()), 0);
}

// Fails the n-th write of a pack for every n it reaches: the old data file or
// the complete new one is always in place, and a later pack finishes the job
// with the same files as a pack that never failed.  The table is long
// enough that the pack hands each file over in several runs.
TYPED_TEST(RecordFileTest, PackFailingAtAnyWriteLosesNoRecord) {
  using Api = TypeParam;
  std::vector<int> keys;
  for (int k = 1; k <= 4000; ++k) keys.push_back((k * 37) % 4001);
  this->insert_all(keys);
  for (int k : {2, 5}) {
    ASSERT_EQ(Api::find(this->rec_, k), 0);
    ASSERT_EQ(Api::del(this->rec_), 0);
  }
  Api::close();
  const std::string old_data = read_file(this->data_path());
  const std::string old_index = read_file(this->index_path());

  TempDir clean;
  write_file(clean.file(std::string(Api::kName) + ".data"), old_data);
  write_file(clean.file(std::string(Api::kName) + ".index"), old_index);
  ASSERT_EQ(Api::pack(clean.prefix().c_str()), 0);
  const std::string new_data = read_file(clean.file(std::string(Api::kName) + ".data"));
  const std::string new_index = read_file(clean.file(std::string(Api::kName) + ".index"));

  long n = 1;
  for (;; ++n) {
    SCOPED_TRACE(n);
    write_file(this->data_path(), old_data);
    write_file(this->index_path(), old_index);
    file_fault_set(n);
    int rc = Api::pack(this->prefix());
    bool reached = file_fault_writes() >= n;
    file_fault_set(0);
    if (!reached) {
      EXPECT_EQ(rc, 0);
      break;
    }
    EXPECT_EQ(rc, 3);
    std::string data = read_file(this->data_path());
    EXPECT_TRUE(data == old_data || data == new_data);
    if (data == old_data) {
      EXPECT_EQ(read_file(this->index_path()), old_index);
    } else {
      EXPECT_FALSE(file_present(this->index_path()));
    }
    EXPECT_FALSE(file_present(this->temp_path()));
    ASSERT_EQ(Api::pack(this->prefix()), 0);
    EXPECT_EQ(read_file(this->data_path()), new_data);
    EXPECT_EQ(read_file(this->index_path()), new_index);
  }
  // Both magics and at least two runs of each file were struck.
  EXPECT_GT(n, 6);
  EXPECT_EQ(read_file(this->data_path()), new_data);
  EXPECT_EQ(read_file(this->index_path()), new_index);
  ASSERT_EQ(Api::open(this->prefix()), 0);
  std::vector<int> in_data;
  for (int k : keys) {
    if (k != 2 && k != 5) in_data.push_back(k);
  }
  std::vector<int> in_order = in_data;
  std::sort(in_order.begin(), in_order.end());
  EXPECT_EQ(this->walk(KEY_ORDER), in_order);
  EXPECT_EQ(this->walk(FILE_ORDER), in_data);
}

TYPED_TEST(RecordFileTest, OpenNeedsBothFilesWithTheirMagics) {
  using Api = TypeParam;
  Api::close();
  const std::string data = read_file(this->data_path());
  const std::string index = read_file(this->index_path());
  struct Case {
    const char* what;
    std::string data;   // "-": missing
    std::string index;  // "-": missing
    int rc;
  };
  const std::string empire_magic("CRV100E", 8);
  const std::string fleet_magic("CRV100f", 8);
  const Case cases[] = {
      {"index missing", data, "-", 3},
      {"data missing", "-", index, 3},
      {"another table's data magic",
       Api::data_magic() == empire_magic ? std::string("CRV100P", 8) : empire_magic, index, 4},
      {"another table's index magic", data,
       Api::index_magic() == fleet_magic ? std::string("CRV100e", 8) : fleet_magic, 4},
      {"index magic in the data file", Api::index_magic(), index, 4},
      {"short data file", data.substr(0, 5), index, 4},
      {"empty index file", data, "", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    file_remove(this->data_path().c_str());
    file_remove(this->index_path().c_str());
    if (c.data != "-") write_file(this->data_path(), c.data);
    if (c.index != "-") write_file(this->index_path(), c.index);
    int fds = open_fds();
    EXPECT_EQ(Api::open(this->prefix()), c.rc);
    EXPECT_EQ(open_fds(), fds);  // nothing left open
    EXPECT_EQ(Api::first(this->rec_, FILE_ORDER), 2);
  }
}

TYPED_TEST(RecordFileTest, CreateRefusesWhenEitherFileExists) {
  using Api = TypeParam;
  Api::close();
  for (bool keep_data : {false, true}) {
    SCOPED_TRACE(keep_data);
    const std::string kept = keep_data ? this->data_path() : this->index_path();
    const std::string gone = keep_data ? this->index_path() : this->data_path();
    write_file(this->data_path(), "x");
    write_file(this->index_path(), "y");
    file_remove(gone.c_str());
    EXPECT_EQ(Api::create(this->prefix()), 5);
    EXPECT_FALSE(file_present(gone));
    EXPECT_EQ(read_file(kept), keep_data ? "x" : "y");
  }
  file_remove(this->data_path().c_str());
  ASSERT_EQ(Api::create(this->prefix()), 0);
  EXPECT_EQ(read_file(this->data_path()), Api::data_magic());
  EXPECT_EQ(read_file(this->index_path()), Api::index_magic());
}

}  // namespace
