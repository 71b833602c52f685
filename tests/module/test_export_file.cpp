// The export file structure: lines cut at 5000 characters, trailing blanks
// dropped, and a file on disk only once it is complete.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>

#include "harness.h"
#include "runtime/export_file.h"

namespace vartu::test {
namespace {

namespace fs = std::filesystem;

TEST(ExportFile, LinesAreCutAtFiveThousandCharactersWithoutTrailingBlanks) {
  QTemporaryDir tmp;
  std::string name = tmp.path().toStdString() + "/x.syt";
  module::ExportFile f;
  f.create(name);
  f.add(std::string(4999, 'a') + "ñññ");  // cut inside multi-byte text by characters
  f.add("AC,ACPM,   ");
  f.add("");
  EXPECT_FALSE(fs::exists(name));  // not yet complete
  f.close();
  auto lines = readLines(name);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(4999, 'a') + "ñ");
  EXPECT_EQ(lines[1], "AC,ACPM,");
  EXPECT_EQ(lines[2], "");
}

TEST(ExportFile, ANewRunReplacesTheOldFileAndAnAbandonedOneLeavesNothing) {
  QTemporaryDir tmp;
  std::string name = tmp.path().toStdString() + "/x.syt";
  {
    module::ExportFile f;
    f.create(name);
    f.add("viejo,");
    f.close();
  }
  module::ExportFile f;
  f.create(name);
  EXPECT_FALSE(fs::exists(name));  // the earlier export does not pass for this run's
  f.add("nuevo,");
  f.abandon();
  EXPECT_FALSE(fs::exists(name));
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path().toStdString()), fs::directory_iterator{}), 0);
}

}  // namespace
}  // namespace vartu::test
