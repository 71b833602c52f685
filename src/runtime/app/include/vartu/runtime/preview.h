#pragma once
// The previewer: what a finished report's pages are shown through, and the
// handler the host installs to show them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vartu/runtime/export.h"
#include "vartu/runtime/ini.h"

namespace vartu {

class LivePreview;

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
  // The handler's preview that opened while the run went on, when it gave one.
  std::shared_ptr<LivePreview> live;
};

// A preview that opens while its report runs: the run tells it as its page
// files are written, and shows it its finished pages through the handler.
struct LiveRequest {
  std::string procedure;
  bool maximize = true;
  bool allowZoom = true;
  int zoom = 0;
  // The file of page n (1 upwards) once it is written; any thread.
  std::function<std::string(int)> pageFile;
  // Asks the run to stop, as its Cancel button does; any thread.
  std::function<void()> cancel;
};
class VARTU_RUNTIME_API LivePreview {
 public:
  virtual ~LivePreview();
  // `pages` page files are complete, in page order; told on the thread
  // that wrote the last one, and quick.
  virtual void written(int pages) = 0;
  // The run is over and its pages are about to be completed in place (page
  // numbers): no page file is read from now until the handler shows the
  // finished pages. Waits for a read under way.
  virtual void hold() = 0;
  // The run ends without showing its pages (it failed): the preview goes.
  virtual void drop() = 0;
};

class VARTU_RUNTIME_API PreviewHandler {
 public:
  virtual ~PreviewHandler();
  // Shows the pages; answers true when the user chose to print them.
  virtual bool show(const PreviewRequest& request) = 0;
  // A preview that opens with the run's first page; nothing (the default)
  // when the pages show only once the run has ended.
  virtual std::shared_ptr<LivePreview> live(const LiveRequest&) { return nullptr; }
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

  // A preview that comes while the run goes on, when the host gives one:
  // told of every page file written, shown the finished pages by Display.
  std::shared_ptr<LivePreview> OpenLive(int zoom, const std::string& procedure,
                                        std::function<std::string(int)> pageFile, std::function<void()> cancel);
  // The pages are about to change in place: the open preview reads none.
  void HoldLive();
  // The run ends without Display: the open preview goes.
  void DropLive();

 private:
  std::shared_ptr<LivePreview> live_;
  INIClass* ini_ = nullptr;
  TranslatorClass* translator_ = nullptr;
  bool allowZoom_ = false;
};

}  // namespace vartu
