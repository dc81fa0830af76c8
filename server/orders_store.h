// The orders store: each player's orders of the coming turn, in the text
// form of corvanth-orders, checked on every save with the same parser and
// stored only when every line is good.  The web API (PUT .../orders) and
// mail-in both save through orders_save.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "db.h"
#include "orders_text.h"

struct OrdersSave {
  // 200 saved; 404 no such game or player; 409 the game takes no orders
  // (it is stopped or over, the player resigned); 422 line errors (see `errors`), nothing stored; 500 with
  // `error` when the database failed.
  int http = 200;
  std::string error;
  std::vector<order> orders;            // as understood, when saved
  std::vector<OrdersTextError> errors;  // one per bad line
  int64_t turn = 0;                     // the turn the orders are for (while a turn is
                                        // played, the one after it)
  std::optional<int64_t> deadline;      // that turn's deadline, if it has one
};

// Checks `text` for the player (by its id in the game) and, when every line
// is good, stores it in place of the player's earlier orders of the coming
// turn, durably, before it answers.  An order may speak only for the
// player's own empire, and joins are the server's to write.
OrdersSave orders_save(Db& db, int64_t game_id, int64_t player_id, std::string_view text);

// The player's saved orders of a turn: text and when saved; none when none.
struct SavedOrders {
  std::string text;
  int64_t saved_at = 0;
};
[[nodiscard]] DbStatus orders_saved(Db& db, int64_t game_id, int64_t player_id, int64_t turn,
                                    std::optional<SavedOrders>& out);

// An order as JSON: "kind", "line" (its text form) and its fields.
nlohmann::json order_json(const order& o);
nlohmann::json line_errors_json(const std::vector<OrdersTextError>& errors);
