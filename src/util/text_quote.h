// Names and texts shown to people in messages and views: a name may hold any
// byte, so what is not printable UTF-8 is shown as an escape.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of the well-formed UTF-8 sequence at the start of `s` (1 to 4),
// or 0 when it does not start one.
std::size_t utf8_char_length(std::string_view s);

// Whether `bytes` is well-formed UTF-8 throughout.
bool text_is_utf8(std::string_view bytes);

// Whether `bytes` is well-formed UTF-8 without a control character (below
// U+0020, U+007F, U+0080 to U+009F): text that can go to a terminal as it is.
bool text_is_printable(std::string_view bytes);

// `bytes` in double quotes, with the quote, the backslash, control characters
// and bytes outside UTF-8 written as escapes (\", \\, \n, \xHH ...).
std::string text_quoted(std::string_view bytes);
