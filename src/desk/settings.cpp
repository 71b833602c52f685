/*
 * Reads and writes the desk's settings as an INI file through QSettings, and holds the path of the
 * settings file for the whole process. Loading and saving take their path as an argument and do
 * not consult the stored one, so a caller passes it in. Mail settings are read by the host's
 * loader but written here, so the two must agree on the mail keys.
 */
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <mutex>

#include "vartu/desk/desk.h"

namespace vartu::desk {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (auto& t : list) out += (out.empty() ? "" : ", ") + t;
  return out;
}

}  // namespace

DeskSettings loadSettings(const std::string& file) {
  DeskSettings d;
  QSettings ini(q(file), QSettings::IniFormat);
  // A missing key yields the default, while a key present but empty replaces it. QSettings splits
  // an unquoted value at its commas, so a hand-written Sur, SA arrives as a list and is joined
  // again.
  auto text = [&](const char* key, const std::string& def) -> std::string {
    QVariant v = ini.value(QLatin1String(key));
    if (!v.isValid()) return def;
    return s(v.metaType().id() == QMetaType::QStringList ? v.toStringList().join(QStringLiteral(", "))
                                                         : v.toString());
  };
  d.company = text("desk/company", d.company);
  d.user = text("desk/user", d.user);
  d.group = text("desk/group", d.group);
  d.application = text("desk/application", d.application);
  d.database = text("desk/database", d.database);
  d.outputFolder = text("desk/output", d.outputFolder);
  // An empty value converts to a list of one empty string, which the trim check drops.
  for (const QString& r : ini.value(QStringLiteral("desk/recent")).toStringList())
    if (!r.trimmed().isEmpty()) d.recent.push_back(s(r.trimmed()));
  try {
    d.mail = host::loadMailSettings(file);
  } catch (const std::exception&) {
    d.mail = {};  // an unreadable file reads as no mail settings
  }
  return d;
}

// Keys not set here keep their value in an existing file.
void saveSettings(const std::string& file, const DeskSettings& d) {
  QSettings ini(q(file), QSettings::IniFormat);
  ini.setValue(QStringLiteral("desk/company"), q(d.company));
  ini.setValue(QStringLiteral("desk/user"), q(d.user));
  ini.setValue(QStringLiteral("desk/group"), q(d.group));
  ini.setValue(QStringLiteral("desk/application"), q(d.application));
  ini.setValue(QStringLiteral("desk/database"), q(d.database));
  ini.setValue(QStringLiteral("desk/output"), q(d.outputFolder));
  QStringList recent;
  for (const std::string& r : d.recent) recent << q(r);
  ini.setValue(QStringLiteral("desk/recent"), recent);
  ini.setValue(QStringLiteral("mail/url"), q(d.mail.url));
  ini.setValue(QStringLiteral("mail/from"), q(d.mail.from));
  ini.setValue(QStringLiteral("mail/to"), q(joined(d.mail.to)));
  ini.setValue(QStringLiteral("mail/user"), q(d.mail.user));
  // Writes now, so that a failure shows in the status; left to the destructor, it would go
  // unreported.
  ini.sync();
  if (ini.status() != QSettings::NoError)
    throw std::runtime_error("No se pudo guardar la configuración en " + file);
}

std::string defaultSettingsFile() { return host::defaultSettingsFile(); }

namespace {
std::mutex g_settingsLock;
std::string g_settingsFile;
}  // namespace

void setSettingsFile(const std::string& file) {
  std::lock_guard l(g_settingsLock);
  g_settingsFile = file;
}

// Returns a copy made under the lock, empty until a path is set.
std::string settingsFile() {
  std::lock_guard l(g_settingsLock);
  return g_settingsFile;
}

// The settings file's folder with a fixed name: /home/x/desk.ini gives /home/x/Vartu.INI.
std::string positionsFile(const std::string& settingsFile) {
  return s(QFileInfo(q(settingsFile)).absolutePath() + QStringLiteral("/Vartu.INI"));
}

}  // namespace vartu::desk
