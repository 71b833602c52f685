#include "vartu/runtime/leftovers.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>

namespace vartu {

namespace {

struct Registry {
  std::mutex m;
  std::map<uint64_t, std::string> paths;
  uint64_t next = 1;
};

// Never destroyed: a signal may end the process while static objects go.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

std::string tempFolder() { return QDir::tempPath().toStdString(); }

}  // namespace

Leftover::Leftover(const std::string& path) {
  Registry& r = registry();
  std::lock_guard l(r.m);
  id_ = r.next++;
  r.paths.emplace(id_, path);
}

Leftover& Leftover::operator=(Leftover&& o) noexcept {
  if (this != &o) {
    release();
    id_ = o.id_;
    o.id_ = 0;
  }
  return *this;
}

void Leftover::release() {
  if (id_ == 0) return;
  Registry& r = registry();
  std::lock_guard l(r.m);
  r.paths.erase(id_);
  id_ = 0;
}

void removeLeftovers() {
  Registry& r = registry();
  // Kept locked: a run still working cannot register (or drop) anything
  // while its files go.
  r.m.lock();
  for (auto& [id, path] : r.paths) {
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) {
      ::unlink(path.c_str());
      continue;
    }
    // A page writer may still be adding files: moved aside, the folder
    // takes no new ones by its name, and the few being written as it moved
    // are caught by the next pass.
    std::string aside = path + ".borrando";
    if (::rename(path.c_str(), aside.c_str()) != 0) aside = path;
    for (int pass = 0; pass < 50 && std::filesystem::exists(aside, ec); ++pass) {
      std::filesystem::remove_all(aside, ec);
      if (std::filesystem::exists(aside, ec)) ::usleep(10000);
    }
  }
}

RunFolder::RunFolder(const std::string& prefix) {
  std::string pattern = tempFolder() + "/" + prefix + "-XXXXXX";
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("no se pudo crear la carpeta temporal " + pattern + ": " + std::strerror(errno));
  path_ = pattern;
  registered_ = Leftover(path_);
  // Locked before it takes its name, so a sweep never finds the owner
  // file unlocked while its owner lives.
  std::string owner = path_ + "/" + kOwnerFile + ".XXXXXX";
  lock_ = mkostemp(owner.data(), O_CLOEXEC);
  if (lock_ < 0 || flock(lock_, LOCK_EX) != 0 || ::rename(owner.c_str(), (path_ + "/" + kOwnerFile).c_str()) != 0) {
    std::string why = std::strerror(errno);
    if (lock_ >= 0) ::close(lock_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    throw std::runtime_error("no se pudo crear la carpeta temporal " + path_ + ": " + why);
  }
}

RunFolder::~RunFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  ::close(lock_);
}

int sweepRunFolders(const std::vector<std::string>& prefixes) {
  namespace fs = std::filesystem;
  int removed = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(tempFolder(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    bool ours = false;
    for (const std::string& p : prefixes) ours = ours || name.rfind(p + "-", 0) == 0;
    std::error_code kind;
    if (!ours || !it->is_directory(kind) || it->is_symlink(kind)) continue;
    const std::string folder = it->path().string();
    bool orphan = false;
    int fd = ::open((folder + "/" + RunFolder::kOwnerFile).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      orphan = flock(fd, LOCK_EX | LOCK_NB) == 0;
    } else if (errno == ENOENT) {
      // Without an owner file: made before owners were kept, or a folder
      // whose owner is between making it and locking it. Only an old one goes.
      struct stat st{};
      orphan = ::stat(folder.c_str(), &st) == 0 && std::chrono::system_clock::now() -
                   std::chrono::system_clock::from_time_t(st.st_mtime) > std::chrono::minutes(10);
    }
    if (orphan) {
      std::error_code ignored;
      if (fs::remove_all(folder, ignored) > 0) ++removed;
    }
    if (fd >= 0) ::close(fd);
  }
  return removed;
}

bool BaseLock::acquire(const std::string& base) {
  release();
  const std::string path = base + ".lock";
  for (;;) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return true;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return false;
    }
    // The holder before us removes the file as it lets go: a lock on a file
    // no longer at the path locks nothing.
    struct stat mine{}, there{};
    if (fstat(fd, &mine) == 0 && ::stat(path.c_str(), &there) == 0 && mine.st_ino == there.st_ino &&
        mine.st_dev == there.st_dev) {
      fd_ = fd;
      path_ = path;
      registered_ = Leftover(path_);
      return true;
    }
    ::close(fd);
  }
}

void BaseLock::release() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
  registered_.release();
}

}  // namespace vartu
