// Mail passwords: a separate secret per player and game, which a mail of
// orders must carry (a sender's address is easy to forge).
//
// A mail password is not stored anywhere: it is computed from the server's
// mail key (the file mail.key in the data directory, 32 random bytes made at
// first start, readable by the server only) and the game and player, so the
// player's page can show it at any time while neither the database nor a copy
// of it holds the secret.  Losing the key file changes every mail password.
#pragma once

#include <array>
#include <string>

#include "mail_queue.h"

using MailKey = std::array<unsigned char, 32>;

// Reads `path`, or makes it with a fresh random key (written new, synced,
// renamed, the directory synced; mode 0600) when it is missing.
MailStatus mail_key_load(const std::string& path, MailKey& key);

// The mail password of player `player_id` in `game`: 12 lower-case letters
// and digits, without the look-alikes 0, 1, l and o.
std::string mail_password(const MailKey& key, const std::string& game, long long player_id);

// Whether `given` is that password (spaces and letter case ignored),
// compared in constant time.
bool mail_password_matches(const MailKey& key, const std::string& game, long long player_id, const std::string& given);
