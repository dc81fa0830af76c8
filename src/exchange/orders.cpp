// The orders module: the layout of every order kind, reading and appending
// records of orders.data, and the order record with its accessors.
#include "exchange/orders.h"

#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <span>
#include <string>

#include "exchange/exchange_handles.h"
#include "exchange/exchange_io.h"
#include "util/result.h"

namespace {

constexpr char kFileName[] = "orders.data";
constexpr char kMagic[8] = {'C', 'R', 'V', '1', '0', '0', 'O', '\0'};

OrdersHandle g_orders;  // the file of the module's global operations
// Raised by a failed read or open, and lowered only by the next orders_open_read.
bool g_read_failed = false;  // orders_read_failed()

using F = Field;
// The order of the fields in these arrays is the file format, for reading and writing alike. A 'J'
// record takes 1 + 4 + 16 = 21 bytes and an 'S' record 1 + 16 + 16 + 16 + 4 = 53, so reordering an
// array makes existing files unreadable.
constexpr Field kJoin[] = {F::kPlayerId, F::kEmpireName};
constexpr Field kSend[] = {F::kEmpireName, F::kOrigin, F::kDestination, F::kShips};
constexpr Field kEmpireOnly[] = {F::kEmpireName};
constexpr Field kMap[] = {F::kEmpireName, F::kCentre};
constexpr Field kWrite[] = {F::kEmpireName, F::kRecipient, F::kText};

// The fields of a kind in file order; empty for an unknown kind.
std::span<const Field> layout(char kind) {
  switch (kind) {
    case 'J':
      return kJoin;
    case 'S':
      return kSend;
    case 'P':
    case 'F':
    case 'R':
      return kEmpireOnly;
    case 'M':
      return kMap;
    case 'W':
      return kWrite;
    default:
      // The empty layout is the mark of an unknown kind, and this includes the 0 of a new record.
      // Reading then gives RC_MAGIC, appending writes nothing, and the field accessors find no
      // slot.
      return {};
  }
}

// Maps a field to its member without looking at the kind. Code that must respect the kind goes
// through access(), or walks the kind's layout as read and append do.
Slot slot(order& o, Field f) {
  switch (f) {
    case F::kPlayerId:
      return {.number = &o.player_id};
    case F::kEmpireName:
      return {.name = o.empire_name};
    case F::kOrigin:
      return {.name = o.origin};
    case F::kDestination:
      return {.name = o.destination};
    case F::kShips:
      return {.number = &o.ships};
    case F::kCentre:
      return {.name = o.centre};
    case F::kRecipient:
      return {.name = o.recipient};
    case F::kText:
      return {.text = &o.text};
    default:
      return {};
  }
}

// The field's slot when the record's kind has it; an empty slot otherwise.
// Getters only read through it.
Slot access(const order* o, Field f) {
  // The cast is needed because Slot holds writable pointers and serves getters and setters alike.
  // Setters pass in an order that is not const, so writing through the slot is valid for them.
  return layout_has(layout(o->kind), f) ? slot(const_cast<order&>(*o), f) : Slot{};
}

void set_name(order* o, Field f, const char* name) {
  if (char* field = access(o, f).name) name_set(field, name);
}

void set_number(order* o, Field f, int32_t v) {
  if (int32_t* field = access(o, f).number) *field = v;
}

int32_t get_number(const order* o, Field f) {
  const int32_t* field = access(o, f).number;
  // A stored -1 looks the same as a field the kind does not have.
  return field != nullptr ? *field : -1;
}

}  // namespace

OrdersHandle::OrdersHandle() : ExchangeHandle(kFileName, kMagic) {}

int OrdersHandle::read(order* o) {
  // Dropped before anything is read, so that no text survives from the previous record. The other
  // fields are not cleared: after an 'S' record, a 'J' record still has the old ships in memory,
  // hidden from the getter by the kind.
  o->text.reset();
  int c = file_.get();
  // The end of the file in place of a kind letter is the normal end of the orders. Once a kind
  // letter has been read, the end of the file means a record cut short, RC_MAGIC.
  if (c < 0) return read_failed(RC_NONE);
  o->kind = static_cast<char>(c);
  std::span<const Field> fields = layout(o->kind);
  // Without a layout the record's length is unknown, so the position stays just after the kind
  // letter and not at the start of a record.
  if (fields.empty()) return RC_MAGIC;
  RecordReader in(file_);
  // The loop needs no check of its own, since the reader ignores every field after a failure.
  for (Field f : fields) {
    if (f == F::kText) {
      in.text(o->text);
    } else {
      in.field(f, slot(*o, f));
    }
  }
  // To the reader a disk error looks like a short file; read_failed turns that RC_MAGIC into
  // RC_IO.
  return read_failed(in.result());
}

// Passes `rc` through unless the file reports a read error, which takes precedence over any other
// result.
int OrdersHandle::read_failed(int rc) {
  if (!file_.read_failed()) return rc;
  g_read_failed = true;
  return RC_IO;
}

int OrdersHandle::first(order* o) {
  // A failed rewind is reported as if there were no records.
  if (!exchange_rewind(file_)) return RC_NONE;
  return read(o);
}

int OrdersHandle::next(order* o) {
  // Opening leaves the position just past the magic, so next() right after an open gives the first
  // record.
  return read(o);
}

int OrdersHandle::append(const order* o) {
  std::span<const Field> fields = layout(o->kind);
  if (fields.empty()) return RC_OK;
  order& rec = const_cast<order&>(*o);  // only read
  // The record is built in memory and written in one piece. A text that is too long is found after
  // the kind and names are encoded, but before the file is touched, so no partial record is left
  // behind.
  return exchange_append_record(file_, [&](RecordWriter& out) {
    out.byte(o->kind);
    for (Field f : fields) {
      if (f != F::kText) {
        out.field(f, slot(rec, f));
      } else if (!out.text(o->text)) {
        return false;
      }
    }
    return true;
  });
}

int orders_open(const char* dir) {
  return g_orders.open(dir, FileMode::kUpdate);
}

int orders_open_read(const char* dir) {
  std::string name;
  // Building the name may throw, and callers expect a result code.
  try {
    name = std::string(dir) + kFileName;
  } catch (const std::bad_alloc&) {
    return RC_NOMEM;
  }
  // Only a regular file is opened: a FIFO in its place would hold the turn
  // until some other program wrote to it.
  struct stat st;
  // Cleared before the file is looked at, so that a failure from an earlier turn does not count
  // against this one.
  g_read_failed = false;
  // ENOTDIR means that part of the path is not a directory, so the file cannot exist either; both
  // cases count as having no orders. Any other failure is RC_IO.
  if (::stat(name.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? RC_NONE : RC_IO;
  if (!S_ISREG(st.st_mode)) return RC_IO;
  int rc = g_orders.open_name(name.c_str(), FileMode::kRead);
  // A file that may not be read is the operator's doing; a failing disk is not.
  if (rc == RC_IO && errno != EACCES && errno != EPERM && errno != ENOENT && errno != ELOOP &&
      errno != EINVAL && errno != EISDIR) {
    // EIO, which exchange_open_name sets when the magic cannot be read, ends up here. A file
    // removed since the stat gives ENOENT and stays a plain RC_IO.
    g_read_failed = true;
  }
  return rc;
}

bool orders_read_failed() { return g_read_failed; }

int orders_create(const char* dir) {
  return exchange_create(dir, kFileName, kMagic);
}

int orders_create_name(const char* name) {
  return exchange_create("", name, kMagic);
}

int orders_close() {
  return g_orders.close();
}

long orders_tell() {
  return g_orders.tell();
}

int orders_first(order* o) {
  return g_orders.first(o);
}

int orders_next(order* o) {
  return g_orders.next(o);
}

int orders_append(const order* o) {
  return g_orders.append(o);
}

order* orders_new() {
  // The braces zero every field. With kind 0 the field setters do nothing, so orders_set_kind has
  // to come first.
  return new (std::nothrow) order{};
}

void orders_free(order* o) {
  delete o;
}

void orders_set_kind(order* o, char kind) {
  // Only the text is released. Going from 'S' to 'M' keeps empire_name, while centre holds
  // whatever it held before.
  o->text.reset();
  o->kind = kind;
}

char orders_get_kind(const order* o) {
  return o->kind;
}

void orders_set_player_id(order* o, int32_t player_id) {
  set_number(o, F::kPlayerId, player_id);
}
int32_t orders_get_player_id(const order* o) {
  return get_number(o, F::kPlayerId);
}

void orders_set_empire_name(order* o, const char* name) {
  set_name(o, F::kEmpireName, name);
}
char* orders_get_empire_name(char* out, const order* o) {
  return name_out(out, access(o, F::kEmpireName).name);
}

void orders_set_origin(order* o, const char* name) {
  set_name(o, F::kOrigin, name);
}
char* orders_get_origin(char* out, const order* o) {
  return name_out(out, access(o, F::kOrigin).name);
}

void orders_set_destination(order* o, const char* name) {
  set_name(o, F::kDestination, name);
}
char* orders_get_destination(char* out, const order* o) {
  return name_out(out, access(o, F::kDestination).name);
}

void orders_set_ships(order* o, int32_t ships) {
  // Stored without a range check; a negative number is written to the file as it is.
  set_number(o, F::kShips, ships);
}
int32_t orders_get_ships(const order* o) {
  return get_number(o, F::kShips);
}

void orders_set_centre(order* o, const char* name) {
  set_name(o, F::kCentre, name);
}
char* orders_get_centre(char* out, const order* o) {
  return name_out(out, access(o, F::kCentre).name);
}

void orders_set_recipient(order* o, const char* name) {
  set_name(o, F::kRecipient, name);
}
char* orders_get_recipient(char* out, const order* o) {
  return name_out(out, access(o, F::kRecipient).name);
}

void orders_set_text(order* o, const char* text) {
  // Only 'W' has a text slot, so on other kinds no copy is made.
  if (std::optional<std::string>* field = access(o, F::kText).text) text_set(*field, text);
}

std::unique_ptr<char[]> orders_get_text(const order* o) {
  const std::optional<std::string>* field = access(o, F::kText).text;
  return field != nullptr ? text_copy(*field) : nullptr;
}
