// The game list: the games this host serves, read from gamelist.data in the
// configuration directory, each a name (from the game's detail file) and the
// game's directory prefix.  One list per process with a current entry.
#pragma once

// Longest game directory prefix, in characters; buffers for it hold one byte more.
inline constexpr int GAMLST_DIR_MAX = 71;

// Reads path + "gamelist.data" and the detail file of every listed directory,
// putting each game at the front of the list in memory.  *line (if given) is
// set to 0 first and counts every line read.  Returns 0; 3 when the list file
// cannot be opened (the list is then unchanged); and, with the whole list
// freed and *line at the failing line: 10 for a line over 71 characters,
// 2 when a listed game's detail file fails, 9 when there is no memory.
int gamlst_open(const char* path, int* line);

// Frees every entry; the list is empty and nothing is current.
void gamlst_close();

// Makes the first entry current; 2 if the list is empty.
int gamlst_first();
// Makes the entry after the current one current; 2 (nothing changes) if the
// current entry is the last or there is no current entry.
int gamlst_next();
// Makes the first entry whose name equals name, ignoring the case of ASCII
// letters, current; 2 (nothing changes) if there is none.
int gamlst_find(const char* name);

// Copy the current entry's name (16 bytes) or directory (72 bytes) into out;
// an empty text when there is no current entry.
void gamlst_get_name(char* out);
void gamlst_get_dir(char* out);
// Replace the current entry's name (cut to 15 characters) or directory (cut
// to 71); nothing happens when there is no current entry.
void gamlst_set_name(const char* name);
void gamlst_set_dir(const char* dir);

// Puts a new entry with empty name and directory at the front and makes it
// current; 9 if there is no memory.
int gamlst_add();
// Removes and frees the current entry; 2 if there is none.  Afterwards the
// entry before it is current, or the new first entry if it was the first.
int gamlst_delete();
// Writes path + "gamelist.data" from the list: a header, then each entry's
// directory in list order.  Returns 0, or 3 if it cannot be created or written.
int gamlst_write(const char* path);
