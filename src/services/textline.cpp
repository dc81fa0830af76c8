// Line reading and command parsing for the operator's text files.
#include "services/textline.h"

#include <sys/stat.h>

#include <cstring>
#include <new>

#include "util/file.h"
#include "util/result.h"

namespace {

// Folds by plain range test, so the locale plays no part and bytes outside A to Z, UTF-8 ones
// included, pass unchanged.
char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool text_read_line(File& file, char* buf, int cap, int* count, std::string_view* text) {
  int n = file.read_line(buf, cap);
  // On this path *count and *text keep their old values.
  if (n < 0) return false;
  *count = n;
  // The search stops at the n bytes read. For "ab", a zero byte, "cd" and a line end, *count is 6
  // but *text is "ab".
  const void* zero = std::memchr(buf, '\0', static_cast<std::size_t>(n));
  std::size_t len = zero == nullptr
                        ? static_cast<std::size_t>(n)
                        : static_cast<std::size_t>(static_cast<const char*>(zero) - buf);
  *text = std::string_view(buf, len);
  return true;
}

bool text_is_blank(std::string_view text) {
  // The empty test must come first, since front() needs a character. A line of spaces is not blank
  // here.
  return text.empty() || text.front() == '\n' || text.front() == ';';
}

std::string_view text_strip_line_end(std::string_view text) {
  // Removes one '\n' only; a '\r' before it stays in the text.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

std::string_view text_keyword(std::string_view text, std::string_view* rest) {
  std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    *rest = std::string_view();
    return std::string_view();
  }
  // For " name  Foo", start is 1 and end is 5: the word is "name" and *rest is "  Foo", both
  // spaces kept.
  std::size_t end = text.find(' ', start);
  if (end == std::string_view::npos) {
    *rest = std::string_view();
    return text.substr(start);
  }
  *rest = text.substr(end);
  return text.substr(start, end - start);
}

bool text_iequal(std::string_view word, std::string_view keyword) {
  if (word.size() != keyword.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (fold(word[i]) != fold(keyword[i])) return false;
  }
  return true;
}

std::string_view text_cut(std::string_view text, std::size_t max) {
  return text.substr(0, max < text.size() ? max : text.size());
}

void text_copy(char* out, std::string_view text) {
  // An empty view may hold a null pointer, which memcpy must not be given.
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
}

int text_read_commands(const char* prefix, const char* name, int* line,
                       int (*handle)(std::string_view text)) {
  constexpr int kLineCap = 1023;
  int dummy = 0;
  if (line == nullptr) line = &dummy;
  *line = 0;
  std::string file_name;
  if (!text_file_name(file_name, prefix, name)) return RC_NOMEM;
  File file;
  if (!text_open(file, file_name.c_str())) return RC_IO;
  char buf[kLineCap];
  int count = 0;
  std::string_view text;
  while (text_read_line(file, buf, kLineCap, &count, &text)) {
    // Counted before the blank test, so when handle fails *line gives the piece it refused, with
    // comments and empty lines included.
    ++*line;
    if (text_is_blank(text)) continue;
    // The view points into buf, which the next read overwrites, so handle must copy what it keeps.
    int rc = handle(text_strip_line_end(text));
    if (rc != RC_OK) return rc;
  }
  return RC_OK;
}

bool text_open(File& file, const char* name) {
  struct stat st;
  if (::stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return file.open(name, FileMode::kRead);
}

bool text_file_name(std::string& out, const char* prefix, const char* name) noexcept {
  try {
    // No separator is added: a directory prefix must bring its own slash.
    out.assign(prefix);
    out.append(name);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
