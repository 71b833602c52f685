// Desktop tests: one widget application on the offscreen platform. Qt
// warnings fail the test that caused them.
#include <QApplication>
#include <gtest/gtest.h>

#include "vartu/desk/help.h"

#include <string>

namespace {
void failOnWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  // The offscreen platform has no window system to raise or size windows.
  if (text.startsWith(QStringLiteral("This plugin does not support"))) return;
  ADD_FAILURE() << "Qt: " << text.toStdString();
}
}  // namespace

int main(int argc, char** argv) {
#ifndef VARTU_ONSCREEN
  // The offscreen platform, with its options when given (a screen at
  // another resolution: offscreen:configfile=...).
  if (!qgetenv("QT_QPA_PLATFORM").startsWith("offscreen")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  // A fixed clock, so that the same data gives the same outputs run after run.
  if (!qEnvironmentVariableIsSet("SOURCE_DATE_EPOCH")) qputenv("SOURCE_DATE_EPOCH", "1766361600");
  QApplication app(argc, argv);
  // As the desktop starts: Qt's dialogs in Spanish, icons from the theme.
  vartu::desk::installSpanish(app);
  vartu::desk::useIconTheme();
  qInstallMessageHandler(failOnWarning);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
