#include "vartu/runtime/leftovers.h"

#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>

namespace vartu {

namespace {

struct Registry {
  std::mutex m;
  std::map<uint64_t, std::string> paths;
  std::map<uint64_t, std::pair<std::string, std::string>> restores;  // aside -> its place
  std::map<uint64_t, std::string> last;  // folders of what was aside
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

Leftover::Leftover(const std::string& path, const std::string& restoreTo) {
  Registry& r = registry();
  std::lock_guard l(r.m);
  id_ = r.next++;
  r.restores.emplace(id_, std::make_pair(path, restoreTo));
}

Leftover Leftover::removedLast(const std::string& path) {
  Leftover left;
  Registry& r = registry();
  std::lock_guard l(r.m);
  left.id_ = r.next++;
  r.last.emplace(left.id_, path);
  return left;
}

void Leftover::release() {
  if (id_ == 0) return;
  Registry& r = registry();
  std::lock_guard l(r.m);
  r.paths.erase(id_);
  r.restores.erase(id_);
  r.last.erase(id_);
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
  // Last, since what went first may have held these places.
  for (auto& [id, kept] : r.restores) ::rename(kept.first.c_str(), kept.second.c_str());
  for (auto& [id, path] : r.last) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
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

namespace {

bool allOf(std::string_view s, int (*is)(int)) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [is](char c) { return is(static_cast<unsigned char>(c)) != 0; });
}

// What a run writes beside its base STEM while it holds the base, before
// each file takes its name: STEM.syt.XXXXXX and STEM.wsy.XXXXXX (the
// export file, the manifest), STEMNNN.wmf.XXXXXX (a page's copy) and
// STEMNNN.wmf.vPID-N (a page's link). For a page's, `digits` is how many
// digits follow STEM, so that the caller can tell which bases it may be of.
// An earlier manifest or page moved aside while a run replaced it is
// STEM.wsy.aXXXXXX or STEMNNN.wmf.aXXXXXX (`aside` says so); a fetched
// export file's, STEM.syt.aXXXXXX.
bool isRunTemporary(std::string_view name, std::string_view stem, size_t& digits, bool& aside) {
  digits = 0;
  aside = false;
  if (name.substr(0, stem.size()) != stem) return false;
  std::string_view rest = name.substr(stem.size());
  auto asideMark = [&](std::string_view tail) {
    aside = tail.size() == 7 && tail[0] == 'a' && allOf(tail.substr(1), isalnum);
    return aside;
  };
  for (std::string_view ext : {".wsy.", ".syt."})
    if (rest.substr(0, ext.size()) == ext && asideMark(rest.substr(ext.size()))) return true;
  // A print file's base names the file itself (NAME.pdf): its temporary
  // is NAME.pdf.XXXXXX, an earlier one kept aside NAME.pdf.aXXXXXX.
  if (stem.size() > 4 && stem.substr(stem.size() - 4) == ".pdf" && rest.substr(0, 1) == ".")
    return asideMark(rest.substr(1)) || (rest.size() == 7 && allOf(rest.substr(1), isalnum));
  for (std::string_view ext : {".syt.", ".wsy."})
    if (rest.substr(0, ext.size()) == ext) return rest.size() == ext.size() + 6 && allOf(rest.substr(ext.size()), isalnum);
  while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) ++digits;
  if (digits < 3 || rest.substr(digits, 5) != ".wmf.") return false;
  rest.remove_prefix(digits + 5);
  if (rest.size() == 6 && allOf(rest, isalnum)) return true;
  if (asideMark(rest)) return true;
  const size_t dash = rest.find('-');
  return rest.size() > 1 && rest[0] == 'v' && dash != std::string_view::npos && allOf(rest.substr(1, dash - 1), isdigit) &&
         allOf(rest.substr(dash + 1), isdigit);
}

// Whether a live run holds `base` (its lock file is locked).
bool heldByAnother(const std::string& base) {
  int fd = ::open((base + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// Adds to `pages` the pages of STEM that the manifest `listing` names, by
// their names in `folder` (a manifest's lines may be relative to the
// working folder of the run that wrote it).
void listedPages(const std::filesystem::path& listing, const std::filesystem::path& folder, const std::string& stem,
                 std::vector<std::string>& pages) {
  std::ifstream in(listing);
  std::string line;
  for (bool first = true; std::getline(in, line); first = false) {
    const std::string page = std::filesystem::path(line).filename().string();
    size_t d = 0;
    while (stem.size() + d < page.size() && std::isdigit(static_cast<unsigned char>(page[stem.size() + d]))) ++d;
    if (!first && page.rfind(stem, 0) == 0 && d >= 3 && page.substr(stem.size() + d) == ".wmf")
      pages.push_back((folder / page).string());
  }
}

// Removes what dead runs left beside `base`; the caller holds the base, so
// no live run is writing these names. A page's temporary file whose digits
// could also be of a longer base (STEM1 + "23001.wmf…") is left while a
// live run holds that base.
int sweepBeside(const std::string& base) {
  namespace fs = std::filesystem;
  const fs::path b(base);
  const std::string stem = b.filename().string();
  const fs::path folder = b.has_parent_path() ? b.parent_path() : fs::path(".");
  int removed = 0;
  std::error_code ec;
  std::vector<fs::path> asides;
  std::vector<std::string> deadPages;  // what a killed run's manifest lists
  const bool replaced = fs::exists(folder / (stem + ".wsy"), ec);
  const bool printFile = fs::path(stem).extension() == ".pdf";
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    size_t digits = 0;
    bool aside = false;
    if (!isRunTemporary(name, stem, digits, aside)) continue;
    bool other = false;
    for (size_t more = 1; !other && more + 3 <= digits; ++more)
      other = heldByAnother((folder / name.substr(0, stem.size() + more)).string());
    std::error_code kind;
    if (other || it->is_directory(kind)) continue;
    if (aside) {
      asides.push_back(it->path());
      continue;
    }
    if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
    // A print file is written without holding its base (it is written
    // whole, at once, by whoever prints): a temporary of one still being
    // written is recent, one a killed process left stops changing.
    if (printFile && fs::file_time_type::clock::now() - it->last_write_time(kind) < std::chrono::minutes(10)) continue;
    if (!replaced && name.compare(stem.size(), 5, ".wsy.") == 0) {
      // Its pages, by name in this folder (the lines may be relative to
      // the dead run's own working folder).
      listedPages(it->path(), folder, stem, deadPages);
    }
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  // A run killed while it put a bundle in place: without a new manifest
  // under the name, its pages go and the earlier bundle goes back whole;
  // with one, the new bundle stood and what was aside goes.
  // A file of no bundle (an export or print file) stood on its own: the
  // new one under its name means it was in place.
  std::vector<std::string> restored;
  for (const fs::path& a : asides) {
    const std::string place = a.string().substr(0, a.string().size() - 8);
    const bool ofBundle = fs::path(place).extension() == ".wmf" || fs::path(place).extension() == ".wsy";
    const bool stood = ofBundle ? replaced : fs::exists(fs::symlink_status(place, ec));
    if (stood ? ::unlink(a.c_str()) == 0 : ::rename(a.c_str(), place.c_str()) == 0) ++removed;
    if (!stood) restored.push_back(place);
  }
  // Pages the earlier manifest lists were either put back or never moved.
  std::vector<std::string> kept = restored;
  if (!replaced) listedPages(folder / (stem + ".wsy"), folder, stem, kept);
  for (const std::string& page : deadPages)
    if (std::find(kept.begin(), kept.end(), page) == kept.end() && ::unlink(page.c_str()) == 0) ++removed;
  return removed;
}

}  // namespace

// Neither dropped nor put back (an exception on the way): the earlier files
// come back, or a caller's own folder of them (the pictures') could go with
// them inside.
Asides::~Asides() { restore(); }

bool Asides::keep(const std::string& place) {
  struct stat st{};
  if (::lstat(place.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  // ".a" tells the next sweep, should this process be killed, that the
  // file is an earlier output to put back, not a temporary to remove.
  std::string temp = place + ".aXXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  if (::rename(place.c_str(), temp.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    errno = err;
    return err == ENOENT;
  }
  // Registered once moved: before, a signal would put the empty reserved
  // file in the earlier one's place.
  kept_.push_back({temp, place, Leftover(temp, place)});
  return true;
}

bool Asides::keepAt(const std::string& place, const std::string& to) {
  // Registered first: nothing else takes `to`, and a signal before the
  // move finds nothing there to put back.
  Kept k{to, place, Leftover(to, place)};
  if (::rename(place.c_str(), to.c_str()) != 0) return false;
  kept_.push_back(std::move(k));
  return true;
}

void Asides::restore() {
  for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) ::rename(it->path.c_str(), it->place.c_str());
  kept_.clear();
}

void Asides::drop() {
  for (Kept& k : kept_) {
    k.registered.release();
    ::unlink(k.path.c_str());
  }
  kept_.clear();
}

std::vector<std::string> earlierPagesPast(const std::string& base, const std::string& listing,
                                          const std::vector<std::string>& taken) {
  namespace fs = std::filesystem;
  const fs::path b(base);
  const std::string stem = b.filename().string();
  const fs::path folder = b.has_parent_path() ? b.parent_path() : fs::path(".");
  std::vector<std::string> pages;
  std::error_code ec;
  // An earlier manifest says which pages were its own: a page of the
  // naming it does not list is someone else's file. With none, the pages
  // of the naming are what is left of its bundle.
  if (!listing.empty() && fs::exists(listing, ec)) {
    listedPages(listing, folder, stem, pages);
  } else {
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.size() == stem.size() + 7 && name.rfind(stem, 0) == 0 &&
          allOf(std::string_view(name).substr(stem.size(), 3), isdigit) && name.compare(stem.size() + 3, 4, ".wmf") == 0)
        pages.push_back(it->path().string());
    }
  }
  std::set<std::string> seen;
  for (const std::string& t : taken) seen.insert(fs::path(t).filename().string());
  std::vector<std::string> past;
  for (const std::string& p : pages) {
    // A folder under a page's name is nobody's page.
    const fs::file_type type = fs::symlink_status(p, ec).type();
    if ((type == fs::file_type::regular || type == fs::file_type::symlink) &&
        seen.insert(fs::path(p).filename().string()).second)
      past.push_back(p);
  }
  return past;
}

int sweepBase(const std::string& base) {
  BaseLock lock;
  if (!lock.acquire(base) || !lock.held()) return 0;
  return lock.swept();
}

void killPoint(const char* point) {
  static const char* const at = std::getenv("VARTU_KILL_AT");
  if (!at) return;
  const size_t n = std::strlen(point);
  if (std::strncmp(at, point, n) != 0) return;
  if (at[n] == 0) ::kill(::getpid(), SIGKILL);
  // POINT:TERM: the signal a user sends, handled by the program's own
  // clean-up while this thread waits there.
  if (std::strcmp(at + n, ":TERM") == 0) {
    ::kill(::getpid(), SIGTERM);
    for (;;) ::pause();
  }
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
      // Ours now: what a run that died on this base left beside it goes.
      swept_ = sweepBeside(base);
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
