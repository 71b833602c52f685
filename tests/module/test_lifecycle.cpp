// Module start and stop, and the per-thread copies that keep reports on
// different threads apart. INIT and KILL mark themselves once per process,
// so each of those cases runs in a fresh process of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "frame/module.h"
#include "frame/threads.h"
#include "harness.h"

extern "C" void VARTU_RPTTCO();

namespace vartu::test {
namespace {

int siblingCalls(const Host& h, const std::string& suffix) {
  int n = 0;
  for (auto& l : h.journalLines())
    if (l.find(suffix) != std::string::npos) ++n;
  return n;
}

void secondInitKeepsTheFirstManagersAndSiblings() {
  Host h;
  ErrorClass e1, e2;
  INIClass i1, i2;
  VARTU_INIT(&e1, &i1);
  VARTU_INIT(&e2, &i2);
  bool ok = &module::errors() == &e1 && &module::ini() == &i1 && siblingCalls(h, ":INIT") == 6;
  auto j = h.journalLines();
  ok = ok && j.size() == 6 && j[0] == "DataLibrary:INIT \"host\" \"host\"" &&
       j[5] == "SystemServices:INIT \"host\" \"host\"";
  std::exit(ok ? 0 : 1);
}

void initWithoutManagersKeepsTheModulesOwn() {
  Host h;
  VARTU_INIT(nullptr, nullptr);
  bool ok = &module::errors() == &module::ownErrors() && &module::ini() == &module::ownIni() &&
            module::ini().fileName() == "Vartu.INI" &&
            h.journalLines().at(0) == "DataLibrary:INIT \"\" \"\"";
  std::exit(ok ? 0 : 1);
}

void killBeforeInitStopsTheSiblingsOnce() {
  Host h;
  VARTU_KILL();
  VARTU_KILL();
  auto j = h.journalLines();
  bool ok = siblingCalls(h, ":KILL") == 6 && j.front() == "DataLibrary:KILL" &&
            j.back() == "SystemServices:KILL";
  std::exit(ok ? 0 : 1);
}

class ModuleStart : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ModuleStart, SecondInitKeepsTheFirstManagersAndSiblings) { EXPECT_EXIT(secondInitKeepsTheFirstManagersAndSiblings(), ::testing::ExitedWithCode(0), ""); }

TEST_F(ModuleStart, InitWithoutManagersKeepsTheModulesOwn) { EXPECT_EXIT(initWithoutManagersKeepsTheModulesOwn(), ::testing::ExitedWithCode(0), ""); }

TEST_F(ModuleStart, KillBeforeInitStopsTheSiblingsOnce) { EXPECT_EXIT(killBeforeInitStopsTheSiblingsOnce(), ::testing::ExitedWithCode(0), ""); }

TEST(ThreadCopies, AThreadThatRanNoReportDestroysNothing) {
  auto before = module::detachCounters();
  std::thread([] { module::thread(); }).join();
  auto after = module::detachCounters();
  EXPECT_EQ(after.threadsEnded, before.threadsEnded + 1);
  EXPECT_EQ(after.filesDestroyed, before.filesDestroyed);
  EXPECT_EQ(after.viewsClosed, before.viewsClosed);
}

TEST(ThreadCopies, TwoThreadsRunTheSameReportOnTheirOwnCopies) {
  Host h("INSERT INTO TCO (COMB, DESCRIP, V_GALON) VALUES ('AC','ACPM',1);");
  h.script.add("dest Archivo " + h.base() + "a\ndest Archivo " + h.base() + "b");
  auto before = module::detachCounters();
  std::atomic<int> ready{0}, ran{0};
  const void* files[2] = {nullptr, nullptr};
  const void* views[2] = {nullptr, nullptr};
  int responses[2] = {0, 0};
  auto body = [&](int i) {
    // The second run starts once the first is done: the destination's base
    // is a context variable shared by all threads, and two runs starting at
    // the same instant may both read the later answer (the second is then
    // refused on the locked base, as it should be).
    while (ran < i) std::this_thread::yield();
    VARTU_RPTTCO();
    ++ran;
    responses[i] = host::globalResponse();
    auto& slot = module::thread().reports[static_cast<size_t>(module::reportIndex("RPTTCO"))];
    files[i] = slot.file.get();
    views[i] = slot.view.get();
    // Both threads hold their copies at the same time before either ends.
    ++ready;
    while (ready < 2) std::this_thread::yield();
  };
  std::thread a(body, 0), b(body, 1);
  a.join();
  b.join();
  EXPECT_EQ(responses[0], 1);
  EXPECT_EQ(responses[1], 1);
  EXPECT_NE(files[0], files[1]);
  EXPECT_NE(views[0], views[1]);
  auto after = module::detachCounters();
  EXPECT_EQ(after.filesDestroyed, before.filesDestroyed + 2);
  EXPECT_EQ(after.viewsClosed, before.viewsClosed + 2);
}

}  // namespace
}  // namespace vartu::test
