// Grouped bytes in memory up to a budget, the rest in an unnamed scratch file.
#include "group_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The bytes read back from the scratch file at a time.
constexpr std::size_t kPieceBytes = 256 << 10;

}  // namespace

// write(2) may take fewer bytes than offered, so the view is cut by what was taken and the rest
// offered again. A call that takes nothing counts as failure, which keeps the loop from spinning.
bool write_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

GroupSpool::GroupSpool(std::string scratch_dir, std::size_t budget)
    : scratch_dir_(std::move(scratch_dir)), budget_(budget) {}

GroupSpool::~GroupSpool() {
  if (fd_ >= 0) ::close(fd_);
}

// emplace leaves a known key alone, so groups_.size() becomes a number only for a new one. Groups
// are not removed or reordered, so a number stays valid for add and read.
std::size_t GroupSpool::group(const std::string& key, bool& made) {
  auto [it, inserted] = index_.emplace(key, groups_.size());
  made = inserted;
  if (inserted) groups_.emplace_back();
  return it->second;
}

bool GroupSpool::open_scratch() {
  std::string dir = scratch_dir_;
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: the name is gone at once.
    std::string name = dir + "/.corvanth-spool-XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) ::unlink(name.c_str());
  }
  if (fd_ < 0) {
    error_ = "cannot make a scratch file in " + dir + ": open: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool GroupSpool::spill(Group& g) {
  if (g.held.empty()) return true;
  if (fd_ < 0 && !open_scratch()) return false;
  std::string_view rest = g.held;
  int64_t at = end_;
  while (!rest.empty()) {
    ssize_t n = ::pwrite(fd_, rest.data(), rest.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = std::string("cannot write the scratch file: pwrite: ") +
               (n < 0 ? std::strerror(errno) : "no space");
      return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
    at += n;
  }
  // The piece is recorded only after its last byte is written. If a write fails, end_ and the held
  // bytes are unchanged, so a later spill starts again at the same offset.
  g.spilled.push_back({end_, g.held.size()});
  end_ = at;
  held_ -= g.held.size();
  g.held.clear();
  // clear alone would normally keep the capacity, memory that held_ no longer counts.
  g.held.shrink_to_fit();
  return true;
}

bool GroupSpool::add(std::size_t g, std::string_view bytes) {
  Group& group = groups_[g];
  group.held.append(bytes);
  held_ += bytes.size();
  // Holding exactly the budget is still allowed. With a budget of 100 and 90 bytes held, adding 20
  // makes 110, and all groups are spilled, not just this one, which brings held_ back to 0.
  if (held_ > budget_) {
    for (Group& other : groups_) {
      if (!spill(other)) return false;
    }
  }
  return true;
}

bool GroupSpool::read(std::size_t g, const std::function<bool(std::string_view)>& out) {
  const Group& group = groups_[g];
  if (!group.spilled.empty()) {
    auto buf = std::make_unique<char[]>(kPieceBytes);
    for (const Piece& p : group.spilled) {
      for (std::size_t done = 0; done < p.size;) {
        // A piece of 600 KiB is asked for as 256, 256 and 88 KiB when no read comes back short; a
        // short one only moves done by what arrived.
        std::size_t want = std::min(kPieceBytes, p.size - done);
        ssize_t n = ::pread(fd_, buf.get(), want, p.offset + static_cast<int64_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          error_ = std::string("cannot read the scratch file: pread: ") +
                   (n < 0 ? std::strerror(errno) : "end of file");
          return false;
        }
        if (!out(std::string_view(buf.get(), static_cast<std::size_t>(n)))) return false;
        done += static_cast<std::size_t>(n);
      }
    }
  }
  // A spill takes all that a group holds, so the bytes in memory are its newest and go last.
  return group.held.empty() || out(group.held);
}

bool GroupSpool::read_all(std::size_t g, std::string& bytes) {
  return read(g, [&](std::string_view piece) {
    bytes.append(piece);
    return true;
  });
}
