// A page bundle opened on its own, as the file manager opens a .wsy file.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vartu/desk/desk.h"
#include "vartu/desk/preview.h"
#include "vartu/runtime/preview.h"

namespace {

namespace fs = std::filesystem;

TEST(Bundle, ItsPagesAreFoundBesideTheManifestWhereverTheRunStarted) {
  QTemporaryDir tmp;
  const std::string dir = tmp.path().toStdString();
  fs::create_directories(dir + "/run/salidas");
  // The manifest names its pages as the run was given them (salidas/tco001.wmf).
  const std::string command = "cd " + dir + "/run && " VARTU_BIN_DIR "/vartu demo-db demo.sqlite && " VARTU_BIN_DIR
                              "/vartu run RPTTCO --db demo.sqlite --dest MetaFile --tmpfile salidas/tco";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::vector<std::string> pages = vartu::desk::bundlePages(dir + "/run/salidas/tco.wsy");
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages[0], dir + "/run/salidas/tco001.wmf");
  for (const std::string& p : pages) EXPECT_TRUE(fs::exists(p)) << p;

  vartu::PreviewRequest r;
  r.pages = pages;
  auto* w = new vartu::desk::PreviewWindow(r, {});
  EXPECT_EQ(w->pageCount(), static_cast<int>(pages.size()));
  EXPECT_FALSE(w->pageImage().isNull());
  delete w;

  // Anything else is refused, saying why.
  std::ofstream(dir + "/otro.wsy") << "no es un informe\n";
  for (const std::string& bad : {dir + "/otro.wsy", dir + "/falta.wsy"}) {
    try {
      vartu::desk::bundlePages(bad);
      ADD_FAILURE() << bad << " was read as a bundle";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(bad.substr(dir.size())), std::string::npos) << e.what();
    }
  }
}

}  // namespace
