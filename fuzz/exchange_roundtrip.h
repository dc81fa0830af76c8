// The check shared by the orders and report fuzz targets: the input is the
// exchange file; it is read to its end, and when it reads whole every record
// is appended again and the file must read back as the records twice over,
// field for field.
//
// Api gives: Rec, kFile, open(dir), close(), make(), free(r), first(r),
// next(r), append(r) and describe(r), the text of every field a getter shows.
#pragma once

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "util/result.h"

template <class Api>
int exchange_read_all(std::vector<std::string>* seen, std::size_t limit) {
  typename Api::Rec* r = Api::make();
  fuzz_check(r != nullptr, "no record object");
  int rc = Api::first(r);
  while (rc == RC_OK) {
    seen->push_back(Api::describe(r));
    fuzz_check(seen->size() <= limit, "more records than bytes");
    rc = Api::next(r);
  }
  Api::free(r);
  return rc;
}

template <class Api>
void exchange_roundtrip(const uint8_t* data, std::size_t size) {
  const char* dir = fuzz_dir().c_str();
  fuzz_write(Api::kFile, data, size);
  if (Api::open(dir) != RC_OK) return;
  std::vector<std::string> seen;
  int rc = exchange_read_all<Api>(&seen, size);
  fuzz_check(rc == RC_NONE || rc == RC_MAGIC, "unexpected result of a read");
  Api::close();
  if (rc != RC_NONE) return;

  fuzz_check(Api::open(dir) == RC_OK, "reopen failed");
  typename Api::Rec* r = Api::make();
  int got = Api::first(r);
  for (std::size_t i = 0; i < seen.size() && got == RC_OK; ++i, got = Api::next(r)) {
    fuzz_check(Api::append(r) == RC_OK, "a record read is refused by append");
  }
  Api::free(r);
  Api::close();
  fuzz_check(Api::open(dir) == RC_OK, "reopen after append failed");
  std::vector<std::string> again;
  fuzz_check(exchange_read_all<Api>(&again, 2 * size + 2) == RC_NONE,
             "appended records unreadable");
  Api::close();
  fuzz_check(again.size() == 2 * seen.size(), "appending gave another number of records");
  for (std::size_t i = 0; i < again.size(); ++i) {
    fuzz_check(again[i] == seen[i % seen.size()], "a record changed on its way back");
  }
}
