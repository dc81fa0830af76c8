// Open exchange files as objects.  An OrdersHandle or a ReportHandle is one
// open orders.data or report.data with its own reading position, so any
// number of them can be open at once in one process, each used by one thread
// at a time.  The modules' global operations (orders_open, orders_next,
// report_create, report_append, ...) work on one default handle of each kind;
// the C interface (corvanth/corvanth.h) gives every caller handles of its own.
//
// Internal to src/exchange: the host uses orders.h and report.h.
#pragma once

#include <cstdint>
#include <vector>

#include "exchange/orders.h"
#include "exchange/report.h"
#include "util/file.h"

// What both handles share: the file, named and checked by its magic.
class ExchangeHandle {
 public:
  // Opens dir + the file's name, or the file `name`, in `mode`: FileMode::kRead
  // to read only, FileMode::kUpdate to read and append; 0, 3, or 4 on a wrong magic.
  [[nodiscard]] int open(const char* dir, FileMode mode);
  [[nodiscard]] int open_name(const char* name, FileMode mode);
  // 0, or 3 when the close fails or nothing was open.
  int close();
  bool is_open() const { return file_.is_open(); }
  // Hands what was written to the operating system and puts it on the disk.
  [[nodiscard]] bool sync() { return file_.sync(); }
  // The offset where the next record read begins; -1 when nothing is open.
  long tell() { return file_.tell(); }

 protected:
  ExchangeHandle(const char* file_name, const char* magic) : file_name_(file_name), magic_(magic) {}
  File file_;

 private:
  const char* file_name_;
  const char* magic_;
};

// Creates the file `name` (a whole file name) holding only the orders magic;
// 0, 3, or 5 if it exists.  For a front end that writes a new orders file
// under a scratch name and renames it over orders.data.
[[nodiscard]] int orders_create_name(const char* name);

class OrdersHandle : public ExchangeHandle {
 public:
  OrdersHandle();
  // As orders_first, orders_next and orders_append (orders.h).
  [[nodiscard]] int first(order* o);
  [[nodiscard]] int next(order* o);
  [[nodiscard]] int append(const order* o);

 private:
  int read(order* o);
};

class ReportHandle : public ExchangeHandle {
 public:
  ReportHandle();
  // As report_first, report_next and report_append (report.h).
  [[nodiscard]] int first(report* r);
  [[nodiscard]] int next(report* r);
  [[nodiscard]] int append(const report* r);
  // Whether append hands each record to the operating system at once (the
  // default; every open sets it back) or leaves it in the cache until close.
  void set_append_at_once(bool at_once) { append_at_once_ = at_once; }
  // The file is written to its end and synced once complete (File::will_sync).
  void will_sync() { file_.will_sync(); }
  [[nodiscard]] int open(const char* dir, FileMode mode) {
    append_at_once_ = true;
    return ExchangeHandle::open(dir, mode);
  }
  [[nodiscard]] int open_name(const char* name, FileMode mode) {
    append_at_once_ = true;
    return ExchangeHandle::open_name(name, mode);
  }

 private:
  int read(report* r);
  bool append_at_once_ = true;
  std::vector<uint8_t> encoded_;  // the record being appended, kept for the next
};
