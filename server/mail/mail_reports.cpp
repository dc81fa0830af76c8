/*
 * Composes the report mail for one player and puts it in the database queue; nothing is sent here.
 * The mail is built as an OutgoingMail, rendered by mail_write, and stored together with the
 * envelope addresses the transport needs.
 */
#include "mail_reports.h"

#include "mail_writer.h"

MailStatus mail_queue_report(sqlite3* db, const MailRobot& robot, const ReportMail& report, std::time_t now) {
  OutgoingMail out;
  out.from = robot.identity.address;
  out.from_name = robot.name;
  out.to = report.address;
  out.subject = report.game + ", turn " + std::to_string(report.turn) + ": report for " + report.empire;
  // The ID is made from the game, turn and player and not from the time, so a repeated call names
  // the same mail.
  out.message_id = mail_report_id(robot, report.game, report.turn, report.player);
  out.auto_submitted = "auto-generated";
  out.date = now;
  out.text = "Game " + report.game + ", turn " + std::to_string(report.turn) + ", empire " + report.empire + ".\n";
  out.text += report.deadline.empty() ? "No next deadline is set.\n"
                                      : "Orders for the next turn are due by " + report.deadline + ".\n";
  out.text += "\n" + report.report;
  if (!out.text.empty() && out.text.back() != '\n') out.text += '\n';
  if (!report.map_svg.empty()) {
    out.attachments.push_back(
        {"map-" + report.game + "-turn-" + std::to_string(report.turn) + ".svg", "image/svg+xml", report.map_svg});
  }
  QueuedMail queued;
  queued.message_id = out.message_id;
  queued.sender = robot.identity.address;
  queued.recipient = report.address;
  // Rendering comes last, as the text and the map must both be in place by then.
  queued.content = mail_write(out);
  return mail_enqueue(db, queued, now);
}
