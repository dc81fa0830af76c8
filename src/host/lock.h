// The run lock: the file "corvanth.sem" in the configuration directory, held
// by one run at a time.
#pragma once

// Takes the lock in one atomic step: 0 taken; 5 the lock file exists already
// (another run holds it, or an interrupted run left it); 3 it cannot be
// created.  The file stays open, with an exclusive flock, until lock_remove.
int lock_create(const char* path);

// Deletes the lock file and lets it go.
void lock_remove(const char* path);

// For the operator's tool: takes the lock as lock_create does; when the file
// exists but no live run holds it (a killed run left it), takes it over if
// `take_stale` (0), else gives 5.  `*was_stale` tells that the file was such
// a leftover.  5 when a live run holds it; 3 when it cannot be taken.
[[nodiscard]] int lock_take(const char* path, bool take_stale, bool* was_stale);

enum LockState : int { LOCK_FREE = 0, LOCK_STALE = 1, LOCK_LIVE = 2 };
// Whether the lock file is absent, left by a dead run, or held by a live run.
int lock_state(const char* path);

// True when the lock file is there and no run holds it, looked at twice a
// moment apart (a run that is starting makes the file first and takes its
// flock right after): a run that ended left it, and only
// `corvanth-admin recover` removes it.
bool lock_left_by_dead_run(const char* path);
