// Bytes gathered in groups, for output that is grouped in a different order
// from the one its pieces arrive in (a report's records by addressee).  Up to
// a budget the bytes wait in memory; beyond it they go to a scratch file
// that has no name (it vanishes with the process, however that ends), so a
// report of any size is grouped in a bounded amount of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class GroupSpool {
 public:
  // Once more than `budget` bytes are held, all of them go to a scratch file
  // made in `scratch_dir` (empty: $TMPDIR, else /tmp); kNoLimit keeps
  // everything in memory.
  static constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);
  GroupSpool(std::string scratch_dir, std::size_t budget);
  ~GroupSpool();
  GroupSpool(const GroupSpool&) = delete;
  GroupSpool& operator=(const GroupSpool&) = delete;

  // The number of the group of `key`, made as the last one when it is new
  // (`made` then true).
  std::size_t group(const std::string& key, bool& made);
  std::size_t size() const { return groups_.size(); }

  // Adds `bytes` at the end of group `g`; false when the scratch file
  // cannot be made or written (see error()).
  [[nodiscard]] bool add(std::size_t g, std::string_view bytes);
  // Hands the bytes of group `g` to `out` in order, a piece at a time; false
  // when reading the scratch file fails or `out` gives false.
  [[nodiscard]] bool read(std::size_t g, const std::function<bool(std::string_view)>& out);
  // Group `g`'s bytes whole (for small outputs).
  [[nodiscard]] bool read_all(std::size_t g, std::string& bytes);

  const std::string& error() const { return error_; }

 private:
  struct Piece {
    int64_t offset;
    std::size_t size;
  };
  struct Group {
    std::vector<Piece> spilled;  // in the scratch file, in order
    std::string held;            // what followed them, still in memory
  };
  bool spill(Group& g);
  bool open_scratch();

  std::string scratch_dir_;
  std::size_t budget_;
  std::size_t held_ = 0;
  std::vector<Group> groups_;
  std::unordered_map<std::string, std::size_t> index_;
  int fd_ = -1;
  int64_t end_ = 0;
  std::string error_;
};

// Writes all of `bytes` to the descriptor `fd`; false on failure (errno set).
bool write_fd(int fd, std::string_view bytes);
