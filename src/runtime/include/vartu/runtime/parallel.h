#pragma once
// Independent file work (numbering thousands of page files, removing them)
// shared out over a few threads: the calling thread and up to `helpers`
// more, fewer on a small machine. Returns when every item is done; `work`
// must not throw.
#include <cstddef>
#include <functional>

#include "vartu/runtime/export.h"

namespace vartu {

VARTU_RUNTIME_API void forEachShared(size_t count, const std::function<void(size_t)>& work, size_t helpers = 3);

}  // namespace vartu
