/*
 * Declares a store of settings looked up by section and entry, with window places kept per
 * procedure, and a table of text pairs for translation. In both classes the mutex is mutable, so
 * that const lookups can lock it.
 */
#pragma once
// INI manager: window positions and other small settings by section.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vartu/runtime/export.h"

namespace vartu {

struct WindowPlace { int x = 0, y = 0, w = 0, h = 0; };

class VARTU_RUNTIME_API INIClass {
 public:
  INIClass();
  virtual ~INIClass();
  void Init(const std::string& fileName);
  void Kill();
  const std::string& fileName() const { return file_; }

  std::string Fetch(const std::string& section, const std::string& entry,
                    const std::string& defaultValue = {}) const;
  void Update(const std::string& section, const std::string& entry, const std::string& value);

  // The optional tells a place that was not found apart from a WindowPlace of zeros.
  std::optional<WindowPlace> FetchPlace(const std::string& procedure) const;
  void UpdatePlace(const std::string& procedure, const WindowPlace& place);

 private:
  std::string file_;
  mutable std::mutex m_;
};

class VARTU_RUNTIME_API TranslatorClass {
 public:
  // Init and Kill only flip the flag: pairs already in the table stay there after a Kill.
  void Init() { ready_ = true; }
  void Kill() { ready_ = false; }
  bool ready() const { return ready_; }
  void AddTranslation(const std::string& from, const std::string& to);
  std::string Translate(const std::string& text) const;

 private:
  bool ready_ = false;
  mutable std::mutex m_;
  std::vector<std::pair<std::string, std::string>> table_;
};

}  // namespace vartu
