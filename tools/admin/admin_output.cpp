// Output files of the viewing commands.
#include "admin_output.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "util/result.h"

// Puts files in place whole: the bytes go to a scratch file, are synced, and are renamed over the
// target. output_png writes its SVG input through output_write, has rsvg-convert fill a second
// scratch file, and renames that one. environ hands the tool's own environment to the converter.
extern char** environ;

namespace {

// Keeps the target's directory, since rename cannot cross file systems; the process number keeps
// two running tools apart. Process 1234 writes map.svg as map.svg.new.1234.
std::string scratch_name(const std::string& name, const char* tag) {
  return name + "." + tag + "." + std::to_string(getpid());
}

// A rename is an entry in the directory, so the directory needs its own fsync to make it last.
bool sync_dir_of(const std::string& name) {
  const std::string dir = std::filesystem::path(name).parent_path().string();
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

}  // namespace

int output_write(const std::string& name, const std::string& bytes, std::string& error) {
  const std::string tmp = scratch_name(name, "new");
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    error = "cannot create " + tmp + ": " + std::strerror(errno);
    return RC_IO;
  }
  std::size_t done = 0;
  bool ok = true;
  // write may take only part of the bytes, so each round goes on from done; an interrupted call is
  // repeated.
  while (ok && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  // close stands on the left so that it runs even after a failed write.
  ok = close(fd) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), name.c_str()) != 0) {
    error = "cannot write " + name + ": " + std::strerror(errno);
    std::remove(tmp.c_str());
    return RC_IO;
  }
  (void)sync_dir_of(name);
  return RC_OK;
}

int output_png(const std::string& name, const std::string& svg, std::string& error) {
  const std::string in = scratch_name(name, "svg");
  const std::string out = scratch_name(name, "png");
  if (output_write(in, svg, error) != RC_OK) return RC_IO;
  std::string program = "rsvg-convert";
  const char* argv[] = {program.c_str(), "--format", "png",  "--output",
                        out.c_str(),     in.c_str(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ);
  int status = 0;
  bool ok =
      rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::remove(in.c_str());
  if (!ok) {
    std::remove(out.c_str());
    // posix_spawnp returns its error directly, or the child exits with 127 when the program could
    // not be started.
    error = rc != 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 127)
                ? "cannot run rsvg-convert to make " + name + " (install librsvg2-bin)"
                : "rsvg-convert could not make " + name;
    return RC_IO;
  }
  // The converter wrote this file, so it is opened again just to sync it before the rename.
  int fd = open(out.c_str(), O_RDONLY);
  bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!synced || std::rename(out.c_str(), name.c_str()) != 0) {
    std::remove(out.c_str());
    error = "cannot write " + name;
    return RC_IO;
  }
  (void)sync_dir_of(name);
  return RC_OK;
}

bool output_has_suffix(const std::string& name, const std::string& suffix) {
  if (name.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char a = name[name.size() - suffix.size() + i];
    // Only the name is lowered, so the suffix must be passed in lower case.
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != suffix[i]) return false;
  }
  return true;
}
