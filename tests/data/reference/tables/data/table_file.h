// The straightforward record files of the test tree behind the three tables,
// for the builds that play whole games through them (tests/CMakeLists.txt
// puts this directory ahead of src/ on their include path).
#pragma once

#include "data/reference/record_file_reference.h"
template <class T>
using TableFile = ReferenceRecordFile<T>;
