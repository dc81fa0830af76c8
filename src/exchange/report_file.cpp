// The report file: reading and appending the records of report.data, with
// the entry lists and their terminators.
#include <new>
#include <span>
#include <string>

#include "exchange/exchange_handles.h"
#include "exchange/exchange_io.h"
#include "exchange/report.h"
#include "exchange/report_layout.h"
#include "util/result.h"

namespace {

constexpr char kFileName[] = "report.data";
constexpr char kMagic[8] = {'C', 'R', 'V', '1', '0', '0', 'R', '\0'};
// The byte that ends a 'P' or 'M' list where the next entry's name would begin.
constexpr char kNameListEnd = ' ';
// The fleet number that ends an 'F' list.
constexpr int32_t kFleetListEnd = 0;

ReportHandle g_report;  // the file of the module's global operations

bool fleet_list(char kind) {
  return kind == 'F';
}

// Reads entries up to the list's terminator, adding each whole entry at the
// end of the list; the end of the file ends the list too, as a short record.
void read_entries(RecordReader& in, report& r) {
  std::span<const Field> fields = report_entry_layout(r.kind);
  while (in.ok()) {
    report_entry e{};
    std::span<const Field> rest = fields.subspan(1);
    if (fleet_list(r.kind)) {
      in.field(Field::kFleetNumber, report_entry_slot(e, Field::kFleetNumber));
      if (!in.ok() || e.fleet_number == kFleetListEnd) return;
    } else {
      int first = in.byte();
      if (first < 0 || first == kNameListEnd) return;
      in.name_after(e.name, static_cast<char>(first));
    }
    for (Field f : rest) in.field(f, report_entry_slot(e, f));
    if (!in.ok()) return;
    try {
      r.entries.push_back(e);
    } catch (const std::bad_alloc&) {
      in.out_of_memory();
    }
  }
}

// Writes the entries and the terminator; false for an entry that a reader
// would take for the terminator.
bool write_entries(RecordWriter& out, const report& r) {
  std::span<const Field> fields = report_entry_layout(r.kind);
  for (const report_entry& e : r.entries) {
    if (fleet_list(r.kind) ? e.fleet_number == kFleetListEnd : e.name[0] == kNameListEnd) {
      return false;
    }
    report_entry& entry = const_cast<report_entry&>(e);  // only read
    for (Field f : fields) out.field(f, report_entry_slot(entry, f));
  }
  if (fleet_list(r.kind)) {
    out.zeros(4);
  } else {
    out.byte(kNameListEnd);
  }
  return true;
}

}  // namespace

ReportHandle::ReportHandle() : ExchangeHandle(kFileName, kMagic) {}

int ReportHandle::read(report* r) {
  r->entries = std::vector<report_entry>();
  r->current = REPORT_NO_ENTRY;
  r->text.reset();
  int c = file_.get();
  if (c < 0) return RC_NONE;
  r->kind = static_cast<char>(c);
  std::span<const Field> fields = report_layout(r->kind);
  if (fields.empty()) return RC_MAGIC;
  RecordReader in(file_);
  for (Field f : fields) {
    if (f == Field::kEntries) {
      read_entries(in, *r);
    } else if (f == Field::kText) {
      in.text(r->text);
    } else {
      in.field(f, report_slot(*r, f));
    }
  }
  return in.result();
}

int ReportHandle::first(report* r) {
  if (!exchange_rewind(file_)) return RC_NONE;
  return read(r);
}

int ReportHandle::next(report* r) {
  return read(r);
}

int ReportHandle::append(const report* r) {
  std::span<const Field> fields = report_layout(r->kind);
  if (fields.empty()) return RC_OK;
  report& rec = const_cast<report&>(*r);  // only read
  return exchange_append_record(file_, [&](RecordWriter& out) {
    out.byte(r->kind);
    for (Field f : fields) {
      if (f == Field::kEntries) {
        if (!write_entries(out, *r)) return false;
      } else if (f == Field::kText) {
        if (!out.text(r->text)) return false;
      } else {
        out.field(f, report_slot(rec, f));
      }
    }
    return true;
  }, append_at_once_);
}

int report_create(const char* dir) {
  return exchange_create(dir, kFileName, kMagic);
}

int report_open(const char* dir) {
  return g_report.open(dir, FileMode::kUpdate);
}

int report_open_file(const char* name) {
  return g_report.open_name(name, FileMode::kRead);
}

int report_create_as(const char* dir, const char* file_name) {
  return exchange_create(dir, file_name, kMagic);
}

int report_open_as(const char* dir, const char* file_name) {
  int rc = g_report.open_name((std::string(dir) + file_name).c_str(), FileMode::kUpdate);
  g_report.set_append_at_once(false);
  return rc;
}

long report_tell() {
  return g_report.tell();
}

int report_close() {
  return g_report.close();
}

int report_first(report* r) {
  return g_report.first(r);
}

int report_next(report* r) {
  return g_report.next(r);
}

int report_append(const report* r) {
  return g_report.append(r);
}
