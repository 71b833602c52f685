#pragma once
// The previewer: what a finished report's pages are shown through, and the
// handler the host installs to show them.
#include <memory>
#include <string>
#include <vector>

#include "vartu/runtime/export.h"
#include "vartu/runtime/ini.h"

namespace vartu {

// What the host does with a finished report's pages.
struct PreviewRequest {
  std::vector<std::string> pages;
  bool maximize = true;
  bool allowZoom = true;
  int zoom = 0;
  std::string procedure;
  // The run was cancelled: the pages stop where it stopped, and every
  // preview says so in these words.
  bool incomplete = false;
  static constexpr const char* kIncomplete = "Informe incompleto: cancelado antes de terminar";
};
class VARTU_RUNTIME_API PreviewHandler {
 public:
  virtual ~PreviewHandler();
  // Shows the pages; answers true when the user chose to print them.
  virtual bool show(const PreviewRequest& request) = 0;
};
// The installed handler; without one, previews close unprinted.
VARTU_RUNTIME_API std::shared_ptr<PreviewHandler> previews();
VARTU_RUNTIME_API void installPreviews(std::shared_ptr<PreviewHandler> handler);

class VARTU_RUNTIME_API PrintPreviewClass {
 public:
  void Init(INIClass* ini) { ini_ = ini; }
  void SetINIManager(INIClass* ini) { ini_ = ini; }
  void AllowUserZoom(bool on) { allowZoom_ = on; }
  void AddTranslator(TranslatorClass* t) { translator_ = t; }
  bool Maximize = true;
  // The pages are those of a cancelled run; the preview says so.
  bool Incomplete = false;
  // Answers true when the user chose to print.
  bool Display(const std::vector<std::string>& pages, int zoom, const std::string& procedure);

 private:
  INIClass* ini_ = nullptr;
  TranslatorClass* translator_ = nullptr;
  bool allowZoom_ = false;
};

}  // namespace vartu
