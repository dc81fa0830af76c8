// Packs interrupted at every write in turn, once by a failing write (a full
// disk) and once by the end of the process (a crash): afterwards no live
// record is lost (it is in the data file or in the scratch file), the pair
// either opens and finds every record or lacks only its index, a failed write
// is never reported as success, and the next pack gives a consistent pair.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "data/tables.h"
#include "util/file.h"
#include "support/fault_switch.h"

namespace {

// Every table's data file fills more than one of the runs in which a pack
// hands its records over (64 KiB), so writes fail and crash between runs.
constexpr int kRecords = 2400;

// key -> payload of the records whose deleted bit is clear.
using Contents = std::map<int, int>;

template <class Api>
class PackFaultTest : public ::testing::Test {
 protected:
  using Rec = typename Api::Rec;

  // The pair every attempt starts from: keys in ascending order but for one
  // too great and one too small (so the new index needs sort passes that
  // swap), every seventh record deleted.
  void SetUp() override {
    rec_ = Api::make();
    ASSERT_NE(rec_, nullptr);
    ASSERT_EQ(Api::create(origin_.prefix().c_str()), 0);
    ASSERT_EQ(Api::open(origin_.prefix().c_str()), 0);
    for (int i = 0; i < kRecords; ++i) {
      int k = i == 80 ? 100000 : (i == 95 ? 0 : i + 1);
      Api::clear(rec_);
      Api::set_key(rec_, k);
      Api::set_payload(rec_, k * 3 + 1);
      ASSERT_EQ(Api::write(rec_), 0);
      if (i % 7 == 3) {
        ASSERT_EQ(Api::del(rec_), 0);
      } else {
        live_[k] = k * 3 + 1;
      }
    }
    Api::close();
  }
  void TearDown() override { Api::free(rec_); }

  std::string name(const TempDir& d, const char* ext) const {
    return d.file(std::string(Api::kName) + ext);
  }
  // A fresh copy of the starting pair.
  void copy_origin(const TempDir& d) const {
    write_file(name(d, ".data"), read_file(name(origin_, ".data")));
    write_file(name(d, ".index"), read_file(name(origin_, ".index")));
  }

  // The live records of a file laid out like a data file (magic, records),
  // read through the module from a pair of its own.
  Contents records_of(const std::string& bytes) {
    Contents out;
    if (bytes.compare(0, 8, Api::data_magic()) != 0) return out;
    TempDir d;
    write_file(name(d, ".data"), bytes);
    write_file(name(d, ".index"), Api::index_magic());
    EXPECT_EQ(Api::open(d.prefix().c_str()), 0);
    for (int rc = Api::first(rec_, FILE_ORDER); rc == 0; rc = Api::next(rec_, FILE_ORDER)) {
      if (Api::deleted(rec_) == 0) out[Api::key(rec_)] = Api::payload(rec_);
    }
    Api::close();
    return out;
  }

  // After an interrupted pack: every live record is in the data file or in
  // the scratch file, and the pair either opens and finds every one of them
  // or is only missing its index.
  void expect_nothing_lost(const TempDir& d, const std::string& what) {
    Contents data = records_of(read_file(name(d, ".data")));
    Contents temp = records_of(read_file(name(d, ".temp")));
    for (const auto& [k, v] : live_) {
      bool kept =
          (data.count(k) != 0 && data.at(k) == v) || (temp.count(k) != 0 && temp.at(k) == v);
      ASSERT_TRUE(kept) << what << ": record " << k << " lost";
    }
    if (!file_present(name(d, ".index"))) return;  // the next pack rebuilds it
    ASSERT_EQ(Api::open(d.prefix().c_str()), 0) << what;
    for (const auto& [k, v] : live_) {
      ASSERT_EQ(Api::find(rec_, k), 0) << what << ": record " << k << " not found";
      EXPECT_EQ(Api::payload(rec_), v) << what << ": record " << k << " found wrong";
    }
    Api::close();
  }

  // A clean pack afterwards gives exactly the live records, the index with
  // one entry per record in key order, and no scratch file.
  void expect_next_pack_consistent(const TempDir& d, const std::string& what) {
    file_fault_set(0);
    ASSERT_EQ(Api::pack(d.prefix().c_str()), 0) << what;
    EXPECT_FALSE(file_present(name(d, ".temp"))) << what;
    long records = (static_cast<long>(read_file(name(d, ".data")).size()) - 8) / Api::kRecordSize;
    long entries = (static_cast<long>(read_file(name(d, ".index")).size()) - 8) / Api::kEntrySize;
    EXPECT_EQ(records, static_cast<long>(live_.size())) << what;
    EXPECT_EQ(entries, records) << what;
    ASSERT_EQ(Api::open(d.prefix().c_str()), 0) << what;
    std::vector<int> keys;
    for (int rc = Api::first(rec_, KEY_ORDER); rc == 0; rc = Api::next(rec_, KEY_ORDER)) {
      EXPECT_EQ(Api::deleted(rec_), 0) << what;
      EXPECT_EQ(Api::payload(rec_), live_[Api::key(rec_)]) << what;
      keys.push_back(Api::key(rec_));
    }
    Api::close();
    std::vector<int> want;
    for (const auto& kv : live_) want.push_back(kv.first);
    EXPECT_EQ(keys, want) << what;
  }

  TempDir origin_;
  Rec* rec_ = nullptr;
  Contents live_;
};

TYPED_TEST_SUITE(PackFaultTest, TableApis);

TYPED_TEST(PackFaultTest, FailingWriteNeverLosesARecordNorPassesForSuccess) {
  long writes = 0;
  for (long n = 1;; ++n) {
    TempDir d;
    this->copy_origin(d);
    file_fault_set(n, FaultAction::kFail);
    int rc = TypeParam::pack(d.prefix().c_str());
    writes = file_fault_writes();
    file_fault_set(0);
    std::string what = "write " + std::to_string(n) + " failing";
    if (writes < n) {
      ASSERT_EQ(rc, 0) << "pack without a fault";
      this->expect_next_pack_consistent(d, what);
      break;
    }
    EXPECT_NE(rc, 0) << what << ": reported as success";
    this->expect_nothing_lost(d, what);
    this->expect_next_pack_consistent(d, what);
  }
  // Both magics, the index and at least two runs of records.
  EXPECT_GT(writes, 4) << "every run counted";
}

TYPED_TEST(PackFaultTest, CrashAtAnyWriteNeverLosesARecord) {
  for (long n = 1;; ++n) {
    TempDir d;
    this->copy_origin(d);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      file_fault_set(n, FaultAction::kExit);
      _exit(TypeParam::pack(d.prefix().c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    std::string what = "crash at write " + std::to_string(n);
    if (WEXITSTATUS(status) != 99) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << "pack without a crash";
      ASSERT_GT(n, 5) << "every run struck";
      this->expect_next_pack_consistent(d, what);
      break;
    }
    this->expect_nothing_lost(d, what);
    this->expect_next_pack_consistent(d, what);
  }
}

}  // namespace
