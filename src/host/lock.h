// The run lock: the file "corvanth.sem" in the configuration directory, held
// by one run at a time.
#pragma once

// Takes the lock in one atomic step: 0 taken; 5 the lock file exists already
// (another run holds it, or an interrupted run left it); 3 it cannot be
// created.
int lock_create(const char* path);

// Deletes the lock file.
void lock_remove(const char* path);
