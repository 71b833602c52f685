// The host's page numbering: "i / n" stamped on every page file of a run,
// all of them by the time the call for the last page returns.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"
#include "vartu/runtime/page.h"

namespace vartu::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> pages(const std::string& dir, int n) {
  std::vector<std::string> out;
  for (int i = 1; i <= n; ++i) {
    page::WmfWriter w(8500, 11000);
    w.text(500, 500, {.size = 10}, "página " + std::to_string(i));
    out.push_back(dir + "/p" + std::to_string(i) + ".wmf");
    w.save(out.back(), false);
  }
  return out;
}

std::string stampOf(const std::string& file) { return page::readWmf(file).ops.back().text; }

TEST(PageNumbering, EveryPageIsNumberedWhenTheLastOneIsAndAMissingOneIsAFailure) {
  Host h("");
  std::vector<std::string> files = pages(h.path, 60);
  files[29] = h.path + "/no-existe.wmf";
  const int n = static_cast<int>(files.size());
  for (int i = 1; i <= n; ++i) h.services->CONTEOPAGINAS(files[static_cast<size_t>(i - 1)], n, i);
  for (int i = 1; i <= n; ++i) {
    if (i != 30) {
      EXPECT_EQ(stampOf(files[static_cast<size_t>(i - 1)]), std::to_string(i) + " / 60") << i;
    }
  }
  EXPECT_EQ(h.services->failures(), 1);
  EXPECT_FALSE(fs::exists(files[29]));
  int numbered = 0;
  for (const auto& l : h.journalLines()) numbered += l.rfind("CONTEOPAGINAS ", 0) == 0;
  EXPECT_EQ(numbered, 60);  // every call in the journal, in its order
}

// A run that stopped before its last page still gets its numbers, at the
// latest when the thread's next run starts numbering, whatever that run's
// count; the next run's stamps are its own.
TEST(PageNumbering, AnUnfinishedRunIsNumberedBeforeTheNextOne) {
  for (int nextCount : {2, 5}) {
    Host h("");
    std::vector<std::string> first = pages(h.path, 3);
    for (int i = 1; i <= 2; ++i) h.services->CONTEOPAGINAS(first[static_cast<size_t>(i - 1)], 5, i);
    fs::create_directory(h.path + "/b");
    std::vector<std::string> second = pages(h.path + "/b", nextCount);
    h.services->CONTEOPAGINAS(second[0], nextCount, 1);
    EXPECT_EQ(stampOf(first[0]), "1 / 5") << nextCount;
    EXPECT_EQ(stampOf(first[1]), "2 / 5") << nextCount;
    EXPECT_EQ(stampOf(first[2]), "página 3") << nextCount;  // never announced
    for (int i = 2; i <= nextCount; ++i) h.services->CONTEOPAGINAS(second[static_cast<size_t>(i - 1)], nextCount, i);
    for (int i = 1; i <= nextCount; ++i)
      EXPECT_EQ(stampOf(second[static_cast<size_t>(i - 1)]), std::to_string(i) + " / " + std::to_string(nextCount));
    EXPECT_EQ(h.services->failures(), 0);
  }
}

}  // namespace
}  // namespace vartu::test
