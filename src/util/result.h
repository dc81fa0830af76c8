// Result codes returned by every operation of the system.
//
// 0 is success; every other value keeps one meaning throughout the program,
// so a code can be passed up unchanged and reported by the drivers.
#pragma once

enum ResultCode : int {
  RC_OK = 0,         // success
  RC_LOG = 1,        // the log cannot be opened, written or closed
  RC_NONE = 2,       // nothing found, no further record or entry
  RC_IO = 3,         // a file cannot be opened, created or written
  RC_MAGIC = 4,      // wrong magic or unknown record kind
  RC_EXISTS = 5,     // the file to be created exists already (run lock: held)
  RC_ORDER = 6,      // a traversal order other than FILE_ORDER or KEY_ORDER
  RC_INDEX = 7,      // an index entry missing or unwritable
  RC_DUPLICATE = 8,  // a key already present on insert
  RC_NOMEM = 9,      // out of memory
  RC_BAD = 10,       // bad content of a text file, or a command-line error
  RC_UNFINISHED = 11,  // the game's latest turn or its create did not finish: recover it first
  RC_DAMAGED = 12,     // a table file is damaged: nothing was done; repair it first
  RC_DEAD_LOCK = 13,   // the run lock was left by a run that ended: recover first
};
