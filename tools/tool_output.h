// Where the tools may write.  A file the operator names for a tool's output
// (an -o FILE, a directory for split reports or a page) must never be one of
// a game's own files: its tables, detail, orders or report, or a turn record
// under its history/.  One check for every tool that writes such a file.
//
// `game_dir` is the game's directory (a prefix or a plain path).  Names are
// compared as the file system sees them: symbolic links are followed, and a
// file that is another name (a hard link) of one of the game's files is
// refused wherever it stands.
#pragma once

#include <optional>
#include <string>

// 0 when the file `name` may be written; 10 with `error` saying why not:
// it lies in the game directory or below it, or it is a name of one of the
// game's files.
[[nodiscard]] int tool_output_file_allowed(const std::string& name, const std::string& game_dir,
                                           std::string& error);

// 0 when files may be written into the directory `dir`; 10 with `error` set
// when it is the game directory or lies below it.
[[nodiscard]] int tool_output_dir_allowed(const std::string& dir, const std::string& game_dir,
                                          std::string& error);

// The game directory a report file belongs to, as a prefix: the directory
// holding it when that holds a detail.data, or for a report kept in a turn
// record (GAME/history/NNNN/report.data) the game's directory above the
// record; none for a report outside any game.
std::optional<std::string> tool_game_dir_of(const std::string& report_name);
