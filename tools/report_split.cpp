// Splitting a report into per-player files, with their headers and safe names.
#include "report_split.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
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
    if (line.rfind("turn ", 0) != 0) continue;
    std::string value = line.substr(5);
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

struct Group {
  std::string key;  // the addressee, byte for byte
  std::string stem;
  bool player = false;
  std::string empire;  // the empire's name, for an empire's group
  std::string to;  // "Empire NAME" or "Player ID", as corvanth-report heads its groups
  std::vector<report> records;
};

std::string header_text(const SplitHeader& h, const Group& g) {
  return "Corvanth report\n"
         "Game: " + show_text(h.game) + "\n" +
         "Turn: " + (h.turn ? std::to_string(*h.turn) : std::string("unknown (no turn record)")) +
         "\nDate: " + h.date + "\nTo:   " + g.to + "\n\n";
}

std::string header_json(const SplitHeader& h, const Group& g, const report& first) {
  nlohmann::ordered_json j;
  j["kind"] = "header";
  json_put_text(j, "game", h.game);
  j["turn"] = h.turn ? nlohmann::ordered_json(*h.turn) : nlohmann::ordered_json(nullptr);
  j["date"] = h.date;
  if (g.player) {
    j["player_id"] = report_get_player_id(&first);
  } else {
    json_put_text(j, "empire_name", g.empire);
  }
  return json_text(j) + "\n";
}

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
      named[orders_get_player_id(o)].insert(orders_get_empire_name(name, o));
    }
    orders_free(o);
    orders_close();
  }
  std::map<int32_t, std::string> out;
  for (const auto& [player, names] : named) {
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
  if (!rec.empty() && tool_read_file(rec + "record", text) && turn_line(text)) {
    h.turn = turn_line(text);
    h.date = date_of(rec + "report.data");
    h.joined_as = joins_of(rec);
    return h;
  }
  bool reports_kept = false;
  for (const std::string& r : record_dirs(dir)) {
    reports_kept = reports_kept || file_exists((r + "report.data").c_str());
  }
  if (!reports_kept) h.turn = split_latest_turn(dir);
  h.date = date_of(report_name);
  return h;
}

std::vector<SplitFile> report_split(const std::vector<report>& records, const SplitHeader& header,
                                    bool json) {
  std::vector<Group> groups;
  for (const report& r : records) {
    char k = report_get_kind(&r);
    bool player = k == 'J' || k == 'j';
    char buf[NAME_SIZE] = {};
    if (!player) report_get_empire_name(buf, &r);
    // A player that joined as an empire reads its join result with the empire's records.
    auto joined = header.joined_as.find(report_get_player_id(&r));
    if (k == 'J' && joined != header.joined_as.end()) {
      player = false;
      name_set(buf, joined->second.c_str());
    }
    std::string key = player ? "player " + std::to_string(report_get_player_id(&r))
                             : "empire " + std::string(buf);
    auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.key == key; });
    if (g == groups.end()) {
      Group made;
      made.key = key;
      made.player = player;
      made.stem = player ? "player-" + std::to_string(report_get_player_id(&r))
                         : "empire-" + escaped(buf);
      if (player) {
        made.to = report_addressee(r);
      } else {
        made.empire = buf;
        report addressee{};
        report_set_kind(&addressee, 'A');
        report_set_empire_name(&addressee, buf);
        made.to = report_addressee(addressee);
      }
      groups.push_back(std::move(made));
      g = groups.end() - 1;
    }
    g->records.push_back(r);
  }
  std::vector<SplitFile> files;
  std::set<std::string> taken;  // file names folded to lower case
  const std::string suffix = json ? ".jsonl" : ".txt";
  for (const Group& g : groups) {
    std::string name = g.stem + suffix;
    for (int n = 2; taken.count(folded(name)) > 0; ++n) {
      name = g.stem + "-" + std::to_string(n) + suffix;
    }
    taken.insert(folded(name));
    std::string bytes;
    if (json) {
      bytes = header_json(header, g, g.records.front());
      for (const report& r : g.records) bytes += report_json(r) + "\n";
    } else {
      bytes = header_text(header, g) +
              report_text(g.records, header.galaxy ? &*header.galaxy : nullptr);
    }
    files.push_back({name, std::move(bytes)});
  }
  return files;
}

int report_split_write(const std::string& dir, const std::vector<SplitFile>& files,
                       std::vector<std::string>& written, std::string& error) {
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    error = "cannot make the directory " + dir;
    return RC_IO;
  }
  for (const SplitFile& f : files) {
    const std::string name = prefix + f.name;
    const std::string scratch = prefix + ".new-" + f.name;
    File out;
    bool ok = out.open(scratch.c_str(), FileMode::kCreate) &&
              out.write(f.bytes.data(), f.bytes.size()) && out.sync();
    ok = out.close() && ok;
    if (!ok || !file_rename(scratch.c_str(), name.c_str())) {
      file_remove(scratch.c_str());
      error = "cannot write " + name;
      return RC_IO;
    }
    written.push_back(name);
  }
  if (!files.empty() && !sync_dir(prefix.empty() ? "." : prefix)) {
    error = "cannot sync the directory " + dir;
    return RC_IO;
  }
  return 0;
}
