// The on-disk layouts of the three tables: file names, magics, record sizes,
// keys and record images, as traits types for the indexed record files.
#pragma once

#include <cstdint>

#include "data/empire.h"
#include "data/fleets.h"
#include "data/planet.h"
#include "data/record_keys.h"
#include "data/table_names.h"

// On disk, 33 bytes: flags, name, homeworld.
struct EmpireTable : NamedRecord<empire> {
  // These names are appended to a directory prefix, so they hold no path of their own.
  static constexpr const char* kDataName = kEmpireFiles.data;
  static constexpr const char* kIndexName = kEmpireFiles.index;
  static constexpr const char* kTempName = kEmpireFiles.temp;
  // Seven characters and the literal's closing zero byte fill kMagicSize exactly; a longer magic
  // would not compile.
  static constexpr char kDataMagic[kMagicSize] = "CRV100E";
  static constexpr char kIndexMagic[kMagicSize] = "CRV100e";
  // 1 + 16 + 16 = 33. kTableLayouts in table_check.cpp repeats this size and both magics, so a
  // change here has to be made there too.
  static constexpr long kRecordSize = 33;

  // The name goes to byte 1, which is the kKeyAt inherited from NamedRecord; moving it would break
  // reading a key straight from the image.
  static void encode(const empire& e, uint8_t* p) {
    p[0] = e.flags;
    encode_name(p + 1, e.name);
    encode_name(p + 17, e.homeworld);
  }
  // Leaves saved_name alone: noting the key after a read is the separate step remember_key.
  static void decode(const uint8_t* p, empire& e) {
    e.flags = p[0];
    decode_name(e.name, p + 1);
    decode_name(e.homeworld, p + 17);
  }
};

// On disk, 44 bytes: flags, name, owner, x, y, production, ships, claimed.
struct PlanetTable : NamedRecord<planet> {
  static constexpr const char* kDataName = kPlanetFiles.data;
  static constexpr const char* kIndexName = kPlanetFiles.index;
  static constexpr const char* kTempName = kPlanetFiles.temp;
  static constexpr char kDataMagic[kMagicSize] = "CRV100P";
  static constexpr char kIndexMagic[kMagicSize] = "CRV100p";
  // 1 + 16 + 16 + 3 * 2 + 4 + 1 = 44, the last byte being claimed at offset 43.
  static constexpr long kRecordSize = 44;

  static void encode(const planet& p, uint8_t* b) {
    b[0] = p.flags;
    encode_name(b + 1, p.name);
    encode_name(b + 17, p.owner);
    encode_i16(b + 33, p.loc.x);
    encode_i16(b + 35, p.loc.y);
    encode_i16(b + 37, p.production);
    encode_i32(b + 39, p.ships);
    // Only the lowest bit is stored, and decode masks the byte again, so other bits in a file
    // never reach the record.
    b[43] = p.claimed & 1;
  }
  static void decode(const uint8_t* b, planet& p) {
    p.flags = b[0];
    decode_name(p.name, b + 1);
    decode_name(p.owner, b + 17);
    p.loc = location{decode_i16(b + 33), decode_i16(b + 35)};
    p.production = decode_i16(b + 37);
    p.ships = decode_i32(b + 39);
    p.claimed = b[43] & 1;
  }
};

// On disk, 59 bytes: flags, number, owner, origin, destination, ships and
// the low 16 bits of distance.
struct FleetTable {
  using Record = fleet;
  using Key = NumberKey;
  static constexpr const char* kDataName = kFleetFiles.data;
  static constexpr const char* kIndexName = kFleetFiles.index;
  static constexpr const char* kTempName = kFleetFiles.temp;
  static constexpr char kDataMagic[kMagicSize] = "CRV100F";
  static constexpr char kIndexMagic[kMagicSize] = "CRV100f";
  // 1 + 4 + 3 * 16 + 4 + 2 = 59.
  static constexpr long kRecordSize = 59;
  // The number follows the flags byte; encode and decode below use the same offset.
  static constexpr long kKeyAt = 1;

  static Key key(const fleet& f) { return NumberKey{f.number}; }
  static Key saved_key(const fleet& f) { return NumberKey{f.saved_number}; }
  static void remember_key(fleet& f) { f.saved_number = f.number; }
  static void recall_key(fleet& f) { f.number = f.saved_number; }
  static bool key_kept(const fleet& f) { return f.number == f.saved_number; }

  static void encode(const fleet& f, uint8_t* p) {
    p[0] = f.flags;
    encode_i32(p + 1, f.number);
    encode_name(p + 5, f.owner);
    encode_name(p + 21, f.origin);
    encode_name(p + 37, f.destination);
    encode_i32(p + 53, f.ships);
    // The cast keeps the value modulo 65536, and decode reads it back unsigned, so a loaded
    // distance lies in 0 to 65535.
    encode_u16(p + 57, static_cast<uint16_t>(f.distance));
  }
  static void decode(const uint8_t* p, fleet& f) {
    f.flags = p[0];
    f.number = decode_i32(p + 1);
    decode_name(f.owner, p + 5);
    decode_name(f.origin, p + 21);
    decode_name(f.destination, p + 37);
    f.ships = decode_i32(p + 53);
    f.distance = decode_u16(p + 57);
  }
};
