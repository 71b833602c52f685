// Outputs are whole or absent under their final names: the page bundle, a
// cancelled run's export file, and two runs on one base.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "harness.h"
#include "runtime/export_file.h"
#include "vartu/runtime/leftovers.h"

extern "C" void VARTU_RPTTCO();

namespace vartu::test {
namespace {

namespace fs = std::filesystem;

// The files of the test's folder besides its database and journal.
std::vector<std::string> outputs(const Host& h) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(h.path)) {
    std::string n = e.path().filename().string();
    if (n != "test.sqlite" && n.rfind("journal.txt", 0) != 0 && n.rfind("test.sqlite-", 0) != 0) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Outputs, BundleWhosePageCannotBePublishedLeavesTheEarlierBundleAsItWas) {
  // 70 fuels make three pages. An earlier run's bundle is there; page N of
  // the new one cannot take its name (a folder stands there).
  for (int failing : {1, 2, 3}) {
    Host h(fuelRows(70));
    h.script.add("dest MetaFile " + h.base());
    ASSERT_EQ(h.call(VARTU_RPTTCO), 1);
    const std::vector<std::string> manifest = readLines(h.base() + ".wsy");
    ASSERT_EQ(manifest.size(), 4u);
    const std::string blocked = h.base() + "00" + std::to_string(failing) + ".wmf";
    fs::remove(blocked);
    fs::create_directories(blocked + "/x");
    std::map<std::string, std::vector<std::string>> pages;
    for (int page = 1; page <= 3; ++page)
      if (page != failing) pages[std::to_string(page)] = readLines(h.base() + "00" + std::to_string(page) + ".wmf");
    h.messages.shown.clear();
    h.script.add("dest MetaFile " + h.base());
    EXPECT_EQ(h.call(VARTU_RPTTCO), 2) << failing;
    ASSERT_FALSE(h.messages.shown.empty()) << failing;
    EXPECT_NE(h.messages.shown[0].find("No se pudo escribir el archivo " + blocked + ": es una carpeta"),
              std::string::npos)
        << h.messages.shown[0];
    // The earlier manifest and pages stand as they were, the new run's
    // copies gone.
    EXPECT_EQ(outputs(h), (std::vector<std::string>{"salida.wsy", "salida001.wmf", "salida002.wmf", "salida003.wmf"}));
    EXPECT_EQ(readLines(h.base() + ".wsy"), manifest);
    for (const auto& [page, lines] : pages) EXPECT_EQ(readLines(h.base() + "00" + page + ".wmf"), lines) << page;
  }
}

// A page that cannot be copied fails the bundle before anything of the
// earlier one is touched: its manifest and pages stand as they were.
TEST(Outputs, BundleThatFailsWhileCopyingLeavesTheEarlierBundleStanding) {
  QTemporaryDir dir;
  const std::string d = dir.path().toStdString(), base = d + "/out/b";
  fs::create_directories(d + "/pages/roto");
  fs::create_directories(d + "/out");
  std::ofstream(d + "/pages/1.wmf") << "primera";
  std::ofstream(d + "/pages/2.wmf") << "segunda";
  ASSERT_EQ(module::publishBundle(base, {d + "/pages/1.wmf", d + "/pages/2.wmf"}, base + ".wsy", "#REPORT"), 2);
  const std::vector<std::string> earlier = readLines(base + ".wsy");
  // The second page of the new run is a folder: it reads as no page at all.
  try {
    module::publishBundle(base, {d + "/pages/2.wmf", d + "/pages/roto"}, base + ".wsy", "#OTRO");
    ADD_FAILURE() << "published although a page could not be read";
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()), "No se pudo leer el archivo " + d + "/pages/roto");
  }
  EXPECT_EQ(readLines(base + ".wsy"), earlier);
  EXPECT_EQ(readLines(base + "001.wmf"), std::vector<std::string>{"primera"});
  EXPECT_EQ(readLines(base + "002.wmf"), std::vector<std::string>{"segunda"});
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(d + "/out")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b.wsy", "b001.wmf", "b002.wmf"}));
}

// Whether the pages sit on the base's file system or not, in the base's
// group or not, published once or again: each bundle page is a file of the
// page's bytes with a copy's mode and group, and nothing else is left
// beside the bundle.
TEST(Outputs, BundlePagesAreTheirPagesWithACopysModeAndGroupWherever) {
  QTemporaryDir here, shm(QStringLiteral("/dev/shm/vartu-test-XXXXXX"));
  const std::string d = here.path().toStdString();
  struct stat local{}, other{};
  ASSERT_EQ(stat(d.c_str(), &local), 0);
  const bool elsewhere = shm.isValid() && stat(shm.path().toStdString().c_str(), &other) == 0 &&
                         other.st_dev != local.st_dev;
  // A group the process may give a folder: root may give any.
  const gid_t foreign = getegid() == 0 ? 4321 : getegid();
  struct Case {
    const char* what;
    std::string pages;
    bool setgidFolder;
  };
  const std::vector<Case> cases{{"same file system", d + "/pages", false},
                                 {"other file system", elsewhere ? shm.path().toStdString() + "/pages" : "", false},
                                 {"setgid folder of another group", d + "/pages2", true}};
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    if (c.pages.empty() || (c.setgidFolder && foreign == getegid())) continue;
    SCOPED_TRACE(c.what);
    const std::string out = d + "/out" + std::to_string(i), base = out + "/b";
    fs::create_directories(c.pages);
    fs::create_directories(out);
    if (c.setgidFolder) {
      ASSERT_EQ(chown(out.c_str(), uid_t(-1), foreign), 0);
      ASSERT_EQ(chmod(out.c_str(), 02755), 0);
    }
    std::ofstream(c.pages + "/1.wmf") << "primera";
    std::ofstream(c.pages + "/2.wmf") << "segunda";
    chmod((c.pages + "/1.wmf").c_str(), 0600);  // written under a strict umask
    const std::vector<std::string> pages{c.pages + "/1.wmf", c.pages + "/2.wmf"};
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(module::publishBundle(base, pages, base + ".wsy", "#REPORT"), 2);
      EXPECT_EQ(readFile(base + "001.wmf"), "primera");
      EXPECT_EQ(readFile(base + "002.wmf"), "segunda");
      for (const char* n : {"001.wmf", "002.wmf"}) {
        struct stat st{};
        ASSERT_EQ(stat((base + n).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u) << n;
        EXPECT_EQ(st.st_gid, c.setgidFolder ? foreign : getegid()) << n;
      }
      std::vector<std::string> names;
      for (auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{"b.wsy", "b001.wmf", "b002.wmf"})) << round;
    }
  }
}

TEST(Outputs, ALaterBundleReplacesTheEarlierWhole) {
  Host h(fuelRows(70));
  h.script.add("dest MetaFile " + h.base());
  ASSERT_EQ(h.call(VARTU_RPTTCO), 1);
  fs::remove(h.base() + "002.wmf");  // damaged by hand: the next run mends it
  h.script.add("dest MetaFile " + h.base());
  ASSERT_EQ(h.call(VARTU_RPTTCO), 1);
  EXPECT_EQ(outputs(h), (std::vector<std::string>{"salida.wsy", "salida001.wmf", "salida002.wmf", "salida003.wmf"}));
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(page::readWmf(h.base() + "00" + std::to_string(i) + ".wmf").ops.back().text,
              std::to_string(i) + " / 3");
}

TEST(Outputs, ABaseBeingWrittenByAnotherRunIsRefused) {
  for (const char* dest : {"Archivo", "MetaFile"}) {
    Host h(fuelRows(3));
    BaseLock other;
    ASSERT_TRUE(other.acquire(h.base()));
    h.script.add(std::string("dest ") + dest + " " + h.base());
    EXPECT_EQ(h.call(VARTU_RPTTCO), 2) << dest;
    ASSERT_FALSE(h.messages.shown.empty()) << dest;
    EXPECT_NE(h.messages.shown[0].find("otro informe está escribiendo"), std::string::npos) << h.messages.shown[0];
    EXPECT_EQ(outputs(h), (std::vector<std::string>{"salida.lock"})) << dest;
    EXPECT_EQ(h.preview.shown, 0);
    other.release();
    h.script.add(std::string("dest ") + dest + " " + h.base());
    EXPECT_EQ(h.call(VARTU_RPTTCO), 1) << dest;
    EXPECT_FALSE(fs::exists(h.base() + ".lock")) << dest;  // the run's own lock goes with it
  }
}

// The next run on a base removes what dead runs left beside it, known by
// their names alone; everything else stays, a page's temporary file of a
// longer base that a live run holds included.
TEST(Outputs, TheNextRunOnABaseRemovesTheTemporaryFilesDeadRunsLeftBesideIt) {
  Host h(fuelRows(3));
  const std::string d = h.path + "/";
  const std::vector<std::string> dead = {"salida.syt.Ab3dE9", "salida.wsy.zzzzzz", "salida001.wmf.Q1w2E3",
                                         "salida0042.wmf.v123-7", "salida.lock"};
  const std::vector<std::string> kept = {"salida.syt",        "salida.syt.notas", "salida.syt.Ab3dE9x",
                                         "salida01.wmf.Ab3dE9", "salida001.wmf.v12", "salida001.wmf.vx-1",
                                         "salidas.syt.Ab3dE9", "salida1001.wmf.Ab3dE9", "otra.syt.Ab3dE9"};
  // "salida1001.wmf.Ab3dE9" may be page 001 of the base "salida1", being written.
  BaseLock live;
  ASSERT_TRUE(live.acquire(d + "salida1"));
  for (const std::string& n : dead) std::ofstream(d + n) << "x";
  for (const std::string& n : kept) std::ofstream(d + n) << "x";
  h.script.add("dest MetaFile " + h.base());
  ASSERT_EQ(h.call(VARTU_RPTTCO), 1);
  std::vector<std::string> expected = kept;
  for (const char* n : {"salida.wsy", "salida001.wmf", "salida1.lock"}) expected.push_back(n);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(outputs(h), expected);
  live.release();
  EXPECT_EQ(sweepBase(d + "salida"), 1);  // that page's file, its base free now
  EXPECT_FALSE(fs::exists(d + "salida1001.wmf.Ab3dE9"));
}

TEST(Outputs, BaseLockIsExclusiveWithinAProcessAndFreeAfterRelease) {
  QTemporaryDir dir;
  const std::string base = dir.path().toStdString() + "/b";
  BaseLock a, b;
  ASSERT_TRUE(a.acquire(base));
  EXPECT_FALSE(b.acquire(base));
  a.release();
  EXPECT_FALSE(fs::exists(base + ".lock"));
  EXPECT_TRUE(b.acquire(base));
  // Where nothing can be written, no lock is taken: the output's own error
  // will say why.
  BaseLock nowhere;
  EXPECT_TRUE(nowhere.acquire(dir.path().toStdString() + "/no/such/folder/b"));
  EXPECT_FALSE(nowhere.held());
}

// A shorter bundle over a longer one takes the earlier pages it does not
// replace away with the earlier manifest; files that manifest did not list
// stay.
TEST(Outputs, AShorterBundleLeavesNoneOfTheLongerEarlierOnesPages) {
  QTemporaryDir dir;
  const std::string d = dir.path().toStdString(), base = d + "/out/b";
  fs::create_directories(d + "/pages");
  fs::create_directories(d + "/out");
  for (const char* p : {"1", "2", "3"}) std::ofstream(d + "/pages/" + p + ".wmf") << "página " << p;
  ASSERT_EQ(module::publishBundle(base, {d + "/pages/1.wmf", d + "/pages/2.wmf", d + "/pages/3.wmf"}, base + ".wsy",
                                  "#REPORT"),
            3);
  std::ofstream(base + "009.wmf") << "del usuario";
  ASSERT_EQ(module::publishBundle(base, {d + "/pages/3.wmf"}, base + ".wsy", "#OTRO"), 1);
  EXPECT_EQ(readLines(base + ".wsy"), (std::vector<std::string>{"#OTRO", base + "001.wmf"}));
  EXPECT_EQ(readLines(base + "001.wmf"), std::vector<std::string>{"página 3"});
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(d + "/out")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"b.wsy", "b001.wmf", "b009.wmf"}));
}

}  // namespace
}  // namespace vartu::test
