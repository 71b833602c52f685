#include "runtime/export_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "vartu/runtime/file_failure.h"
#include "vartu/runtime/parallel.h"
#include "vartu/runtime/process.h"
#include "vartu/runtime/value.h"

namespace vartu::module {

namespace {

using Act = FileAction;
std::string sysError(Act action) { return systemReason(errno, action); }

std::FILE* openTemp(const std::string& name, std::string& temp) {
  temp = name + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return nullptr;
  fchmod(fd, 0644);
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    unlink(temp.c_str());
  }
  return f;
}

}  // namespace

ExportFile::~ExportFile() { abandon(); }

void ExportFile::create(const std::string& name) {
  abandon();
  name_ = name;
  // Written under a temporary name: an earlier file of this name stays
  // whole until close() puts this one in its place, and stays for good
  // when the run fails or is cancelled.
  f_ = openTemp(name, temp_);
  if (!f_) throw RunError(fileFailure(Act::Create, name), sysError(Act::Create));
  tempLeft_ = Leftover(temp_);
}

void ExportFile::add(const std::string& record) {
  if (!f_) return;
  std::string& line = line_;
  // A record of no more bytes than the characters a line holds fits whole.
  line.assign(record, 0, record.size() <= kRecordLength ? record.size() : utf8Prefix(record, kRecordLength));
  // One record, one line: a line break inside a field (a multi-line text)
  // would split the record for whoever reads the file.
  // Looked for a block at a time: a line break is rare.
  if (std::memchr(line.data(), '\n', line.size()) || std::memchr(line.data(), '\r', line.size()))
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  line.resize(rtrimView(line).size());
  line.push_back('\n');
  if (std::fwrite(line.data(), 1, line.size(), f_) != line.size()) {
    std::string err = sysError(Act::Write);
    abandon();
    throw RunError(fileFailure(Act::Write, name_), err);
  }
}

void ExportFile::close() {
  seal();
  publish();
}

const std::string& ExportFile::seal() {
  if (!f_) return temp_;
  bool ok = std::fflush(f_) == 0 && fsync(fileno(f_)) == 0;
  std::string err = ok ? std::string() : sysError(Act::Write);
  ok = (std::fclose(f_) == 0) && ok;
  if (err.empty() && !ok) err = sysError(Act::Write);
  f_ = nullptr;
  if (!ok) {
    unlink(temp_.c_str());
    tempLeft_.release();
    temp_.clear();
    throw RunError(fileFailure(Act::Write, name_), err);
  }
  sealed_ = true;
  return temp_;
}

void ExportFile::publish() {
  if (!sealed_) return;
  sealed_ = false;
  killPoint("export-written");
  if (rename(temp_.c_str(), name_.c_str()) != 0) {
    std::string err = sysError(Act::Write);
    unlink(temp_.c_str());
    tempLeft_.release();
    throw RunError(fileFailure(Act::Write, name_), err);
  }
  tempLeft_.release();
}

void ExportFile::abandon() {
  if (!f_ && !sealed_) return;
  if (f_) std::fclose(f_);
  f_ = nullptr;
  sealed_ = false;
  unlink(temp_.c_str());
  tempLeft_.release();
}

namespace {

// A complete copy of `from` under a temporary name beside `to`, registered
// as a leftover until the caller publishes or removes it.
std::string copyToTemp(const std::string& from, const std::string& to, Leftover& left) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) throw RunError(fileFailure(Act::Read, from), sysError(Act::Read));
  std::string temp;
  std::FILE* out = openTemp(to, temp);
  if (!out) {
    std::string err = sysError(Act::Create);
    std::fclose(in);
    throw RunError(fileFailure(Act::Create, to), err);
  }
  left = Leftover(temp);
  // The page that cannot be read is named as such, apart from a copy that
  // cannot be written (full disk).
  char buf[65536];
  int readErr = 0, writeErr = 0;
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
    if (std::fwrite(buf, 1, n, out) != n) {
      writeErr = errno ? errno : EIO;
      break;
    }
  if (!writeErr && std::ferror(in)) readErr = errno ? errno : EIO;
  if (!writeErr && !readErr && std::fflush(out) != 0) writeErr = errno ? errno : EIO;
  if (std::fclose(out) != 0 && !writeErr && !readErr) writeErr = errno ? errno : EIO;
  std::fclose(in);
  if (readErr || writeErr) {
    unlink(temp.c_str());
    left.release();
    if (readErr) throw RunError(fileFailure(Act::Read, from), systemReason(readErr, Act::Read));
    throw RunError(fileFailure(Act::Write, to), systemReason(writeErr, Act::Write));
  }
  return temp;
}

// The group a new file in the base's folder gets, and whether that folder
// hands down a default ACL; nullopt when a link could not pass for a copy
// there (a folder that cannot be read, or one with a default ACL).
std::optional<gid_t> copiesGroup(const std::string& base) {
  std::string dir = std::filesystem::path(base).parent_path().string();
  if (dir.empty()) dir = ".";
  struct stat st{};
  if (stat(dir.c_str(), &st) != 0) return std::nullopt;
  if (getxattr(dir.c_str(), "system.posix_acl_default", nullptr, 0) > 0) return std::nullopt;
  return (st.st_mode & S_ISGID) ? st.st_gid : getegid();
}

// A hard link to the page `from` under a temporary name beside `to`,
// registered as a leftover until the caller publishes or removes it; empty
// when no link can be made, and `linking` goes off when no later page could
// have one either (another file system, one without links). The link is
// given a copy's mode.
std::string linkToTemp(const std::string& from, mode_t mode, const std::string& to, Leftover& left,
                       std::atomic<bool>& linking) {
  static std::atomic<unsigned> serial{0};
  if ((mode & 07777) != 0644 && chmod(from.c_str(), 0644) != 0) return {};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = to + ".v" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    left = Leftover(temp);
    if (link(from.c_str(), temp.c_str()) == 0) return temp;
    const int err = errno;
    left.release();
    if (err == EEXIST) continue;  // a leftover of a process that died harder
    if (err == EXDEV || err == EPERM || err == EOPNOTSUPP || err == ENOSYS) linking = false;
    return {};
  }
  return {};
}

std::string threeDigits(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%03d", n);
  return b;
}

}  // namespace

int publishBundle(const std::string& base, const std::vector<std::string>& pages, const std::string& manifestName,
                  const std::string& firstLine) {
  struct Kept {
    const std::string* path;
    mode_t mode;
    // A plain file of the run's own, in the group a copy would have; one
    // with a second name already (published before) is copied, so a
    // temporary link never shares its file with the name it replaces.
    bool linkable;
  };
  const std::optional<gid_t> group = copiesGroup(base);
  std::vector<Kept> kept;
  for (const std::string& p : pages) {
    struct stat st{};
    if (stat(p.c_str(), &st) == 0 && st.st_size > 0) kept.push_back({&p, st.st_mode, S_ISREG(st.st_mode) && st.st_nlink == 1 && group == st.st_gid});
  }
  const size_t count = kept.size();
  if (count == 0) return 0;
  // A page on the base's file system is linked rather than copied, its
  // bytes not written twice: the run's pages are not written again once
  // numbered, so the link shows what a copy would. Copying stays the way
  // for every page that cannot be linked, and says why one cannot be read.
  std::atomic<bool> linking = group.has_value();
  std::vector<std::string> finals(count), temps(count);
  std::vector<Leftover> left(count);
  for (size_t i = 0; i < count; ++i) finals[i] = base + threeDigits(static_cast<int>(i) + 1) + ".wmf";
  auto removeAll = [&](size_t published) {
    for (size_t i = 0; i < count; ++i) {
      if (i < published) unlink(finals[i].c_str());
      else if (!temps[i].empty()) unlink(temps[i].c_str());
      left[i].release();
    }
  };
  try {
    // Each copy is a file of its own: a few threads share them; the first
    // failure in page order is the run's. Until here the earlier bundle,
    // if any, stands untouched.
    forEachShared(count, [&](size_t i) {
      const Kept& k = kept[i];
      if (linking && k.linkable) temps[i] = linkToTemp(*k.path, k.mode, finals[i], left[i], linking);
      if (temps[i].empty()) temps[i] = copyToTemp(*k.path, finals[i], left[i]);
    });
  } catch (...) {
    removeAll(0);
    throw;
  }
  killPoint("bundle-copied");
  // The new manifest is written whole before anything of the earlier bundle
  // is touched: a full disk stops the run here, the earlier bundle intact.
  ExportFile manifest;
  try {
    manifest.create(manifestName);
    manifest.add(firstLine);
    for (const std::string& f : finals) manifest.add(f);
    manifest.seal();
  } catch (...) {
    removeAll(0);
    throw;
  }
  // The earlier manifest and each page the new bundle replaces are kept
  // aside until the new bundle stands, and go back if it cannot (or if the
  // process is ended on the way), so a failed run leaves the earlier bundle
  // as it was. The manifest goes aside first: while pages change names no
  // manifest lists them.
  Asides aside;
  auto fail = [&](size_t published, Act action, const std::string& path) {
    std::string err = sysError(action);
    removeAll(published);
    aside.restore();
    throw RunError(fileFailure(action, path), err);
  };
  if (!aside.keep(manifestName)) fail(0, Act::Remove, manifestName);
  // Pages of a longer earlier bundle that this one does not replace would
  // stay beside it under their names, listed by no manifest: they go aside
  // with the earlier manifest (and the pages of its naming with none), and
  // come back with it.
  const std::string listing = aside.empty() ? std::string() : aside.firstAside();
  for (const std::string& page : earlierPagesPast(base, listing, finals))
    if (!aside.keep(page)) fail(0, Act::Remove, page);
  for (size_t i = 0; i < count; ++i) {
    if (!aside.keep(finals[i])) fail(i, Act::Write, finals[i]);
    // Not an output until the manifest lists it; registered before the
    // rename, so that a signal between the two leaves no page behind.
    Leftover published(finals[i]);
    if (rename(temps[i].c_str(), finals[i].c_str()) != 0) fail(i, Act::Write, finals[i]);
    left[i] = std::move(published);
  }
  killPoint("bundle-renamed");
  try {
    manifest.publish();
  } catch (...) {
    removeAll(count);
    aside.restore();
    throw;
  }
  aside.drop();
  for (Leftover& l : left) l.release();
  return static_cast<int>(count);
}

}  // namespace vartu::module
