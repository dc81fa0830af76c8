// The readable text form of orders: parsing it into order records and
// writing records back in the same form, for the corvanth-orders tool.
//
// One order per line: a verb and its words, separated by spaces or tabs.
//   join PLAYER_ID EMPIRE          send EMPIRE ORIGIN DESTINATION SHIPS
//   planets EMPIRE                 fleets EMPIRE
//   map EMPIRE CENTRE              write EMPIRE RECIPIENT TEXT
//   resign EMPIRE
// Verbs ignore letter case.  '#' outside double quotes starts a comment that
// runs to the end of the line; blank lines are skipped; a line ends at LF or
// CR LF.  A word holding spaces, '#', '"' or '\' is written in double quotes;
// inside quotes \" is a double quote, \\ a backslash, \n a line feed, \r a
// carriage return, \t a tab and \xHH the byte with that hexadecimal value.
// A name holds at most 15 bytes, a text at most 65535; neither can hold a
// zero byte.  Numbers are decimal 32-bit integers with an optional sign.
// A byte order mark (EF BB BF) before the first line is skipped.  No order
// may name an empty empire, and a join's empire name may not begin with a
// space nor be "*" (the host refuses such joins as well).
//
// Written back, a word or text keeps its UTF-8 characters as they are;
// control bytes and bytes that are not part of a well-formed UTF-8 character
// are written as escapes, so the text is always valid UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "exchange/orders.h"

// One refused line: its number (from 1) and what is wrong with it.
struct OrdersTextError {
  int line;
  std::string problem;
};

struct OrdersText {
  std::vector<order> orders;            // in input order; complete only without errors
  std::vector<OrdersTextError> errors;  // one per bad line, in line order
};

// Parses the whole input, checking every line.
OrdersText orders_text_parse(std::string_view input);

// The text line of one order (without its line end); empty for a kind that
// has no text form.
std::string orders_text_format(const order& o);

// A word as the parser reads it back: bare when it needs no quotes, else in
// double quotes with the escapes above.
std::string orders_text_word(std::string_view bytes);
// Always in double quotes with the escapes above.
std::string orders_text_quoted(std::string_view bytes);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool orders_text_is_utf8(std::string_view bytes);
// Whether `bytes` is well-formed UTF-8 without a control character (below
// U+0020, U+007F, U+0080 to U+009F): text that can go to a terminal as it is.
bool orders_text_is_printable(std::string_view bytes);
