#pragma once
// The process's printer.
#include <mutex>
#include <string>
#include <vector>

#include "vartu/runtime/export.h"

namespace vartu {

// The run folder (see leftovers.h) of the PDF handed to the spooler.
inline constexpr const char* kSpoolFolderPrefix = "vartu-impresion";

// The process's printer: its device, print-to-file, copies, orientation.
struct PrinterState {
  std::string device;
  bool toFile = false;
  std::string fileName;
  int copies = 1;
};
class VARTU_RUNTIME_API Printer {
 public:
  static Printer& instance();
  PrinterState state() const;
  std::string device() const;
  void setDevice(const std::string& name);
  void setPrintToFile(bool on, const std::string& fileName);
  void setCopies(int n);
  // Prints page files: to the print file (a PDF) when print-to-file is on,
  // else to the device through the system's spooler. Throws page::IoError.
  void print(const std::vector<std::string>& pages);

 private:
  mutable std::mutex m_;
  PrinterState s_{"", false, "", 1};
};

}  // namespace vartu
