// Test support: making an allocation through new (std::nothrow) fail, so that
// the code paths for "no memory" can be run.
#pragma once

// The n-th allocation by new (std::nothrow) from now on returns null (n counts
// from 1); 0 switches this off.  Other allocations are not affected.
void nomem_fail_at(long n);

// Switches the failure off when it goes out of scope.
class NomemGuard {
 public:
  explicit NomemGuard(long n) { nomem_fail_at(n); }
  ~NomemGuard() { nomem_fail_at(0); }
  NomemGuard(const NomemGuard&) = delete;
  NomemGuard& operator=(const NomemGuard&) = delete;
};
