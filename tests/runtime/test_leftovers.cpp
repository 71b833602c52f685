// Earlier files kept aside while a new set takes their places.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vartu/runtime/leftovers.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t entries(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// Kept aside, then neither put back nor dropped (an exception on the way
// out of the code that kept them): the earlier files come back as the
// keeper goes. Dropped, they go and the new one stands.
TEST(Asides, WhatIsKeptAsideComesBackUnlessDropped) {
  QTemporaryDir tmp;
  const std::string dir = tmp.path().toStdString(), a = dir + "/informe.syt", b = dir + "/informe001.wmf";
  std::ofstream(a) << "antes A";
  std::ofstream(b) << "antes B";
  {
    vartu::Asides aside;
    ASSERT_TRUE(aside.keep(a));
    ASSERT_TRUE(aside.keepAt(b, dir + "/b.aparte"));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
  }
  EXPECT_EQ(slurp(a), "antes A");
  EXPECT_EQ(slurp(b), "antes B");
  EXPECT_EQ(entries(dir), 2u);
  {
    vartu::Asides aside;
    ASSERT_TRUE(aside.keep(a));
    std::ofstream(a) << "nuevo";
    aside.drop();
  }
  EXPECT_EQ(slurp(a), "nuevo");
  EXPECT_EQ(entries(dir), 2u);
}

}  // namespace
