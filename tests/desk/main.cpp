// Desktop tests: one widget application on the offscreen platform. Qt
// warnings fail the test that caused them.
#include <QApplication>
#include <gtest/gtest.h>

#include "vartu/desk/help.h"
#include "vartu/runtime/value.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {
void failOnWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  // The offscreen platform has no window system to raise or size windows.
  if (text.startsWith(QStringLiteral("This plugin does not support"))) return;
  ADD_FAILURE() << "Qt: " << text.toStdString();
}

// Each test starts where the program started: the shared variables as
// they were (a destination, a base name or a company one test left there
// reached whichever came next: in a shuffled order, an "Email" left behind
// stopped a later run at the mail settings' question, with nobody there to
// answer it), and nothing of the last test's windows left to come.
class EachTestOnItsOwn : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    saved_.clear();
    for (vartu::Var* v : vartu::VarRegistry::instance().all()) saved_.emplace_back(v, v->get());
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    const std::vector<vartu::Var*> now = vartu::VarRegistry::instance().all();
    for (auto& [v, value] : saved_)
      if (std::find(now.begin(), now.end(), v) != now.end()) v->set(value);
    saved_.clear();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  std::vector<std::pair<vartu::Var*, vartu::Value>> saved_;
};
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
  ::testing::UnitTest::GetInstance()->listeners().Append(new EachTestOnItsOwn);
  return RUN_ALL_TESTS();
}
