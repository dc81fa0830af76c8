// The record-file class behind the three tables.  A test build that defines
// CORVANTH_REFERENCE_TABLES (tests/CMakeLists.txt) puts the straightforward
// record files of the test tree there instead, so that whole games can be
// played through both and their files compared; the program never does.
#pragma once

#ifdef CORVANTH_REFERENCE_TABLES
#include "data/reference/record_file_reference.h"
template <class T>
using TableFile = ReferenceRecordFile<T>;
#else
#include "data/record_file.h"
template <class T>
using TableFile = RecordFile<T>;
#endif
