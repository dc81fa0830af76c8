// Splitting a report into per-player files, with their headers and safe names.
#include "report_split.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "exchange/orders.h"
#include "report_text.h"
#include "services/detail.h"
#include "tool_files.h"
#include "tool_show.h"
#include "util/file.h"
#include "util/name.h"
#include "util/result.h"

namespace {

constexpr std::size_t kRecordDigits = 4;  // history/NNNN/

// The value of the `turn` line of a record file's text; none without one.
std::optional<long> turn_line(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    at = end + 1;
    // The prefix takes in the space, so "turns 12" is passed over. The first line that matches
    // decides: a bad value there gives none, without a look further down.
    if (line.rfind("turn ", 0) != 0) continue;
    std::string value = line.substr(5);
    // Nine digits at most keep std::stol from throwing: 999999999 still fits in a long of 32 bits,
    // and the digit test rules out signs, spaces and trailing text.
    if (value.empty() || value.size() > 9 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    return std::stol(value);
  }
  return std::nullopt;
}

bool all_digits(const std::string& s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An empire name as a safe part of a file name.
std::string escaped(const char* name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < NAME_SIZE && name[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_') {
      out += static_cast<char>(c);
    } else {
      // The percent sign is itself outside the kept set and is written as %25, so two different
      // names cannot end in the same text. A space, 0x20, gives the digits 2 and 0: "New Rome"
      // becomes New%20Rome.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string folded(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string header_text(const SplitHeader& h, const std::string& to) {
  return "Corvanth report\n"
         "Game: " + show_text(h.game) + "\n" +
         "Turn: " + (h.turn ? std::to_string(*h.turn) : std::string("unknown (no turn record)")) +
         "\nDate: " + h.date + "\nTo:   " + to + "\n\n";
}

std::string header_json(const SplitHeader& h, bool player, const std::string& empire,
                        const report& first) {
  nlohmann::ordered_json j;
  j["kind"] = "header";
  json_put_text(j, "game", h.game);
  j["turn"] = h.turn ? nlohmann::ordered_json(*h.turn) : nlohmann::ordered_json(nullptr);
  j["date"] = h.date;
  if (player) {
    j["player_id"] = report_get_player_id(&first);
  } else {
    json_put_text(j, "empire_name", empire);
  }
  return json_text(j) + "\n";
}

// Signals that would end the program between naming a finished file and
// putting it in place, held back for that moment.
class HeldSignals {
 public:
  // The old mask is kept for the destructor to put back: a signal the caller had blocked stays
  // blocked, and one that came in meanwhile is delivered then.
  HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~HeldSignals() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t old_;
};

// Makes the file `name` in the directory `prefix` from what `fill` writes:
// into a file without a name, synced, then linked under a scratch name and
// renamed over `name` at once.  False with `error` set; nothing is left.
bool publish(const std::string& prefix, const std::string& name,
             const std::function<bool(int)>& fill, std::string& error) {
  // The scratch name lies in the target's directory, because rename cannot cross file systems.
  // name must begin with prefix: "out/" and "out/player-3.txt" give "out/.new-player-3.txt".
  const std::string scratch = prefix + ".new-" + name.substr(prefix.size());
  const std::string where = prefix.empty() ? "." : prefix;
  bool named = false;
  // A file without a directory entry is freed by the kernel if the program ends early. The error
  // codes below mean that O_TMPFILE is not supported here, and lead to a named scratch file.
  int fd = ::open(where.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    named = true;
  }
  // Captures by reference, so it cleans up what exists at the moment of failure. The message is
  // built first, as close and unlink may change errno.
  auto fail = [&](const std::string& call) {
    error = "cannot write " + name + ": " + call + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    if (named) ::unlink(scratch.c_str());
    return false;
  };
  if (fd < 0) return fail("open");
  if (!fill(fd)) return fail("write");
  // Must come before the rename, or a crash could leave the final name on a file whose bytes never
  // reached the disk.
  if (::fsync(fd) != 0) return fail("fsync");
  // Lives to the end of the function, so a signal held back here takes effect after the rename or
  // after fail has removed the scratch name.
  HeldSignals held;
  if (!named) {
    // linkat follows this /proc link to the nameless file. It refuses a target that exists, so a
    // leftover scratch file is removed first, and the last step is a rename, which does replace an
    // older report.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    ::unlink(scratch.c_str());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, scratch.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return fail("linkat");
    }
    named = true;
  }
  if (::rename(scratch.c_str(), name.c_str()) != 0) return fail("rename");
  named = false;
  if (::close(fd) != 0) {
    // The descriptor counts as given up even when close fails, so fail must not close it a second
    // time: the number could belong to another file by then.
    fd = -1;
    return fail("close");
  }
  return true;
}

// A rename changes the directory, not the file, so the new names need an fsync of the directory
// itself to survive a crash.
bool sync_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// The record directories of the game in `dir`: history/NNNN/, by turn.
std::vector<std::string> record_dirs(const std::string& dir) {
  std::vector<std::string> out;
  const std::string history = dir + "history/";
  DIR* d = ::opendir(history.c_str());
  if (d == nullptr) return out;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n.size() >= kRecordDigits && all_digits(n)) out.push_back(history + n + "/");
  }
  ::closedir(d);
  // In the order of their turns: a longer number is a later turn (10000 after 9999).
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return out;
}

}  // namespace

std::optional<long> split_latest_turn(const std::string& dir) {
  const std::vector<std::string> records = record_dirs(dir);
  for (auto rec = records.rbegin(); rec != records.rend(); ++rec) {
    std::string text;
    if (!tool_read_file(*rec + "record", text)) continue;
    if (std::optional<long> turn = turn_line(text)) return turn;
  }
  return std::nullopt;
}

std::string split_date(std::time_t when) {
  std::tm local{};
  char buf[32];
  if (localtime_r(&when, &local) == nullptr ||
      std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local) == 0) {
    return "unknown";
  }
  return buf;
}

namespace {

// Whether the two files hold the same bytes, read a piece at a time: a
// report may be larger than the memory a split needs.
bool same_bytes(const std::string& a, const std::string& b) {
  File x, y;
  if (!x.open(a.c_str(), FileMode::kRead) || !y.open(b.c_str(), FileMode::kRead)) return false;
  std::vector<char> p(1 << 16), q(1 << 16);
  while (true) {
    const std::size_t n = x.read(p.data(), p.size());
    if (y.read(q.data(), q.size()) != n || !std::equal(p.begin(), p.begin() + n, q.begin())) {
      return false;
    }
    if (n < p.size()) return true;
  }
}

// A record's own directory: dir is GAME/history/NNNN/.  Then GAME, else dir.
std::string game_of(const std::string& dir) {
  if (dir.size() < 2 || dir.back() != '/') return dir;
  // Traced for "g/history/0012/": end is 14, the slash before the number is at 9, so start is 10,
  // number is "0012", above is "g/history/" and the result is "g/".
  std::size_t end = dir.size() - 1;
  std::size_t start = dir.rfind('/', end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  const std::string number = dir.substr(start, end - start);
  const std::string above = dir.substr(0, start);
  const std::string history = "history/";
  if (number.size() < kRecordDigits || !all_digits(number) || above.size() < history.size() ||
      above.compare(above.size() - history.size(), history.size(), history) != 0) {
    return dir;
  }
  const std::string game = above.substr(0, above.size() - history.size());
  // "myhistory/0012/" passes the test above but leaves "my" without a slash, so it is no history
  // directory and dir comes back unchanged.
  if (above.size() > history.size() && game.back() != '/') return dir;
  return game;
}

// The players whose join orders in dir's orders.data name one empire only,
// with that empire.
std::map<int32_t, std::string> joins_of(const std::string& dir) {
  std::map<int32_t, std::set<std::string>> named;
  if (orders_open(dir.c_str()) == RC_OK) {
    order* o = orders_new();
    for (int rc = o != nullptr ? orders_first(o) : RC_NOMEM; rc == RC_OK; rc = orders_next(o)) {
      if (orders_get_kind(o) != 'J') continue;
      char name[NAME_SIZE];
      // A set, so repeated orders for one name count once. Names are compared byte for byte:
      // "Rome" and "rome" are two.
      named[orders_get_player_id(o)].insert(orders_get_empire_name(name, o));
    }
    orders_free(o);
    orders_close();
  }
  std::map<int32_t, std::string> out;
  for (const auto& [player, names] : named) {
    // With two names the orders do not tell which empire the player got, so it is left out and its
    // join result stays in the player's own file.
    if (names.size() == 1) out[player] = *names.begin();
  }
  return out;
}

std::string date_of(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 ? split_date(st.st_mtime) : "unknown";
}

}  // namespace

std::string split_record_of(const std::string& dir, const std::string& report_name) {
  struct stat want;
  if (::stat(report_name.c_str(), &want) != 0) return "";
  std::string by_bytes;
  for (const std::string& rec : record_dirs(dir)) {
    struct stat st;
    const std::string kept = rec + "report.data";
    if (::stat(kept.c_str(), &st) != 0) continue;
    // Same device and inode means the same file, so this match ends the search at once and beats
    // an earlier match by bytes.
    if (st.st_dev == want.st_dev && st.st_ino == want.st_ino) return rec;
    // The latest of the records that hold the same bytes.
    if (st.st_size == want.st_size && same_bytes(kept, report_name)) by_bytes = rec;
  }
  return by_bytes;
}

SplitHeader split_header(const std::string& report_dir, const std::string& report_name) {
  SplitHeader h;
  const std::string dir = game_of(report_dir);
  detail* d = nullptr;
  if (detail_open(&d, dir.c_str()) == 0) {
    char name[NAME_SIZE];
    detail_get_name(name, d);
    h.game = name;
    detail_close(d);
  } else {
    h.game = "unknown";
  }
  h.galaxy = report_galaxy_of(dir);
  const std::string rec = split_record_of(dir, report_name);
  std::string text;
  // Turn, date and joins come from one record together or not at all; without a valid turn line
  // the code below decides instead.
  if (!rec.empty() && tool_read_file(rec + "record", text) && turn_line(text)) {
    h.turn = turn_line(text);
    h.date = date_of(rec + "report.data");
    h.joined_as = joins_of(rec);
    return h;
  }
  // If some record keeps its report and none gave a turn above, the report cannot be placed and
  // the turn stays unknown; the latest turn is used only where no record has a report.data to
  // compare.
  bool reports_kept = false;
  for (const std::string& r : record_dirs(dir)) {
    reports_kept = reports_kept || file_exists((r + "report.data").c_str());
  }
  if (!reports_kept) h.turn = split_latest_turn(dir);
  h.date = date_of(report_name);
  return h;
}

// Works out the addressee's key, finds or opens its File, then adds the record to a spool group of
// that file. Files and groups keep the order of first appearance, which names() and read() follow.
bool ReportSplitter::add(const report& r) {
  char k = report_get_kind(&r);
  bool player = k == 'J' || k == 'j';
  char buf[NAME_SIZE] = {};
  if (!player) report_get_empire_name(buf, &r);
  // A player that joined as an empire reads its join result with the empire's records.
  auto joined = header_.joined_as.find(report_get_player_id(&r));
  if (k == 'J' && joined != header_.joined_as.end()) {
    player = false;
    name_set(buf, joined->second.c_str());
  }
  std::string key =
      player ? "player " + std::to_string(report_get_player_id(&r)) : "empire " + std::string(buf);
  // emplace leaves a known key alone and gives back its number. For a new key the number is
  // files_.size(), so the push_back below must follow, or index_ would point past the end.
  auto [at, new_file] = index_.emplace(key, files_.size());
  if (new_file) {
    File made;
    made.player = player;
    made.stem =
        player ? "player-" + std::to_string(report_get_player_id(&r)) : "empire-" + escaped(buf);
    if (player) {
      made.to = report_addressee(r);
    } else {
      made.empire = buf;
      // r may be a join result moved here, whose own addressee is the player, so a bare arrival
      // record with the empire's name is built to get the "Empire NAME" wording.
      report addressee{};
      report_set_kind(&addressee, 'A');
      report_set_empire_name(&addressee, buf);
      made.to = report_addressee(addressee);
    }
    files_.push_back(std::move(made));
  }
  File& f = files_[at->second];
  // A text file's records go under their addressee's heading, in the order
  // each heading first appears; a JSON file's in file order.  No name holds
  // a NUL, so the key and the heading cannot run into each other.
  const std::string heading = json_ ? std::string() : report_text_heading(r);
  bool made = false;
  const std::size_t g = spool_.group(key + '\0' + heading, made);
  if (made) {
    std::string head;
    // A file that already has groups is getting a further heading: it takes a blank line before it
    // instead of a second header.
    if (!f.groups.empty()) {
      head = json_ ? "" : "\n";
    } else {
      head = json_ ? header_json(header_, f.player, f.empire, r) : header_text(header_, f.to);
    }
    f.groups.push_back(g);
    if (!spool_.add(g, head + heading)) return false;
  }
  const GalaxyBounds* galaxy = header_.galaxy ? &*header_.galaxy : nullptr;
  return spool_.add(g, json_ ? report_json(r) + "\n" : report_text_record(r, galaxy));
}

std::vector<std::string> ReportSplitter::names() const {
  std::vector<std::string> names;
  std::set<std::string> taken;  // file names folded to lower case
  const std::string suffix = json_ ? ".jsonl" : ".txt";
  for (const File& f : files_) {
    std::string name = f.stem + suffix;
    // Retries until free, so a made-up name is checked as well. Stems empire-Rome and empire-rome
    // give empire-Rome.txt and empire-rome-2.txt; a later empire-rome-2 becomes
    // empire-rome-2-2.txt.
    for (int n = 2; taken.count(folded(name)) > 0; ++n) {
      name = f.stem + "-" + std::to_string(n) + suffix;
    }
    taken.insert(folded(name));
    names.push_back(name);
  }
  return names;
}

bool ReportSplitter::read(std::size_t i, const std::function<bool(std::string_view)>& out) {
  for (std::size_t g : files_[i].groups) {
    if (!spool_.read(g, out)) return false;
  }
  return true;
}

std::vector<SplitFile> report_split(const std::vector<report>& records, const SplitHeader& header,
                                    bool json) {
  // Held in memory only: the spool has no file that could fail.
  GroupSpool spool("", GroupSpool::kNoLimit);
  ReportSplitter splitter(header, json, spool);
  for (const report& r : records) {
    // The call stands outside the assert, which NDEBUG removes together with its expression;
    // inside it no record would be added.
    [[maybe_unused]] bool added = splitter.add(r);
    assert(added);
  }
  std::vector<SplitFile> files;
  std::vector<std::string> names = splitter.names();
  for (std::size_t i = 0; i < names.size(); ++i) {
    SplitFile f{names[i], {}};
    [[maybe_unused]] bool read = splitter.read(i, [&](std::string_view piece) {
      f.bytes.append(piece);
      return true;
    });
    assert(read);
    files.push_back(std::move(f));
  }
  return files;
}

int report_split_write(const std::string& dir, const std::vector<SplitFile>& files,
                       std::vector<std::string>& written, std::string& error) {
  std::vector<std::string> names;
  for (const SplitFile& f : files) names.push_back(f.name);
  return report_split_write(
      dir, names, [&](std::size_t i, int fd) { return write_fd(fd, files[i].bytes); }, written,
      error);
}

int report_split_write(const std::string& dir, const std::vector<std::string>& names,
                       const std::function<bool(std::size_t, int)>& fill,
                       std::vector<std::string>& written, std::string& error) {
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    error = "cannot make the directory " + dir + ": mkdir: " + std::strerror(errno);
    return RC_IO;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name = prefix + names[i];
    // The first failure ends the run, and written then names the files finished before it, which
    // stay in place.
    if (!publish(prefix, name, [&](int fd) { return fill(i, fd); }, error)) return RC_IO;
    written.push_back(name);
  }
  // One sync after the last rename covers the whole batch, since the files are in the same
  // directory; the data of each was synced in publish.
  if (!names.empty() && !sync_dir(prefix.empty() ? "." : prefix)) {
    error = "cannot sync the directory " + dir + ": fsync: " + std::strerror(errno);
    return RC_IO;
  }
  return 0;
}
