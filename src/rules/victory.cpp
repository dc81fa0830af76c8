// The victory check: one empire holding the home planet of every empire (of
// at least two) wins, and every empire is told so.
#include <cstring>

#include "data/empire.h"
#include "data/planet.h"
#include "exchange/report.h"
#include "rules/rules.h"
#include "services/msg.h"
#include "util/name.h"
#include "util/result.h"

namespace {

// The owner of every empire's home planet when that is one and the same
// non-empty name and there are at least two empires; false otherwise.
bool find_winner(char* winner) {
  long empires = 0;
  bool held = true;
  winner[0] = '\0';
  empire e{};
  for (int rc = empire_first(&e, KEY_ORDER); rc == RC_OK; rc = empire_next(&e, KEY_ORDER)) {
    ++empires;
    char homeworld[NAME_SIZE];
    empire_get_homeworld(homeworld, &e);
    planet p{};
    char owner[NAME_SIZE] = "";
    if (planet_find(&p, homeworld) == RC_OK) planet_get_owner(owner, &p);
    if (owner[0] == '\0') {
      held = false;
    } else if (empires == 1) {
      std::memcpy(winner, owner, NAME_SIZE);
    } else if (!name_equal(owner, winner)) {
      held = false;
    }
  }
  return held && empires >= 2;
}

}  // namespace

int phase_victory() {
  msg_checking_victory();
  char winner[NAME_SIZE];
  if (!find_winner(winner)) {
    msg_no_victory();
    return RC_OK;
  }

  report r{};
  report_set_kind(&r, 'V');
  report_set_winner(&r, winner);
  int result = RC_OK;
  empire e{};
  for (int rc = empire_first(&e, KEY_ORDER); rc == RC_OK; rc = empire_next(&e, KEY_ORDER)) {
    char name[NAME_SIZE];
    empire_get_name(name, &e);
    report_set_empire_name(&r, name);
    result = first_failure(result, report_append(&r));
  }
  msg_victory(winner);
  return result;
}
