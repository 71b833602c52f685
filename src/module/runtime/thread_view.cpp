/*
 * Steps a host cursor over viewSpec, turning each DataError into a RunError that keeps its file
 * error text.
 */
#include "runtime/thread_view.h"

namespace vartu::module {

void ThreadView::Open() {
  try {
    library_ = host::data();
    cursor_ = library_->view(viewSpec);
  } catch (const host::DataError& e) {
    throw RunError(e.what(), e.fileError);
  }
}

bool ThreadView::Next() {
  // Before Open and after Close there is no cursor, which reads as the end of the rows.
  if (!cursor_) return false;
  try {
    return cursor_->next();
  } catch (const host::DataError& e) {
    throw RunError(e.what(), e.fileError);
  }
}

void ThreadView::Close() {
  cursor_.reset();
  library_.reset();
}

std::pair<Value, Value> ThreadView::range(host::FieldRef field) {
  try {
    return host::data()->range(viewSpec, field);
  } catch (const host::DataError& e) {
    throw RunError(e.what(), e.fileError);
  }
}

}  // namespace vartu::module
