// The check that keeps the tools' output away from a game's own files.
#include "tool_output.h"

#include <sys/stat.h>

#include <filesystem>

#include "util/result.h"

namespace {

namespace fs = std::filesystem;

// `p` with every symbolic link resolved as far as the path exists.
fs::path resolved(const std::string& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p.empty() ? fs::path(".") : fs::path(p), ec);
  if (ec) return fs::path(p).lexically_normal();
  fs::path r = fs::weakly_canonical(abs, ec);
  return (ec ? abs : r).lexically_normal();
}

// Whether `p` is `dir` or lies below it (both resolved).
bool within(const fs::path& p, const fs::path& dir) {
  auto d = dir.begin();
  auto q = p.begin();
  for (; d != dir.end(); ++d, ++q) {
    if (d->empty()) continue;  // the empty last part of a path ending in '/'
    if (q == p.end() || *q != *d) return false;
  }
  return true;
}

std::string shown_dir(const std::string& dir) {
  return dir.empty() ? std::string(".") : dir;
}

// The game's file (its directory and everything below it) that is the same
// file as `st`; empty when none is.
std::string same_file_in(const fs::path& game, const struct stat& st) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(game, fs::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    struct stat other;
    if (::lstat(it->path().c_str(), &other) != 0 || !S_ISREG(other.st_mode)) continue;
    if (other.st_dev == st.st_dev && other.st_ino == st.st_ino) return it->path().string();
  }
  return "";
}

}  // namespace

int tool_output_file_allowed(const std::string& name, const std::string& game_dir,
                             std::string& error) {
  const fs::path game = resolved(game_dir);
  // Where the name stands (its directory, links resolved) and where it leads.
  const fs::path parent = resolved(fs::path(name).parent_path().string());
  if (within(parent, game) || within(resolved(name), game)) {
    error = name + " is in the game directory " + shown_dir(game_dir) +
            " (or below it), whose files are the game's own; write it elsewhere";
    return RC_BAD;
  }
  struct stat st;
  if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    std::string same = same_file_in(game, st);
    if (!same.empty()) {
      error = name + " is another name of the game's file " + same + "; write it elsewhere";
      return RC_BAD;
    }
  }
  return RC_OK;
}

int tool_output_dir_allowed(const std::string& dir, const std::string& game_dir,
                            std::string& error) {
  if (within(resolved(dir), resolved(game_dir))) {
    error = "the directory " + shown_dir(dir) + " is the game directory " + shown_dir(game_dir) +
            " or lies below it, whose files are the game's own; write elsewhere";
    return RC_BAD;
  }
  return RC_OK;
}

std::optional<std::string> tool_game_dir_of(const std::string& report_name) {
  const fs::path dir = resolved(report_name).parent_path();
  const fs::path history = dir.parent_path();
  std::error_code ec;
  for (const fs::path& game : {dir, history.filename() == "history" ? history.parent_path() : dir}) {
    if (fs::exists(game / "detail.data", ec)) return game.string() + "/";
  }
  return std::nullopt;
}
