// The program's version string, shown in the banner, the log header and the
// headers of the files the system writes.
#pragma once

inline constexpr const char kVersion[] = "Corvanth/386 1.01";
