// The mail robot inside corvanth-server: `mail-in`, the Maildir poller,
// the delivery thread and the report mails after each turn.
#pragma once

#include <string>

class Db;

// Reads DATA/mail.conf, makes the robot's tables and registers the robot
// with the server (the mail-in command, the start hook, the hook after a
// turn's reports are stored).  `smtp` and `maildir` come from the command
// line and win over the file.  Empty on success, else what failed.
std::string server_mail_install(Db& db, const std::string& data_dir, const std::string& smtp,
                                const std::string& maildir);
