// The command drivers that the entry point dispatches to.  Each is given the
// configuration path and the extra argument slots of the command line and
// returns the run's exit status.
#pragma once

int create_run(const char* path, const char* const extra[10]);
int turn_run(const char* path, const char* const extra[10]);
