// Turns: the scheduler thread plays each game's turn at its deadline (or
// early, when every player has saved orders and the game says so), and the
// sysop can play one at once.  A turn goes through steps recorded in the
// database with its number, so a server killed at any moment carries on
// from the step it was in when it starts again:
//   orders     orders.data is written from the accepted orders of the turn
//   running    `corvanth turn` plays it (status 5: later; 11: recover, again)
//   splitting  report.data is split per player and every part stored
//   cleanup    report.data removed, orders.data emptied, the next deadline set
// Every accepted order is in the turn once, and every player gets one part.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

struct TurnOutcome {
  // 200 played (`turn` is its number); 409 the game cannot play now (stopped,
  // finished); 503 the host is busy, the turn is tried again later; 500 the
  // turn failed and the game was stopped (`error` says why).
  int http = 200;
  std::string error;
  int64_t turn = 0;
};

// Plays the game's coming turn, or finishes one that an earlier run left
// half done.  `played_before` is how many turns the caller saw played: when
// another caller has played a turn since, that turn counts and no other is
// played.  Answers when every player's part is stored.
TurnOutcome turn_play(int64_t game_id, int64_t played_before);

// The lock a turn of the game holds from its first step to its last; the
// sysop's recover and rollback take it too, so none of them meets a turn
// half way.
std::unique_lock<std::mutex> game_lock(int64_t game_id);

// The scheduler thread: started once, stopped at the end.
void scheduler_start();
void scheduler_stop();
// Asks the scheduler to look at the games now (after orders were saved).
void scheduler_wake();
