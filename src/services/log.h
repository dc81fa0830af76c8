// The log file: one time-stamped line per event, appended across runs.
//
// A run opens the log once (log_start), writes lines through the messages of
// msg.h, and closes it at the end (log_stop).  Each line carries a prefix
// character chosen by its level, the local time and the text.  A mask of 16
// bits decides which levels reach the file.
#pragma once

#include <cstddef>
#include <cstdint>

// The levels of the program's messages.  A level selects its highest set bit:
// that bit of the mask decides whether the line is written, and the prefix
// character of the same number starts it.
enum : uint16_t {
  LOG_ERROR = 0x0001,    // '!' errors
  LOG_WARNING = 0x0010,  // '?' warnings
  LOG_HEADING = 0x0100,  // '*' the heading of a command
  LOG_SUMMARY = 0x1000,  // '+' results and summaries
  LOG_INFO = 0x8000,     // '-' progress and success notes
};

// Opens `file` for appending (created when missing) and writes the run's
// header: an empty line, ten dashes, two blanks, then "title, date".  Resets
// the mask to all ones and the prefix table to the default.  0, or 1 when the
// file cannot be opened (no log is open then).
int log_open(const char* file, const char* title);

// Opens the log with the program's own title and sets `mask`.  0, or 3 when
// the file cannot be opened.
int log_start(const char* file, uint16_t mask);

// Replaces the mask: bit i set lets levels whose highest bit is i through.
void log_set_mask(uint16_t mask);

// Replaces the 16 prefix characters (character i for levels whose highest bit
// is i).  0, or 2 when `table` is not exactly 16 characters (nothing changes).
int log_set_prefixes(const char* table);

// Writes "prefix time  text" as one line when the mask lets the level
// through.  Control bytes of the text are written as \xHH (a line feed as
// \x0A), so that every line of the log is one line a run wrote.  0 when
// written or masked out; 1 when the line cannot be written, and also when no
// log is open (nothing is written then).  Error, warning and heading lines
// (and the levels between, highest bit 8 or below) are handed to the operating system at
// once, together with every line before them; the other lines are held in
// memory until such a line, a new second of the clock, 64 KiB of held
// lines, log_flush or log_close.  A failure to write held lines shows in
// the result of the call that pushes them out.
int log_write(uint16_t level, const char* text);

// log_write of a text whose `length` bytes are known (no zero byte among
// them).  `plain` says the caller knows the text holds no control byte, so
// the escape pass is left out; the line is the same either way.
[[nodiscard]] int log_write_text(uint16_t level, const char* text, std::size_t length,
                                 bool plain);

// Hands every line written so far to the operating system.  0, or 1 when
// that failed (a held line could not be written) or no log is open.
int log_flush();

// Closes the log.  0, or 1 when closing failed or no log was open.
int log_close();

// Closes the log at the end of a run, if one is open.
void log_stop();
