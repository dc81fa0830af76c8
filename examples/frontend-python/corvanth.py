"""The exchange files of the Corvanth game host, through its shared library.

Uses only the standard library: ctypes loads libcorvanth.so.1 (the C
interface of <corvanth/corvanth.h>).  A front end writes a game's orders
with OrdersFile and reads the turn's report with ReportFile:

    lib = corvanth.load("/usr/local/lib/libcorvanth.so.1")
    with corvanth.ReportFile(lib, "games/vega/") as report:
        for record in report:          # one dict per record
            deliver(record)
    corvanth.replace_orders(lib, "games/vega/", [  # under the directory's lock
        {"kind": "J", "player_id": 17, "empire_name": "Vega"},
        {"kind": "W", "empire_name": "Vega", "recipient": "*", "text": "Hello"},
    ])

Records are dicts with the keys of `corvanth-report --json`: "kind" (the
kind's name), "letter", then every field of the kind; list kinds carry
"entries", refusals "reason" and "reason_text".
"""

import ctypes
import ctypes.util
import os

OK, NONE, IO, MAGIC, EXISTS, NOMEM, BAD = 0, 2, 3, 4, 5, 9, 10
READ, APPEND = 0, 1
NAME_SIZE = 16


class CorvanthError(Exception):
    """A result code other than success, with the library's text for it."""

    def __init__(self, lib, code, what):
        self.code = code
        text = lib.corvanth_result_text(code).decode()
        super().__init__(f"{what}: {text} (result {code})")


_P = ctypes.c_void_p
_S = ctypes.c_char_p
_I = ctypes.c_int
_I32 = ctypes.c_int32
_L = ctypes.c_long
_NAMEBUF = ctypes.c_char * NAME_SIZE

# Prototypes of the functions used here: name, result type, argument types.
_PROTOTYPES = [
    ("corvanth_result_text", _S, [_I]),
    ("corvanth_version", _S, []),
    ("corvanth_orders_create_file", _I, [_S]),
    ("corvanth_dir_lock_take", _I, [_S, ctypes.POINTER(_P)]),
    ("corvanth_dir_lock_release", _I, [_P]),
    ("corvanth_orders_replace_begin", _I, [_S, ctypes.POINTER(_P)]),
    ("corvanth_orders_replace_commit", _I, [_P]),
    ("corvanth_orders_replace_abort", _I, [_P]),
    ("corvanth_orders_open", _I, [_S, _I, ctypes.POINTER(_P)]),
    ("corvanth_orders_open_file", _I, [_S, _I, ctypes.POINTER(_P)]),
    ("corvanth_orders_close", _I, [_P]),
    ("corvanth_orders_first", _I, [_P]),
    ("corvanth_orders_next", _I, [_P]),
    ("corvanth_orders_begin", _I, [_P, _I]),
    ("corvanth_orders_append", _I, [_P]),
    ("corvanth_orders_get_kind", _I, [_P]),
    ("corvanth_orders_get_player_id", _I32, [_P]),
    ("corvanth_orders_set_player_id", None, [_P, _I32]),
    ("corvanth_orders_get_ships", _I32, [_P]),
    ("corvanth_orders_set_ships", None, [_P, _I32]),
    ("corvanth_orders_get_text", _L, [_P, ctypes.c_char_p, ctypes.c_size_t]),
    ("corvanth_orders_set_text", _I, [_P, _S]),
    ("corvanth_report_open", _I, [_S, ctypes.POINTER(_P)]),
    ("corvanth_report_open_file", _I, [_S, ctypes.POINTER(_P)]),
    ("corvanth_report_close", _I, [_P]),
    ("corvanth_report_first", _I, [_P]),
    ("corvanth_report_next", _I, [_P]),
    ("corvanth_report_tell", _L, [_P]),
    ("corvanth_report_get_kind", _I, [_P]),
    ("corvanth_report_entry_count", _L, [_P]),
    ("corvanth_report_first_entry", _I, [_P]),
    ("corvanth_report_next_entry", _I, [_P]),
    ("corvanth_report_get_location", _I, [_P, ctypes.POINTER(_I), ctypes.POINTER(_I)]),
    ("corvanth_report_get_text", _L, [_P, ctypes.c_char_p, ctypes.c_size_t]),
    ("corvanth_report_get_reason", _I, [_P]),
]
_ORDER_NAMES = ["empire_name", "origin", "destination", "centre", "recipient"]
_REPORT_NAMES = ["homeworld", "empire_name", "origin", "destination", "enemy_name",
                 "planet_name", "centre", "entry_name", "sender", "recipient", "winner"]
_REPORT_NUMBERS = ["player_id", "fleet_number", "ships", "enemy_ships", "production",
                   "distance"]
for _n in _ORDER_NAMES:
    _PROTOTYPES.append((f"corvanth_orders_get_{_n}", _P, [_P, _NAMEBUF]))
    _PROTOTYPES.append((f"corvanth_orders_set_{_n}", _I, [_P, _S]))
for _n in _REPORT_NAMES:
    _PROTOTYPES.append((f"corvanth_report_get_{_n}", _P, [_P, _NAMEBUF]))
for _n in _REPORT_NUMBERS:
    _PROTOTYPES.append((f"corvanth_report_get_{_n}", _I32, [_P]))


def load(path=None):
    """Loads the shared library: `path`, else $CORVANTH_LIB, else the system's.

    Raises OSError, naming the library, when it cannot be loaded."""
    path = path or os.environ.get("CORVANTH_LIB") or ctypes.util.find_library("corvanth")
    path = path or "libcorvanth.so.1"
    try:
        lib = ctypes.CDLL(path)
    except OSError as e:
        raise OSError(f"cannot load the Corvanth library {path}: {e}") from None
    for name, restype, argtypes in _PROTOTYPES:
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


def _text(raw):
    # Names and texts are bytes; bytes that are not UTF-8 show as U+FFFD.
    return raw.decode("utf-8", "replace")


def _name(getter, handle):
    buf = _NAMEBUF()
    if getter(handle, buf) is None:
        return None
    return _text(buf.value)


def _long_text(getter, handle):
    n = getter(handle, None, 0)
    if n < 0:
        return None
    buf = ctypes.create_string_buffer(n + 1)
    getter(handle, buf, n + 1)
    return _text(buf.raw[:n])


# The report kinds: letter, name and fields in file order.
REPORT_KINDS = {
    "A": ("arrival", ["empire_name", "fleet_number"]),
    "B": ("attack", ["empire_name", "fleet_number", "enemy_name", "ships", "enemy_ships"]),
    "D": ("defence", ["empire_name", "planet_name", "enemy_name", "ships", "enemy_ships"]),
    "F": ("fleet_list", ["empire_name", "entries"]),
    "I": ("scouting", ["empire_name", "fleet_number", "enemy_name", "production", "ships"]),
    "J": ("joined", ["player_id", "homeworld"]),
    "M": ("map_view", ["empire_name", "centre", "entries"]),
    "P": ("planet_list", ["empire_name", "entries"]),
    "S": ("sent", ["empire_name", "fleet_number", "origin", "destination", "ships"]),
    "V": ("victory", ["empire_name", "winner"]),
    "W": ("message", ["empire_name", "sender", "text"]),
    "j": ("join_refused", ["player_id", "reason"]),
    "m": ("map_refused", ["empire_name", "centre", "reason"]),
    "s": ("send_refused", ["empire_name", "origin", "destination", "ships", "reason"]),
    "w": ("write_refused", ["empire_name", "recipient", "reason"]),
}
ENTRY_FIELDS = {
    "F": ["fleet_number", "origin", "destination", "ships", "distance"],
    "M": ["name", "x", "y"],
    "P": ["name", "x", "y", "production", "ships"],
}
REASONS = {
    ("j", "D"): "the empire name is taken already",
    ("j", "F"): "no free planet is left for a new empire",
    ("s", "D"): "the destination planet does not exist",
    ("s", "O"): "the origin planet does not exist",
    ("s", "U"): "the origin planet does not belong to the empire",
    ("s", "S"): "the number of ships is not above 0, or more than the origin holds",
    ("s", "M"): "the distance is greater than the game's maximum",
    ("m", "P"): "the centre planet does not exist",
    ("m", "U"): "the centre planet does not belong to the empire",
    ("w", "R"): "the recipient empire does not exist",
}


class ReportFile:
    """A game's report.data (or any report file), open for reading."""

    def __init__(self, lib, dir=None, file=None):
        self.lib = lib
        self.handle = _P()
        if file is not None:
            rc = lib.corvanth_report_open_file(file.encode(), ctypes.byref(self.handle))
            what = file
        else:
            rc = lib.corvanth_report_open(dir.encode(), ctypes.byref(self.handle))
            what = dir + "report.data"
        if rc != OK:
            raise CorvanthError(lib, rc, "cannot read " + what)

    def close(self):
        if self.handle:
            rc = self.lib.corvanth_report_close(self.handle)
            self.handle = _P()
            if rc != OK:
                raise CorvanthError(self.lib, rc, "closing the report")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __iter__(self):
        """The records in file order; a damaged file raises after the last whole record."""
        lib, h = self.lib, self.handle
        at = lib.corvanth_report_tell(h)
        rc = lib.corvanth_report_first(h)
        while rc == OK:
            yield self._record()
            at = lib.corvanth_report_tell(h)
            rc = lib.corvanth_report_next(h)
        if rc != NONE:
            raise CorvanthError(lib, rc, f"damaged report at byte offset {at}")

    def _field(self, field):
        lib, h = self.lib, self.handle
        if field in _REPORT_NUMBERS:
            return getattr(lib, "corvanth_report_get_" + field)(h)
        if field == "text":
            return _long_text(lib.corvanth_report_get_text, h)
        return _name(getattr(lib, "corvanth_report_get_" + field), h)

    def _entry(self, letter):
        lib, h = self.lib, self.handle
        entry = {}
        for field in ENTRY_FIELDS[letter]:
            if field in ("x", "y"):
                x, y = _I(), _I()
                lib.corvanth_report_get_location(h, ctypes.byref(x), ctypes.byref(y))
                entry["x"], entry["y"] = x.value, y.value
            elif field == "name":
                entry["name"] = self._field("entry_name")
            else:
                entry[field] = self._field(field)
        return entry

    def _record(self):
        lib, h = self.lib, self.handle
        letter = chr(lib.corvanth_report_get_kind(h))
        name, fields = REPORT_KINDS[letter]
        record = {"kind": name, "letter": letter}
        for field in fields:
            if field == "reason":
                reason = chr(lib.corvanth_report_get_reason(h))
                record["reason"] = reason
                record["reason_text"] = REASONS.get((letter, reason), "reason " + reason)
            elif field == "entries":
                entries = []
                rc = lib.corvanth_report_first_entry(h)
                while rc == OK:
                    entries.append(self._entry(letter))
                    rc = lib.corvanth_report_next_entry(h)
                record["entries"] = entries
            else:
                record[field] = self._field(field)
        return record


# The order kinds and the fields each one needs.
ORDER_FIELDS = {
    "J": ["player_id", "empire_name"],
    "S": ["empire_name", "origin", "destination", "ships"],
    "P": ["empire_name"],
    "F": ["empire_name"],
    "R": ["empire_name"],
    "M": ["empire_name", "centre"],
    "W": ["empire_name", "recipient", "text"],
}


INT32_MIN, INT32_MAX = -(2 ** 31), 2 ** 31 - 1
TEXT_MAX = 65535


def _order_problem(order):
    """Why `order` cannot be written as it stands, as corvanth-orders refuses it; or None."""
    if not isinstance(order, dict):
        return f"an order is an object, not {order!r}"
    kind = order.get("kind")
    if kind not in ORDER_FIELDS:
        return f"unknown order kind {kind!r}"
    for field in ORDER_FIELDS[kind]:
        if field not in order:
            return f"a {kind!r} order needs {field}"
        value = order[field]
        if field in ("player_id", "ships"):
            if not isinstance(value, int) or isinstance(value, bool):
                return f"{field} {value!r} is not an integer"
            if not INT32_MIN <= value <= INT32_MAX:
                return f"{field} {value} is not a 32-bit integer"
            continue
        if not isinstance(value, str):
            return f"{field} {value!r} is not a string"
        raw = value.encode("utf-8", "surrogateescape")
        if "\0" in value:
            return f"{field} {value!r} holds a zero byte"
        if field == "text":
            if len(raw) > TEXT_MAX:
                return f"text is {len(raw)} bytes long; a text holds at most {TEXT_MAX}"
        elif len(raw) > NAME_SIZE - 1:
            return f"{field} {value!r} is {len(raw)} bytes long; a name holds at most {NAME_SIZE - 1}"
    name = order["empire_name"]
    if name == "":
        return "the empire name is empty"
    if kind == "J" and name.startswith(" "):
        return f"empire name {name!r} begins with a space"
    if kind == "J" and name == "*":
        return 'empire name "*" is the recipient meaning every empire'
    return None


class OrdersFile:
    """An orders file open for reading (mode READ) or reading and appending (APPEND)."""

    def __init__(self, lib, dir=None, file=None, mode=READ, _replace=False):
        self.lib = lib
        self.handle = _P()
        if _replace:
            # A new file under a scratch name beside dir's orders.data (replace_orders).
            rc = lib.corvanth_orders_replace_begin(dir.encode(), ctypes.byref(self.handle))
            what = "a new orders file beside " + dir + "orders.data"
        elif file is not None:
            rc = lib.corvanth_orders_open_file(file.encode(), mode, ctypes.byref(self.handle))
            what = file
        else:
            rc = lib.corvanth_orders_open(dir.encode(), mode, ctypes.byref(self.handle))
            what = dir + "orders.data"
        if rc != OK:
            raise CorvanthError(lib, rc, "cannot open " + what)

    def close(self):
        if self.handle:
            rc = self.lib.corvanth_orders_close(self.handle)
            self.handle = _P()
            if rc != OK:
                raise CorvanthError(self.lib, rc, "closing the orders file")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def append(self, order):
        """Appends one order, a dict: "kind" (a letter) and the fields of ORDER_FIELDS.

        Raises ValueError, writing nothing, for an order that corvanth-orders
        refuses too: a number out of the 32-bit range, a zero byte in a name
        or text, a name longer than 15 bytes (never cut), an empty empire name."""
        problem = _order_problem(order)
        if problem is not None:
            raise ValueError(problem)
        lib, h = self.lib, self.handle
        kind = order["kind"]
        lib.corvanth_orders_begin(h, ord(kind))
        for field in ORDER_FIELDS[kind]:
            value = order[field]
            if field in ("player_id", "ships"):
                getattr(lib, "corvanth_orders_set_" + field)(h, value)
                continue
            raw = value.encode("utf-8", "surrogateescape")
            if field == "text":
                rc = lib.corvanth_orders_set_text(h, raw)
            else:
                rc = getattr(lib, "corvanth_orders_set_" + field)(h, raw)
            if rc != OK:
                raise CorvanthError(lib, rc, f"setting {field} {value!r}")
        rc = lib.corvanth_orders_append(h)
        if rc != OK:
            raise CorvanthError(lib, rc, f"appending a {kind!r} order")

    def __iter__(self):
        """The orders in file order, as dicts that append() takes."""
        lib, h = self.lib, self.handle
        rc = lib.corvanth_orders_first(h)
        while rc == OK:
            kind = chr(lib.corvanth_orders_get_kind(h))
            order = {"kind": kind}
            for field in ORDER_FIELDS[kind]:
                if field in ("player_id", "ships"):
                    order[field] = getattr(lib, "corvanth_orders_get_" + field)(h)
                elif field == "text":
                    order[field] = _long_text(lib.corvanth_orders_get_text, h)
                else:
                    order[field] = _name(getattr(lib, "corvanth_orders_get_" + field), h)
            yield order
            rc = lib.corvanth_orders_next(h)
        if rc != NONE:
            raise CorvanthError(lib, rc, "damaged orders file")


class DirLock:
    """The game directory's lock, the one corvanth-orders takes: an exclusive
    flock on the directory, waited for, held until release (or the end of a
    with block)."""

    def __init__(self, lib, dir):
        self.lib = lib
        self.handle = _P()
        rc = lib.corvanth_dir_lock_take(dir.encode(), ctypes.byref(self.handle))
        if rc != OK:
            raise CorvanthError(lib, rc, "cannot lock the directory " + (dir or "."))

    def release(self):
        if self.handle:
            rc = self.lib.corvanth_dir_lock_release(self.handle)
            self.handle = _P()
            if rc != OK:
                raise CorvanthError(self.lib, rc, "releasing the directory's lock")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.release()


def replace_orders(lib, dir, orders):
    """Makes dir + "orders.data" hold exactly `orders` (an empty list empties it).

    Every order is checked first (ValueError, nothing written, for one that
    corvanth-orders refuses too).  Then, under the directory's lock, which
    every writer of orders.data takes, the new file is written under a
    scratch name of its own, synced and renamed over orders.data, and the
    directory synced: a turn sees the old orders or the new ones, never a
    part, and concurrent writers each land whole, one after the other.  The
    host never empties orders.data itself: orders left in it would be carried
    out again by the next turn.
    """
    for order in orders:
        problem = _order_problem(order)
        if problem is not None:
            raise ValueError(problem)
    with DirLock(lib, dir):
        out = OrdersFile(lib, dir, _replace=True)
        try:
            for order in orders:
                out.append(order)
        except BaseException:
            lib.corvanth_orders_replace_abort(out.handle)
            out.handle = _P()
            raise
        rc = lib.corvanth_orders_replace_commit(out.handle)
        out.handle = _P()
        if rc != OK:
            raise CorvanthError(lib, rc, "cannot replace " + dir + "orders.data")
