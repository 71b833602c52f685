// A page file from disk is set into a print file, or refused with a
// FormatError: the print file plays the records straight into its page
// maker (texts escaped and kerned in place, fonts and pictures looked up),
// a path of its own beside the reader's. Anything else (another
// exception, a crash, a sanitizer report) is a fault.
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

#include "vartu/runtime/page.h"

namespace {

QTemporaryDir* folder = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Fonts and pictures need the application object, as in a batch run.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("SOURCE_DATE_EPOCH", "1766361600");
  static int argc = 1;
  static char name[] = "fuzz_pdf";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  static QTemporaryDir dir;
  folder = &dir;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string page = folder->filePath(QStringLiteral("000001.wmf")).toStdString();
  const std::string out = folder->filePath(QStringLiteral("salida.pdf")).toStdString();
  if (FILE* f = std::fopen(page.c_str(), "wb")) {
    const bool whole = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !whole) return 0;
  } else {
    return 0;
  }
  try {
    vartu::page::renderPdf({page}, out, 1);
  } catch (const vartu::page::FormatError&) {
  }
  return 0;
}
