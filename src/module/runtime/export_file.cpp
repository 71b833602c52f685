#include "runtime/export_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "vartu/runtime/errors.h"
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
  // An earlier export of the same name must not pass for this run's.
  if (unlink(name.c_str()) != 0 && errno != ENOENT)
    throw RunError(fileFailure(Act::Create, name), sysError(Act::Create));
  f_ = openTemp(name, temp_);
  if (!f_) throw RunError(fileFailure(Act::Create, name), sysError(Act::Create));
}

void ExportFile::add(const std::string& record) {
  if (!f_) return;
  std::string line = record.substr(0, utf8Prefix(record, kRecordLength));
  // One record, one line: a line break inside a field (a multi-line text)
  // would split the record for whoever reads the file.
  std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  line = rtrim(line);
  line.push_back('\n');
  if (std::fwrite(line.data(), 1, line.size(), f_) != line.size()) {
    std::string err = sysError(Act::Write);
    abandon();
    throw RunError(fileFailure(Act::Write, name_), err);
  }
}

void ExportFile::close() {
  if (!f_) return;
  bool ok = std::fflush(f_) == 0 && fsync(fileno(f_)) == 0;
  std::string err = ok ? std::string() : sysError(Act::Write);
  ok = (std::fclose(f_) == 0) && ok;
  if (err.empty() && !ok) err = sysError(Act::Write);
  f_ = nullptr;
  if (!ok) {
    unlink(temp_.c_str());
    throw RunError(fileFailure(Act::Write, name_), err);
  }
  if (rename(temp_.c_str(), name_.c_str()) != 0) {
    err = sysError(Act::Write);
    unlink(temp_.c_str());
    throw RunError(fileFailure(Act::Write, name_), err);
  }
}

void ExportFile::abandon() {
  if (!f_) return;
  std::fclose(f_);
  f_ = nullptr;
  unlink(temp_.c_str());
}

void copyFile(const std::string& from, const std::string& to) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) throw RunError(fileFailure(Act::Read, from), sysError(Act::Read));
  std::string temp;
  std::FILE* out = openTemp(to, temp);
  if (!out) {
    std::string err = sysError(Act::Create);
    std::fclose(in);
    throw RunError(fileFailure(Act::Create, to), err);
  }
  char buf[65536];
  bool ok = true;
  size_t n;
  while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, n, out) == n;
  ok = ok && !std::ferror(in) && std::fflush(out) == 0;
  std::string err = ok ? std::string() : sysError(Act::Write);
  ok = (std::fclose(out) == 0) && ok;
  std::fclose(in);
  if (!ok || rename(temp.c_str(), to.c_str()) != 0) {
    if (err.empty()) err = sysError(Act::Write);
    unlink(temp.c_str());
    throw RunError(fileFailure(Act::Write, to), err);
  }
}

}  // namespace vartu::module
