#include "vartu/runtime/printer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "vartu/runtime/leftovers.h"
#include "vartu/runtime/page.h"

extern char** environ;

namespace vartu {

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
  // A folder of the run's own: a signal removes it, and a start sweeps it
  // after a process that died harder.
  std::unique_ptr<RunFolder> folder;
  try {
    folder = std::make_unique<RunFolder>(kSpoolFolderPrefix);
  } catch (const std::exception& e) {
    throw page::IoError(e.what());
  }
  std::string pdf = folder->path() + "/informe.pdf";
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

}  // namespace vartu
