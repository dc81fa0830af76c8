// Report mail: after a turn, each player who has mail on gets their part of
// the report, the map of their planets and the next deadline.
#pragma once

#include <sqlite3.h>

#include <ctime>
#include <string>

#include "mail_in.h"
#include "mail_queue.h"

struct ReportMail {
  std::string game;
  int turn = 0;            // the turn the report is of
  long long player = 0;    // the player's id
  std::string address;     // the player's mail address
  std::string empire;
  std::string report;      // the text as corvanth-report shows it
  std::string map_svg;     // the map of the player's planets; empty for none
  std::string deadline;    // the next deadline, ISO 8601 UTC; empty for none
};

// Queues the report mail under its stable Message-ID (queuing it again after
// a crash changes nothing).
MailStatus mail_queue_report(sqlite3* db, const MailRobot& robot, const ReportMail& report, std::time_t now);
