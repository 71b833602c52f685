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
  // A line break inside a field would split its record: it is a blank.
  f.add("Dos\nlíneas,y\r\nfin,\n");
  f.add("\r");
  EXPECT_FALSE(fs::exists(name));  // not yet complete
  f.close();
  auto lines = readLines(name);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], std::string(4999, 'a') + "ñ");
  EXPECT_EQ(lines[1], "AC,ACPM,");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Dos líneas,y  fin,");
  EXPECT_EQ(lines[4], "");
}

// The earlier export stays whole until a new one takes its place: an
// abandoned run (failed, cancelled) leaves it as it was and nothing of its own.
TEST(ExportFile, ANewFileReplacesTheOldOnlyWhenClosed) {
  QTemporaryDir tmp;
  std::string name = tmp.path().toStdString() + "/x.syt";
  auto write = [&](const char* line, bool finish) {
    module::ExportFile f;
    f.create(name);
    f.add(line);
    if (finish) f.close();
    else f.abandon();
  };
  write("viejo,", true);
  write("abandonado,", false);
  EXPECT_EQ(readLines(name), std::vector<std::string>{"viejo,"});
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path().toStdString()), fs::directory_iterator{}), 1);
  {
    module::ExportFile f;
    f.create(name);
    f.add("nuevo,");
    EXPECT_EQ(readLines(name), std::vector<std::string>{"viejo,"});  // until it is closed
    f.close();
  }
  EXPECT_EQ(readLines(name), std::vector<std::string>{"nuevo,"});
}

}  // namespace
}  // namespace vartu::test
