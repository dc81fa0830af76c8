/*
 * corvanth.h: the exchange files of the Corvanth game host, for front ends
 * written in C, C++ or any language that can call C functions (Python through
 * ctypes, Perl, PHP and the like).
 *
 * A front end writes a game's orders.data before a turn and reads the
 * report.data that the turn wrote.  This interface opens either file as a
 * handle.  A handle holds the open file, its own reading position and one
 * record: the record last read, or the order being built for appending.
 * Handles are independent: any number may be open at once, on the same or on
 * different games, and each may be used by its own thread (one thread at a
 * time per handle).
 *
 * Every operation that can fail returns one of the result codes below;
 * corvanth_result_text() gives its meaning in words.  A null handle or name
 * given where one is needed gives CORVANTH_BAD.
 *
 * Names (empire and planet names) are at most 15 bytes; a getter copies one
 * into the caller's buffer of CORVANTH_NAME_SIZE bytes, always ended by a zero
 * byte, and returns that buffer, or returns NULL (buffer untouched) when the
 * record's kind has no such field.  Numeric getters give -1 for a kind without
 * the field.  A name setter gives 0 when it set the name; 10, with the
 * record unchanged, for a null name or one longer than 15 bytes (it is never
 * cut: a cut could end a name inside a character); 4, changing nothing, on a
 * kind without the field.  The numeric setters do nothing on such a kind.
 *
 * The layout of both files is described in exchange-format.md; the
 * front-end guide (frontend-guide.md) walks through one turn.  Link with
 * -lcorvanth (pkg-config corvanth-c, or Corvanth::corvanth_shared in CMake).
 */
#ifndef CORVANTH_CORVANTH_H
#define CORVANTH_CORVANTH_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define CORVANTH_API __attribute__((visibility("default")))
#else
#define CORVANTH_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes: the same numbers, with the same meanings, as the host's. */
enum {
  CORVANTH_OK = 0,         /* success */
  CORVANTH_LOG = 1,        /* the log cannot be opened, written or closed */
  CORVANTH_NONE = 2,       /* nothing found: no further record or entry */
  CORVANTH_IO = 3,         /* a file cannot be opened, created, written or closed */
  CORVANTH_MAGIC = 4,      /* wrong magic, unknown kind, a damaged record, or no list */
  CORVANTH_EXISTS = 5,     /* the file to be created exists already */
  CORVANTH_ORDER = 6,      /* a traversal order other than file or key order */
  CORVANTH_INDEX = 7,      /* an index entry missing or unwritable */
  CORVANTH_DUPLICATE = 8,  /* a key already present on insert */
  CORVANTH_NOMEM = 9,      /* out of memory */
  CORVANTH_BAD = 10        /* bad input: a record that cannot be stored, a null argument */
};

/* The meaning of a result code, as a fixed text ("unknown result code" for
 * numbers that are none of the above). */
CORVANTH_API const char* corvanth_result_text(int result);

/* The host's version string, "Corvanth/386 1.01". */
CORVANTH_API const char* corvanth_version(void);

/* Bytes of a name buffer: 15 characters and the zero byte. */
#define CORVANTH_NAME_SIZE 16
/* The longest message text a record can carry. */
#define CORVANTH_TEXT_MAX 65535

/* ------------------------------------------------------------------------
 * orders.data
 *
 * Order kinds: 'J' join (player_id, empire_name), 'S' send (empire_name,
 * origin, destination, ships), 'P' planets, 'F' fleets and 'R' resign
 * (empire_name), 'M' map (empire_name, centre), 'W' write (empire_name,
 * recipient, text; recipient "*" addresses every empire).
 * ------------------------------------------------------------------------ */

typedef struct corvanth_orders corvanth_orders;

/* How to open orders.data. */
enum {
  CORVANTH_READ = 0,   /* read only */
  CORVANTH_APPEND = 1  /* read, and append orders */
};

/* Creates dir + "orders.data" holding only its magic: 0, 3, or 5 when the
 * file exists already (it is left as it is).  `dir` is the game's directory
 * as a prefix ending in '/' (or empty for the current directory).  The file
 * is not left open. */
CORVANTH_API int corvanth_orders_create(const char* dir);
/* The same for the file `name`: a front end that replaces orders.data
 * writes the new orders into a scratch file in the game's directory and
 * renames it over orders.data, so a turn never sees a half-written file. */
CORVANTH_API int corvanth_orders_create_file(const char* name);

/* Opens dir + "orders.data" (or the file `name`) in `mode` and sets *handle:
 * 0; 3 when it cannot be opened; 4 when its first 8 bytes are not the
 * orders magic; 10 for a bad mode.  On failure *handle is NULL. */
CORVANTH_API int corvanth_orders_open(const char* dir, int mode, corvanth_orders** handle);
CORVANTH_API int corvanth_orders_open_file(const char* name, int mode, corvanth_orders** handle);

/* Closes the file and frees the handle: 0, or 3 when the close failed.
 * A null handle does nothing and gives 0.  A handle from
 * corvanth_orders_replace_begin is abandoned as by
 * corvanth_orders_replace_abort. */
CORVANTH_API int corvanth_orders_close(corvanth_orders* handle);

/* Replacing orders.data.
 *
 * Writers of a game's orders.data (corvanth-orders, front ends) take turns
 * under an exclusive flock(2) on the game's directory: each one takes it,
 * reads what it needs, writes the new file under a scratch name, renames it
 * over orders.data and releases the lock.  A turn then sees either the old
 * file or the new one, whole, and no writer's orders are lost to another's.
 *
 *   corvanth_dir_lock* lock;
 *   corvanth_orders* h;
 *   if (corvanth_dir_lock_take(dir, &lock) == 0) {
 *     if (corvanth_orders_replace_begin(dir, &h) == 0) {
 *       ... corvanth_orders_begin, setters, corvanth_orders_append ...
 *       rc = corvanth_orders_replace_commit(h);
 *     }
 *     corvanth_dir_lock_release(lock);
 *   }
 */
typedef struct corvanth_dir_lock corvanth_dir_lock;

/* Opens the directory `dir` (a prefix ending in '/', or empty for the
 * current directory) and locks it, waiting while another process holds the
 * lock, and sets *lock: 0; 3 when the directory cannot be opened or locked;
 * 9 out of memory.  On failure *lock is NULL.  The lock belongs to the open
 * directory: a process that ends loses it, and nothing is created for it. */
CORVANTH_API int corvanth_dir_lock_take(const char* dir, corvanth_dir_lock** lock);
/* Unlocks the directory and frees the lock: 0, or 3 when the close failed.
 * A null lock does nothing and gives 0. */
CORVANTH_API int corvanth_dir_lock_release(corvanth_dir_lock* lock);

/* Creates a new orders file holding only its magic under a scratch name of
 * its own beside dir + "orders.data" ("orders.data.new-" and a random part),
 * opens it for appending and sets *handle: 0; 3 when it cannot be created
 * or opened; 9 out of memory.  On failure *handle is NULL and nothing is
 * left behind.  The caller holds the directory's lock until the handle is
 * committed or abandoned.  The handle reads and appends as one from
 * corvanth_orders_open with CORVANTH_APPEND. */
CORVANTH_API int corvanth_orders_replace_begin(const char* dir, corvanth_orders** handle);
/* Puts the new file on the disk, renames it over orders.data (keeping the
 * old file's permissions), puts the directory's entries on the disk and
 * frees the handle: 0; 3 when a step failed: up to the rename, orders.data
 * is then untouched and the scratch file removed; only a failed sync of the
 * directory itself comes after the rename, which has been made.  10 for a
 * null handle or one not from corvanth_orders_replace_begin (left open). */
CORVANTH_API int corvanth_orders_replace_commit(corvanth_orders* handle);
/* Closes and removes the scratch file and frees the handle; orders.data is
 * untouched: 0; 10 as for corvanth_orders_replace_commit. */
CORVANTH_API int corvanth_orders_replace_abort(corvanth_orders* handle);

/* The byte offset where the next record read begins; -1 for a null handle. */
CORVANTH_API long corvanth_orders_tell(corvanth_orders* handle);

/* Reads the first record, or the record at the reading position, into the
 * handle: 0; 2 at the end of the file; 4 for an unknown kind or a record cut
 * short (the file is damaged from there on); 9 out of memory. */
CORVANTH_API int corvanth_orders_first(corvanth_orders* handle);
CORVANTH_API int corvanth_orders_next(corvanth_orders* handle);

/* Starts a new order of `kind` in the handle, every field zero and no text:
 * 0, or 4 for a kind that is none of the seven (such an order is never
 * written). */
CORVANTH_API int corvanth_orders_begin(corvanth_orders* handle, int kind);

/* Appends the handle's order at the end of the file; the reading position
 * does not move and the order stays in the handle.  0 (also for an unknown
 * kind, which writes nothing); 3 when the write fails or the file was opened
 * with CORVANTH_READ; 10, with nothing written, for a text longer than
 * CORVANTH_TEXT_MAX. */
CORVANTH_API int corvanth_orders_append(corvanth_orders* handle);

/* The record's kind letter; 0 before any record; -1 for a null handle. */
CORVANTH_API int corvanth_orders_get_kind(const corvanth_orders* handle);

CORVANTH_API int32_t corvanth_orders_get_player_id(const corvanth_orders* handle);
CORVANTH_API void corvanth_orders_set_player_id(corvanth_orders* handle, int32_t player_id);
CORVANTH_API char* corvanth_orders_get_empire_name(const corvanth_orders* handle, char* out);
CORVANTH_API int corvanth_orders_set_empire_name(corvanth_orders* handle, const char* name);
CORVANTH_API char* corvanth_orders_get_origin(const corvanth_orders* handle, char* out);
CORVANTH_API int corvanth_orders_set_origin(corvanth_orders* handle, const char* name);
CORVANTH_API char* corvanth_orders_get_destination(const corvanth_orders* handle, char* out);
CORVANTH_API int corvanth_orders_set_destination(corvanth_orders* handle, const char* name);
CORVANTH_API int32_t corvanth_orders_get_ships(const corvanth_orders* handle);
CORVANTH_API void corvanth_orders_set_ships(corvanth_orders* handle, int32_t ships);
CORVANTH_API char* corvanth_orders_get_centre(const corvanth_orders* handle, char* out);
CORVANTH_API int corvanth_orders_set_centre(corvanth_orders* handle, const char* name);
CORVANTH_API char* corvanth_orders_get_recipient(const corvanth_orders* handle, char* out);
CORVANTH_API int corvanth_orders_set_recipient(corvanth_orders* handle, const char* name);

/* Copies the 'W' text into `out` (at most size - 1 bytes and a zero byte;
 * nothing when size is 0) and returns the text's whole length, or -1 when
 * the record holds no text (another kind).  Call with size 0 to learn the
 * length first. */
CORVANTH_API long corvanth_orders_get_text(const corvanth_orders* handle, char* out, size_t size);
/* Sets the 'W' text: 0, 9 when it cannot be copied, 4 on another kind. */
CORVANTH_API int corvanth_orders_set_text(corvanth_orders* handle, const char* text);

/* ------------------------------------------------------------------------
 * report.data
 *
 * Report kinds and their fields (see exchange-format.md for their meaning):
 *   'A' arrival        empire_name, fleet_number
 *   'B' attack         empire_name, fleet_number, enemy_name, ships, enemy_ships
 *   'D' defence        empire_name, planet_name, enemy_name, ships, enemy_ships
 *   'F' fleet_list     empire_name, entries: fleet_number, origin, destination,
 *                      ships, distance
 *   'I' scouting       empire_name, fleet_number, enemy_name, production, ships
 *   'J' joined         player_id, homeworld
 *   'M' map_view       empire_name, centre, entries: entry_name, location
 *   'P' planet_list    empire_name, entries: entry_name, location, production, ships
 *   'S' sent           empire_name, fleet_number, origin, destination, ships
 *   'V' victory        empire_name, winner
 *   'W' message        empire_name, sender, text
 *   'j' join_refused   player_id, reason
 *   'm' map_refused    empire_name, centre, reason
 *   's' send_refused   empire_name, origin, destination, ships, reason
 *   'w' write_refused  empire_name, recipient, reason
 * Every record is addressed to its empire_name, except 'J' and 'j', which are
 * addressed to the joining player by player_id.
 *
 * The entries of 'F', 'M' and 'P' are walked with a cursor: first_entry,
 * then next_entry until it gives 2.  While an entry is current, the getters
 * of the entry's fields (fleet_number, origin, destination, ships of 'F';
 * production and ships of 'P') give the entry's values; with no current
 * entry (the state after every read) they give the record's own, which a
 * list kind does not have.
 * ------------------------------------------------------------------------ */

typedef struct corvanth_report corvanth_report;

/* Opens dir + "report.data" (or the file `name`) for reading and sets
 * *handle: 0; 3 when it cannot be opened; 4 when its first 8 bytes are not
 * the report magic.  On failure *handle is NULL.  The file is never written. */
CORVANTH_API int corvanth_report_open(const char* dir, corvanth_report** handle);
CORVANTH_API int corvanth_report_open_file(const char* name, corvanth_report** handle);

/* Closes the file and frees the handle: 0, or 3 when the close failed.
 * A null handle does nothing and gives 0. */
CORVANTH_API int corvanth_report_close(corvanth_report* handle);

/* The byte offset where the next record read begins; -1 for a null handle. */
CORVANTH_API long corvanth_report_tell(corvanth_report* handle);

/* Reads the first record, or the record at the reading position, into the
 * handle: 0; 2 at the end of the file; 4 for an unknown kind or a record cut
 * short (the file is damaged from there on); 9 out of memory. */
CORVANTH_API int corvanth_report_first(corvanth_report* handle);
CORVANTH_API int corvanth_report_next(corvanth_report* handle);

/* The record's kind letter; 0 before any record; -1 for a null handle. */
CORVANTH_API int corvanth_report_get_kind(const corvanth_report* handle);

/* The list: the number of entries (-1 for a kind without a list), and the
 * cursor: 0; 2 when there is no (further) entry; 4 for a kind without a list. */
CORVANTH_API long corvanth_report_entry_count(const corvanth_report* handle);
CORVANTH_API int corvanth_report_first_entry(corvanth_report* handle);
CORVANTH_API int corvanth_report_next_entry(corvanth_report* handle);

CORVANTH_API int32_t corvanth_report_get_player_id(const corvanth_report* handle);
CORVANTH_API char* corvanth_report_get_homeworld(const corvanth_report* handle, char* out);
CORVANTH_API char* corvanth_report_get_empire_name(const corvanth_report* handle, char* out);
CORVANTH_API int32_t corvanth_report_get_fleet_number(const corvanth_report* handle);
CORVANTH_API char* corvanth_report_get_origin(const corvanth_report* handle, char* out);
CORVANTH_API char* corvanth_report_get_destination(const corvanth_report* handle, char* out);
CORVANTH_API int32_t corvanth_report_get_ships(const corvanth_report* handle);
CORVANTH_API int32_t corvanth_report_get_enemy_ships(const corvanth_report* handle);
CORVANTH_API char* corvanth_report_get_enemy_name(const corvanth_report* handle, char* out);
CORVANTH_API char* corvanth_report_get_planet_name(const corvanth_report* handle, char* out);
CORVANTH_API char* corvanth_report_get_centre(const corvanth_report* handle, char* out);
CORVANTH_API char* corvanth_report_get_entry_name(const corvanth_report* handle, char* out);
/* The current entry's coordinates: 0; 2 with no current entry; 4 for a kind
 * whose entries have none.  Without an entry *x and *y are set to 0.  Either
 * pointer may be NULL. */
CORVANTH_API int corvanth_report_get_location(const corvanth_report* handle, int* x, int* y);
CORVANTH_API int32_t corvanth_report_get_production(const corvanth_report* handle);
CORVANTH_API int32_t corvanth_report_get_distance(const corvanth_report* handle);
CORVANTH_API char* corvanth_report_get_sender(const corvanth_report* handle, char* out);
CORVANTH_API char* corvanth_report_get_recipient(const corvanth_report* handle, char* out);
CORVANTH_API char* corvanth_report_get_winner(const corvanth_report* handle, char* out);
/* As corvanth_orders_get_text, for the text of a 'W' record. */
CORVANTH_API long corvanth_report_get_text(const corvanth_report* handle, char* out, size_t size);
/* The reason letter of 'j', 'm', 's' and 'w' records; 0 for other kinds. */
CORVANTH_API int corvanth_report_get_reason(const corvanth_report* handle);

#ifdef __cplusplus
}
#endif

#endif /* CORVANTH_CORVANTH_H */
