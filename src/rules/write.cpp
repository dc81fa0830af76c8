// The write order: a message to one empire, or to every empire of the game.
#include <cstring>
#include <memory>

#include "exchange/orders.h"
#include "rules/records.h"
#include "rules/rules.h"
#include "util/name.h"
#include "util/result.h"

int write_order(const order* o) {
  char sender[NAME_SIZE] = "";
  char recipient[NAME_SIZE] = "";
  orders_get_empire_name(sender, o);
  orders_get_recipient(recipient, o);
  // An empty recipient addresses nobody.
  if (recipient[0] == '\0') return RC_OK;

  ReportRecord r(report_new());
  EmpireRecord e(empire_new());
  if (r == nullptr || e == nullptr) return RC_NOMEM;
  std::unique_ptr<char[]> text = orders_get_text(o);

  char name[NAME_SIZE];
  if (std::strcmp(recipient, "*") == 0) {
    // Every empire still in the file hears it: the sender, and one that
    // resigned earlier in this turn, too.
    report_set_kind(r.get(), 'W');
    report_set_sender(r.get(), sender);
    report_set_text(r.get(), text.get());
    int result = RC_OK;
    for (int rc = empire_first(e.get(), KEY_ORDER); rc == RC_OK;
         rc = empire_next(e.get(), KEY_ORDER)) {
      empire_get_name(name, e.get());
      report_set_empire_name(r.get(), name);
      result = first_failure(result, report_append(r.get()));
    }
    return result;
  }

  if (empire_find(e.get(), recipient) != RC_OK) {
    report_set_kind(r.get(), 'w');
    report_set_empire_name(r.get(), sender);
    report_set_recipient(r.get(), recipient);
    report_set_reason(r.get(), 'R');
  } else {
    empire_get_name(name, e.get());
    report_set_kind(r.get(), 'W');
    report_set_empire_name(r.get(), name);
    report_set_sender(r.get(), sender);
    report_set_text(r.get(), text.get());
  }
  return report_append(r.get());
}
