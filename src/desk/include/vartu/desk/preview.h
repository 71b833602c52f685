#pragma once
// The print preview over a run's page files: page navigation, a zoom the
// user can change (when the report allows it), and printing to a printer
// of the system or, under "Disco", to the print file.
#include <QImage>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "vartu/desk/export.h"
#include "vartu/runtime/process.h"

class QComboBox;
class QLabel;
class QScrollArea;
class QSpinBox;

namespace vartu::desk {

using PrinterList = std::function<std::vector<std::string>()>;

class VARTU_DESK_API PreviewWindow : public QWidget {
 public:
  // `done` gets whether the user chose to print, once.
  PreviewWindow(const PreviewRequest& request, PrinterList printers, std::function<void(bool)> done);
  ~PreviewWindow() override;

  int pageCount() const { return static_cast<int>(pages_.size()); }
  int page() const { return page_; }  // 1 upwards
  void setPage(int n);
  // Percent of the natural size; 0 fits the page to the window's width.
  int zoom() const { return zoom_; }
  void setZoom(int percent);
  // The current page as drawn.
  QImage pageImage() const { return image_; }
  void print();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void render();
  void finish(bool print);
  std::vector<std::string> pages_;
  PrinterList printers_;
  std::function<void(bool)> done_;
  int page_ = 1;
  int zoom_ = 0;
  QImage image_;
  QLabel* view_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QSpinBox* pageBox_ = nullptr;
  QLabel* ofPages_ = nullptr;
  QComboBox* zoomBox_ = nullptr;
  bool finished_ = false;
};

class VARTU_DESK_API DeskPreview : public PreviewHandler {
 public:
  bool show(const PreviewRequest& request) override;
  PrinterList printers;  // the system's printers when not set
};

}  // namespace vartu::desk
