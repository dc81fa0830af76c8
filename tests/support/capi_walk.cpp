// Walking an exchange file through the C interface and through the modules.
#include "support/capi_walk.h"

#include <memory>

#include "corvanth/corvanth.h"
#include "exchange/orders.h"
#include "exchange/report.h"
#include "util/result.h"

namespace {

// The bar ends each name, so neighbours cannot run together, and an empty name (a bare bar)
// differs from an absent one (a dash and a bar).
std::string name_or_dash(const char* got) {
  return got != nullptr ? std::string(got) + "|" : std::string("-|");
}

// Brackets keep an empty text, shown as [], apart from no text at all.
std::string text_or_none(const char* text) {
  return text != nullptr ? "[" + std::string(text) + "]" : std::string("(none)");
}

std::string numbers(std::initializer_list<long> values) {
  std::string s;
  for (long v : values) s += std::to_string(v) + " ";
  return s;
}

// The text of a C getter that copies into a buffer of the given size.
template <class H>
std::string capi_text(const H* h, long (*get)(const H*, char*, size_t)) {
  long n = get(h, nullptr, 0);
  if (n < 0) return text_or_none(nullptr);
  std::string buf(static_cast<std::size_t>(n) + 1, '\0');
  long again = get(h, buf.data(), buf.size());
  if (again != n) return "(length changed)";
  buf.resize(static_cast<std::size_t>(n));
  // Passing c_str() cuts the text at its first zero byte, as happens to the module's text, so both
  // sides are shown alike.
  return text_or_none(buf.c_str());
}

// Must print the same fields in the same order and form as capi_report_text, or equal records
// would give different strings. The record's own values are taken before the entry walk, which
// calls several of the same getters again for each entry.
std::string module_report_text(report* r) {
  char b[NAME_SIZE];
  std::string s(1, report_get_kind(r));
  s += " " + numbers({report_get_player_id(r), report_get_fleet_number(r), report_get_ships(r),
                      report_get_enemy_ships(r), report_get_production(r), report_get_distance(r),
                      static_cast<unsigned char>(report_get_reason(r))});
  for (auto get : {report_get_homeworld, report_get_empire_name, report_get_enemy_name,
                   report_get_planet_name, report_get_centre, report_get_origin,
                   report_get_destination, report_get_winner, report_get_sender,
                   report_get_recipient}) {
    // One buffer serves all the getters, so each name is copied into the string before the next
    // call overwrites it.
    s += name_or_dash(get(b, r));
  }
  std::unique_ptr<char[]> text = report_get_text(r);
  s += text_or_none(text.get());
  // Kinds without a list show -1, so they differ from a list that is empty, which shows 0. The C
  // interface's entry count has to follow the same rule for the strings to match.
  bool list = r->kind == 'F' || r->kind == 'M' || r->kind == 'P';
  s += " n=" + std::to_string(list ? static_cast<long>(r->entries.size()) : -1L);
  for (int rc = report_first_entry(r); rc == RC_OK; rc = report_next_entry(r)) {
    location loc = report_get_location(r);
    s += " {" + numbers({loc.x, loc.y, report_get_fleet_number(r), report_get_ships(r),
                         report_get_production(r), report_get_distance(r)});
    for (auto get : {report_get_entry_name, report_get_origin, report_get_destination}) {
      s += name_or_dash(get(b, r));
    }
    s += "}";
  }
  return s;
}

// The counterpart of capi_orders_text, with the same fields in the same order; a change to one
// needs the same change in the other.
std::string module_orders_text(const order* o) {
  char b[NAME_SIZE];
  std::string s(1, orders_get_kind(o));
  s += " " + numbers({orders_get_player_id(o), orders_get_ships(o)});
  for (auto get : {orders_get_empire_name, orders_get_origin, orders_get_destination,
                   orders_get_centre, orders_get_recipient}) {
    s += name_or_dash(get(b, o));
  }
  std::unique_ptr<char[]> text = orders_get_text(o);
  return s + text_or_none(text.get());
}

}  // namespace

// Builds the same string as module_report_text, but through the public handle and getters alone,
// so a difference between the two points to the C layer.
std::string capi_report_text(corvanth_report* h) {
  char b[CORVANTH_NAME_SIZE];
  std::string s(1, static_cast<char>(corvanth_report_get_kind(h)));
  s += " " + numbers({corvanth_report_get_player_id(h), corvanth_report_get_fleet_number(h),
                      corvanth_report_get_ships(h), corvanth_report_get_enemy_ships(h),
                      corvanth_report_get_production(h), corvanth_report_get_distance(h),
                      corvanth_report_get_reason(h)});
  for (auto get : {corvanth_report_get_homeworld, corvanth_report_get_empire_name,
                   corvanth_report_get_enemy_name, corvanth_report_get_planet_name,
                   corvanth_report_get_centre, corvanth_report_get_origin,
                   corvanth_report_get_destination, corvanth_report_get_winner,
                   corvanth_report_get_sender, corvanth_report_get_recipient}) {
    s += name_or_dash(get(h, b));
  }
  s += capi_text(h, corvanth_report_get_text);
  s += " n=" + std::to_string(corvanth_report_entry_count(h));
  for (int rc = corvanth_report_first_entry(h); rc == CORVANTH_OK;
       rc = corvanth_report_next_entry(h)) {
    // Set to zero first, so a location call that stored nothing would print zeros and not
    // indeterminate values.
    int x = 0, y = 0;
    corvanth_report_get_location(h, &x, &y);
    s += " {" + numbers({x, y, corvanth_report_get_fleet_number(h), corvanth_report_get_ships(h),
                         corvanth_report_get_production(h), corvanth_report_get_distance(h)});
    for (auto get : {corvanth_report_get_entry_name, corvanth_report_get_origin,
                     corvanth_report_get_destination}) {
      s += name_or_dash(get(h, b));
    }
    s += "}";
  }
  return s;
}

std::string capi_orders_text(const corvanth_orders* h) {
  char b[CORVANTH_NAME_SIZE];
  std::string s(1, static_cast<char>(corvanth_orders_get_kind(h)));
  s += " " + numbers({corvanth_orders_get_player_id(h), corvanth_orders_get_ships(h)});
  for (auto get : {corvanth_orders_get_empire_name, corvanth_orders_get_origin,
                   corvanth_orders_get_destination, corvanth_orders_get_centre,
                   corvanth_orders_get_recipient}) {
    s += name_or_dash(get(h, b));
  }
  return s + capi_text(h, corvanth_orders_get_text);
}

// If opening fails, the code is kept in opened and the walk returns with no records and nothing to
// close.
Walk capi_walk_report(const std::string& dir) {
  Walk w;
  corvanth_report* h = nullptr;
  w.opened = corvanth_report_open(dir.c_str(), &h);
  if (w.opened != CORVANTH_OK) return w;
  // The loop has no condition of its own, so the code that ends it is stored in last before the
  // break. That lets a caller tell a normal end from a failed read, and an empty file gives no
  // records but still sets last.
  for (int rc = corvanth_report_first(h);; rc = corvanth_report_next(h)) {
    w.last = rc;
    if (rc != CORVANTH_OK) break;
    w.records.push_back(capi_report_text(h));
  }
  corvanth_report_close(h);
  return w;
}

// No handle comes back from report_open: the module keeps the open file itself, and r holds the
// current record. Both need releasing, hence the separate free and close.
Walk module_walk_report(const std::string& dir) {
  Walk w;
  w.opened = report_open(dir.c_str());
  if (w.opened != RC_OK) return w;
  report* r = report_new();
  for (int rc = report_first(r);; rc = report_next(r)) {
    w.last = rc;
    if (rc != RC_OK) break;
    w.records.push_back(module_report_text(r));
  }
  report_free(r);
  report_close();
  return w;
}

Walk capi_walk_orders(const std::string& dir) {
  Walk w;
  corvanth_orders* h = nullptr;
  // Opened with CORVANTH_READ, as the walk only reads records and changes nothing.
  w.opened = corvanth_orders_open(dir.c_str(), CORVANTH_READ, &h);
  if (w.opened != CORVANTH_OK) return w;
  for (int rc = corvanth_orders_first(h);; rc = corvanth_orders_next(h)) {
    w.last = rc;
    if (rc != CORVANTH_OK) break;
    w.records.push_back(capi_orders_text(h));
  }
  corvanth_orders_close(h);
  return w;
}

// Follows the same steps as capi_walk_orders, so opened, last and the records can be compared one
// by one.
Walk module_walk_orders(const std::string& dir) {
  Walk w;
  w.opened = orders_open(dir.c_str());
  if (w.opened != RC_OK) return w;
  order* o = orders_new();
  for (int rc = orders_first(o);; rc = orders_next(o)) {
    w.last = rc;
    if (rc != RC_OK) break;
    w.records.push_back(module_orders_text(o));
  }
  orders_free(o);
  orders_close();
  return w;
}
