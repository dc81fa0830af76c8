// The jobs of the corvanth-orders tool on a game's orders.data: listing it in
// text form, and adding orders to it (or replacing it) in one step that
// either completes or leaves the file exactly as it was.
//
// `dir` is the game's directory prefix, ending in '/'.  Results are the
// system's result codes: 0 done; 3 a file cannot be opened, read, created or
// written; 4 orders.data is not an orders file or is damaged; 9 out of
// memory.  On failure `error` says what happened, naming the file.
#pragma once

#include <string>
#include <vector>

#include "exchange/orders.h"

// The directory as a prefix: `path` with a '/' added unless it ends in one.
std::string orders_file_prefix(const std::string& path);

// Appends one text line per order of dir's orders.data to `out`.  A damaged
// file gives 4 after the lines of the records before the damage, and the
// error names the byte offset where the damaged record begins.
int orders_file_list(const std::string& dir, std::string& out, std::string& error);

// Adds `orders` at the end of dir's orders.data, creating it with its magic
// when missing; with `replace`, makes a fresh file holding only `orders`.
// The new file is written in a temporary directory inside `dir` and renamed
// over orders.data, so on any failure orders.data is left byte for byte as
// it was.  An existing file with a wrong magic or a damaged record is
// refused (4): orders added behind the damage would never be read.
// Writers take turns: each holds an exclusive flock(2) on the directory
// itself from reading orders.data to the rename, so concurrent writers all
// add their orders.  The new file is put on the disk (fsync) before the
// rename, and the directory after it.
int orders_file_write(const std::string& dir, const std::vector<order>& orders, bool replace,
                      std::string& error);
