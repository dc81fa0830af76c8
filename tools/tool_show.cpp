// Names and texts of a game's files, shown safely in text and in JSON.
#include "tool_show.h"

#include "orders_text.h"

namespace {

// Whether a name can stand in a line as it is.
bool plain(std::string_view bytes) {
  if (bytes.empty()) return true;
  if (bytes.front() == ' ' || bytes.back() == ' ') return false;
  for (char c : bytes) {
    if (c == '"' || c == '\\') return false;
  }
  return orders_text_is_printable(bytes);
}

}  // namespace

std::string show_ships(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string show_text(std::string_view bytes) {
  return plain(bytes) ? std::string(bytes) : orders_text_quoted(bytes);
}

std::string show_cell(std::string_view bytes, std::size_t width) {
  std::string s = show_text(bytes);
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string show_excerpt(std::string_view bytes, std::size_t max) {
  if (bytes.size() <= max) return orders_text_quoted(bytes);
  // Not inside a UTF-8 character: back to the start of the one at the cut,
  // which is at most three bytes back (bytes that are no UTF-8 are cut
  // where they are).
  std::size_t cut = max;
  for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80;
       ++back) {
    --cut;
  }
  if ((static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) cut = max;
  return orders_text_quoted(bytes.substr(0, cut)) + "...";
}

bool show_is_utf8(std::string_view bytes) {
  return orders_text_is_utf8(bytes);
}

std::string show_hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto u = static_cast<unsigned char>(c);
    hex += kHex[u >> 4];
    hex += kHex[u & 0xF];
  }
  return hex;
}
