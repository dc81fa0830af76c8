/*
 * Initialises GMime exactly once, however many threads ask for it.
 */
#include "gmime_support.h"

#include <mutex>

void gmime_start() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}
