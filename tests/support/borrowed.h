#pragma once
// A reference to an object the test itself keeps, for a slot or session
// that takes owning references: the test must outlive every call using it.
#include <memory>

namespace vartu::test {

template <class T>
std::shared_ptr<T> borrowed(T& object) {
  return std::shared_ptr<T>(std::shared_ptr<void>(), &object);
}

}  // namespace vartu::test
