// How the tools show names and texts that come from a game's files, where a
// player chose the bytes: in text, so that no control byte reaches the
// terminal and no line break forges a line, and in JSON, so that bytes that
// are not UTF-8 neither stop the output nor get lost.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// A number of ships in words: "1 ship", "0 ships", "-1 ships"; or of
// `one` and `many` ("1 defending ship").
std::string show_ships(long long n, const char* one = "ship", const char* many = "ships");

// A name or text for a line of text: as it is when every byte is a printable
// UTF-8 character and it neither begins nor ends with a space; otherwise in
// double quotes with the escapes corvanth-orders reads (\" \\ \n \r \t
// \xHH), as corvanth-report writes such a name.
std::string show_text(std::string_view bytes);

// show_text, padded with spaces to `width` bytes (a column of a table).
std::string show_cell(std::string_view bytes, std::size_t width);

// At most `max` bytes of `bytes` (a file's content quoted in a message),
// always in double quotes with the escapes of show_text, and "..." after the
// closing quote when it was longer: a message names what it refused without
// printing what a file it was led to holds.
std::string show_excerpt(std::string_view bytes, std::size_t max);

// Sets j[key] to a name or text.  JSON strings are Unicode, so bytes that are
// not UTF-8 show as U+FFFD there; the field KEY_hex then gives every byte
// back (two upper-case hexadecimal digits a byte).  Valid UTF-8 has no such
// field.
std::string show_hex(std::string_view bytes);
bool show_is_utf8(std::string_view bytes);
template <class Json>
void json_put_text(Json& j, const std::string& key, const std::string& bytes) {
  j[key] = bytes;
  if (!show_is_utf8(bytes)) j[key + "_hex"] = show_hex(bytes);
}

// Goes through `j` (objects and arrays within it too) and gives every string
// member that is not UTF-8 its KEY_hex member, as json_put_text does; an
// array holding such a string gets the member KEY_hex beside it, an array of
// the hexadecimal bytes of each of its strings (null for other elements).
// For JSON built from names before it is written.
template <class Json>
void json_add_hex(Json& j) {
  if (j.is_array()) {
    for (auto& e : j) json_add_hex(e);
    return;
  }
  if (!j.is_object()) return;
  Json added = Json::object();
  for (auto it = j.begin(); it != j.end(); ++it) {
    auto& v = it.value();
    if (v.is_string()) {
      const auto& s = v.template get_ref<const std::string&>();
      if (!show_is_utf8(s)) added[it.key() + "_hex"] = show_hex(s);
    } else if (v.is_array()) {
      bool bad = false;
      for (const auto& e : v) bad = bad || (e.is_string() && !show_is_utf8(e.template get_ref<const std::string&>()));
      if (bad) {
        Json hex = Json::array();
        for (const auto& e : v) {
          hex.push_back(e.is_string() ? Json(show_hex(e.template get_ref<const std::string&>())) : Json(nullptr));
        }
        added[it.key() + "_hex"] = hex;
      }
      json_add_hex(v);
    } else {
      json_add_hex(v);
    }
  }
  for (auto it = added.begin(); it != added.end(); ++it) j[it.key()] = it.value();
}

// The JSON text of `j` (indent < 0: one line); never throws: a string that
// is not UTF-8 anyway (which json_put_text keeps from happening) shows its
// bad bytes as U+FFFD.
template <class Json>
std::string json_text(const Json& j, int indent = -1) {
  return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}
