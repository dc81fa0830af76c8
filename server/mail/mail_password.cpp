/*
 * Loads or creates the server's mail key and computes each player's password from it.
 * mail_key_load has to succeed first, since it initialises libsodium and fills the key the other
 * functions take. Checking a password computes it anew and compares, so nothing is stored per
 * player.
 */
#include "mail_password.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

// Reads errno, so it must run before any call that may change it; that is why the failures below
// are built before close.
MailStatus io_error(const char* call, const std::string& file) {
  return {std::string(call) + " " + file + ": " + std::strerror(errno)};
}

// "mail.key" gives ".", "/mail.key" gives "/", "/data/mail.key" gives "/data".
std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

MailStatus create_key(const std::string& path, MailKey& key) {
  randombytes_buf(key.data(), key.size());
  std::string temp = path + ".new";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return io_error("open", temp);
  ssize_t n = write(fd, key.data(), key.size());
  if (n != static_cast<ssize_t>(key.size())) {
    MailStatus failure = io_error("write", temp);
    close(fd);
    return failure;
  }
  // Synced before the link, so that the final name can't point to a partly written key after a
  // crash. The directory sync further down makes the name itself durable.
  if (fsync(fd) != 0) {
    MailStatus failure = io_error("fsync", temp);
    close(fd);
    return failure;
  }
  if (close(fd) != 0) return io_error("close", temp);
  // Two servers starting at once: the first key to land wins, and both use it.
  if (link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) return io_error("link", path);
  unlink(temp.c_str());
  std::string dir = directory_of(path);
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return io_error("open", dir);
  int synced = fsync(dfd);
  close(dfd);
  if (synced != 0) return io_error("fsync", dir);
  return {};
}

}  // namespace

MailStatus mail_key_load(const std::string& path, MailKey& key) {
  if (sodium_init() < 0) return {"sodium_init failed"};
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only a missing file leads to a new key. Doing so on other errors, such as denied access, would
  // change every password.
  if (fd < 0 && errno == ENOENT) {
    if (MailStatus s = create_key(path, key); !s.ok()) return s;
    // Read back from the file, because another server's key may have landed there instead of the
    // one just made.
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return io_error("open", path);
  ssize_t n = read(fd, key.data(), key.size());
  int saved = errno;
  close(fd);
  errno = saved;
  if (n < 0) return io_error("read", path);
  if (n != static_cast<ssize_t>(key.size())) return {"read " + path + ": the key is shorter than 32 bytes"};
  return {};
}

std::string mail_password(const MailKey& key, const std::string& game, long long player_id) {
  static const char alphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";  // 32 letters and digits
  std::string input = "corvanth mail password";
  // The NUL bytes keep the parts apart: without them game "a" with player 12 and game "a1" with
  // player 2 would hash the same input.
  input += '\0';
  input += game;
  input += '\0';
  input += std::to_string(player_id);
  unsigned char hash[16];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                     key.data(), key.size());
  std::string password;
  // 256 is a multiple of 32, so each character is equally likely. A byte of 200 leaves 8, which
  // picks "i".
  for (int i = 0; i < 12; ++i) password += alphabet[hash[i] % 32];
  return password;
}

bool mail_password_matches(const MailKey& key, const std::string& game, long long player_id,
                           const std::string& given) {
  std::string expected = mail_password(key, game, player_id);
  std::string candidate;
  for (char c : given) {
    if (c == ' ' || c == '\t') continue;
    candidate += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (candidate.size() != expected.size()) return false;
  return sodium_memcmp(candidate.data(), expected.data(), expected.size()) == 0;
}
