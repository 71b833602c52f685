/*
 * Hands a report's pages to the installed preview handler, or to a fallback that shows nothing and
 * answers false. A preview opened during the run stays in live_ until Display moves it into the
 * request or DropLive lets it go.
 */
#include "vartu/runtime/preview.h"

#include "vartu/runtime/slot.h"

namespace vartu {

PreviewHandler::~PreviewHandler() = default;
LivePreview::~LivePreview() = default;

namespace {
Slot<PreviewHandler> g_preview;

class ClosingPreview : public PreviewHandler {
 public:
  bool show(const PreviewRequest&) override { return false; }
};
}  // namespace

std::shared_ptr<PreviewHandler> previews() {
  static const std::shared_ptr<PreviewHandler> fallback = std::make_shared<ClosingPreview>();
  // The slot is read once, so the handler tested is the one returned.
  std::shared_ptr<PreviewHandler> p = g_preview.get();
  return p ? p : fallback;
}
void installPreviews(std::shared_ptr<PreviewHandler> handler) { g_preview.exchange(std::move(handler)); }

bool PrintPreviewClass::Display(const std::vector<std::string>& pages, int zoom,
                                const std::string& procedure) {
  PreviewRequest r;
  r.pages = pages;
  r.maximize = Maximize;
  r.allowZoom = allowZoom_;
  r.zoom = zoom;
  r.procedure = procedure;
  r.incomplete = Incomplete;
  // The move empties live_, so a DropLive after Display leaves alone a preview that was given its
  // pages.
  r.live = std::move(live_);
  return previews()->show(r);
}

std::shared_ptr<LivePreview> PrintPreviewClass::OpenLive(int zoom, const std::string& procedure,
                                                         std::function<std::string(int)> pageFile,
                                                         std::function<void()> cancel) {
  LiveRequest r;
  r.procedure = procedure;
  r.maximize = Maximize;
  r.allowZoom = allowZoom_;
  r.zoom = zoom;
  r.pageFile = std::move(pageFile);
  r.cancel = std::move(cancel);
  // Null from a handler that keeps the default live(); HoldLive and DropLive then do nothing.
  live_ = previews()->live(r);
  return live_;
}

void PrintPreviewClass::HoldLive() {
  if (live_) live_->hold();
}

void PrintPreviewClass::DropLive() {
  // live_ is emptied before drop() runs, so a second call finds nothing to drop.
  if (auto live = std::move(live_)) live->drop();
}

}  // namespace vartu
