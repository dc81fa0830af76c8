// Test support: the fault switch.  It puts a table of system calls of its
// own in place of the operating system's (FileCalls), so a chosen read,
// write, sync, rename, remove or create fails, or ends the process there, as
// a crash, a failing disk or a full disk would.  Only tests and the test-built
// program corvanth_faulty link it; the installed program has no such switch.
#pragma once

enum class FaultAction {
  kFail,  // the chosen call fails (EIO)
  kExit,  // the process ends at once with status 99 instead of making the call
  kFull,  // from the chosen call on, every write and directory creation fails (ENOSPC)
};

// Writes into the block cache (write, put, print): after file_fault_set(n,
// action) the n-th from now fails, or ends the process (kExit).  n = 0
// switches it off.
void file_fault_set(long nth_write, FaultAction action = FaultAction::kFail);
// Writes into the cache counted since the last file_fault_set.
long file_fault_writes();

// The calls that read or change a file, below the cache: an open, a read
// (pread), a file's status (fstat), a close, a lock (flock), a write-back
// (pwrite), a sync, a rename, a remove, a link, a directory made or
// removed, and the advice to start writing bytes to the disk.  After fault_calls_set(n, action) the n-th of
// them from now is hit.  n = 0 switches it off.
void fault_calls_set(long nth_call, FaultAction action = FaultAction::kFail);
// Such calls counted since the last fault_calls_set.
long fault_calls_count();
// True if the call hit after the last fault_calls_set that chose one was
// mere advice (to start writing bytes to the disk), whose failure fails
// nothing; switching the switch off keeps the answer.
bool fault_hit_advice();

// From now on every hard link fails with the error number `error`, as on a
// file system that refuses them (EXDEV, EPERM, EMLINK, EOPNOTSUPP) or one
// that fails (EIO, ENOSPC).  0 lets links work again.
void fault_link_error_set(int error);

// Reads CORVANTH_FAULT_WRITE and CORVANTH_FAULT_CALL ("N", "N:exit" or
// "N:full") and sets the switches they name; CORVANTH_FAULT_LINK (an error
// number) makes every link fail with that error.
void fault_switch_from_env();
