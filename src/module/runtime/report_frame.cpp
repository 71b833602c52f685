#include "runtime/report_frame.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "frame/module.h"
#include "frame/threads.h"
#include "runtime/criteria.h"
#include "runtime/export_file.h"
#include "runtime/sub_listing.h"
#include "vartu/host/context.h"
#include "vartu/host/queue.h"
#include "vartu/host/services.h"
#include "vartu/runtime/clock.h"
#include "vartu/runtime/file_failure.h"
#include "vartu/runtime/parallel.h"
#include "vartu/runtime/process.h"
#include "vartu/runtime/window.h"
#include "vartu/runtime/preview.h"
#include "vartu/runtime/printer.h"
#include "vartu/runtime/report_manager.h"
#include "vartu/runtime/engine.h"

namespace vartu::module {

namespace {

// The numbers follow the order in which runReport adds the controls to the window; a change of
// order there must be made here too.
enum ProgressControl { Thermometer = 1, UserString = 2, PctText = 3, CancelButton = 4 };

// Only the context value is put in upper case, so the argument must already be upper case to
// match.
bool destinationIs(const char* upperName) { return upper(CTX::DESTINO.trimmed()) == upperName; }

// The thread's export file name holds 80 characters, counted as
// characters: every name made from a base of 60 fits, accents and all. A
// name is never cut, or the run would write one file and name another.
const std::string& setExportFileName(const std::string& name) {
  constexpr size_t kExportNameLength = 80;
  if (utf8Prefix(name, kExportNameLength) < name.size())
    throw RunError(fileFailure(FileAction::Create, name),
                   "el nombre pasa de " + std::to_string(kExportNameLength) + " caracteres");
  return thread().exportFileName = name;
}

// Controls and breaks name context variables, module variables, the
// report's locals and the fields of its tables.
class FrameBinder : public Binder {
 public:
  explicit FrameBinder(ReportRun& r) : run_(r) {}
  std::optional<Getter> bind(const std::string& name) override {
    if (Var* v = run_.findLocal(name)) return Getter([v] { return v->get(); });
    host::FieldRef f{};
    if (host::findField(name, &f)) return Getter([f] { return f.get(); });
    if (Var* v = VarRegistry::instance().find(name)) return Getter([v] { return v->get(); });
    // The queue of the report's own thread, which is the thread that binds.
    if (Var* v = host::QCL().field(name)) return Getter([v] { return v->get(); });
    return std::nullopt;
  }
  // A field is read where it lies, in the record buffers of the thread
  // that binds it (the report's): found once, they are not looked up
  // again. A local of the same name is what bind() reads: it has no place.
  std::function<const Value*()> peek(const std::string& name) override {
    host::FieldRef f{};
    if (run_.findLocal(name) || !host::findField(name, &f)) return {};
    return [f, own = &host::buffer(f.table), on = std::this_thread::get_id()] {
      std::vector<Value>& b = std::this_thread::get_id() == on ? *own : host::buffer(f.table);
      return &b[static_cast<size_t>(f.index)];
    };
  }

 private:
  ReportRun& run_;
};

}  // namespace

struct ReportRun::Impl {
  ReportSlot* slot = nullptr;
  ReportEngine* engine = nullptr;
  std::vector<const rep::Band*> printed;
  bool archivo = false;
  // A record's export fields and line, kept from one record to the next.
  std::vector<std::string> fields;
  std::string line;
};

ReportRun::ReportRun(const ReportProcedure& p) : proc(p) {
  // LOC:TITULO exists for every report, with the report's title length. A local declared under the
  // same name replaces it, because the keys are upper-case names.
  locals_["LOC:TITULO"] = std::make_unique<Var>("LOC:TITULO", TypeSpec{VarType::String, p.titleLength});
  for (const Local& l : p.locals) locals_[upper(l.name)] = std::make_unique<Var>(l.name, l.typeSpec);
}

Var* ReportRun::findLocal(const std::string& name) {
  auto it = locals_.find(upper(name));
  return it == locals_.end() ? nullptr : it->second.get();
}

// An unknown name is a mistake in the report's definition, so it throws; findLocal is the way to
// ask without that risk.
Var& ReportRun::local(const std::string& name) {
  Var* v = findLocal(name);
  if (!v) throw std::logic_error("variable local desconocida: " + name);
  return *v;
}

host::ViewSpec& ReportRun::view() { return impl->slot->view->viewSpec; }

void ReportRun::print(const rep::Band& detail) {
  impl->engine->print(detail);
  // A report that writes its own lines may print many per record: it keeps no list.
  if (!proc.ownLines) impl->printed.push_back(&detail);
}

namespace {

// Looks at the details of one level first, then goes depth first through its breaks. The pointer
// leads into the layout itself, not to a copy, which printed() needs because it compares
// addresses.
const rep::Band* findDetail(const std::vector<rep::Band>& details, const std::vector<rep::Break>& breaks,
                            std::string_view name) {
  for (const rep::Band& d : details)
    if (name == d.name) return &d;
  for (const rep::Break& b : breaks)
    if (const rep::Band* d = findDetail(b.details, b.inner, name)) return d;
  return nullptr;
}

}  // namespace

const rep::Band& ReportRun::band(std::string_view name) const {
  const rep::Band* d = findDetail(proc.layout->details, proc.layout->breaks, name);
  if (!d) throw std::logic_error("banda de detalle desconocida: " + std::string(name));
  return *d;
}

void ReportRun::writeLine(const std::vector<std::string>& fields) { writeLine(std::span<const std::string>(fields)); }

void ReportRun::writeLine(std::span<const std::string> fields) {
  if (!impl->archivo) return;
  // Each field follows the line so far with its trailing blanks removed,
  // and every field, the last one too, is followed by ",".
  std::string& line = impl->line;
  line.clear();
  for (const std::string& f : fields) {
    line.resize(rtrimView(line).size());
    line += f;
    line += ',';
  }
  impl->slot->file->add(line);
}

// Compares by address: a copy of a band never counts as printed, even with the same name. Pass the
// reference that band() gives.
bool ReportRun::printed(const rep::Band& b) const {
  return std::find(impl->printed.begin(), impl->printed.end(), &b) != impl->printed.end();
}

std::vector<std::string> ReportRun::exportFields(const rep::Band& b) const { return impl->engine->exportFields(b); }

std::vector<std::string> ReportRun::breakLines(const rep::Control& c, std::string_view text) const {
  return impl->engine->breakLines(c, text);
}

namespace {

class FrameProcess : public ProcessClass {
 public:
  explicit FrameProcess(ReportRun& r) : run_(r) {}

  // A record that keep turns down answers LevelNotify at once, without reaching the base class
  // check.
  int ValidateRecord() override {
    if (run_.proc.keep && !run_.proc.keep(run_)) return LevelNotify;
    return ProcessClass::ValidateRecord();
  }

  int TakeRecord() override {
    int answer = ProcessClass::TakeRecord();
    // The list must be emptied before the record's own work, or its export line would repeat the
    // bands of the record before.
    run_.impl->printed.clear();
    if (run_.proc.perRecord) run_.proc.perRecord(run_);
    else run_.print(firstDetail(*run_.proc.layout));
    // With more set, the export line waits until TakeMore sees the last step; otherwise the record
    // is finished here. Either way recordDone runs once for the record.
    if (run_.proc.more) ContinueRecord();
    else recordDone();
    return answer;
  }

  // Calls more without testing it, which holds because TakeRecord asks for continuation only when
  // more is set.
  bool TakeMore() override {
    if (run_.proc.more(run_)) return true;
    recordDone();
    return false;
  }

  // The record's export line, once its work is done.
  void recordDone() {
    auto& impl = *run_.impl;
    if (impl.archivo && !impl.printed.empty() && !run_.proc.ownLines) {
      if (run_.proc.exportLine) {
        run_.writeLine(run_.proc.exportLine(run_));
        return;
      }
      size_t n = 0;
      for (const rep::Band* b : impl.printed) impl.engine->exportFields(*b, impl.fields, n);
      run_.writeLine(std::span<const std::string>(impl.fields.data(), n));
    }
  }

  // Follows only the first break at each depth, unlike findDetail, which searches them all. A
  // layout with no detail on that path throws.
  static const rep::Band& firstDetail(const rep::Report& r) {
    if (!r.details.empty()) return r.details.front();
    const rep::Break* b = r.breaks.empty() ? nullptr : &r.breaks.front();
    while (b) {
      if (!b->details.empty()) return b->details.front();
      b = b->inner.empty() ? nullptr : &b->inner.front();
    }
    throw std::logic_error("el informe no tiene banda de detalle");
  }

 private:
  ReportRun& run_;
};

class FrameManager : public ReportManager {
 public:
  FrameManager(ReportRun& r, WindowModel& w, ReportEngine& e, PageFiles& f, FrameProcess& p, PrintPreviewClass& pv)
      : run_(r), window_(w), engine_(e), files_(f), process_(p), preview_(pv) {}

  int Init() override {
    const std::string proc = run_.proc.procedure;
    errors().SetProcedureName(proc);                                   // 1
    Request = host::globalRequest();                                   // 2
    if (int rc = ReportManager::Init(); rc != LevelBenign) return rc;  // 3
    SetErrors(&errors());                                              // 4
    CTX::PROCESO.set(proc);                                            // 5
    GLO::FECHA.set(static_cast<double>(today()));                      // 6
    GLO::HORA.set(static_cast<double>(now()));
    host::services()->O_GETDEV();                                       // 7
    // One base for all of the run's files, as the dialog left it: another
    // run's dialog may change the shared variable while this one runs.
    base_ = CTX::TMPFILE.trimmed();
    if (host::globalRequest() == 2) return LevelFatal;                 // 8
    if (CTX::PROCESO.trimmed().empty()) return LevelFatal;
    if (CTX::DESTINO.trimmed() == "Disco") {                           // 9
      Printer& printer = Printer::instance();
      CTX::SAVPRINTER.set(printer.device());
      printer.setDevice(CTX::GENPRINT.trimmed());
      printer.setPrintToFile(true, base_);
    }
    Printer::instance().setCopies(static_cast<int>(CTX::NCOPIAS.whole()));  // 10
    host::globalRequest() = 0;                                         // 11
    host::globalResponse() = 0;
    AddTranslator(&translator());                                      // 12
    CTX::PROCESO.set(proc);                                            // 13
    if (!host::services()->O_VERIFI(CTX::USUARIO.trimmed(), CTX::APLICACION.str(), proc))  // 14
      return LevelFatal;
    rights_ = static_cast<int>(CTX::A_ADI.whole() + CTX::A_MOD.whole() + CTX::A_BOR.whole() +  // 15
                               CTX::A_VERONLY.whole()) & 0xFF;
    try {                                                              // 16
      tables_ = host::data();
      tables_->open(run_.proc.primary, run_.proc.withRelated);
      opened_.push_back(run_.proc.primary);
      for (host::TableId t : run_.proc.others) {
        tables_->open(t, true);
        opened_.push_back(t);
      }
    } catch (const host::DataError& e) {
      errors().ThrowFile(e.what(), e.fileError);
      return LevelFatal;
    }
    tablesOpened_ = true;
    window_.open();                                                    // 17
    windowOpened_ = true;
    window_.addAlert(AltF12);                                          // 18
    if (run_.proc.early) run_.proc.early(run_);                        // 19
    std::string flag = host::services()->LEERSPR(CTX::APLICACION.str(), proc);  // 20
    if (!flag.empty() && flag[0] == '1') {
      std::string a = host::services()->LEERSCC(CTX::APLICACION.str(), proc, "?Progress:Cancel", CTX::GRUPO.str());
      char noejec = a.size() > 0 ? a[0] : ' ';
      std::string ver = a.size() > 1 ? a.substr(1, 1) : std::string(" ");
      WindowControl* cancel = window_.control(CancelButton);
      if (noejec == '1') {
        if (upper(ver) == "D") cancel->disabled = true;
        else cancel->hidden = true;
      } else if (noejec == '2' && Request == 2 && !rtrim(ver).empty()) {
        cancel->disabled = true;
      }
    }
    window_.addAlert(AltF11);                                          // 21
    if (writesFiles()) {
      // Two runs writing under one base at once would mix their files.
      if (!lock_.acquire(base_)) {
        errors().ThrowFile("No se pueden escribir los archivos de " + base_,
                           "otro informe está escribiendo en ese nombre; espere a que termine o elija otro");
        return LevelFatal;
      }
    }
    if (destinationIs("ARCHIVO")) {                                    // 22
      try {
        run_.impl->slot->file->create(setExportFileName(base_ + ".syt"));
      } catch (const RunError& e) {
        errors().ThrowFile(e.what(), e.fileError);
        return LevelFatal;
      }
      run_.impl->archivo = true;
    }
    if (auto place = ini().FetchPlace(proc)) {                        // 23
      window_.x = place->x;
      window_.y = place->y;
    }
    window_.setTimer(10);                                              // 24
    switch (run_.proc.step) {                                          // 25
      case StepKind::String: step_ = std::make_unique<StepStringClass>(); step_->Init(5, 3); break;
      case StepKind::Long: step_ = std::make_unique<StepLongClass>(); step_->Init(4); break;
      case StepKind::Real: step_ = std::make_unique<StepRealClass>(); step_->Init(4); break;
      case StepKind::None: break;
    }
    Getter stepGetter;                                                 // 26
    if (step_ && run_.proc.stepField) {
      host::FieldRef f = *run_.proc.stepField;
      stepGetter = [f] { return f.get(); };
    }
    process_.Init(run_.impl->slot->view.get(), window_.control(PctText), &window_.control(Thermometer)->progress, step_.get(),
                  stepGetter, 0);
    process_.AddSortOrder(run_.proc.key && step_ ? run_.proc.key->name() : std::string());  // 27
    run_.view().key = run_.proc.key;
    SetCancelControl(CancelButton);                                    // 28
    Setup(&window_, &process_, &engine_, &files_, &preview_);          // 29
    window_.control(UserString)->text.clear();                         // 30
    run_.view().joins = run_.proc.joins;                               // 31: rows stream forward only
    run_.view().filter.clear();
    run_.view().order.clear();
    SkipPreview = false;                                               // 32
    preview_.SetINIManager(&ini());                                    // 33
    preview_.AllowUserZoom(true);
    preview_.AddTranslator(&translator());
    preview_.Maximize = run_.proc.maximizePreview;
    if (run_.proc.viewSettings) run_.proc.viewSettings(run_);          // 35
    if (step_ && run_.proc.stepField) {
      auto [lo, hi] = run_.impl->slot->view->range(*run_.proc.stepField);
      step_->SetLimit(lo, hi);
    }
    return LevelBenign;                                                // 36
  }

  using ReportManager::Run;
  // Reached through the Run() without arguments that runReport calls, after Init has filled
  // rights_. The using line keeps that form visible beside this override.
  int Run(int number, int request) override {
    if (rights_ == 0) request = 6;
    return ReportManager::Run(number, request);
  }

  int TakeWindowEvent(const WindowEvent& e) override {
    int answer = ReportManager::TakeWindowEvent(e);
    if (e.code == EventCode::AlertKey && e.key == AltF11) {
      std::string hot = run_.proc.procedure;
      for (char& c : hot)
        if (c == ':') c = '_';
      if (!rtrim(hot).empty())
        host::services()->O_TRAERTF(rtrim(hot), CTX::APLICACION.str(), "Vartu", run_.proc.procedure);
    }
    return answer;
  }

  int OpenReport() override {
    EngineOptions o;
    o.translate = [](const std::string& t) { return translator().Translate(t); };
    std::string logo = CTX::LOGO.trimmed();
    if (!logo.empty() && std::filesystem::is_regular_file(logo)) o.logoFile = logo;
    if (CTX::SLCFONT.whole() != 0) {
      page::Font f;
      f.face = CTX::TYPEFACE.trimmed();
      f.size = static_cast<int>(CTX::FONTSIZE.whole());
      f.color = static_cast<uint32_t>(CTX::FONTCOLOR.whole());
      f.bold = (CTX::FONTSTYLE.whole() & 0xFFF) >= 700;
      o.font = f;
    }
    o.landscape = CTX::LANDSCAPE.whole() != 0;
    engine_.open(o, files_);
    return LevelBenign;
  }

  int AskPreview() override {
    if (!engine_.isOpen()) return LevelBenign;
    if (Failed) {
      // A run that ended on an error leaves no bundle and no export file.
      engine_.cancel();
      files_.clear();
      run_.impl->slot->file->abandon();
      return LevelBenign;
    }
    engine_.endPage();
    // The pages are numbered in place: a preview open while the run went on
    // reads none until it is shown them numbered.
    preview_.HoldLive();
    pageList_.clear();
    for (const std::string& p : files_.files()) pageList_.push_back(rtrim(p));
    const bool cancelled = Response != RequestCompleted;
    try {
      bundle();
      // The export file of a cancelled run lacks its last records: it is
      // not published. A finished one is, before the preview, so that the
      // base is free again while the user looks at the pages.
      if (run_.impl->archivo) {
        if (cancelled) run_.impl->slot->file->abandon();
        else run_.impl->slot->file->close();
      }
    } catch (...) {
      files_.clear();
      if (run_.impl->archivo) run_.impl->slot->file->abandon();
      throw;
    }
    lock_.release();
    // Completed or cancelled, the preview (or the printer, when it is
    // skipped) takes the run's own pages: the bundle emptied only the page
    // list it copied from. A cancelled run's preview says it is incomplete.
    preview_.Incomplete = cancelled;
    ReportManager::AskPreview();
    return LevelBenign;
  }

  // The destinations that write files under CTX:TMPFILE during the run
  // (the print file is written whole, at once, when the pages are printed).
  static bool writesFiles() { return destinationIs("ARCHIVO") || destinationIs("METAFILE") || destinationIs("EMAIL"); }

  int Kill() override {
    lock_.release();
    if (int rc = ReportManager::Kill(); rc != LevelBenign) return rc;
    if (tablesOpened_)
      for (auto it = opened_.rbegin(); it != opened_.rend(); ++it) tables_->close(*it);
    tablesOpened_ = false;
    if (windowOpened_) {
      ini().UpdatePlace(run_.proc.procedure, {window_.x, window_.y, window_.width, window_.height});
      window_.close();
    }
    if (step_) step_->Kill();
    if (run_.proc.ending) run_.proc.ending(run_);
    // Still open here only when the run never reached its preview step: a
    // run that failed leaves no export file.
    run_.impl->slot->file->abandon();
    errors().SetProcedureName();
    return LevelBenign;
  }

 private:
  // Page numbering for every destination; for "MetaFile" and "Email" the
  // numbered copies of the pages and their manifest; for "Email" the mail.
  void bundle() {
    int n = static_cast<int>(pageList_.size());
    for (int i = 1; i <= n; ++i) host::services()->CONTEOPAGINAS(pageList_[static_cast<size_t>(i - 1)], n, i);
    bool email = destinationIs("EMAIL");
    if ((!email && !destinationIs("METAFILE")) || n == 0) return;
    const std::string name = setExportFileName(base_ + ".wsy");
    if (publishBundle(base_, pageList_, name, manifestOf(run_.proc)) == 0) return;
    pageList_.clear();
    if (email)
      host::services()->O_ENVIARMAIL(0, CTX::COMPANIA.trimmed(), "", "", "", name, CTX::PROCESO.str(), 1, "");
  }

  ReportRun& run_;
  WindowModel& window_;
  ReportEngine& engine_;
  PageFiles& files_;
  FrameProcess& process_;
  PrintPreviewClass& preview_;
  std::unique_ptr<StepClass> step_;
  std::shared_ptr<host::DataLibrary> tables_;  // where opened_ were opened, kept till closed
  std::vector<host::TableId> opened_;
  std::vector<std::string> pageList_;
  std::string base_;  // CTX:TMPFILE as the destination dialog left it
  BaseLock lock_;     // held while the run writes files under its base
  bool tablesOpened_ = false;
  bool windowOpened_ = false;
  int rights_ = 0;
};

}  // namespace

std::string manifestLine(const rep::Report& r) {
  auto at = [](const rep::Rect& a) {
    std::string s = "AT(";
    const int v[] = {a.x, a.y, a.w, a.h};
    for (int i = 0; i < 4; ++i) s += (i ? "," : "") + (v[i] == -1 ? std::string() : std::to_string(v[i]));
    return s + ")";
  };
  const rep::Band* detail = nullptr;
  std::function<void(const rep::Break&)> last = [&](const rep::Break& b) {
    for (const rep::Band& d : b.details) detail = &d;
    for (const rep::Break& i : b.inner) last(i);
  };
  for (const rep::Break& b : r.breaks) last(b);
  if (!r.details.empty()) detail = &r.details.front();
  return "#REPORT," + at(r.area) + ",PAPER(" + r.paper.name + ")#DETAIL," + (detail ? at(detail->at) : std::string("AT(,,,)"));
}

std::string manifestOf(const ReportProcedure& p) {
  return *p.manifest || !p.layout ? std::string(p.manifest) : manifestLine(*p.layout);
}

void runReport(const ReportProcedure& p) {
  if (fillingCriteria(p)) return;
  ReportRunScope inReport;
  ReportSlot& slot = setUp(reportIndex(p.entry), p.primary);  // 1

  WindowModel window(p.caption, 142, 59);                      // 2
  window.procedure = p.procedure;
  window.add({.name = "?Progress:Thermometer", .kind = ControlKind::Progress, .x = 15, .y = 15, .w = 111, .h = 12});
  window.add({.name = "?Progress:UserString", .kind = ControlKind::String, .x = 0, .y = 3, .w = 141, .h = 10, .centered = true});
  window.add({.name = "?Progress:PctText", .kind = ControlKind::String, .x = 0, .y = 30, .w = 141, .h = 10, .centered = true});
  window.add({.name = "?Progress:Cancel", .kind = ControlKind::Button, .text = p.cancel, .x = 45, .y = 42, .w = 50, .h = 15});

  ReportRun run(p);
  FrameBinder binder(run);
  PageFiles pages;  // outlives the engine that fills it
  ReportEngine engine(*p.layout, binder);
  ReportRun::Impl impl;
  impl.slot = &slot;
  impl.engine = &engine;
  run.impl = &impl;

  FrameProcess process(run);                                   // 3
  PrintPreviewClass preview;
  FrameManager manager(run, window, engine, pages, process, preview);
  int response = manager.Run();                                // 4
  host::globalResponse() = static_cast<uint8_t>(response);     // 5
  slot.view->Close();                                          // 6
}

}  // namespace vartu::module
