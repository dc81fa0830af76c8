// Names: empire, planet and game names of at most 15 characters held in
// 16-byte fields that end in a zero byte.
//
// Lookups ignore the case of the letters A to Z only (no other byte is folded,
// bytes compare unsigned); ownership tests compare byte for byte.  Every
// function here stays inside the 16 bytes of a field, so a field read from a
// damaged file without its zero byte can never be overrun.
#pragma once

#include <cstddef>

inline constexpr std::size_t NAME_SIZE = 16;  // bytes in a name field
inline constexpr std::size_t NAME_CHARS = 15;  // characters a name can hold

// Copies at most 15 characters of `text` and a zero byte into `field` (a
// longer text is cut).  The bytes after the zero stay as they were, so a record
// keeps its on-disk bytes the way a plain string copy leaves them.
void name_set(char* field, const char* text);

// Copies the 16-byte `field` into `out` (at least 16 bytes); the copy always
// ends in a zero byte.
void name_get(char* out, const char* field);

// Ends a field read from a file: if its 16 bytes hold no zero byte, the last
// byte becomes zero, so the name is its first 15 characters.
void name_terminate(char* field);

// Length of the name in a field: up to its zero byte, at most 16.
std::size_t name_length(const char* field);

// Key order of names: byte by byte after folding 'A'-'Z' to 'a'-'z', unsigned,
// up to the first zero byte (at most 16 bytes); a prefix comes first.
// Negative, zero or positive like memcmp.
int name_compare(const char* a, const char* b);

// Equal in key order (letter case of A to Z ignored).
inline bool name_equal_nocase(const char* a, const char* b) { return name_compare(a, b) == 0; }

// Equal byte for byte up to the zero byte (at most 16 bytes).
bool name_equal(const char* a, const char* b);

// Whole-string comparison ignoring the case of ASCII letters (command words,
// keywords); no length limit.  True when equal.
bool ascii_iequal(const char* a, const char* b);
