// Each player's mail password: a separate secret for orders sent by mail,
// worked out from the server's key (DATA/server.key, made at first start,
// readable by the server only) and the player's id, so the database never
// holds it.
#pragma once

#include <cstdint>
#include <string>

// Loads the key, making it when missing; empty on success, else the error.
std::string server_key_load(const std::string& data_dir);
// The mail password of a player: 16 letters and digits.
std::string player_mail_password(int64_t player_id);
