// The hash table of a sorted index's entries against a std::map: random adds,
// removes and finds of number keys (few distinct ones, so that removed slots
// are reused and fill the table) and of name keys in either letter case,
// growing the table from empty through several sizes and emptying it again.
#include "data/key_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "data/record_keys.h"

namespace {

struct NumberEntry {
  int32_t offset = 0;
  NumberKey key{};
};
struct NameEntry {
  int32_t offset = 0;
  NameKey key{};
};

TEST(KeyTableTest, NumberKeysMatchAMap) {
  for (int range : {8, 300, 5000}) {
    KeyTable<NumberEntry> table;
    std::map<int32_t, int32_t> model;
    std::mt19937 draw(static_cast<unsigned>(range));
    for (int step = 0; step < 40000; ++step) {
      auto k = static_cast<int32_t>(draw() % static_cast<unsigned>(range)) - range / 2;
      const NumberEntry* hit = table.find(NumberKey{k});
      auto it = model.find(k);
      ASSERT_EQ(hit != nullptr, it != model.end()) << range << " step " << step;
      if (hit != nullptr) {
        ASSERT_EQ(hit->offset, it->second);
      }
      bool grow = (step / 5000) % 2 == 0;
      if (it == model.end() && draw() % 3 != 0 && (grow || draw() % 4 == 0)) {
        auto offset = static_cast<int32_t>(draw());
        table.add(NumberEntry{offset, NumberKey{k}});
        model[k] = offset;
      } else if (it != model.end() && (!grow || draw() % 3 == 0)) {
        table.remove(NumberKey{k});
        model.erase(it);
      }
    }
    for (auto [k, offset] : model) {
      const NumberEntry* hit = table.find(NumberKey{k});
      ASSERT_NE(hit, nullptr);
      EXPECT_EQ(hit->offset, offset);
    }
  }
}

// Names equal in key order are one key: a find in the other letter case hits
// the entry with the bytes it was added with.
TEST(KeyTableTest, NameKeysIgnoreLetterCaseAndKeepTheEntrysBytes) {
  KeyTable<NameEntry> table;
  std::map<std::string, std::string> model;  // folded name -> name as added
  std::mt19937 draw(5);
  auto folded = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
  };
  for (int step = 0; step < 30000; ++step) {
    std::string name = "p";
    for (int i = 0; i < 3; ++i) name += static_cast<char>((draw() % 2 ? 'a' : 'A') + draw() % 5);
    const NameEntry* hit = table.find(NameKey::of_text(name.c_str()));
    auto it = model.find(folded(name));
    ASSERT_EQ(hit != nullptr, it != model.end()) << name;
    if (hit != nullptr) {
      EXPECT_STREQ(hit->key.text(), it->second.c_str());
    }
    if (it == model.end()) {
      table.add(NameEntry{step, NameKey::of_text(name.c_str())});
      model[folded(name)] = name;
    } else if (draw() % 2 == 0) {
      table.remove(NameKey::of_text(name.c_str()));
      model.erase(it);
    }
  }
}

}  // namespace
