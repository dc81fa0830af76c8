// Every console and log text of the program, one operation per message.
//
// A logged message formats its text (at most 127 characters; a longer text
// is cut), prints it on the console in its own form (prefix character, line
// end, padding or carriage return) and hands the bare text to log_write with
// its level; it returns log_write's result.  Console-only messages print and
// log nothing.  Nothing is ever written to standard error.
#pragma once

#include <cstdio>

// Console only.
void msg_banner();
void msg_usage();
void msg_command_error();
void msg_already_running();
// The lock file is there, but no run holds it: a run that ended left it
// (console only; `game` is the game the command names, or a placeholder).
void msg_dead_lock(const char* path, const char* game);
void msg_log_failed(const char* file);
void msg_config_unreadable(const char* path);
void msg_config_bad_command(int line, const char* path);
void msg_config_unwritable(const char* path);

// Console and log.
int msg_create_module();
int msg_turn_module();
int msg_config_read(const char* path);
int msg_gamelist_read(const char* path);
int msg_gamelist_unreadable(const char* path);
int msg_gamelist_bad_detail(int line, const char* path);
int msg_gamelist_bad_line(int line, const char* path);
int msg_gamelist_unwritable(const char* path);
int msg_game_not_found(const char* name);
int msg_detail_read(const char* path);
int msg_detail_unreadable(const char* path);
int msg_detail_bad_command(const char* path);
int msg_out_of_memory(const char* what);
int msg_bad_return(int code, const char* op);
int msg_cannot_open(const char* path, const char* file);
int msg_bad_header(const char* path, const char* file);
int msg_file_opened(const char* path, const char* file);
int msg_file_exists(const char* path, const char* file);
int msg_cannot_create(const char* path, const char* file);
int msg_file_created(const char* path, const char* file);
int msg_too_many_planets(long planets, long long locations);

// Progress and summaries of the command drivers and the phases of a turn.
// msg_creating_planet and msg_processing_production are console only.
void msg_creating_planet(long number, long total);
int msg_planets_created(long total);
int msg_moving_fleet(long number);
int msg_fleets_moved();
int msg_processing_order(char code);
int msg_orders_processed();
void msg_processing_production(const char* planet);
int msg_planets_processed();
int msg_checking_victory();
int msg_victory(const char* empire);
int msg_no_victory();
int msg_finished();

// Warnings and refusals added later; the orders-file ones are log only (the
// console of a turn stays as it is).
int msg_fleet_lost(long number, const char* planet);
// A send whose new fleet number (one above the highest, wrapped around past
// the greatest number) is a fleet's still in the file: the order is refused.
int msg_fleet_number_taken(const char* empire, const char* origin, long number);
int msg_orders_unreadable(const char* path);
int msg_orders_bad_header(const char* path);
int msg_orders_cut_short(long offset, const char* path);
int msg_orders_unknown_kind(long offset, const char* path);
int msg_orders_out_of_memory(long offset, const char* path);
int msg_map_bounds(long xmin, long xmax, long ymin, long ymax);
int msg_planet_limit(long planets, long limit);

// The turn record: a turn or create that did not finish, a report never put
// in place, a record that cannot be written or read.
int msg_turn_unfinished(long turn, const char* game);
int msg_game_half_made(const char* game);
int msg_report_not_placed(long turn, const char* game);
// A rollback's journal is sealed but not carried out: the turn refuses.
int msg_rollback_unfinished(const char* game);
int msg_record_failed(long turn, const char* path);
int msg_record_unreadable(const char* path);
// The line after one of those saying why: the file, the call and the
// system's error text, or what a record's manifest found.
int msg_why_failed(const char* why);
// The warning about a table's index when a turn opens it: it was missing and
// has been built again from the data file (log only, like the orders-file ones).
int msg_index_rebuilt(const char* path, const char* file);
// A damaged table file (its full name and where, then what: a line of its
// own), and the line that names the command that mends the game the turn
// refused.
int msg_table_damaged(const char* file, long offset, const char* what);
int msg_turn_refused(const char* game);

// Sends the console output to `out` instead of standard output (for tests);
// nullptr goes back to standard output.  What waits is shown first.
void msg_set_console(std::FILE* out);

// Shows the progress lines that wait to be shown (every other line is shown
// at once; the rest at the latest when the program ends).
void msg_flush();
