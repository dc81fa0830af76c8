// The record steps of the turn command (layout in src/record/RECORD.md): the
// refusal of a game whose latest turn did not finish, the record begun
// before any table changes, the report put in place and the record finished
// at the end.  One turn at a time; the state is the module's.
#pragma once

struct detail;

// The name the turn writes its report under until it puts it in place.
inline constexpr char kReportScratch[] = "report.temp";

// Makes the next turn play the unfinished record `turn` once more instead of
// beginning a new record: its orders, detail file and (given to the turn)
// seed.  -1 goes back to beginning new records.
void turn_record_again(long turn);

// Refuses a game whose latest record is unfinished or whose last report was
// never put in place (11, after one message naming `game`), then begins the
// turn's record with `seed`; in the mode of turn_record_again, replaces `*d`
// by the recorded detail file instead.  0, or the failing code after its
// message (3 when the record cannot be written; nothing is left of it).
[[nodiscard]] int turn_record_begin(const char* game_dir, const char* game, unsigned seed,
                                    detail** d);

// The record begun is written, and on its way to the disk, but not yet in
// place: the turn may open and read its tables meanwhile, and seals the
// record before anything changes a file of the game.  0 (also with nothing
// to seal), or 3 after the message of a record that cannot be written;
// nothing is left of the record then.
[[nodiscard]] int turn_record_seal(const char* game_dir);

// Where the orders phase reads orders.data: the game directory, or the
// record's copy for a turn played again.
const char* turn_record_orders_dir();

// The turn stopped before it changed anything: its new record is removed,
// sealed or not, once the game's tables are on the disk.  When they cannot
// be put there the record stays, unfinished, and the turn says so, naming
// `game` and the way to recover.
void turn_record_drop(const char* game_dir, const char* game);

// The turn's last steps after its tables were closed and packed (each pack
// puts its new files on the disk itself): the record gets the report and its
// marker, then report.temp becomes report.data.  0, or 3 after a message.
[[nodiscard]] int turn_record_finish(const char* game_dir);

// Says that this turn did not finish and how to recover it.
void turn_record_unfinished(const char* game);

// The create's record (turn 0).  Refuses a half-made game (11, after its
// message); in a directory without tables and records, begins record 0
// before any table is made and sets `*recorded`.  0, or the failing code
// after its message.
[[nodiscard]] int create_record_begin(const char* game_dir, const char* game, unsigned seed,
                                      bool* recorded);

// The create's end: when it `made` every table, they are copied into record
// 0 and it is marked finished (0, or 3 after a message); otherwise the game
// is half made and says so (11).
[[nodiscard]] int create_record_end(const char* game_dir, const char* game, bool made);
