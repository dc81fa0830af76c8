// The report file: reading and appending the records of report.data, with
// the entry lists and their terminators.
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "exchange/exchange_handles.h"
#include "exchange/exchange_io.h"
#include "exchange/report.h"
#include "exchange/report_layout.h"
#include "util/coding.h"
#include "util/name.h"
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

// The bytes of a fixed field in the file.
std::size_t field_size(Field f) {
  switch (f) {
    case Field::kPlayerId:
    case Field::kFleetNumber:
    case Field::kShips:
    case Field::kEnemyShips:
    case Field::kLocation:
      return 4;
    case Field::kProduction:
    case Field::kDistance:
      return 2;
    case Field::kReason:
      return 1;
    default:
      return NAME_SIZE;
  }
}

// A kind's layout resolved once: its fields in file order, the bytes of its
// fixed fields, its entries' fields and the bytes of one entry.
struct KindLayout {
  std::span<const Field> fields;
  std::span<const Field> entry_fields;
  std::size_t fixed = 0;  // the kind byte and the fixed fields
  std::size_t entry = 0;
  bool has_text = false;
  bool has_entries = false;
};

struct KindLayouts {
  KindLayout kind[256];
  KindLayouts() {
    for (int k = 0; k < 256; ++k) {
      KindLayout& l = kind[k];
      l.fields = report_layout(static_cast<char>(k));
      l.entry_fields = report_entry_layout(static_cast<char>(k));
      l.fixed = 1;
      for (Field f : l.fields) {
        if (f == Field::kText) {
          l.has_text = true;
        } else if (f == Field::kEntries) {
          l.has_entries = true;
        } else {
          l.fixed += field_size(f);
        }
      }
      for (Field f : l.entry_fields) l.entry += field_size(f);
    }
  }
};

const KindLayout& kind_layout(char kind) {
  static const KindLayouts layouts;
  return layouts.kind[static_cast<unsigned char>(kind)];
}

uint8_t* put_name(uint8_t* p, const char* name) {
  std::memcpy(p, name, NAME_SIZE);
  return p + NAME_SIZE;
}
uint8_t* put_i32(uint8_t* p, int32_t v) {
  encode_i32(p, v);
  return p + 4;
}
uint8_t* put_count(uint8_t* p, int32_t v) {
  encode_u16(p, static_cast<uint16_t>(v));  // the low 16 bits
  return p + 2;
}

// Stores one field through its slot, as the reader reads it back.  Always
// inlined: where the field is known, only its own store is left.
[[gnu::always_inline]] inline uint8_t* put_slot(uint8_t* p, Field f, const Slot& slot) {
  if (slot.name != nullptr) return put_name(p, slot.name);
  if (slot.number != nullptr) {
    return field_is_count(f) ? put_count(p, *slot.number) : put_i32(p, *slot.number);
  }
  if (slot.letter != nullptr) {
    *p = static_cast<uint8_t>(*slot.letter);
    return p + 1;
  }
  if (slot.loc != nullptr) {
    encode_i16(p, slot.loc->x);
    encode_i16(p + 2, slot.loc->y);
    return p + 4;
  }
  return p;
}

// The entries of a list kind, each field stored by code made for it when the
// program is built.
template <char Kind>
uint8_t* put_entries(uint8_t* p, const std::vector<report_entry>& entries) {
  constexpr std::span<const Field> fields = report_entry_layout_of(Kind);
  for (const report_entry& e : entries) {
    auto& entry = const_cast<report_entry&>(e);  // only read
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((p = put_slot(p, fields[I], report_entry_slot(entry, fields[I]))), ...);
    }(std::make_index_sequence<fields.size()>());
  }
  return p;
}

// Whether a reader would take the entry for the list's terminator.
bool ends_list(char kind, const report_entry& e) {
  return fleet_list(kind) ? e.fleet_number == kFleetListEnd : e.name[0] == kNameListEnd;
}

}  // namespace

ReportReader::ReportReader() : ExchangeHandle(kFileName, kMagic) {}

int ReportReader::read(report* r) {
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

int ReportReader::first(report* r) {
  if (!exchange_rewind(file_)) return RC_NONE;
  return read(r);
}

int ReportReader::next(report* r) {
  return read(r);
}

// The record is stored straight into the handle's buffer, sized first from
// the kind's layout, and appended in one piece.
int ReportHandle::append(const report* r) {
  const KindLayout& layout = kind_layout(r->kind);
  if (layout.fields.empty()) return RC_OK;
  std::size_t text = 0;
  if (layout.has_text && r->text) {
    text = text_length(*r->text);
    if (text > kTextMax) return RC_BAD;
  }
  std::size_t size = layout.fixed + (layout.has_text ? 2 + text : 0);
  if (layout.has_entries) {
    for (const report_entry& e : r->entries) {
      if (ends_list(r->kind, e)) return RC_BAD;
    }
    size += r->entries.size() * layout.entry + (fleet_list(r->kind) ? 4 : 1);
  }
  try {
    if (encoded_.size() < size) encoded_.resize(size);
  } catch (const std::bad_alloc&) {
    return RC_NOMEM;
  }
  uint8_t* p = encoded_.data();
  *p++ = static_cast<uint8_t>(r->kind);
  for (Field f : layout.fields) {
    if (f == Field::kEntries) {
      switch (r->kind) {
        case 'P':
          p = put_entries<'P'>(p, r->entries);
          break;
        case 'M':
          p = put_entries<'M'>(p, r->entries);
          break;
        case 'F':
          p = put_entries<'F'>(p, r->entries);
          break;
        default:
          for (const report_entry& e : r->entries) {
            for (Field g : layout.entry_fields) {
              p = put_slot(p, g, report_entry_slot(const_cast<report_entry&>(e), g));  // only read
            }
          }
      }
      if (fleet_list(r->kind)) {
        p = put_i32(p, kFleetListEnd);
      } else {
        *p++ = static_cast<uint8_t>(kNameListEnd);
      }
    } else if (f == Field::kText) {
      encode_u16(p, static_cast<uint16_t>(text));
      p += 2;
      if (text > 0) std::memcpy(p, r->text->data(), text);
      p += text;
    } else {
      p = put_slot(p, f, report_slot(const_cast<report&>(*r), f));  // only read
    }
  }
  return exchange_append(file_, encoded_.data(), static_cast<std::size_t>(p - encoded_.data()),
                         append_at_once_);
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
  // A report under a scratch name is synced before it takes its place.
  if (rc == RC_OK) g_report.will_sync();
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
