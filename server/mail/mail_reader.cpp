/*
 * Turns the raw bytes of one mail into an IncomingMail. mail_read strips a possible mailbox
 * separator line, has GMime parse the rest, copies the header fields and lets automatic_reason
 * decide whether the mail came from a machine. That decision reads the sender already stored in
 * the result, so the addresses must be filled in first. For a mail within the size limit,
 * find_text picks a part, part_text decodes it to UTF-8, clean_text normalises it, and
 * read_commands splits the cleaned text into command values and orders.
 */
#include "mail_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "gmime_support.h"

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values other than EOF, so bytes from 0x80 up go through
  // unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Returns a view into the caller's bytes, not a copy, so the result lives only as long as they do.
// Line feeds are not stripped.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A missing header and a blank one both come back as an empty string, so callers cannot tell them
// apart.
std::string header(GMimeObject* object, const char* name) {
  const char* value = g_mime_object_get_header(object, name);
  return value == nullptr ? std::string() : std::string(trim(value));
}

// The first mailbox of an address list: its address and display name.
void first_mailbox(InternetAddressList* list, std::string& address, std::string* name) {
  // With no usable mailbox the outputs keep their old values, which for a fresh IncomingMail means
  // empty strings.
  if (list == nullptr) return;
  int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* ia = internet_address_list_get_address(list, i);
    // An entry may also be a named group, which has no address of its own; groups are passed over
    // and not searched.
    if (!INTERNET_ADDRESS_IS_MAILBOX(ia)) continue;
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia));
    if (addr == nullptr) continue;
    address = addr;
    if (name != nullptr) {
      const char* n = internet_address_get_name(ia);
      *name = n == nullptr ? std::string() : std::string(n);
    }
    return;
  }
}

bool valid_utf8(std::string_view s) {
  // GLib also rejects a zero byte when it is given an explicit length, so part_text drops zero
  // bytes before its text is tested here.
  return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr) != 0;
}

// Bytes that claim no charset, or one iconv does not know: kept when they
// are UTF-8 already, else read as Latin-1, so the text is always UTF-8.
std::string as_utf8(std::string bytes) {
  if (valid_utf8(bytes)) return bytes;
  std::string out;
  // A Latin-1 byte becomes at most two UTF-8 bytes, so twice the size is enough without growing.
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Bytes 0x80 to 0xFF become a lead byte holding the top two bits and a continuation byte
      // holding the low six: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The decoded text of a part in UTF-8.
std::string part_text(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (content == nullptr) return {};
  GPtr<GMimeStream> memory(g_mime_stream_mem_new());
  // The content is written into the filter stream, which passes it through the charset filter, if
  // there is one, into the memory stream below it.
  GPtr<GMimeStream> filtered(g_mime_stream_filter_new(memory.get()));
  const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
  bool converted = false;
  // UTF-8 and its subset US-ASCII need no conversion. A part wrongly labelled as either is still
  // caught by the validity check in as_utf8.
  if (charset != nullptr && g_ascii_strcasecmp(charset, "utf-8") != 0 &&
      g_ascii_strcasecmp(charset, "us-ascii") != 0) {
    GMimeFilter* filter = g_mime_filter_charset_new(charset, "UTF-8");
    // A charset the converter does not know gives no filter; the bytes then arrive unconverted and
    // as_utf8 decides how to read them.
    if (filter != nullptr) {
      g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), filter);
      g_object_unref(filter);
      converted = true;
    }
  }
  // A failed write gives an empty text, and mail_read still reports the status ok, with no
  // commands and no orders.
  if (g_mime_data_wrapper_write_to_stream(content, filtered.get()) < 0) return {};
  // The filter may hold back output until it is flushed, so reading the byte array earlier could
  // lose the end of the text.
  g_mime_stream_flush(filtered.get());
  // The array belongs to the memory stream, so its bytes are copied into a string before the
  // stream goes away.
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
  std::string text(reinterpret_cast<const char*>(bytes->data), bytes->len);
  // A text holds no zero bytes (nor can an order); they are dropped.
  std::erase(text, '\0');
  // A conversion that stopped at a bad byte can leave a partial character.
  return converted && valid_utf8(text) ? text : as_utf8(std::move(text));
}

bool is_attachment(GMimeObject* object) {
  if (GMIME_IS_PART(object) && g_mime_part_is_attachment(GMIME_PART(object))) return true;
  // A file name alone is enough: a text/plain part that carries one is not taken as the player's
  // text, even when it is marked inline.
  return GMIME_IS_PART(object) && g_mime_part_get_filename(GMIME_PART(object)) != nullptr;
}

// Both pointers are borrowed from the parsed message, so they must not be used after it is
// released.
struct Found {
  GMimePart* plain = nullptr;
  GMimePart* html = nullptr;
};

// Looks for the first inline text/plain part, depth first; an HTML part is
// remembered in case there is no plain text.  Attached messages are skipped.
void find_text(GMimeObject* object, Found& found, int depth) {
  // The top part has depth 0, and anything nested more than 20 levels down is ignored, which
  // bounds the recursion on deeply nested mail.
  if (object == nullptr || found.plain != nullptr || depth > 20) return;
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    int count = g_mime_multipart_get_count(multipart);
    for (int i = 0; i < count && found.plain == nullptr; ++i) {
      find_text(g_mime_multipart_get_part(multipart, i), found, depth + 1);
    }
    return;
  }
  if (!GMIME_IS_PART(object) || is_attachment(object)) return;
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (type == nullptr) return;
  if (g_mime_content_type_is_type(type, "text", "plain")) {
    // Setting this ends the search, since the loops and the entry check above test it. An HTML
    // part does not end it, because plain text may still follow.
    found.plain = GMIME_PART(object);
  } else if (g_mime_content_type_is_type(type, "text", "html") && found.html == nullptr) {
    found.html = GMIME_PART(object);
  }
}

// LF line ends, and nothing from the signature separator on.
std::string clean_text(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // The CR of a CR LF pair is skipped and its LF copied on the next round, while a lone CR
      // becomes a LF: "a\r\nb\rc" turns into "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      out += '\n';
      continue;
    }
    out += text[i];
  }
  std::size_t start = 0;
  // When the text ends in a line feed, start reaches out.size(); the last line is then empty and
  // the search ends there.
  while (start <= out.size()) {
    std::size_t end = out.find('\n', start);
    std::string_view line(out.data() + start, (end == std::string::npos ? out.size() : end) - start);
    // The bare "--" is accepted too, for mails whose trailing space was lost on the way. The whole
    // line must match, so "-- x" stays in the text.
    if (line == "-- " || line == "--") {
      out.resize(start);
      break;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Splits off the leading "game", "empire" and "password" lines.
void read_commands(IncomingMail& mail) {
  // This view, and the values cut from it, point into mail.text, so that field must not change
  // before the orders are copied out below.
  std::string_view text = mail.text;
  std::size_t pos = 0;
  int line = 1;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    // The line feed is left out of the content, except on a last line that has none.
    std::string_view content = trim(text.substr(pos, next - pos - (end == std::string_view::npos ? 0 : 1)));
    if (!content.empty()) {
      std::size_t space = content.find_first_of(" \t");
      std::string keyword = lower(content.substr(0, space));
      std::string_view value = space == std::string_view::npos ? std::string_view() : trim(content.substr(space));
      std::string* target = keyword == "game"       ? &mail.game
                            : keyword == "empire"   ? &mail.empire
                            : keyword == "password" ? &mail.password
                                                    : nullptr;
      // The first non-blank line without a known keyword ends the commands, and pos still points
      // at its start, so it becomes the first order with its indentation kept. A repeated keyword
      // replaces the earlier value.
      if (target == nullptr) break;
      *target = std::string(value);
    }
    pos = next;
    ++line;
  }
  mail.orders = std::string(text.substr(pos));
  mail.orders_line = line;
}

bool contains_word(const std::string& haystack, std::string_view word) {
  // This is a plain substring search with no check of word boundaries, and it is case-sensitive,
  // so callers lower both sides.
  return haystack.find(word) != std::string::npos;
}

// Why a mail comes from a robot, a list or ourselves (empty when it does not).
std::string automatic_reason(GMimeMessage* message, const IncomingMail& mail, const MailIdentity& self,
                             const std::string& envelope_sender, bool null_envelope) {
  GMimeObject* object = GMIME_OBJECT(message);
  std::string auto_submitted = lower(header(object, "Auto-Submitted"));
  // Only the start of the value is compared, so "no" followed by a comment still counts as not
  // automatic.
  if (!auto_submitted.empty() && auto_submitted.rfind("no", 0) != 0) return "Auto-Submitted: " + auto_submitted;
  std::string precedence = lower(header(object, "Precedence"));
  if (precedence == "bulk" || precedence == "junk" || precedence == "list") return "Precedence: " + precedence;
  std::string return_path = header(object, "Return-Path");
  if (null_envelope || return_path == "<>" || return_path == "<<>>") return "null sender";
  if (!header(object, "X-Autoreply").empty() || !header(object, "X-Autorespond").empty()) return "auto-reply";
  if (!header(object, "List-Id").empty() || !header(object, "List-Unsubscribe").empty()) return "mailing list";
  std::string own = lower(self.address);
  const char* loop_name = "X-Loop";
  GMimeHeaderList* headers = g_mime_object_get_header_list(object);
  int count = g_mime_header_list_get_count(headers);
  // X-Loop can occur several times in one mail, so the whole header list is walked instead of
  // asking for a single value.
  for (int i = 0; i < count; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(headers, i);
    if (g_ascii_strcasecmp(g_mime_header_get_name(h), loop_name) != 0) continue;
    const char* value = g_mime_header_get_value(h);
    if (value != nullptr && !own.empty() && contains_word(lower(value), own)) return "X-Loop";
  }
  // The From address and the envelope sender are both tested, as a bounce may show its origin in
  // just one of them.
  for (const std::string& sender : {mail.from, envelope_sender}) {
    std::string address = lower(sender);
    if (address.empty()) continue;
    if (!own.empty() && address == own) return "our own address";
    std::string local = address.substr(0, address.find('@'));
    if (local == "mailer-daemon" || local == "postmaster") return "mailer daemon";
  }
  GMimeContentType* type = g_mime_object_get_content_type(g_mime_message_get_mime_part(message));
  if (type != nullptr && g_mime_content_type_is_type(type, "multipart", "report")) return "delivery report";
  // Tested late so that a more telling reason, such as a null sender, is reported first.
  if (mail.from.empty()) return "no sender";
  return {};
}

}  // namespace

IncomingMail mail_read(std::string_view raw, const MailIdentity& self) {
  gmime_start();
  IncomingMail mail;
  // A mailbox-format separator line ("From sender date"), as procmail and
  // some fetchmail setups pass it on, names the envelope sender.
  std::string envelope_sender;
  bool null_envelope = false;
  // The sender is the word after "From ". A line "From <> ..." yields "<>" and marks a null
  // envelope. The line is then removed, so it is neither parsed as a header nor counted towards
  // the size limit.
  if (raw.substr(0, 5) == "From ") {
    std::size_t end = raw.find('\n');
    std::string_view line = raw.substr(5, end == std::string_view::npos ? raw.size() - 5 : end - 5);
    std::string_view who = line.substr(0, line.find_first_of(" \t\r"));
    envelope_sender = std::string(who);
    null_envelope = who.empty() || who == "<>";
    raw.remove_prefix(end == std::string_view::npos ? raw.size() : end + 1);
  }
  bool too_large = raw.size() > MAIL_SIZE_LIMIT;
  std::string_view parse = raw;
  if (too_large) {
    // Only the header block is read, for the answer's address.
    std::size_t end = raw.find("\n\n");
    std::size_t end_crlf = raw.find("\r\n\r\n");
    // npos is the largest size_t, so the minimum picks whichever blank line was found, or the
    // earlier of the two. With neither, the whole mail is taken, and the next line caps it at 64
    // KiB.
    end = std::min(end, end_crlf);
    parse = raw.substr(0, std::min<std::size_t>(end == std::string_view::npos ? raw.size() : end, 64 * 1024));
  }
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(parse.data(), parse.size()));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (message == nullptr) {
    // The status keeps its default, no_text, and a null envelope is still reported so that a
    // bounce goes unanswered.
    mail.automatic = null_envelope ? "null sender" : "";
    return mail;
  }
  first_mailbox(g_mime_message_get_from(message.get()), mail.from, &mail.from_name);
  first_mailbox(g_mime_message_get_reply_to(message.get()), mail.reply_to, nullptr);
  if (const char* id = g_mime_message_get_message_id(message.get())) mail.message_id = id;
  mail.references = header(GMIME_OBJECT(message.get()), "References");
  if (const char* subject = g_mime_message_get_subject(message.get())) mail.subject = as_utf8(subject);
  mail.from_name = as_utf8(mail.from_name);
  // Runs before the size and text checks, so automatic is also set for mails that are too large or
  // have no usable text.
  mail.automatic = automatic_reason(message.get(), mail, self, envelope_sender, null_envelope);
  if (too_large) {
    mail.status = MailRead::too_large;
    return mail;
  }
  Found found;
  find_text(g_mime_message_get_mime_part(message.get()), found, 0);
  if (found.plain == nullptr) {
    mail.status = found.html != nullptr ? MailRead::html_only : MailRead::no_text;
    return mail;
  }
  mail.status = MailRead::ok;
  mail.text = clean_text(part_text(found.plain));
  read_commands(mail);
  return mail;
}

// The result is empty when neither header gave a mailbox.
std::string mail_answer_address(const IncomingMail& mail) {
  return mail.reply_to.empty() ? mail.from : mail.reply_to;
}
