#pragma once
// A report's data view, one copy per thread, over the thread's copy of its
// primary table: the runtime's view manager backed by the host's data
// library.
#include <memory>

#include "vartu/host/data.h"
#include "vartu/runtime/process.h"

namespace vartu::module {

class ThreadView : public ViewManager {
 public:
  explicit ThreadView(host::TableId primary) { viewSpec.primary = primary; }
  host::ViewSpec viewSpec;
  bool bound = false;  // bound to the thread's table copy

  void Open() override;
  bool Next() override;
  void Close() override;
  bool isOpen() const { return cursor_ != nullptr; }
  std::pair<Value, Value> range(host::FieldRef field);

 private:
  std::shared_ptr<host::DataLibrary> library_;  // kept while the cursor reads
  std::unique_ptr<host::Cursor> cursor_;
};

}  // namespace vartu::module
