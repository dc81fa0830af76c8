// The straightforward orders reader, the reference the one-piece reader is
// compared with: each field read from the file through its slot in turn.
#pragma once

#include <span>

#include "exchange/exchange_io.h"
#include "exchange/orders.h"
#include "exchange/orders_layout.h"
#include "util/file.h"
#include "util/result.h"

namespace reference {

// Reads the record at the file's position into `o` as orders_next does.
inline int orders_read(File& file, order* o) {
  o->text.reset();
  int c = file.get();
  if (c < 0) return RC_NONE;
  o->kind = static_cast<char>(c);
  std::span<const Field> fields = orders_layout(o->kind);
  if (fields.empty()) return RC_MAGIC;
  RecordReader in(file);
  for (Field f : fields) {
    if (f == Field::kText) {
      in.text(o->text);
    } else {
      in.field(f, orders_slot(*o, f));
    }
  }
  return in.result();
}

}  // namespace reference
