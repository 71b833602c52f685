/*
 * Reads and writes settings in an INI file through QSettings, and translates texts from an
 * in-memory table. Init only records the file name; each access opens its own QSettings on it
 * under the lock. Until Init, or after Kill, reads give the default and writes do nothing.
 */
#include "vartu/runtime/ini.h"

#include <QSettings>
#include <QString>

namespace vartu {

INIClass::INIClass() = default;
INIClass::~INIClass() = default;

void INIClass::Init(const std::string& fileName) {
  std::lock_guard l(m_);
  file_ = fileName;
}

void INIClass::Kill() {
  std::lock_guard l(m_);
  file_.clear();
}

static QString q(const std::string& s) { return QString::fromStdString(s); }

std::string INIClass::Fetch(const std::string& section, const std::string& entry,
                            const std::string& defaultValue) const {
  std::lock_guard l(m_);
  if (file_.empty()) return defaultValue;
  QSettings s(q(file_), QSettings::IniFormat);
  // The slash makes QSettings treat the first part as the section, so section "Main" and entry
  // "XPos" are looked up as Main/XPos.
  return s.value(q(section) + QLatin1Char('/') + q(entry), q(defaultValue)).toString().toStdString();
}

void INIClass::Update(const std::string& section, const std::string& entry, const std::string& value) {
  std::lock_guard l(m_);
  if (file_.empty()) return;
  QSettings s(q(file_), QSettings::IniFormat);
  s.setValue(q(section) + QLatin1Char('/') + q(entry), q(value));
  s.sync();
}

std::optional<WindowPlace> INIClass::FetchPlace(const std::string& procedure) const {
  std::string x = Fetch(procedure, "XPos"), y = Fetch(procedure, "YPos");
  // A window counts as placed only if both coordinates are stored. A missing width or height
  // becomes 0 instead, and text that is not a number also reads as 0.
  if (x.empty() || y.empty()) return std::nullopt;
  WindowPlace p;
  p.x = std::atoi(x.c_str());
  p.y = std::atoi(y.c_str());
  p.w = std::atoi(Fetch(procedure, "Width", "0").c_str());
  p.h = std::atoi(Fetch(procedure, "Height", "0").c_str());
  return p;
}

void INIClass::UpdatePlace(const std::string& procedure, const WindowPlace& p) {
  std::lock_guard l(m_);
  if (file_.empty()) return;
  QSettings s(q(file_), QSettings::IniFormat);
  s.beginGroup(q(procedure));
  s.setValue(QStringLiteral("XPos"), p.x);
  s.setValue(QStringLiteral("YPos"), p.y);
  s.setValue(QStringLiteral("Width"), p.w);
  s.setValue(QStringLiteral("Height"), p.h);
  s.endGroup();
  s.sync();
}

void TranslatorClass::AddTranslation(const std::string& from, const std::string& to) {
  std::lock_guard l(m_);
  table_.emplace_back(from, to);
}

std::string TranslatorClass::Translate(const std::string& text) const {
  std::lock_guard l(m_);
  // Only a whole, exact match translates. With duplicates the first one added wins, and a text
  // without an entry comes back unchanged.
  for (auto& [f, t] : table_)
    if (f == text) return t;
  return text;
}

}  // namespace vartu
