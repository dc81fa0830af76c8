// Parsing and writing the readable text form of orders.
#include "orders_text.h"

#include "util/text_quote.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

#include "util/name.h"

namespace {

constexpr std::size_t kTextMax = 65535;  // a text's length is stored in 16 bits

// The words an order takes after its verb, with how each is checked.
enum class Arg { kPlayerId, kEmpire, kOrigin, kDestination, kShips, kCentre, kRecipient, kText };

// Only the first count entries of args have meaning. The rest are zero-filled, which equals
// kPlayerId, so loops must stop at count and not at the size of the array.
struct Verb {
  std::string_view word;
  char kind;
  std::array<Arg, 4> args;
  std::size_t count;
};

// Both parsing and formatting run off this table, so the order of args is the order of words in a
// line. A new verb also has to go into the list of known verbs in parse_order's error, and its
// letter into kKinds in orders_file.cpp.
constexpr Verb kVerbs[] = {
    {"join", 'J', {Arg::kPlayerId, Arg::kEmpire}, 2},
    {"send", 'S', {Arg::kEmpire, Arg::kOrigin, Arg::kDestination, Arg::kShips}, 4},
    {"planets", 'P', {Arg::kEmpire}, 1},
    {"fleets", 'F', {Arg::kEmpire}, 1},
    {"map", 'M', {Arg::kEmpire, Arg::kCentre}, 2},
    {"write", 'W', {Arg::kEmpire, Arg::kRecipient, Arg::kText}, 3},
    {"resign", 'R', {Arg::kEmpire}, 1},
};

const char* arg_label(Arg a) {
  switch (a) {
    case Arg::kPlayerId:
      return "player id";
    case Arg::kEmpire:
      return "empire name";
    case Arg::kOrigin:
      return "origin";
    case Arg::kDestination:
      return "destination";
    case Arg::kShips:
      return "ships";
    case Arg::kCentre:
      return "centre";
    case Arg::kRecipient:
      return "recipient";
    case Arg::kText:
      return "text";
  }
  return "";
}

bool is_number(Arg a) {
  return a == Arg::kPlayerId || a == Arg::kShips;
}

const Verb* verb_of_word(std::string_view word) {
  std::string w(word);
  for (const Verb& v : kVerbs) {
    // ascii_iequal is given C strings, and a string_view promises no terminating zero, hence the
    // copies.
    if (ascii_iequal(w.c_str(), std::string(v.word).c_str())) return &v;
  }
  return nullptr;
}

const Verb* verb_of_kind(char kind) {
  for (const Verb& v : kVerbs) {
    if (v.kind == kind) return &v;
  }
  return nullptr;
}

bool is_separator(char c) {
  return c == ' ' || c == '\t';
}

// Bytes that a bare word cannot hold.
bool needs_quotes(unsigned char c) {
  // The unsigned type matters here: as negative signed chars, the bytes of UTF-8 characters from
  // 0x80 up would pass as below 0x20 and force quotes.
  return c <= 0x20 || c == 0x7F || c == '"' || c == '#' || c == '\\';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Why an empire name cannot stand in an order of this kind, if it cannot:
// an empty name is the owner of the planets of nobody, a name beginning with
// a space cannot be written into a list, and "*" is the recipient meaning
// every empire.
std::optional<std::string> empire_problem(const std::string& name, char kind) {
  if (name.empty()) return "the empire name is empty";
  // The remaining checks apply to joins alone, where the name is introduced; other orders may
  // carry such a name.
  if (kind != 'J') return std::nullopt;
  if (name.front() == ' ') {
    return "empire name " + orders_text_quoted(name) + " begins with a space";
  }
  if (name == "*") return "empire name \"*\" is the recipient meaning every empire";
  return std::nullopt;
}

// How a bad escape is named in an error: the backslash and its byte.
std::string escape_shown(char e) {
  const std::string quoted = orders_text_quoted(std::string(1, e));
  // Appended piece by piece: g++ 12 reports a false overlap (-Wrestrict)
  // for a literal + std::string here in optimised builds.
  std::string shown = "\\";
  // The quoted form brings its own pair of double quotes, which are cut off here. For the byte q
  // it is three characters long, one of them is copied, and the result is \q.
  shown.append(quoted, 1, quoted.size() - 2);
  return shown;
}

// Splits one line (without its line end) into words, or says what is wrong.
std::optional<std::string> split_words(std::string_view line, std::vector<std::string>& words) {
  // No value means success, with the words added to the vector; a blank or comment line succeeds
  // with none. When a problem is returned, words found before it are still in the vector, so the
  // caller has to look at the problem first.
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (true) {
    while (i < n && is_separator(line[i])) ++i;
    if (i == n || line[i] == '#') return std::nullopt;
    std::string word;
    if (line[i] != '"') {
      // A # ends a bare word as well as standing before one: map Sol#x gives the words map and
      // Sol, and the rest is a comment.
      while (i < n && !is_separator(line[i]) && line[i] != '#') {
        if (line[i] == '"') {
          return "a double quote inside a word: put the whole word in double quotes";
        }
        if (line[i] == '\0') return "a zero byte in the line";
        // A backslash has no special meaning outside quotes, so a bare a\n is three characters and
        // not a line feed.
        word += line[i++];
      }
      words.push_back(std::move(word));
      continue;
    }
    ++i;  // the opening quote
    while (true) {
      // A quoted word cannot run on to the next line, because only one line is passed in.
      if (i == n) return "no closing double quote";
      char c = line[i++];
      if (c == '"') break;
      if (c == '\0') return "a zero byte in the line";
      if (c != '\\') {
        word += c;
        continue;
      }
      if (i == n) return "no closing double quote";
      char e = line[i++];
      switch (e) {
        case '"':
        case '\\':
          word += e;
          break;
        case 'n':
          word += '\n';
          break;
        case 'r':
          word += '\r';
          break;
        case 't':
          word += '\t';
          break;
        case 'x': {
          // Each digit is checked against the end of the line before it is read. \x41 gives hi 4
          // and lo 1, so 4 * 16 + 1 = 65, the letter A.
          int hi = i < n ? hex_value(line[i]) : -1;
          int lo = i + 1 < n ? hex_value(line[i + 1]) : -1;
          if (hi < 0 || lo < 0) return "\\x needs two hexadecimal digits";
          i += 2;
          // Words are handed to the record as C strings, so a zero byte would silently cut the
          // rest off.
          if (hi == 0 && lo == 0) return "a name or text cannot hold a zero byte (\\x00)";
          word += static_cast<char>(hi * 16 + lo);
          break;
        }
        default:
          return "unknown escape " + escape_shown(e) +
                 " inside double quotes (known: \\\" \\\\ \\n \\r \\t \\xHH)";
      }
    }
    // Refusing this keeps "a"b from being read as two words. A comment may follow directly, as in
    // "a"#note.
    if (i < n && !is_separator(line[i]) && line[i] != '#') {
      return "a word goes on right after its closing double quote";
    }
    // A pair of quotes with nothing between them still makes a word, so an empty text can be given
    // and counts as one of the words the verb takes.
    words.push_back(std::move(word));
  }
}

std::optional<int32_t> parse_int32(std::string_view s) {
  // from_chars takes a minus sign but no plus, so the plus is removed by hand. The digit check
  // after it refuses "+" alone and "+-5", which from_chars would otherwise read as -5.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  }
  int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // ec catches an empty word and a value out of range such as 2147483648; the end check catches
  // trailing bytes, as in 12x, where from_chars stops happily after 12.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Checks one word of an order and stores it in the record.
std::optional<std::string> store_arg(order& o, Arg a, const std::string& word) {
  if (is_number(a)) {
    std::optional<int32_t> v = parse_int32(word);
    if (!v)
      return std::string(arg_label(a)) + " " + orders_text_quoted(word) +
             " is not a 32-bit integer";
    if (a == Arg::kPlayerId) {
      orders_set_player_id(&o, *v);
    } else {
      orders_set_ships(&o, *v);
    }
    return std::nullopt;
  }
  if (a == Arg::kText) {
    // The length is checked before storing, since one above 65535 would not fit the 16 bits kept
    // for it.
    if (word.size() > kTextMax) {
      return "text is " + std::to_string(word.size()) + " bytes long; a text holds at most " +
             std::to_string(kTextMax);
    }
    orders_set_text(&o, word.c_str());
    return std::nullopt;
  }
  // The limit counts bytes and not characters, so a name with accented letters in UTF-8 reaches it
  // sooner.
  if (word.size() > NAME_CHARS) {
    return std::string(arg_label(a)) + " " + orders_text_quoted(word) + " is " +
           std::to_string(word.size()) + " bytes long; a name holds at most " +
           std::to_string(NAME_CHARS);
  }
  const char* w = word.c_str();
  switch (a) {
    case Arg::kEmpire:
      orders_set_empire_name(&o, w);
      break;
    case Arg::kOrigin:
      orders_set_origin(&o, w);
      break;
    case Arg::kDestination:
      orders_set_destination(&o, w);
      break;
    case Arg::kCentre:
      orders_set_centre(&o, w);
      break;
    case Arg::kRecipient:
      orders_set_recipient(&o, w);
      break;
    default:
      // Numbers and text have returned above, so only the name cases get as far as this switch.
      break;
  }
  return std::nullopt;
}

std::string arg_list(const Verb& v) {
  std::string s;
  for (std::size_t i = 0; i < v.count; ++i)
    s += (i > 0 ? ", " : "") + std::string(arg_label(v.args[i]));
  return s;
}

// Turns the words of one line into an order, or says what is wrong.
std::optional<std::string> parse_order(const std::vector<std::string>& words, order& o) {
  // The caller must pass at least one word; orders_text_parse skips lines that have none.
  const Verb* v = verb_of_word(words[0]);
  if (v == nullptr) {
    return "unknown verb " + orders_text_quoted(words[0]) +
           " (known: join, send, planets, fleets, map, write, resign)";
  }
  std::size_t given = words.size() - 1;
  // The count has to match exactly before the loop below may index words[i + 1]. For send, four
  // words must follow the verb, so the vector holds five.
  if (given != v->count) {
    return std::string(v->word) + " takes " + std::to_string(v->count) +
           (v->count == 1 ? " word" : " words") + " after it (" + arg_list(*v) + "), not " +
           std::to_string(given);
  }
  orders_set_kind(&o, v->kind);
  for (std::size_t i = 0; i < v->count; ++i) {
    if (auto problem = store_arg(o, v->args[i], words[i + 1])) return problem;
    if (v->args[i] == Arg::kEmpire) {
      // The name is already stored by now, but the caller drops the whole record when a problem
      // comes back.
      if (auto problem = empire_problem(words[i + 1], v->kind)) return problem;
    }
  }
  return std::nullopt;
}

std::string name_word(char* got) {
  // An empty pair of quotes keeps the word's place in the line; leaving it out would shift the
  // words after it and change their count.
  return got != nullptr ? orders_text_word(got) : std::string("\"\"");
}

}  // namespace

OrdersText orders_text_parse(std::string_view input) {
  OrdersText result;
  // A byte order mark that an editor put before the first line.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (input.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    input.remove_prefix(kByteOrderMark.size());
  }
  int line_no = 0;
  while (!input.empty()) {
    std::size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    // The last line may lack its line feed: find then gives npos, substr takes all that is left,
    // and the input becomes empty, which ends the loop.
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    // Blank and comment lines are counted too, so the numbers in errors match what an editor
    // shows.
    ++line_no;
    // Only one carriage return is removed; a second one would become part of the last bare word.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string> words;
    std::optional<std::string> problem = split_words(line, words);
    if (!problem && words.empty()) continue;
    // A fresh record for each line, so nothing stored for a refused line can show up in the next
    // order.
    order o{};
    if (!problem) problem = parse_order(words, o);
    // A bad line does not stop the parsing, so one run reports the first problem of each bad line.
    if (problem) {
      result.errors.push_back({line_no, *problem});
    } else {
      result.orders.push_back(std::move(o));
    }
  }
  return result;
}

std::string orders_text_format(const order& o) {
  const Verb* v = verb_of_kind(orders_get_kind(&o));
  if (v == nullptr) return "";
  std::string line(v->word);
  // One buffer serves all the names, because name_word copies each into a string before the next
  // getter is called.
  char buf[NAME_SIZE];
  for (std::size_t i = 0; i < v->count; ++i) {
    line += ' ';
    switch (v->args[i]) {
      case Arg::kPlayerId:
        line += std::to_string(orders_get_player_id(&o));
        break;
      case Arg::kShips:
        line += std::to_string(orders_get_ships(&o));
        break;
      case Arg::kEmpire:
        line += name_word(orders_get_empire_name(buf, &o));
        break;
      case Arg::kOrigin:
        line += name_word(orders_get_origin(buf, &o));
        break;
      case Arg::kDestination:
        line += name_word(orders_get_destination(buf, &o));
        break;
      case Arg::kCentre:
        line += name_word(orders_get_centre(buf, &o));
        break;
      case Arg::kRecipient:
        line += name_word(orders_get_recipient(buf, &o));
        break;
      case Arg::kText: {
        std::unique_ptr<char[]> text = orders_get_text(&o);
        // Text is quoted even when it is a single plain word, and a missing one is written as an
        // empty pair of quotes, so the line keeps its word count.
        line += orders_text_quoted(text != nullptr ? text.get() : "");
        break;
      }
    }
  }
  return line;
}

std::string orders_text_word(std::string_view bytes) {
  // An empty word written bare would vanish from the line, and one with control or malformed bytes
  // needs escapes, which exist only inside quotes. Printable words are then searched for bytes
  // such as spaces: Sol stays bare, while New Sol is quoted.
  if (bytes.empty() || !orders_text_is_printable(bytes)) return orders_text_quoted(bytes);
  for (char c : bytes) {
    if (needs_quotes(static_cast<unsigned char>(c))) return orders_text_quoted(bytes);
  }
  return std::string(bytes);
}

bool orders_text_is_utf8(std::string_view bytes) { return text_is_utf8(bytes); }

std::string orders_text_quoted(std::string_view bytes) { return text_quoted(bytes); }

bool orders_text_is_printable(std::string_view bytes) { return text_is_printable(bytes); }
