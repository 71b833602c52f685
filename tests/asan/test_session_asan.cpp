// Built with AddressSanitizer (the test's own code; the libraries as they
// ship): the host's objects a running call is inside stay alive when the
// host replaces them. A report waits in its destination dialog while the
// user changes the settings, which puts new services in place; the dialog
// then answers and the report runs to its export file. Were the waiting
// services freed by the change, their code reading their own members after
// the dialog would stop the test with heap-use-after-free.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "../module/harness.h"

extern "C" void VARTU_RPTTCO();

namespace vartu::test {
namespace {

// When the dialog shows and when the test lets it answer: kept by the test,
// apart from the services, so that their end never waits on it.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool shown = false, released = false;
  void open(bool& flag) {
    std::lock_guard l(m);
    flag = true;
    cv.notify_all();
  }
  void wait(const bool& flag) {
    std::unique_lock l(m);
    cv.wait(l, [&] { return flag; });
  }
};

// The destination dialog, held open until the test lets it answer.
class WaitingDialog : public host::HostServices {
 public:
  WaitingDialog(Gate& gate, Host& h)
      : HostServices(h.data, &h.script, h.journal, h.mail, host::HostDefaults{"Archivo", h.base()}), gate_(gate) {}
  void O_GETDEV() override {
    gate_.open(gate_.shown);
    gate_.wait(gate_.released);
    answered_ = label_ + " respondido";  // its own members, after the change
    HostServices::O_GETDEV();
  }

 private:
  Gate& gate_;
  std::string label_ = "Destino del Informe";
  std::string answered_;
};

TEST(SessionUnderAsan, SettingsChangedWhileAReportWaitsInItsDestinationDialog) {
  Host h(fuelRows(40));
  Gate gate;
  auto dialog = std::make_shared<WaitingDialog>(gate, h);
  std::weak_ptr<WaitingDialog> watched = dialog;
  h.session->useServices(std::move(dialog));
  h.script.add("dest Archivo " + h.base());
  int response = -1;
  std::thread report([&] {
    VARTU_RPTTCO();
    response = host::globalResponse();
  });
  gate.wait(gate.shown);
  // The settings change: services over the same database, with another mail
  // server; the ones the report is inside are let go by the session.
  host::MailSettings mail;
  mail.url = "smtp://otro.servidor:2525";
  h.session->useServices(std::make_shared<host::HostServices>(h.data, &h.script, h.journal, mail,
                                                              host::HostDefaults{"Archivo", h.base()}));
  EXPECT_FALSE(watched.expired()) << "the waiting run's services went with the change";
  gate.open(gate.released);
  report.join();
  EXPECT_EQ(response, 1);
  EXPECT_TRUE(watched.expired()) << "the replaced services outlive the call that held them";
  std::vector<std::string> lines = readLines(h.base() + ".syt");
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines[0].rfind("00,Combustible 00,", 0), 0u) << lines[0];
}

}  // namespace
}  // namespace vartu::test
