// Small helpers of the server: time in UTC, random tokens and their hashes,
// names made safe for JSON, and durable file writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Seconds since the epoch.
int64_t now_seconds();
// "2027-01-04T06:00:00Z".
std::string iso_utc(int64_t t);
// Reads "YYYY-MM-DDTHH:MM[:SS][Z]" (UTC); none when malformed.
std::optional<int64_t> parse_iso_utc(std::string_view s);

// A random token of 32 bytes in hexadecimal (libsodium's generator).
std::string random_token();
// The hash under which a token is stored (BLAKE2b, hexadecimal).
std::string token_hash(std::string_view token);
std::string to_hex(std::string_view bytes);

// A string for JSON: valid UTF-8 as it is, other bytes as U+FFFD.
std::string json_safe(std::string_view bytes);
// Sets j[key] to the text, and when it is not valid UTF-8 also j[key_hex]
// to all its bytes in hexadecimal, as the tools do.
void json_put_name(nlohmann::json& j, const std::string& key, std::string_view bytes);
// A JSON text that never throws on bad UTF-8.
std::string json_dump(const nlohmann::json& j);

// Writes a file durably: a scratch name beside it, synced, renamed over the
// file, the directory synced.  Empty on success, else what failed, naming
// the file, the call and the system's error text.
std::string write_file_durably(const std::string& name, std::string_view bytes);
// The whole file, or none (with `error` set) when it cannot be read.
std::optional<std::string> read_file(const std::string& name, std::string& error);

// ASCII case-insensitive equality, as the host compares empire names.
bool same_name(std::string_view a, std::string_view b);
