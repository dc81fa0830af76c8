// The straightforward report encoder, the reference the fast one is compared
// with: each field found through its slot and pushed onto a byte vector, the
// entries and the list's terminator after them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "exchange/exchange_io.h"
#include "exchange/report.h"
#include "exchange/report_layout.h"
#include "util/result.h"

namespace reference {

inline bool write_entries(RecordWriter& out, const report& r) {
  bool fleets = r.kind == 'F';
  std::span<const Field> fields = report_entry_layout(r.kind);
  for (const report_entry& e : r.entries) {
    if (fleets ? e.fleet_number == 0 : e.name[0] == ' ') return false;
    report_entry& entry = const_cast<report_entry&>(e);  // only read
    for (Field f : fields) out.field(f, report_entry_slot(entry, f));
  }
  if (fleets) {
    out.zeros(4);
  } else {
    out.byte(' ');
  }
  return true;
}

// What report_append gives for `r`, with the bytes it appends added to `file`.
inline int report_append(std::vector<uint8_t>& file, const report& r) {
  std::span<const Field> fields = report_layout(r.kind);
  if (fields.empty()) return RC_OK;
  report& rec = const_cast<report&>(r);  // only read
  RecordWriter out;
  out.byte(r.kind);
  for (Field f : fields) {
    if (f == Field::kEntries) {
      if (!write_entries(out, r)) return RC_BAD;
    } else if (f == Field::kText) {
      if (!out.text(r.text)) return RC_BAD;
    } else {
      out.field(f, report_slot(rec, f));
    }
  }
  file.insert(file.end(), out.bytes().begin(), out.bytes().end());
  return RC_OK;
}

}  // namespace reference
