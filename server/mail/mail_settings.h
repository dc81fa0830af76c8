// The mail robot's settings: the file mail.conf in the data directory
// (optional; every setting has a default), one "keyword value" a line,
// '#' starting a comment:
//
//   address  corvanth@games.example.org   the robot's address (From, envelope, X-Loop)
//   name     Corvanth                     the display name of its mails
//   relay    smtp.example.org:587         the SMTP relay (--smtp overrides it)
//   starttls require                      none, try (the default) or require
//   user     corvanth                     the relay's login, when it asks for one
//   password secret
//   maildir  /var/mail/corvanth           a Maildir to poll (--maildir overrides it)
//   retry    60                           first delay after a temporary failure, in seconds
//   give-up  259200                       seconds of temporary failures before a mail is given up
//   limit    20                           mails read per sender and hour
//
// The relay's password stays out of the command line and the process list.
#pragma once

#include <string>

#include "mail_delivery.h"
#include "mail_in.h"
#include "mail_transport.h"

struct MailSettings {
  MailRobot robot;
  SmtpSettings smtp;
  DeliveryRules rules;
  std::string maildir;
};

// The defaults: the address corvanth@localhost, no relay, no Maildir.
MailSettings mail_settings_default();

// Reads `path` over `settings`; a missing file leaves them as they are.
// Errors name the file and the line.
MailStatus mail_settings_read(const std::string& path, MailSettings& settings);
