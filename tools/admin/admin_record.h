// corvanth-admin: what the commands that work on turn records share (the
// records themselves are read and written by src/record/record*.h).
#pragma once

#include <string>

#include "admin.h"
#include "record/record.h"

// The run lock, held by the tool while a command changes the game.
class AdminLock {
 public:
  AdminLock() = default;
  AdminLock(const AdminLock&) = delete;
  AdminLock& operator=(const AdminLock&) = delete;
  ~AdminLock();
  // Takes the lock of `config`.  A lock left by a dead run is taken over
  // when `take_stale` (and `*took_stale` set), else refused.  0, or a status
  // after one error line.
  [[nodiscard]] int take(const std::string& config, bool take_stale, bool* took_stale = nullptr);

 private:
  std::string config_;
  bool held_ = false;
};

// A scratch host (configuration, game list, log) with one game in g/,
// removed with the object.
struct ScratchGame {
  std::string root;  // ends in '/'
  ScratchGame() = default;
  ScratchGame(const ScratchGame&) = delete;
  ScratchGame& operator=(const ScratchGame&) = delete;
  ~ScratchGame();
  [[nodiscard]] bool make();
  std::string game() const { return root + "g/"; }
};

// Plays the turn of the record `r` (read and verified) again in the fresh
// scratch host `*s`: the record's tables, detail and orders, its seed.  Its
// tables and report are then as the turn left them.  0, or a status after
// one error line.
[[nodiscard]] int admin_play_again(const TurnRecord& r, ScratchGame* s);

// Reads the record of `turn` of the game and checks it against its
// manifest; 0, or a status after one error line (10 for a record that does
// not match its manifest, naming the file and what differs).
[[nodiscard]] int admin_read_record(const AdminGame& game, long turn, TurnRecord* out);

// The number of orders in dir + "orders.data" (-1: no such file).
long admin_count_orders(const std::string& dir);
// The number of records in the report file `name` (-1: no such file).
long admin_count_reports(const std::string& name);
// The bytes of the files in `dir`.
long long admin_dir_bytes(const std::string& dir);

// The first difference between two files, "" when both are absent or equal.
std::string admin_first_difference(const std::string& expected, const std::string& got,
                                   const std::string& label);

// Copies the plain file `from` (never read through a symbolic link) to `to`
// durably, through a scratch name beside `to` that a front end never takes
// for a report, made afresh; false on failure (nothing left).
[[nodiscard]] bool admin_put_in_place(const std::string& from, const std::string& to);
