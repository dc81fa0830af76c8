// The check of one table pair's files, working on their bytes alone: the
// magics, whole records and entries, two records with one key, and the index
// against its data file (sorted, one entry per record, each pointing at a
// record that carries its key).  Sorting keeps it at n log n for n records.
// The turn asks it what is wrong with a pair that its open found unsound;
// the operator's check shows every problem it finds.
#pragma once

#include <string>
#include <vector>

// The fixed shape of one table pair.
struct TableLayout {
  const char* table;  // "empire", "planet", "fleets"
  const char* data_magic;
  const char* index_magic;
  long record;  // bytes per record
  long key;     // bytes of the key: 16 (name) or 4 (number)
  long entry() const { return 4 + key; }
};
// Empire, planet and fleet tables, in this order.
extern const TableLayout kTableLayouts[3];

struct Problem {
  std::string file;  // the file's full name
  long offset = 0;   // byte offset in it
  std::string what;
};

// One line: "FILE: offset N: WHAT".
std::string problem_line(const Problem& p);

struct TableCheck {
  bool unreadable = false;     // the data file is missing or cannot be read
  bool data_damaged = false;   // unreadable, wrong magic, a torn record, two records with one key
  bool index_damaged = false;  // the index is missing, or does not match its data file
  long records = 0;            // whole records of the data file
  std::vector<Problem> problems;  // in the order found: the data file's first
};

// Checks the pair of table `t` (0 empires, 1 planets, 2 fleets) in the
// directory prefix `dir`.
TableCheck table_check(const std::string& dir, int t);
