// Test-only view into the indexed record files: how many sort passes over an
// index have run since the program started (tests compare two readings).
#pragma once

long recordfile_sort_passes();
