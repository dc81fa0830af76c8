// Writing the files that the viewing commands make: whole, under a scratch
// name first, synced and renamed into place, never into the game directory.
#pragma once

#include <string>

// 0, or 3 with `error` set.
[[nodiscard]] int output_write(const std::string& name, const std::string& bytes,
                               std::string& error);

// Renders `svg` to the PNG file `name` with rsvg-convert (librsvg); 0, or 3
// with `error` set (also when the converter is missing).
[[nodiscard]] int output_png(const std::string& name, const std::string& svg, std::string& error);

// Whether `name` ends in `suffix`, ignoring the case of ASCII letters.
bool output_has_suffix(const std::string& name, const std::string& suffix);
