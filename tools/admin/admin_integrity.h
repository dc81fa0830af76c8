// The integrity check of a game's three tables, working on the files' bytes
// alone: each pair as table_check sees it, and the names that records give
// of each other.  Sorting keeps it at n log n for n records.
#pragma once

#include <string>
#include <vector>

#include "admin_tables.h"
#include "data/table_check.h"

struct IntegrityResult {
  bool unreadable = false;        // a data file is missing or cannot be read
  std::vector<Problem> problems;  // in the order found, table by table
  // Per table (empire, planet, fleets): its data file is damaged (missing or
  // unreadable, wrong magic, a torn record, two records with one key), or
  // only its index is; or a record of its data file names another table's
  // record that is none.
  bool data_damaged[3] = {false, false, false};
  bool names_damaged[3] = {false, false, false};
  bool index_damaged[3] = {false, false, false};
  long records[3] = {0, 0, 0};
};

// Checks the tables in the directory prefix `dir`.
IntegrityResult integrity_check(const std::string& dir);

// The index file a pack builds for the data file `data` (its bytes) of the
// table `l`: one entry per whole record in data order, deleted ones included,
// then sorted stably by key.  The data file is left as it is.
std::string index_rebuilt(const TableLayout& l, const std::string& data);
