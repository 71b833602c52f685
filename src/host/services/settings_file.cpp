/*
 * Picks the settings path: vartu.conf in the working directory if it exists, otherwise
 * vartu/vartu.conf under the generic configuration location.
 */
#include <QFileInfo>
#include <QStandardPaths>

#include "vartu/host/mail.h"

namespace vartu::host {

std::string defaultSettingsFile() {
  if (QFileInfo::exists(QStringLiteral("vartu.conf"))) return "vartu.conf";
  return (QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/vartu/vartu.conf"))
      .toStdString();
}

}  // namespace vartu::host
