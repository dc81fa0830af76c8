// Helpers shared by the readers and writers of the operator's text files
// (configuration, game list, game detail): reading a line, its commands'
// keywords, and building file names from a directory prefix.
#pragma once

#include <string>
#include <string_view>

class File;

// Reads the next line of at most cap - 1 bytes into buf.  Returns false at the
// end of the file.  *count gets the number of bytes read (line end included)
// and *text the line's content: the bytes up to its first zero byte, so a
// zero byte ends the text the way it ends any string the line is used as.
bool text_read_line(File& file, char* buf, int cap, int* count, std::string_view* text);

// True for a line that holds nothing: empty (only its line end), a comment
// (";" in the first column) or one whose first byte is a zero byte.
bool text_is_blank(std::string_view text);

// The text without the line end at its end, if it has one.
std::string_view text_strip_line_end(std::string_view text);

// A command's keyword: the first word after any leading spaces, ended by the
// first space or the end of the text (only a space ends it).  *rest gets what
// follows the word, the ending space included; it is empty when no space
// ended the word.  Returns an empty view when the text holds only spaces.
std::string_view text_keyword(std::string_view text, std::string_view* rest);

// True if the word equals keyword, ignoring the case of ASCII letters.
bool text_iequal(std::string_view word, std::string_view keyword);

// The text cut to at most max characters.
std::string_view text_cut(std::string_view text, std::size_t max);

// Copies the text and a zero byte into out (at least text.size() + 1 bytes).
void text_copy(char* out, std::string_view text);

// Reads the command file prefix + name, whose lines are read in pieces of at
// most 1022 bytes.  *line is set to 0 first and counts every piece read; each
// one that is not blank goes to handle without its line end.  Stops at the
// first non-zero result of handle and returns it; otherwise returns 0 at the
// end of the file.  Returns 3 if the file cannot be opened, 9 if there is no
// memory for its name.
int text_read_commands(const char* prefix, const char* name, int* line,
                       int (*handle)(std::string_view text));

// Opens the text file `name` for reading; false if it cannot be opened or is
// not a regular file.  A FIFO or a device is never opened: reading one could
// wait for ever for a writer, so it counts as a file that cannot be read.
bool text_open(File& file, const char* name);

// Sets out to prefix followed by name.  False if there is no memory for it.
bool text_file_name(std::string& out, const char* prefix, const char* name) noexcept;
