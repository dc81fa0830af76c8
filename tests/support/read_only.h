// Test support: reading files that may not be written.  A file made read-only
// with chmod still opens for writing to root, so a test of "this is only
// read" runs the step in a child process that, when the tests run as root,
// first gives up root for an unprivileged user and group.
#pragma once

#include <functional>
#include <string>

// Runs `step` in a child process without the right to write files made
// read-only (mode 0444) and gives its result, or -1 when the child could
// not be made or did not end by itself.  Directories the step enters must be
// open to others (make_traversable).
int run_unprivileged(const std::function<int()>& step);

// Lets every user enter `dir` and read what is in it (mode 0755).
void make_traversable(const std::string& dir);

// The access modes (O_RDONLY, O_WRONLY or O_RDWR) of this process's open
// descriptors on the file `path`, one per descriptor.
std::string open_access_modes(const std::string& path);
