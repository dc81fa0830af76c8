// Test support: checks of a table pair as it lies on disk, byte by byte,
// without the record modules, for tests that must not trust what they test.
#pragma once

#include <string>
#include <vector>

// The three tables by the names their files begin with.
inline const std::vector<std::string> kTableNames = {"empire", "planet", "fleets"};

// What is wrong with the pair `table` ("empire", "planet" or "fleets") in the
// directory prefix `dir`; empty when it is consistent: both magics right, the
// data file whole records, the index exactly one entry per record pointing at
// it and carrying its key, the entries in ascending key order.  With `packed`
// no record may have its deleted bit set either.
std::string table_problem(const std::string& dir, const std::string& table, bool packed);

// The keys of the records in the bytes of a data file of `table` (magic and
// records; a torn tail is ignored), as text (names, or numbers in decimal);
// with `live_only` only those whose deleted bit is clear.
std::vector<std::string> table_keys(const std::string& bytes, const std::string& table,
                                    bool live_only);
