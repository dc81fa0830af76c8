// Finding and reading the turn records of a game.
#include "record/record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "util/dir.h"
#include "util/result.h"

namespace {

// True if `name` is itself a directory, not a symbolic link to one.
// (A name that ends with '/' is looked up through a link: the '/' goes.)
bool plain_dir(std::string name) {
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True if `name` is itself a plain file, not a symbolic link to one.
bool plain_file(const std::string& name) {
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads the plain file `name` whole, never through a symbolic link (nor
// from a FIFO, which would hold the run).  RC_BAD where it is no plain file.
int read_plain(const std::string& name, std::string* text) {
  text->clear();
  int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? RC_BAD : RC_IO;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return RC_BAD;
  }
  char buf[4096];
  int rc = RC_OK;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) rc = RC_IO;
    if (n <= 0) break;
    text->append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return rc;
}

// The number a record's directory name stands for, or -1 for any other name.
long turn_of(const std::string& name) {
  if (name.size() < 4) return -1;
  for (char c : name) {
    if (c < '0' || c > '9') return -1;
  }
  if (name.size() > 4 && name[0] == '0') return -1;  // wider names are never zero padded
  if (name.size() > 18) return -1;
  return std::strtol(name.c_str(), nullptr, 10);
}

// Parses the `key value` lines of a record file (CR LF or LF).
bool parse(const std::string& text, TurnRecord* r) {
  bool have_turn = false;
  bool have_kind = false;
  bool have_seed = false;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end_of_line = text.find('\n', at);
    if (end_of_line == std::string::npos) end_of_line = text.size();
    std::string line = text.substr(at, end_of_line - at);
    at = end_of_line + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    std::string key = line.substr(0, space);
    std::string value = line.substr(space + 1);
    char* end = nullptr;
    if (key == "turn") {
      r->turn = std::strtol(value.c_str(), &end, 10);
      have_turn = *end == '\0' && !value.empty();
    } else if (key == "seed") {
      r->seed = std::strtoul(value.c_str(), &end, 10);
      have_seed = *end == '\0' && !value.empty();
    } else if (key == "started") {
      r->started = std::strtoll(value.c_str(), &end, 10);
    } else if (key == "kind") {
      have_kind = value == "create" || value == "turn";
      r->kind = value == "create" ? RecordKind::kCreate : RecordKind::kTurn;
    }
    // Other keys are left for later versions.
  }
  return have_turn && have_kind && have_seed;
}

}  // namespace

std::string record_history_dir(const std::string& game_dir) { return game_dir + "history/"; }

std::string record_name(long turn) {
  char name[32];
  std::snprintf(name, sizeof name, "%04ld", turn);
  return name;
}

std::string record_dir(const std::string& game_dir, long turn) {
  return record_history_dir(game_dir) + record_name(turn) + "/";
}

std::string record_file(const std::string& game_dir, long turn, const char* file) {
  return record_dir(game_dir, turn) + file;
}

bool record_list(const std::string& game_dir, std::vector<long>* turns) {
  turns->clear();
  std::string history = record_history_dir(game_dir);
  if (!dir_exists(history.c_str())) return true;
  std::vector<std::string> names;
  if (!dir_list(history.c_str(), &names)) return false;
  for (const std::string& n : names) {
    long t = turn_of(n);
    if (t >= 0 && dir_exists((history + n).c_str())) turns->push_back(t);
  }
  std::sort(turns->begin(), turns->end());
  return true;
}

int record_read(const std::string& game_dir, long turn, TurnRecord* out) {
  std::string dir = record_dir(game_dir, turn);
  if (!dir_exists(dir.c_str())) return RC_NONE;
  // Nothing of a record is read through a symbolic link: neither the
  // directory nor its files may be one.
  if (!plain_dir(dir)) return RC_BAD;
  std::string text;
  if (int rc = read_plain(dir + "record", &text); rc != RC_OK) return rc;
  TurnRecord r;
  if (!parse(text, &r) || r.turn != turn) return RC_BAD;
  r.finished = plain_file(dir + "finished");
  r.dir = dir;
  *out = r;
  return RC_OK;
}

int record_latest(const std::string& game_dir, TurnRecord* out) {
  // Only the names from the highest number down are looked at, until one is
  // a directory: a game with a long history costs no more than a new one.
  std::string history = record_history_dir(game_dir);
  if (!dir_exists(history.c_str())) return RC_NONE;
  std::vector<std::string> names;
  if (!dir_list(history.c_str(), &names)) return RC_IO;
  std::vector<std::pair<long, const std::string*>> numbered;
  for (const std::string& n : names) {
    long t = turn_of(n);
    if (t >= 0) numbered.emplace_back(t, &n);
  }
  std::sort(numbered.begin(), numbered.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [turn, name] : numbered) {
    if (dir_exists((history + *name).c_str())) return record_read(game_dir, turn, out);
  }
  return RC_NONE;
}

std::string record_text(const TurnRecord& r) {
  // Plain decimal, as a stream in the classic locale writes it; no stream,
  // whose locale would cost more to set up than the whole record.
  std::string out = "turn " + std::to_string(r.turn) + "\n";
  out += r.kind == RecordKind::kCreate ? "kind create\n" : "kind turn\n";
  out += "seed " + std::to_string(r.seed) + "\n";
  out += "started " + std::to_string(r.started) + "\n";
  return out;
}

ManifestCheck record_verify(const TurnRecord& r) {
  if (r.finished) return manifest_verify(r.dir);
  return manifest_verify(r.dir, {"report.data"});
}

std::string record_mismatch(const TurnRecord& r, const ManifestCheck& check) {
  return "the record " + r.dir + " does not match its manifest: " + check.message();
}
