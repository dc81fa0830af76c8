// Listing and rewriting a game's orders.data for the corvanth-orders tool.
#include "orders_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "orders_text.h"
#include "tool_files.h"
#include "util/dir.h"
#include "util/file.h"
#include "util/result.h"

namespace {

constexpr char kFileName[] = "orders.data";
constexpr char kKinds[] = "JSPFMWR";

// strchr also finds the terminating zero of kKinds, so a zero kind has to be ruled out first.
bool known_kind(char kind) {
  return kind != '\0' && std::strchr(kKinds, kind) != nullptr;
}

// Walks every record of dir's orders.data, handing each to `visit`.
int walk(const std::string& dir, const std::function<void(const order&)>& visit,
         std::string& error) {
  const std::string file = dir + kFileName;
  int rc = orders_open(dir.c_str());
  if (rc == RC_IO) {
    error = "cannot open " + file;
    return rc;
  }
  if (rc == RC_MAGIC) {
    error = file + " is not an orders file (its first 8 bytes are not the orders magic)";
    return rc;
  }
  order* o = orders_new();
  if (o == nullptr) {
    orders_close();
    error = "out of memory";
    return RC_NOMEM;
  }
  bool first = true;
  while (true) {
    // The offset is taken before the read, so that when the read fails the message can name where
    // that record begins and not where reading stopped.
    long at = orders_tell();
    rc = first ? orders_first(o) : orders_next(o);
    first = false;
    if (rc != RC_OK) {
      if (rc == RC_MAGIC) {
        char kind = orders_get_kind(o);
        error = tool_damage_message(file, at, known_kind(kind), kind);
      } else if (rc == RC_NOMEM) {
        error = file + ": out of memory at byte offset " + std::to_string(at);
      }
      break;
    }
    visit(*o);
  }
  orders_free(o);
  orders_close();
  // RC_NONE is the normal end of the records, and the caller sees it as success.
  return rc == RC_NONE ? RC_OK : rc;
}

bool write_whole(const std::string& name, const std::string& bytes) {
  File out;
  if (!out.open(name.c_str(), FileMode::kCreate)) return false;
  bool ok = out.write(bytes.data(), bytes.size());
  // close stands first so that it runs even after a failed write, and its own failure counts too.
  return out.close() && ok;
}

// A scratch directory inside the game directory, removed with its file
// unless the file was renamed away.
class Scratch {
 public:
  // mkdtemp fills in the X's in place, so it needs a writable, zero-terminated copy of the
  // template. If it fails, path_ stays empty, which is what made() reports. Being inside dir keeps
  // the later rename within one file system.
  explicit Scratch(const std::string& dir) {
    std::string tmpl = dir + ".corvanth-orders-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) != nullptr) path_ = std::string(buf.data()) + "/";
  }
  ~Scratch() {
    if (path_.empty()) return;
    // rmdir removes only an empty directory, so the file has to go first. After a successful
    // rename there is no file left here to remove.
    file_remove((path_ + kFileName).c_str());
    ::rmdir(path_.c_str());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  bool made() const { return !path_.empty(); }
  const std::string& prefix() const { return path_; }

 private:
  std::string path_;
};

// Puts a closed file's bytes on the disk.
bool sync_file(const std::string& name) {
  // A read-only descriptor is enough, since fsync flushes the file itself and not just what was
  // written through this descriptor.
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

int append_all(const std::string& dir, const std::vector<order>& orders) {
  int rc = orders_open(dir.c_str());
  if (rc != RC_OK) return RC_IO;
  for (const order& o : orders) {
    rc = orders_append(&o);
    if (rc != RC_OK) break;
  }
  int closed = orders_close();
  // The first failed append decides the result; only when all of them succeeded does the result of
  // closing count.
  return rc != RC_OK ? rc : closed;
}

}  // namespace

std::string orders_file_prefix(const std::string& path) {
  // An empty path stays empty and so means the current directory; adding a slash would turn it
  // into the root. "game" becomes "game/", and "game/" is kept.
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}

int orders_file_list(const std::string& dir, std::string& out, std::string& error) {
  return walk(
      dir, [&](const order& o) { out += orders_text_format(o) + "\n"; }, error);
}

int orders_file_write(const std::string& dir, const std::vector<order>& orders, bool replace,
                      std::string& error) {
  const std::string file = dir + kFileName;
  // Writers take turns under the directory's lock: each reads the file,
  // writes the new one and renames it while no other one does.
  DirLock lock;
  if (!lock.take(dir.c_str())) {
    error = "cannot lock the directory " + (dir.empty() ? std::string(".") : dir) +
            " against other writers of " + kFileName + ": " + std::strerror(errno);
    return RC_IO;
  }
  // This is asked under the lock, so another writer that takes the lock cannot create or replace
  // the file between the answer and its use.
  const bool exists = file_exists(file.c_str());
  if (exists && !replace) {
    // The visitor does nothing: the walk is made only to find damage before anything is added.
    int rc = walk(
        dir, [](const order&) {}, error);
    if (rc != RC_OK) {
      if (rc == RC_MAGIC) error += "; nothing was added";
      return rc;
    }
    // With nothing to add, a sound file is left untouched. A missing file or a replacement goes on
    // even with no orders, and ends as a file without records.
    if (orders.empty()) return RC_OK;
  }

  // Declared after lock, so it is destroyed before it on every return.
  Scratch scratch(dir);
  if (!scratch.made()) {
    error = "cannot create a temporary directory in " + (dir.empty() ? std::string(".") : dir);
    return RC_IO;
  }
  const std::string temp = scratch.prefix() + kFileName;
  // Adding copies the old bytes whole and appends behind them; the other branch starts from a
  // newly created file.
  if (exists && !replace) {
    std::string bytes;
    if (!tool_read_file(file, bytes)) {
      error = "cannot read " + file;
      return RC_IO;
    }
    if (!write_whole(temp, bytes)) {
      error = "cannot write " + temp;
      return RC_IO;
    }
  } else if (orders_create(scratch.prefix().c_str()) != RC_OK) {
    error = "cannot create " + temp;
    return RC_IO;
  }
  int rc = append_all(scratch.prefix(), orders);
  if (rc != RC_OK) {
    error = rc == RC_NOMEM ? "out of memory" : "cannot write " + temp;
    return rc == RC_NOMEM ? RC_NOMEM : RC_IO;
  }
  struct stat st;
  // The temporary file has a mode of its own, so the permission bits of the file it replaces are
  // carried over before the rename.
  if (exists && ::stat(file.c_str(), &st) == 0) ::chmod(temp.c_str(), st.st_mode & 07777);
  // Without this, a crash soon after the rename could leave the name orders.data on a file whose
  // bytes never reached the disk.
  if (!sync_file(temp)) {
    error = "cannot write " + temp;
    return RC_IO;
  }
  if (!file_rename(temp.c_str(), file.c_str())) {
    error = "cannot replace " + file;
    return RC_IO;
  }
  // The rename changes the directory, not the file, so syncing the file beforehand does not cover
  // it.
  if (!lock.sync()) {
    error = "cannot put the new " + file + " on the disk";
    return RC_IO;
  }
  return RC_OK;
}
