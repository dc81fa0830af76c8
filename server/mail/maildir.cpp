/*
 * Reads whole messages from file descriptors and makes one pass over a Maildir. A pass lists new/
 * completely and closes it before the first file is opened, so the renames cannot disturb the
 * listing. A read or rename error, or an open error other than ENOENT, ends the pass at that
 * message.
 */
#include "maildir.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

MailStatus io_error(const char* call, const std::string& file) {
  return {std::string(call) + " " + file + ": " + std::strerror(errno)};
}

}  // namespace

MailStatus mail_read_stream(int fd, const std::string& what, std::string& out) {
  out.clear();
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return io_error("read", what);
    if (n == 0) return {};
    // The room falls to 0 at the limit while reading goes on: with 10 bytes of room and 100 read,
    // 10 are kept.
    std::size_t room = MAIL_READ_LIMIT - std::min(out.size(), MAIL_READ_LIMIT);
    out.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
  }
}

MailStatus maildir_poll(const std::string& maildir, const MailHandler& handle, MaildirPass& pass) {
  std::string fresh = maildir + "/new";
  std::string seen = maildir + "/cur";
  DIR* dir = opendir(fresh.c_str());
  if (dir == nullptr) return io_error("opendir", fresh);
  std::vector<std::string> names;
  // readdir returns null at the end and on an error alike; only errno tells them apart, so it
  // starts at 0.
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  }
  int saved = errno;
  closedir(dir);
  if (saved != 0) {
    errno = saved;
    return io_error("readdir", fresh);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = fresh + "/" + name;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // taken by another reader
      return io_error("open", path);
    }
    std::string raw;
    MailStatus read = mail_read_stream(fd, path, raw);
    close(fd);
    if (!read.ok()) return read;
    if (!handle(raw).ok()) {
      ++pass.failed;
      continue;
    }
    // Old flags are cut at the first colon: "a:2,F" and "a" both become "a:2,S".
    std::string target = seen + "/" + name.substr(0, name.find(':')) + ":2,S";
    if (rename(path.c_str(), target.c_str()) != 0) return io_error("rename", path);
    ++pass.handled;
  }
  return {};
}
