#include "vartu/runtime/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "vartu/runtime/page.h"
#include "vartu/runtime/slot.h"

extern char** environ;

namespace vartu {

ViewManager::~ViewManager() = default;
StepClass::~StepClass() = default;
ProcessClass::~ProcessClass() = default;
PreviewHandler::~PreviewHandler() = default;
ReportManager::~ReportManager() = default;

void StepClass::Init(int options, int moreOptions) {
  options_ = options;
  more_ = moreOptions;
  ready_ = true;
}
void StepClass::Kill() { ready_ = false; }

// A text maps to a number by its first characters, so that the position of
// a value between the key's first and last values gives the percentage.
double StepStringClass::key(const std::string& s) const {
  double k = 0, scale = 1;
  for (size_t i = 0; i < 6; ++i) {
    scale /= 256;
    k += scale * (i < s.size() ? static_cast<unsigned char>(s[i]) : 0);
  }
  return k;
}

void StepStringClass::SetLimit(const Value& low, const Value& high) {
  low_ = key(upper(low.asText()));
  high_ = key(upper(high.asText()));
}

int StepStringClass::GetPercentile(const Value& v) const {
  if (high_ <= low_) return 100;
  double p = (key(upper(v.asText())) - low_) / (high_ - low_) * 100;
  return std::clamp(static_cast<int>(p), 0, 100);
}

void StepLongClass::SetLimit(const Value& low, const Value& high) {
  low_ = low.asNumber();
  high_ = high.asNumber();
}

int StepLongClass::GetPercentile(const Value& v) const {
  if (high_ <= low_) return 100;
  double p = (v.asNumber() - low_) / (high_ - low_) * 100;
  return std::clamp(static_cast<int>(p), 0, 100);
}

void ProcessClass::Init(ViewManager* view, WindowControl* pctText, int* thermometer, StepClass* step,
                        Getter stepField, long expected) {
  view_ = view;
  pct_ = pctText;
  thermometer_ = thermometer;
  step_ = step;
  stepField_ = std::move(stepField);
  expected_ = expected;
}

int ProcessClass::ValidateRecord() { return LevelBenign; }
int ProcessClass::TakeRecord() { return LevelBenign; }
bool ProcessClass::TakeMore() { return false; }

RunProgress& threadRunProgress() {
  thread_local RunProgress progress;
  return progress;
}

void ProcessClass::progress() {
  threadRunProgress().records = read_ + steps_;
  int p;
  if (step_ && stepField_) p = step_->GetPercentile(stepField_());
  else if (expected_ > 0) p = static_cast<int>(std::min<long>(100, read_ * 100 / expected_));
  else p = 0;
  if (p == shown_) return;
  shown_ = p;
  if (thermometer_) *thermometer_ = p;
  if (pct_) pct_->text = std::to_string(p) + "% Completado";
}

bool ProcessClass::Process(std::chrono::steady_clock::time_point until) {
  if (!opened_) {
    view_->Open();
    opened_ = true;
  }
  // The clock is read every few records only: it is not free.
  for (int n = 0;; ++n) {
    if (more_) {
      // A step is much more work than a record: the clock is read after each.
      more_ = TakeMore();
      ++steps_;
      progress();
      if (std::chrono::steady_clock::now() >= until) return true;
      continue;
    }
    if ((n & 63) == 63 && std::chrono::steady_clock::now() >= until) return true;
    if (!view_->Next()) {
      threadRunProgress().records = read_ + steps_;
      if (thermometer_) *thermometer_ = 100;
      if (pct_) pct_->text = "100% Completado";
      return false;
    }
    ++read_;
    if (ValidateRecord() == LevelBenign) TakeRecord();
    if ((n & 63) == 0) progress();
  }
}

void ProcessClass::Kill() {
  if (opened_ && view_) view_->Close();
  opened_ = false;
}

namespace {
Slot<PreviewHandler> g_preview;

class ClosingPreview : public PreviewHandler {
 public:
  bool show(const PreviewRequest&) override { return false; }
};
}  // namespace

std::shared_ptr<PreviewHandler> previews() {
  static const std::shared_ptr<PreviewHandler> fallback = std::make_shared<ClosingPreview>();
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
  return previews()->show(r);
}

Printer& Printer::instance() {
  static Printer p;
  return p;
}
PrinterState Printer::state() const {
  std::lock_guard l(m_);
  return s_;
}
std::string Printer::device() const {
  std::lock_guard l(m_);
  return s_.device;
}
void Printer::setDevice(const std::string& name) {
  std::lock_guard l(m_);
  s_.device = name;
}
void Printer::setPrintToFile(bool on, const std::string& fileName) {
  std::lock_guard l(m_);
  s_.toFile = on;
  s_.fileName = fileName;
}
void Printer::setCopies(int n) {
  std::lock_guard l(m_);
  s_.copies = n;
}

void Printer::print(const std::vector<std::string>& pages) {
  PrinterState s = state();
  int copies = std::max(1, s.copies);
  if (s.toFile) {
    if (s.fileName.empty()) throw page::IoError("no hay nombre de archivo para imprimir");
    page::renderPdf(pages, s.fileName, copies);
    return;
  }
  // The system's spooler takes a PDF; the arguments go to it directly,
  // never through a shell.
  QTemporaryDir tmp;
  if (!tmp.isValid()) throw page::IoError("no se pudo crear la carpeta temporal de impresión");
  std::string pdf = tmp.path().toStdString() + "/informe.pdf";
  page::renderPdf(pages, pdf, 1);
  std::vector<std::string> args = {"lp", "-s", "-n", std::to_string(copies)};
  if (!s.device.empty()) args.insert(args.end(), {"-d", s.device});
  args.push_back("--");
  args.push_back(pdf);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  // The spooler starts with no signal blocked, whatever this process's
  // threads block (the host takes SIGINT and SIGTERM on a thread of its own).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  const int spawned = posix_spawnp(&pid, "lp", nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) throw page::IoError("no hay un sistema de impresión instalado (lp)");
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw page::IoError("la impresora " + (s.device.empty() ? std::string("predeterminada") : s.device) +
                        " no aceptó el trabajo");
}

void ReportManager::Setup(WindowModel* window, ProcessClass* process, ReportEngine* engine,
                          PrintPreviewClass* preview) {
  window_ = window;
  process_ = process;
  engine_ = engine;
  preview_ = preview;
}

int ReportManager::Init() { return LevelBenign; }
int ReportManager::Kill() {
  if (process_) process_->Kill();
  return LevelBenign;
}
int ReportManager::Run(int, int) { return RequestCancelled; }
int ReportManager::OpenReport() { return LevelBenign; }

int ReportManager::Run() {
  done_ = false;
  int started;
  try {
    started = Init();
  } catch (const std::exception& e) {
    // A start that fails part-way still closes what it had opened.
    if (!errors_) {
      Response = RequestCancelled;
      Kill();
      throw;
    }
    fail(e);
    started = LevelFatal;
  }
  if (started != LevelBenign) {
    Response = RequestCancelled;
    Kill();
    return Response;
  }
  try {
    if (OpenReport() != LevelBenign) {
      Response = RequestCancelled;
    } else {
      while (!done_) {
        WindowEvent e = window_->wait();
        TakeWindowEvent(e);
      }
      // A cancel given while the last records were read still counts:
      // nothing of the run is published yet.
      while (Response == RequestCompleted) {
        std::optional<WindowEvent> e = window_->poll();
        if (!e) break;
        if (e->code != EventCode::Timer) TakeWindowEvent(*e);
      }
    }
  } catch (const std::exception& e) {
    fail(e);
  }
  try {
    AskPreview();
  } catch (const std::exception& e) {
    fail(e);
  }
  Kill();
  return Response;
}

void ReportManager::fail(const std::exception& e) {
  Failed = true;
  Response = RequestCancelled;
  done_ = true;
  std::string fileError;
  if (auto* r = dynamic_cast<const RunError*>(&e)) fileError = r->fileError;
  if (errors_ && !dynamic_cast<const RunStopped*>(&e)) errors_->ThrowFile(e.what(), fileError);
}

int ReportManager::TakeWindowEvent(const WindowEvent& e) {
  switch (e.code) {
    case EventCode::Timer: {
      auto until = std::chrono::steady_clock::now() + Slice;
      if (!process_->Process(until)) {
        engine_->endGroups();
        engine_->finish();
        Response = RequestCompleted;
        done_ = true;
      }
      window_->display();
      break;
    }
    case EventCode::Accepted:
      if (e.feq == cancelFeq_ && cancelFeq_ != 0) {
        Response = RequestCancelled;
        done_ = true;
      }
      break;
    case EventCode::CloseWindow:
    case EventCode::CloseDown:
      Response = RequestCancelled;
      done_ = true;
      break;
    default: break;
  }
  return LevelBenign;
}

int ReportManager::AskPreview() {
  if (!engine_ || !engine_->isOpen()) return LevelBenign;
  engine_->endPage();
  const auto& pages = engine_->pages();
  if (!pages.empty()) {
    bool print = SkipPreview ||
                 (preview_ && preview_->Display(pages, Zoom, errors_ ? errors_->GetProcedureName() : std::string()));
    if (print) Printer::instance().print(pages);
  }
  engine_->clearPages();
  return LevelBenign;
}

}  // namespace vartu
