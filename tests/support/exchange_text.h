// Orders built field by field and report records shown as one line of text,
// for tests and the demo's helper.  Nothing here depends on the test framework.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/orders.h"
#include "exchange/report.h"

// Orders as the front end writes them.
namespace make_order {
order join(int32_t player_id, const std::string& empire);
order resign(const std::string& empire);
order planets(const std::string& empire);
order fleets(const std::string& empire);
order map(const std::string& empire, const std::string& centre);
order send(const std::string& empire, const std::string& origin, const std::string& destination,
           int32_t ships);
order write(const std::string& empire, const std::string& recipient, const std::string& text);
}  // namespace make_order

// One line per record of report.data in `dir`, in file order (the file must
// not be open in this process).  The forms, by kind:
//   J <player> <homeworld>            j <player> <reason>
//   P <empire>: <name>(x,y) <production>/<ships>, ...
//   M <empire> @<centre>: <name>(x,y), ...        m <empire> @<centre> <reason>
//   F <empire>: #<number> <origin>><destination> <ships> d<distance>, ...
//   S <empire> #<number> <origin>><destination> <ships>
//   s <empire> <origin>><destination> <ships> <reason>
//   W <empire> from <sender>: <text>              w <empire> to <recipient> <reason>
//   A <empire> #<number>      B <empire> #<number> vs <enemy> <ships>:<enemy ships>
//   D <empire> <planet> vs <enemy> <ships>:<enemy ships>
//   I <empire> #<number> <enemy> <production>/<ships>       V <empire> winner <winner>
// A read that fails before the end of the file adds "read error <code>".
std::vector<std::string> report_lines(const std::string& dir);
std::string report_line(const report& r);

// The magics of the exchange files.
inline const std::string kOrdersMagic("CRV100O", 8);
inline const std::string kReportMagic("CRV100R", 8);
