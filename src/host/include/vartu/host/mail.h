#pragma once
// Mail delivery of page bundles over SMTP. The server's password comes only
// from the environment variable VARTU_SMTP_PASSWORD; it is never logged,
// shown or written anywhere.
#include <stdexcept>
#include <string>
#include <vector>

#include "vartu/host/export.h"

namespace vartu::host {

struct MailError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct MailSettings {
  std::string url;  // smtp://host[:port] (STARTTLS when a user is given) or smtps://host[:port]
  std::string from;
  std::vector<std::string> to;
  std::string user;  // blank: no login
  // Seconds the server may stay silent (after DATA, waiting for its
  // answer…) before the send is given up.
  int timeout = 60;
};

// The host's settings file when none is named: vartu.conf of the working
// folder when there is one, else $XDG_CONFIG_HOME/vartu/vartu.conf
// (~/.config/vartu/vartu.conf). The batch program reads it and the desktop
// reads and writes it, so mail set up in one reaches the other.
VARTU_HOST_API std::string defaultSettingsFile();

// `[mail]` url, from, to (comma-separated), user and timeout (seconds) of the host's settings
// file; an absent file or key reads as blank. Throws MailError when the file
// exists but cannot be read.
VARTU_HOST_API MailSettings loadMailSettings(const std::string& iniPath);

// One message to every recipient, with each file attached under its own
// name. Throws MailError (a Spanish text for the user) when the settings are
// incomplete, an attachment cannot be read, or the server is unreachable or
// refuses the message; nothing is reported as sent unless the server took it.
// A message sent again (a retried run) carries the same `messageId`
// ("<…@…>"), so that readers' clients see one message.
VARTU_HOST_API void sendBundle(const MailSettings& settings, const std::string& subject,
                               const std::string& body,
                               const std::vector<std::string>& attachments,
                               const std::string& messageId = {});

}  // namespace vartu::host
