// Printing through Qt to the queues of a CUPS server (see run.sh): a queue
// that takes the job has it; one that refuses it is said to, in the user's
// words, instead of passing for printed.
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../desk_test.h"
#include "vartu/desk/print.h"
#include "vartu/runtime/page.h"

namespace vartu::test {
namespace {

std::vector<std::string> threePages(const std::string& dir) {
  std::vector<std::string> files;
  for (int n = 1; n <= 3; ++n) {
    page::WmfWriter w(8500, 11000);
    w.text(1000, 1000, {"Arial", 10}, "Hoja " + std::to_string(n));
    files.push_back(dir + "/hoja" + std::to_string(n) + ".wmf");
    w.save(files.back());
  }
  return files;
}

// The jobs the server holds or has done for a queue, as lpstat lists them.
QString jobsOf(const QString& queue) {
  QProcess lpstat;
  lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), queue});
  if (!lpstat.waitForFinished(30000)) return {};
  return QString::fromLocal8Bit(lpstat.readAllStandardOutput());
}

TEST(CupsPrintTest, AQueueThatTakesTheJobHasItAndOneThatRefusesItIsSaidTo) {
  const QByteArray out = qgetenv("VARTU_TEST_CUPS_OUT");
  ASSERT_FALSE(out.isEmpty()) << "run through tests/desk/cups/run.sh";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::vector<std::string> pages = threePages(dir.path().toStdString());

  QPrinter refusing;
  refusing.setPrinterName(QStringLiteral("Rechaza"));
  ASSERT_EQ(refusing.printerName(), QStringLiteral("Rechaza")) << "the server's queue is not seen";
  const std::string why = desk::printPages(refusing, pages, 1, 3, nullptr);
  EXPECT_EQ(why.rfind("la impresora Rechaza no acepta trabajos ahora [", 0), 0u) << why;

  EXPECT_EQ(jobsOf(QStringLiteral("Rechaza")), QString()) << "no job left behind";

  QPrinter taking;
  taking.setPrinterName(QStringLiteral("Taller"));
  EXPECT_EQ(desk::printPages(taking, pages, 2, 3, nullptr), "") << "a job the queue took is no failure";
  EXPECT_TRUE(jobsOf(QStringLiteral("Taller")).startsWith(QStringLiteral("Taller-"))) << "the server has the job";
}

}  // namespace
}  // namespace vartu::test
