// The two traversal orders of the indexed record files: the order of the
// records in the data file, and ascending key order through the index.
#pragma once

enum : int { FILE_ORDER = 0, KEY_ORDER = 1 };
