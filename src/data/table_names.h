// The file names of the three tables, in one place: each table's data file,
// its index and the scratch file of its pack.
#pragma once

struct TableFileNames {
  const char* data;
  const char* index;
  const char* temp;
};

inline constexpr TableFileNames kEmpireFiles{"empire.data", "empire.index", "empire.temp"};
inline constexpr TableFileNames kPlanetFiles{"planet.data", "planet.index", "planet.temp"};
inline constexpr TableFileNames kFleetFiles{"fleets.data", "fleets.index", "fleets.temp"};

// The six table files, in the order the records and the tools list them.
inline constexpr const char* kTableFiles[6] = {kEmpireFiles.data,  kEmpireFiles.index,
                                               kPlanetFiles.data,  kPlanetFiles.index,
                                               kFleetFiles.data,   kFleetFiles.index};
// The tables' scratch files.
inline constexpr const char* kTableScratchFiles[3] = {kEmpireFiles.temp, kPlanetFiles.temp,
                                                      kFleetFiles.temp};
