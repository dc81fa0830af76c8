// The record-file class behind the three tables.  A test build puts a
// header of this name from the test tree ahead of this one on its include
// path (tests/CMakeLists.txt), with the straightforward record files there
// behind the tables, so that whole games can be played through both and
// their files compared; the program never does.
#pragma once

#include "data/record_file.h"
template <class T>
using TableFile = RecordFile<T>;
