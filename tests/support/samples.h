// Test support: sample exchange files.  Orders of every verb in their
// readable text form, and a report.data holding one record of every kind,
// written through the report module as a turn would write it.
#pragma once

#include <string>
#include <utility>
#include <vector>

// One line of every verb, in the form `corvanth-orders --list` writes it,
// with quoted names and texts and every escape.
extern const char kEveryVerbText[];

// Writes dir + "report.data" (dir a prefix ending in '/') with these records,
// in this order, and returns the number of records (15):
//   A Vega fleet 3; B Vega fleet 5 vs Orion 4 : 0; D Orion "Bel Tor" by Vega 0 : 4;
//   F Vega [7 Aeli->Cyr 12 ships 9 away; 8 Aeli->Dun 1 ship 2 away];
//   I Vega fleet 9 at a planet of nobody, production 3, 11 ships;
//   J player 17 home Aeli; M Vega around Aeli [Aeli (10,20), Cyr (4,14), Dun (17,27)];
//   P Vega [Aeli (10,20) production 5 ships 30; "Bel Tor" (-20,5) production 2 ships 4];
//   S Vega fleet 11 Aeli->Cyr 6 ships; V Vega winner Orion;
//   W Vega from Orion "Hello, \"all\"\n"; j player 18 reason D;
//   m Vega centre Zed reason U; s Vega Aeli->Xan -1 ships reason D; w Vega to Nobody reason R.
int write_sample_report(const std::string& dir);

// For each kind's name, in the sample's order, the keys of its JSON object in
// order ("kind", "letter", then every field) and the keys of its entries.
struct KindKeys {
  std::string kind;
  std::vector<std::string> keys;
  std::vector<std::string> entry_keys;
};
const std::vector<KindKeys>& report_json_keys();
