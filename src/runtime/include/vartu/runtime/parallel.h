#pragma once
// Independent file work (numbering thousands of page files, removing them)
// shared out over a few threads: the calling thread and up to `helpers`
// more, fewer on a small machine. Returns when every item is done; when
// `work` throws, no further item is started and, once the items under way
// are done, the exception of the first failed item in item order is thrown.
#include <cstddef>
#include <functional>

#include "vartu/runtime/export.h"

namespace vartu {

// The processors this process may run on (its affinity, as taskset sets
// it): a pipeline on one processor makes its items on the owner's thread.
VARTU_RUNTIME_API size_t usableProcessors();

VARTU_RUNTIME_API void forEachShared(size_t count, const std::function<void(size_t)>& work, size_t helpers = 3);

}  // namespace vartu
