// The latest failed system call of the file layer in this thread, kept so
// that a message saying a step failed can name the file, the call and the
// system's error text.  The steps themselves still say only whether they
// worked (their results are the values callers check); this is what the
// driver that reports the failure adds to its line.
#pragma once

#include <string>

// Notes that `call` on `file` failed with the error number `error`.
void io_failure_note(const std::string& file, const char* call, int error);
// As io_failure_note for the open file descriptor `fd`, named as the
// operating system names it.
void io_failure_note_fd(int fd, const char* call, int error);
// Closes the open file descriptor `fd`; false, with the failure noted under
// the file's name, if the close failed.
[[nodiscard]] bool io_failure_close(int fd);
// "<file>: <call>: <error text>" of the latest failure noted since the last
// io_failure_clear, or "" when none was.
std::string io_failure_text();
// Forgets the failure noted.
void io_failure_clear();
