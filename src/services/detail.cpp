// The game detail file detail.data: reading its lines into a detail record.
#include "services/detail.h"

#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <string_view>

#include "services/textline.h"
#include "util/file.h"
#include "util/name.h"
#include "util/result.h"

namespace {

constexpr int kLineCap = 81;  // 80 characters per line count; the rest is dropped

struct Switch {
  const char* word;
  int32_t detail::*field;
};

constexpr Switch kSwitches[] = {
    {"nomovement", &detail::movement_phase},
    {"noproduction", &detail::production_phase},
    {"novictory", &detail::victory_phase},
    {"noorders", &detail::orders_phase},
};

struct Number {
  const char* keyword;
  int32_t detail::*field;
};

constexpr Number kNumbers[] = {
    {"planets", &detail::planets}, {"xmin", &detail::xmin}, {"xmax", &detail::xmax},
    {"ymin", &detail::ymin},       {"ymax", &detail::ymax}, {"maxdist", &detail::maxdist},
    {"speed", &detail::speed},
};

void set_defaults(detail* d) {
  *d = detail{};
  d->planets = 121;
  d->xmin = -20;
  d->xmax = 20;
  d->ymin = -20;
  d->ymax = 20;
  d->maxdist = 40;
  d->speed = 4;
  d->movement_phase = 1;
  d->production_phase = 1;
  d->victory_phase = 1;
  d->orders_phase = 1;
}

bool is_white(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// A decimal number: leading white space, an optional sign, then digits up to
// the first other character; no digits read as 0.  Values beyond the 32-bit
// range are held at its nearest end.
int32_t parse_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_white(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                 : std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > limit) value = limit;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

// Reads on to the end of a line whose first part has been read already.
void skip_rest_of_line(File& file) {
  char scrap[kLineCap];
  for (;;) {
    int n = file.read_line(scrap, kLineCap);
    if (n < 0 || scrap[n - 1] == '\n') return;
  }
}

bool is_switch(std::string_view text, detail* d) {
  if (text.empty() || text.back() != '\n') return false;
  text.remove_suffix(1);
  for (const Switch& s : kSwitches) {
    if (text_iequal(text, s.word)) {
      d->*s.field = 0;
      return true;
    }
  }
  return false;
}

// Stores the value of a keyword line; false if the line is no such command.
bool store_value(std::string_view text, detail* d) {
  std::string_view rest;
  std::string_view keyword = text_keyword(text, &rest);
  // Only a space ends the keyword, so a keyword without one is no command.
  if (rest.empty()) return false;
  std::string_view value = text_strip_line_end(rest.substr(1));
  if (text_iequal(keyword, "name")) {
    text_copy(d->name, text_cut(value, NAME_SIZE - 1));
    return true;
  }
  for (const Number& n : kNumbers) {
    if (text_iequal(keyword, n.keyword)) {
      d->*n.field = parse_number(value);
      return true;
    }
  }
  return false;
}

bool is_valid(const detail* d) {
  return d->name[0] != '\0' && d->planets != 0 && d->xmin < d->xmax && d->ymin < d->ymax &&
         d->maxdist != 0 && d->speed != 0;
}

}  // namespace

int detail_open(detail** out, const char* dir) {
  std::string name;
  if (!text_file_name(name, dir, "detail.data")) return RC_NOMEM;
  File file;
  if (!text_open(file, name.c_str())) return RC_IO;
  detail* d = new (std::nothrow) detail;
  if (d == nullptr) return RC_NOMEM;
  set_defaults(d);

  char buf[kLineCap];
  int count = 0;
  std::string_view text;
  while (text_read_line(file, buf, kLineCap, &count, &text)) {
    // The count, not the text, tells whether the line end was reached: a zero
    // byte may end the text early.
    if (count == kLineCap - 1 && buf[count - 1] != '\n') skip_rest_of_line(file);
    if (text == "\n" || (!text.empty() && text.front() == ';')) continue;
    if (is_switch(text, d)) continue;
    if (!store_value(text, d)) {
      delete d;
      return RC_BAD;
    }
  }
  file.close();
  if (!is_valid(d)) {
    delete d;
    return RC_BAD;
  }
  *out = d;
  return RC_OK;
}

void detail_close(detail* d) {
  delete d;
}

void detail_get_name(char* out, const detail* d) {
  name_get(out, d->name);
}
int32_t detail_get_planets(const detail* d) {
  return d->planets;
}
int32_t detail_get_xmin(const detail* d) {
  return d->xmin;
}
int32_t detail_get_xmax(const detail* d) {
  return d->xmax;
}
int32_t detail_get_ymin(const detail* d) {
  return d->ymin;
}
int32_t detail_get_ymax(const detail* d) {
  return d->ymax;
}
int32_t detail_get_maxdist(const detail* d) {
  return d->maxdist;
}
int32_t detail_get_speed(const detail* d) {
  return d->speed;
}
int32_t detail_get_movement_phase(const detail* d) {
  return d->movement_phase;
}
int32_t detail_get_production_phase(const detail* d) {
  return d->production_phase;
}
int32_t detail_get_victory_phase(const detail* d) {
  return d->victory_phase;
}
int32_t detail_get_orders_phase(const detail* d) {
  return d->orders_phase;
}
