// The C interface of the exchange files (corvanth/corvanth.h): handles over
// the orders and report modules' own readers, writers and accessors.
#include "corvanth/corvanth.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include "exchange/exchange_handles.h"
#include "util/dir.h"
#include "util/file.h"
#include "util/result.h"
#include "util/version.h"

// Lets C callers read and write orders and read reports through opaque handles, turning bad
// arguments into result codes or marker values. A handle joins an open file with one current
// record: first and next fill that record and the getters read from it. For orders, begin clears
// the record, the setters fill it and append writes it out. A replacement starts with a scratch
// file beside orders.data, takes appends like an ordinary handle, and takes the old file's place
// only at commit; abort or a plain close discards it. The directory lock is a handle of its own,
// which the replacement calls neither take nor check.
struct corvanth_orders {
  OrdersHandle file;
  order record{};
  // For a handle from corvanth_orders_replace_begin: the new file's scratch
  // name and the orders.data it will replace.
  std::string scratch;
  // Both strings stay empty in an ordinary handle; a non-empty scratch is how the functions below
  // recognise a replacement.
  std::string target;
};

struct corvanth_dir_lock {
  DirLock lock;
};

struct corvanth_report {
  ReportHandle file;
  report record{};
};

namespace {

// The C names of the result codes are the host's numbers.
constexpr bool same_code(int c, ResultCode rc) {
  return c == static_cast<int>(rc);
}
// Checked while compiling, so the C header and the host's codes cannot drift apart; the functions
// below return host codes to C callers unconverted.
static_assert(same_code(CORVANTH_OK, RC_OK) && same_code(CORVANTH_LOG, RC_LOG) &&
              same_code(CORVANTH_NONE, RC_NONE) && same_code(CORVANTH_IO, RC_IO) &&
              same_code(CORVANTH_MAGIC, RC_MAGIC) && same_code(CORVANTH_EXISTS, RC_EXISTS) &&
              same_code(CORVANTH_ORDER, RC_ORDER) && same_code(CORVANTH_INDEX, RC_INDEX) &&
              same_code(CORVANTH_DUPLICATE, RC_DUPLICATE) && same_code(CORVANTH_NOMEM, RC_NOMEM) &&
              same_code(CORVANTH_BAD, RC_BAD));
static_assert(CORVANTH_NAME_SIZE == NAME_SIZE);

bool known_order_kind(int kind) {
  // The range test must come first. strchr would find the string's own zero byte for kind 0, and
  // it converts its argument to char, so 330 (256 + 74) would pass as 'J'.
  return kind > 0 && kind < 128 && std::strchr("JSPFMWR", kind) != nullptr;
}

// Copies a text into out (cut to size - 1 bytes) and gives its whole length.
long text_out(const char* text, char* out, std::size_t size) {
  // -1 means there is no text, which keeps it apart from an empty text of length 0.
  if (text == nullptr) return -1;
  std::size_t n = std::strlen(text);
  if (out != nullptr && size > 0) {
    // Leaves room for the zero byte. "hello" with size 4 copies "hel" and returns 5, so a result
    // of size or more tells the caller that the text was cut. A null out or a size of 0 only asks
    // for the length.
    std::size_t k = n < size ? n : size - 1;
    std::memcpy(out, text, k);
    out[k] = '\0';
  }
  return static_cast<long>(n);
}

// The record's own text, or null when it holds none or has another kind.
template <class Rec>
const char* text_of(const Rec& rec, char kind) {
  return rec.kind == kind && rec.text ? rec.text->c_str() : nullptr;
}

// Makes a handle and opens it with `open(handle)`; *out is set only on success.
template <class Handle, class Open>
int open_handle(Handle** out, Open open) {
  // A missing place for the handle is refused before anything is opened, as the opened file could
  // not be handed back.
  if (out == nullptr) return RC_BAD;
  *out = nullptr;
  // The nothrow form reports a failed allocation as a null pointer, which becomes RC_NOMEM.
  Handle* h = new (std::nothrow) Handle;
  if (h == nullptr) return RC_NOMEM;
  int rc = open(*h);
  if (rc != RC_OK) {
    // The caller never sees a handle that failed to open, so it has to be freed here.
    delete h;
    return rc;
  }
  *out = h;
  return RC_OK;
}

// The orders.data a replacement is made for, the scratch file removed and
// the handle freed; `rc` is handed back.
int drop_replacement(corvanth_orders* h, int rc) {
  // A commit that fails after closing the file arrives here with nothing open.
  if (h->file.is_open()) h->file.close();
  // Has to come before the delete, which takes the scratch name with it.
  file_remove(h->scratch.c_str());
  delete h;
  return rc;
}

template <class Handle>
int close_handle(Handle* h) {
  if (h == nullptr) return RC_OK;
  int rc = h->file.close();
  // The handle is freed even when closing fails, so the caller must not use it again whatever the
  // result.
  delete h;
  return rc;
}

bool orders_mode(int mode, FileMode* out) {
  if (mode == CORVANTH_READ) {
    *out = FileMode::kRead;
  } else if (mode == CORVANTH_APPEND) {
    *out = FileMode::kUpdate;
  } else {
    // Other modes are refused, and the callers answer RC_BAD without touching a file.
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

const char* corvanth_result_text(int result) {
  switch (result) {
    case RC_OK:
      return "success";
    case RC_LOG:
      return "the log cannot be opened, written or closed";
    case RC_NONE:
      return "nothing found: no further record or entry";
    case RC_IO:
      return "a file cannot be opened, created, written or closed";
    case RC_MAGIC:
      return "wrong magic, unknown record kind or damaged record";
    case RC_EXISTS:
      return "the file to be created exists already";
    case RC_ORDER:
      return "a traversal order other than file order or key order";
    case RC_INDEX:
      return "an index entry missing or unwritable";
    case RC_DUPLICATE:
      return "a key already present on insert";
    case RC_NOMEM:
      return "out of memory";
    case RC_BAD:
      return "bad input: a record that cannot be stored, bad text or a bad argument";
    default:
      return "unknown result code";
  }
}

const char* corvanth_version(void) {
  return kVersion;
}

// ---- orders.data

int corvanth_orders_create(const char* dir) {
  if (dir == nullptr) return RC_BAD;
  return orders_create(dir);
}

int corvanth_orders_create_file(const char* name) {
  if (name == nullptr) return RC_BAD;
  return orders_create_name(name);
}

int corvanth_orders_open(const char* dir, int mode, corvanth_orders** handle) {
  FileMode m{};
  // Cleared before the other arguments are checked, so the caller finds null after every failure.
  if (handle != nullptr) *handle = nullptr;
  if (dir == nullptr || !orders_mode(mode, &m)) return RC_BAD;
  return open_handle(handle, [&](corvanth_orders& h) { return h.file.open(dir, m); });
}

int corvanth_orders_open_file(const char* name, int mode, corvanth_orders** handle) {
  FileMode m{};
  if (handle != nullptr) *handle = nullptr;
  if (name == nullptr || !orders_mode(mode, &m)) return RC_BAD;
  return open_handle(handle, [&](corvanth_orders& h) { return h.file.open_name(name, m); });
}

int corvanth_orders_close(corvanth_orders* h) {
  // Closing a replacement without a commit abandons it: the scratch file is removed and
  // orders.data stays as it was.
  if (h != nullptr && !h->scratch.empty()) return drop_replacement(h, RC_OK);
  return close_handle(h);
}

// ---- replacing orders.data

int corvanth_dir_lock_take(const char* dir, corvanth_dir_lock** lock) {
  if (lock == nullptr) return RC_BAD;
  *lock = nullptr;
  if (dir == nullptr) return RC_BAD;
  auto* l = new (std::nothrow) corvanth_dir_lock;
  if (l == nullptr) return RC_NOMEM;
  // Failing to take the lock gives RC_IO, and no handle is handed out.
  if (!l->lock.take(dir)) {
    delete l;
    return RC_IO;
  }
  *lock = l;
  return RC_OK;
}

int corvanth_dir_lock_release(corvanth_dir_lock* lock) {
  if (lock == nullptr) return RC_OK;
  // The result is kept because the lock object is freed next, whether or not the release worked.
  bool ok = lock->lock.release();
  delete lock;
  return ok ? RC_OK : RC_IO;
}

int corvanth_orders_replace_begin(const char* dir, corvanth_orders** handle) {
  if (handle == nullptr) return RC_BAD;
  *handle = nullptr;
  if (dir == nullptr) return RC_BAD;
  auto* h = new (std::nothrow) corvanth_orders;
  if (h == nullptr) return RC_NOMEM;
  // `dir` is a prefix, joined without a separator: "game/" gives "game/orders.data", and an empty
  // string means the current directory.
  h->target = std::string(dir) + "orders.data";
  // A name of its own for every writer: a random part, made afresh while
  // the name is taken.
  std::random_device random;
  int rc = RC_EXISTS;
  // Only a name already taken leads to another attempt; success or another error ends the loop at
  // once, and so do 32 clashes.
  for (int attempt = 0; attempt < 32 && rc == RC_EXISTS; ++attempt) {
    char part[16];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
    // The scratch name extends the target's, which puts both in one directory, so the later rename
    // does not have to cross file systems.
    h->scratch = h->target + ".new-" + part;
    rc = orders_create_name(h->scratch.c_str());
  }
  if (rc != RC_OK) {
    // Does not go through drop_replacement: after a clash the scratch name belongs to somebody
    // else's file, which must not be removed.
    delete h;
    // RC_EXISTS would speak of a name the caller never chose, so running out of attempts is
    // reported as RC_IO.
    return rc == RC_EXISTS ? RC_IO : rc;
  }
  rc = h->file.open_name(h->scratch.c_str(), FileMode::kUpdate);
  if (rc != RC_OK) return drop_replacement(h, rc);
  *handle = h;
  return RC_OK;
}

int corvanth_orders_replace_commit(corvanth_orders* h) {
  // An ordinary handle is refused and stays open. Past this line the handle is freed on every
  // path, so the caller must neither abort nor close it afterwards.
  if (h == nullptr || h->scratch.empty()) return RC_BAD;
  // The contents are synced before the rename, so that orders.data does not come to name a file
  // whose data has not been written out.
  if (!h->file.sync()) return drop_replacement(h, RC_IO);
  if (h->file.close() != RC_OK) return drop_replacement(h, RC_IO);
  // The new file keeps the permissions of the one it replaces.
  struct stat st;
  // Without an existing orders.data the scratch file keeps the permissions it was created with.
  if (::stat(h->target.c_str(), &st) == 0) {
    // The mask drops the file type and keeps the permission bits: 0100640 becomes 0640. It is done
    // before the rename, so the file never appears under its final name with other permissions.
    if (::chmod(h->scratch.c_str(), st.st_mode & 07777) != 0) return drop_replacement(h, RC_IO);
  }
  if (!file_rename(h->scratch.c_str(), h->target.c_str())) return drop_replacement(h, RC_IO);
  // Cuts the prefix back out of the target; it is copied because the handle is deleted before it
  // is used.
  std::string dir = h->target.substr(0, h->target.size() - std::strlen("orders.data"));
  delete h;
  // The rename becomes lasting once the directory is synced. RC_IO from here therefore comes when
  // the new orders.data is already in place, unlike the earlier failures, which leave the old one.
  return dir_sync(dir.empty() ? "." : dir.c_str()) ? RC_OK : RC_IO;
}

int corvanth_orders_replace_abort(corvanth_orders* h) {
  // An ordinary handle is refused without being closed.
  if (h == nullptr || h->scratch.empty()) return RC_BAD;
  return drop_replacement(h, RC_OK);
}

long corvanth_orders_tell(corvanth_orders* h) {
  return h != nullptr ? h->file.tell() : -1;
}

int corvanth_orders_first(corvanth_orders* h) {
  return h != nullptr ? h->file.first(&h->record) : RC_BAD;
}

int corvanth_orders_next(corvanth_orders* h) {
  return h != nullptr ? h->file.next(&h->record) : RC_BAD;
}

int corvanth_orders_begin(corvanth_orders* h, int kind) {
  if (h == nullptr) return RC_BAD;
  // Starts from an empty record, so nothing of the one last read or appended carries over into the
  // new one.
  h->record = order{};
  orders_set_kind(&h->record, static_cast<char>(kind));
  // The old record is gone even when the kind is unknown and RC_MAGIC comes back.
  return known_order_kind(kind) ? RC_OK : RC_MAGIC;
}

int corvanth_orders_append(corvanth_orders* h) {
  return h != nullptr ? h->file.append(&h->record) : RC_BAD;
}

int corvanth_orders_get_kind(const corvanth_orders* h) {
  // Going through unsigned char keeps a kind byte of 128 or more from turning negative and being
  // taken for the -1 of a null handle.
  return h != nullptr ? static_cast<unsigned char>(orders_get_kind(&h->record)) : -1;
}

int32_t corvanth_orders_get_player_id(const corvanth_orders* h) {
  return h != nullptr ? orders_get_player_id(&h->record) : -1;
}
void corvanth_orders_set_player_id(corvanth_orders* h, int32_t player_id) {
  if (h != nullptr) orders_set_player_id(&h->record, player_id);
}

// Makes a getter and a setter for each name field. `out` must have room for NAME_SIZE bytes. The
// setter first tries the getter on a local buffer: null means the record has no such name, giving
// RC_MAGIC. Names of NAME_SIZE bytes or more are refused with RC_BAD rather than cut, so with
// 16-byte fields 15 characters is the longest that fits.
#define CORVANTH_ORDERS_NAME(field)                                              \
  char* corvanth_orders_get_##field(const corvanth_orders* h, char* out) {      \
    return h != nullptr && out != nullptr ? orders_get_##field(out, &h->record) \
                                          : nullptr;                            \
  }                                                                             \
  int corvanth_orders_set_##field(corvanth_orders* h, const char* name) {       \
    if (h == nullptr || name == nullptr) return RC_BAD;                         \
    char held[NAME_SIZE];                                                       \
    if (orders_get_##field(held, &h->record) == nullptr) return RC_MAGIC;       \
    if (std::strlen(name) >= NAME_SIZE) return RC_BAD;                          \
    orders_set_##field(&h->record, name);                                       \
    return RC_OK;                                                               \
  }
CORVANTH_ORDERS_NAME(empire_name)
CORVANTH_ORDERS_NAME(origin)
CORVANTH_ORDERS_NAME(destination)
CORVANTH_ORDERS_NAME(centre)
CORVANTH_ORDERS_NAME(recipient)
#undef CORVANTH_ORDERS_NAME

int32_t corvanth_orders_get_ships(const corvanth_orders* h) {
  return h != nullptr ? orders_get_ships(&h->record) : -1;
}
void corvanth_orders_set_ships(corvanth_orders* h, int32_t ships) {
  // A null handle is ignored silently, as there is no result to report it with.
  if (h != nullptr) orders_set_ships(&h->record, ships);
}

long corvanth_orders_get_text(const corvanth_orders* h, char* out, size_t size) {
  // Gives -1 for a null handle, for a kind other than 'W' and for a record without text.
  return h != nullptr ? text_out(text_of(h->record, 'W'), out, size) : -1;
}

int corvanth_orders_set_text(corvanth_orders* h, const char* text) {
  if (h == nullptr || text == nullptr) return RC_BAD;
  if (h->record.kind != 'W') return RC_MAGIC;
  orders_set_text(&h->record, text);
  // The text is held through a pointer; finding it null after the set is reported as out of
  // memory.
  return h->record.text ? RC_OK : RC_NOMEM;
}

// ---- report.data

int corvanth_report_open(const char* dir, corvanth_report** handle) {
  if (handle != nullptr) *handle = nullptr;
  if (dir == nullptr) return RC_BAD;
  // Reports are opened for reading only, which is why there is no mode argument.
  return open_handle(handle, [&](corvanth_report& h) { return h.file.open(dir, FileMode::kRead); });
}

int corvanth_report_open_file(const char* name, corvanth_report** handle) {
  if (handle != nullptr) *handle = nullptr;
  if (name == nullptr) return RC_BAD;
  return open_handle(handle,
                     [&](corvanth_report& h) { return h.file.open_name(name, FileMode::kRead); });
}

int corvanth_report_close(corvanth_report* h) {
  return close_handle(h);
}

long corvanth_report_tell(corvanth_report* h) {
  return h != nullptr ? h->file.tell() : -1;
}

int corvanth_report_first(corvanth_report* h) {
  return h != nullptr ? h->file.first(&h->record) : RC_BAD;
}

int corvanth_report_next(corvanth_report* h) {
  return h != nullptr ? h->file.next(&h->record) : RC_BAD;
}

int corvanth_report_get_kind(const corvanth_report* h) {
  return h != nullptr ? static_cast<unsigned char>(report_get_kind(&h->record)) : -1;
}

long corvanth_report_entry_count(const corvanth_report* h) {
  if (h == nullptr) return -1;
  char k = h->record.kind;
  // Only these kinds are counted. The others give -1, so 0 always means a list that is present but
  // empty.
  if (k != 'F' && k != 'M' && k != 'P') return -1;
  return static_cast<long>(h->record.entries.size());
}

int corvanth_report_first_entry(corvanth_report* h) {
  // Moves the position inside the current record and not in the file; the entry getters depend on
  // it.
  return h != nullptr ? report_first_entry(&h->record) : RC_BAD;
}

int corvanth_report_next_entry(corvanth_report* h) {
  return h != nullptr ? report_next_entry(&h->record) : RC_BAD;
}

// Reports have getters only; `out` is filled as for the orders and null comes back for a null
// handle or buffer.
#define CORVANTH_REPORT_NAME(field)                                              \
  char* corvanth_report_get_##field(const corvanth_report* h, char* out) {      \
    return h != nullptr && out != nullptr ? report_get_##field(out, &h->record) \
                                          : nullptr;                            \
  }
CORVANTH_REPORT_NAME(homeworld)
CORVANTH_REPORT_NAME(empire_name)
CORVANTH_REPORT_NAME(origin)
CORVANTH_REPORT_NAME(destination)
CORVANTH_REPORT_NAME(enemy_name)
CORVANTH_REPORT_NAME(planet_name)
CORVANTH_REPORT_NAME(centre)
CORVANTH_REPORT_NAME(entry_name)
CORVANTH_REPORT_NAME(sender)
CORVANTH_REPORT_NAME(recipient)
CORVANTH_REPORT_NAME(winner)
#undef CORVANTH_REPORT_NAME

#define CORVANTH_REPORT_NUMBER(field)                                       \
  int32_t corvanth_report_get_##field(const corvanth_report* h) {          \
    return h != nullptr ? report_get_##field(&h->record) : -1;             \
  }
CORVANTH_REPORT_NUMBER(player_id)
CORVANTH_REPORT_NUMBER(fleet_number)
CORVANTH_REPORT_NUMBER(ships)
CORVANTH_REPORT_NUMBER(enemy_ships)
CORVANTH_REPORT_NUMBER(production)
CORVANTH_REPORT_NUMBER(distance)
#undef CORVANTH_REPORT_NUMBER

int corvanth_report_get_location(const corvanth_report* h, int* x, int* y) {
  // Zeroed before any check, so a failing call never leaves old coordinates behind. Either pointer
  // may be null if that coordinate is not wanted.
  if (x != nullptr) *x = 0;
  if (y != nullptr) *y = 0;
  if (h == nullptr) return RC_BAD;
  const report& r = h->record;
  if (r.kind != 'M' && r.kind != 'P') return RC_MAGIC;
  // Guards against a position that is on no entry; an empty list gives 0 >= 0 and so RC_NONE.
  if (r.current >= r.entries.size()) return RC_NONE;
  location loc = report_get_location(&r);
  if (x != nullptr) *x = loc.x;
  if (y != nullptr) *y = loc.y;
  return RC_OK;
}

long corvanth_report_get_text(const corvanth_report* h, char* out, size_t size) {
  return h != nullptr ? text_out(text_of(h->record, 'W'), out, size) : -1;
}

int corvanth_report_get_reason(const corvanth_report* h) {
  // A null handle gives 0 here, not the -1 of the kind getters.
  return h != nullptr ? static_cast<unsigned char>(report_get_reason(&h->record)) : 0;
}

}  // extern "C"
