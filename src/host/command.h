// The command line: a command word, the configuration path and the
// arguments left for the command drivers.
#pragma once

// What command_parse found.
enum : int {
  CMD_NONE = 0,      // no command word
  CMD_CREATE = 1,    // "create"
  CMD_TURN = 2,      // "turn"
  CMD_HELP = 3,      // "?"
  CMD_ERROR = 4,     // "-path" without a value, or more than ten extra arguments
  CMD_BAD_PATH = 5,  // the configuration path is longer than 71 characters
};

inline constexpr int COMMAND_PATH_SIZE = 72;  // bytes of the path buffer
inline constexpr int COMMAND_EXTRA_SLOTS = 10;

// Reads the arguments after the program name.  `path` (72 bytes) receives the
// configuration path: the value of the environment variable CORVANTH,
// replaced by the value of each "-path" switch; empty when neither is given.
// `extra` receives, in order, the arguments that are neither a command word
// nor "-path" and its value; unused slots are null.  Words ignore the case of
// ASCII letters.  A path longer than 71 characters is never shortened: the
// result is then CMD_BAD_PATH, whatever else the line holds, and `path` is
// left empty.
int command_parse(char* path, const char* extra[10], int argc, const char* const* argv);
