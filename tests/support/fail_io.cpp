// Preloaded into a program under test (LD_PRELOAD) to make one kind of file
// call fail, as a full or failing disk would:
//   VARTU_FAIL_OP    fsync (and fdatasync), write (and pwrite), rename, link or unlink
//   VARTU_FAIL_PATH  an fnmatch pattern the path must match (for rename and
//                    link, the new name; for fsync and write, the open file's)
//   VARTU_FAIL_NTH   which matching call fails: "1" the first, "2+" the
//                    second and every later one (default 1)
//   VARTU_FAIL_ERRNO ENOSPC (default), EIO or EROFS
// Calls that glibc makes inside itself (stdio's writes) are not seen.
#include <dlfcn.h>
#include <fnmatch.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int> seen{0};

bool fails(const char* op, const char* path) {
  const char* want = std::getenv("VARTU_FAIL_OP");
  if (!want || std::strcmp(want, op) != 0 || !path) return false;
  const char* pattern = std::getenv("VARTU_FAIL_PATH");
  if (pattern && fnmatch(pattern, path, 0) != 0) return false;
  const char* nth = std::getenv("VARTU_FAIL_NTH");
  const int n = nth ? std::atoi(nth) : 1;
  const bool onward = nth && std::strchr(nth, '+');
  const int count = ++seen;
  if (count != n && !(onward && count > n)) return false;
  const char* e = std::getenv("VARTU_FAIL_ERRNO");
  errno = !e ? ENOSPC : !std::strcmp(e, "EIO") ? EIO : !std::strcmp(e, "EROFS") ? EROFS : ENOSPC;
  return true;
}

bool fdFails(const char* op, int fd) {
  const char* want = std::getenv("VARTU_FAIL_OP");
  if (!want || std::strcmp(want, op) != 0) return false;
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0) return false;
  path[n] = 0;
  return fails(op, path);
}

template <typename F>
F* real(F*, const char* name) {
  return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int fd) {
  static auto* next = real(&fsync, "fsync");
  return fdFails("fsync", fd) ? -1 : next(fd);
}
int fdatasync(int fd) {
  static auto* next = real(&fdatasync, "fdatasync");
  return fdFails("fsync", fd) ? -1 : next(fd);
}
ssize_t write(int fd, const void* b, size_t n) {
  static auto* next = real(&write, "write");
  return fdFails("write", fd) ? -1 : next(fd, b, n);
}
// SQLite writes its files at offsets.
ssize_t pwrite64(int fd, const void* b, size_t n, off64_t at) {
  static auto* next = real(&pwrite64, "pwrite64");
  return fdFails("write", fd) ? -1 : next(fd, b, n, at);
}
ssize_t pwrite(int fd, const void* b, size_t n, off_t at) {
  static auto* next = real(&pwrite, "pwrite");
  return fdFails("write", fd) ? -1 : next(fd, b, n, at);
}
int rename(const char* from, const char* to) noexcept {
  static auto* next = real(&rename, "rename");
  return fails("rename", to) ? -1 : next(from, to);
}
int renameat(int d1, const char* from, int d2, const char* to) noexcept {
  static auto* next = real(&renameat, "renameat");
  return fails("rename", to) ? -1 : next(d1, from, d2, to);
}
int link(const char* from, const char* to) noexcept {
  static auto* next = real(&link, "link");
  return fails("link", to) ? -1 : next(from, to);
}
int unlink(const char* path) noexcept {
  static auto* next = real(&unlink, "unlink");
  return fails("unlink", path) ? -1 : next(path);
}
}
