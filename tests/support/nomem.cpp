// Test support: a replacement of the non-throwing operator new that can be
// told to fail once.
#include "support/nomem.h"

#include <cstddef>
#include <new>

namespace {

long g_fail_at = 0;
long g_count = 0;

}  // namespace

void nomem_fail_at(long n) {
  g_fail_at = n;
  g_count = 0;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (g_fail_at != 0 && ++g_count == g_fail_at) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}
