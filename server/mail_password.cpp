/*
 * Keeps the server's key in memory and derives the players' mail passwords from it.
 * server_key_load comes first, reading the key file or making it when there is none. A password is
 * a hash of the player's id under that key, so the same key and id give the same password again,
 * and replacing the key file changes them all.
 */
#include "mail_password.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "server_util.h"

namespace {
// Guards both the key and have_key.
std::mutex key_mutex;
unsigned char key[crypto_generichash_KEYBYTES];
bool have_key = false;
}  // namespace

std::string server_key_load(const std::string& data_dir) {
  std::string name = data_dir + "/server.key";
  std::lock_guard<std::mutex> lock(key_mutex);
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    unsigned char fresh[sizeof key];
    randombytes_buf(fresh, sizeof fresh);
    // Written and synced under another name, then renamed, so a crash midway leaves no short
    // server.key behind.
    std::string tmp = name + ".new";
    int w = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (w < 0) return tmp + ": open: " + std::strerror(errno);
    bool ok = ::write(w, fresh, sizeof fresh) == static_cast<ssize_t>(sizeof fresh) && ::fsync(w) == 0;
    ::close(w);
    if (!ok) return tmp + ": write: " + std::strerror(errno);
    if (::rename(tmp.c_str(), name.c_str()) != 0) return tmp + ": rename: " + std::strerror(errno);
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return name + ": open: " + std::strerror(errno);
  ssize_t n = ::read(fd, key, sizeof key);
  ::close(fd);
  if (n != static_cast<ssize_t>(sizeof key)) return name + ": read: the key file is short";
  have_key = true;
  return {};
}

std::string player_mail_password(int64_t player_id) {
  std::lock_guard<std::mutex> lock(key_mutex);
  std::string msg = "mail-password:" + std::to_string(player_id);
  unsigned char out[16];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(),
                     have_key ? key : nullptr, have_key ? sizeof key : 0);
  static const char alphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";  // no look-alikes
  std::string pw;
  // The alphabet has 32 characters and 256 is a multiple of 32, so each is equally likely: byte 37
  // gives index 5, "f".
  for (unsigned char c : out) pw += alphabet[c % 32];
  return pw;
}
