/*
 * Gives the server its shared helpers for UTC times, tokens, JSON text, files and names. The JSON
 * helpers build on one another: json_put_name stores what json_safe returns and adds the raw bytes
 * through to_hex when something had to be replaced. The file helpers throw nothing of their own
 * for a failed system call but hand back an error text made from errno.
 */
#include "server_util.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "orders_text.h"

int64_t now_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

std::string iso_utc(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Seconds are optional, and a closing "Z" or "+00:00" is accepted; other trailing text is refused.
// In "2027-01-04T06:00+00:00" the first scan uses 16 characters, the rest is "+00:00", and seconds
// stay 0.
std::optional<int64_t> parse_iso_utc(std::string_view s) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  std::string text(s);
  int used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d%n", &y, &mo, &d, &h, &mi, &used) != 5) return std::nullopt;
  std::string_view rest = s.substr(static_cast<size_t>(used));
  if (!rest.empty() && rest[0] == ':') {
    int more = 0;
    if (std::sscanf(text.c_str() + used, ":%2d%n", &sec, &more) != 1) return std::nullopt;
    rest = rest.substr(static_cast<size_t>(more));
  }
  if (rest == "Z" || rest == "+00:00") rest = {};
  if (!rest.empty()) return std::nullopt;
  // Second 60 is let through for leap seconds; timegm carries it into the next minute.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60 || y < 1970) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = sec;
  return static_cast<int64_t>(timegm(&tm));
}

std::string to_hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Reading as unsigned char keeps both table indexes within 0 to 15: byte 0xAF gives 'a', then
  // 'f'.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string random_token() {
  unsigned char buf[32];
  randombytes_buf(buf, sizeof buf);
  return to_hex(std::string_view(reinterpret_cast<const char*>(buf), sizeof buf));
}

// No key or salt goes in, so the same token always gives the same 64 digits and can be looked up
// by its hash.
std::string token_hash(std::string_view token) {
  unsigned char out[32];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                     nullptr, 0);
  return to_hex(std::string_view(reinterpret_cast<const char*>(out), sizeof out));
}

std::string json_safe(std::string_view bytes) {
  if (orders_text_is_utf8(bytes)) return std::string(bytes);
  std::string out;
  size_t i = 0;
  while (i < bytes.size()) {
    // Take the longest well-formed character at i, else one bad byte.
    size_t taken = 0;
    for (size_t n = 1; n <= 4 && i + n <= bytes.size(); ++n)
      if (orders_text_is_utf8(bytes.substr(i, n))) {
        taken = n;
        break;
      }
    if (taken) {
      out.append(bytes.substr(i, taken));
      i += taken;
    } else {
      // One U+FFFD stands for one bad byte, so a three-byte character cut after its second byte
      // yields two of them.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

void json_put_name(nlohmann::json& j, const std::string& key, std::string_view bytes) {
  j[key] = json_safe(bytes);
  if (!orders_text_is_utf8(bytes)) j[key + "_hex"] = to_hex(bytes);
}

std::string json_dump(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

static std::string sys_error(const std::string& call, const std::string& name) {
  return name + ": " + call + ": " + std::strerror(errno);
}

std::string write_file_durably(const std::string& name, std::string_view bytes) {
  std::string scratch = name + ".new";
  int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return sys_error("open", scratch);
  size_t done = 0;
  // write may take only part of the bytes, so the loop goes on from where it stopped, and a call
  // interrupted by a signal is repeated.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The text is made before close, which could overwrite errno.
      std::string e = sys_error("write", scratch);
      ::close(fd);
      return e;
    }
    done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on incomplete content.
  if (::fsync(fd) != 0) {
    std::string e = sys_error("fsync", scratch);
    ::close(fd);
    return e;
  }
  if (::close(fd) != 0) return sys_error("close", scratch);
  if (::rename(scratch.c_str(), name.c_str()) != 0) return sys_error("rename", scratch);
  const size_t slash = name.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string(".")
                          : slash == 0               ? std::string("/")
                                                     : name.substr(0, slash);
  // The rename itself lasts through a crash only once the directory is synced. From here on the
  // new content already stands under `name`, so an error no longer means that the old file is
  // still in place.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return sys_error("open", dir);
  if (::fsync(dfd) != 0) {
    std::string e = sys_error("fsync", dir);
    ::close(dfd);
    return e;
  }
  ::close(dfd);
  return {};
}

std::optional<std::string> read_file(const std::string& name, std::string& error) {
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    error = sys_error("open", name);
    return std::nullopt;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Only A to Z are folded; other bytes, such as those of accented letters in UTF-8, must match
// exactly.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
