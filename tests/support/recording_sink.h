#pragma once
// A page sink that keeps the laid-out pages in memory, read back from the
// bytes their files would hold: what the engine drew, with no file made.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vartu/runtime/page.h"
#include "vartu/runtime/page_sink.h"

namespace vartu::test {

class RecordingSink : public PageSink {
 public:
  void open() override { ++opened; }
  void take(int number, std::unique_ptr<page::WmfWriter> page) override {
    if (failAt && number >= *failAt) throw page::IoError("página " + std::to_string(number) + " no guardada");
    numbers.push_back(number);
    pages.push_back(page::parseWmf(page->bytes(), "página " + std::to_string(number)));
  }
  void finish() override { ++finished; }
  void cancel() override { ++cancelled; }

  std::vector<page::Page> pages;
  std::vector<int> numbers;  // as handed over
  int opened = 0, finished = 0, cancelled = 0;
  std::optional<int> failAt;  // pages from this number on cannot be kept
};

}  // namespace vartu::test
