// End-to-end support for the turn record tests: the turn played in this
// process with a chosen seed (the reference an interrupted turn must come
// back to), the seed a record holds, and corvanth-admin runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/drivers.h"
#include "record/record.h"
#include "services/log.h"
#include "services/msg.h"
#include "support/game_fixture.h"
#include "support/testfs.h"

// Plays one turn of the game `name` of `host` in this process with `seed`,
// its console silenced; the turn's status.
inline int play_in_process(const HostFixture& host, const std::string& name, unsigned seed) {
  std::FILE* quiet = std::fopen("/dev/null", "w");
  msg_set_console(quiet);
  int rc = turn_play(host.config().c_str(), name.c_str(), seed);
  log_stop();
  msg_set_console(nullptr);
  if (quiet != nullptr) std::fclose(quiet);
  return rc;
}

// The record of `turn` in the game directory `dir`, which must be readable.
inline TurnRecord record_of(const std::string& dir, long turn) {
  TurnRecord r;
  EXPECT_EQ(record_read(dir, turn, &r), 0) << dir << " turn " << turn;
  return r;
}

// corvanth-admin with -path of `host` first.
inline ProgramRun run_admin(const HostFixture& host, const std::vector<std::string>& args,
                            const std::string& input = "") {
  std::vector<std::string> all{"-path", host.config()};
  all.insert(all.end(), args.begin(), args.end());
  return run_wrapped(CORVANTH_ADMIN_BIN, all, host.root(), {}, input);
}

// The bytes of every file in `dir` (a directory prefix), by name.
inline std::map<std::string, std::string> dir_contents(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.is_regular_file()) out[e.path().filename().string()] = read_file(e.path().string());
  }
  return out;
}
