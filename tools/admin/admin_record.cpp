// Reading the turn record's directory layout.
#include "admin_record.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "tool_files.h"

std::string record_dir(const std::string& game_dir, int number) {
  char n[16];
  std::snprintf(n, sizeof n, "%04d", number);
  return game_dir + "history/" + n + "/";
}

std::vector<RecordEntry> record_list(const std::string& game_dir) {
  std::vector<RecordEntry> out;
  DIR* d = opendir((game_dir + "history").c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n.size() < 4 || n.find_first_not_of("0123456789") != std::string::npos) continue;
    RecordEntry r;
    r.number = std::stoi(n);
    r.dir = game_dir + "history/" + n + "/";
    struct stat st {};
    if (stat(r.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    r.finished = stat((r.dir + "finished").c_str(), &st) == 0;
    std::string text;
    if (tool_read_file(r.dir + "record", text)) {
      std::istringstream lines(text);
      std::string key, value;
      while (lines >> key && std::getline(lines, value)) {
        value.erase(0, value.find_first_not_of(' '));
        if (!value.empty() && value.back() == '\r') value.pop_back();
        if (key == "kind") r.kind = value;
        if (key == "seed") {
          r.has_seed = !value.empty();
          r.seed = std::strtoul(value.c_str(), nullptr, 10);
        }
      }
    }
    out.push_back(r);
  }
  closedir(d);
  std::sort(out.begin(), out.end(),
            [](const RecordEntry& a, const RecordEntry& b) { return a.number < b.number; });
  return out;
}

RecordTurns record_turns(const std::string& game_dir) {
  RecordTurns t;
  for (const RecordEntry& r : record_list(game_dir)) {
    ++t.records;
    if (r.number > 0 && r.finished && r.kind != "create" && r.kind != "repair") ++t.finished;
  }
  return t;
}
