// Test entry: one Qt application object on the offscreen platform, so that
// fonts, images and painting work as they do in a batch run.
#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // A fixed clock, so that the same data gives the same outputs run after run.
  if (!qEnvironmentVariableIsSet("SOURCE_DATE_EPOCH")) qputenv("SOURCE_DATE_EPOCH", "1766361600");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
