#pragma once
// Runs the program as scripts do: a shell command line, stdout and stderr
// together, and its exit status (128 + the signal when one ended it).
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace vartu::test {

struct Result {
  int status = -1;
  std::string out;
};

inline Result sh(const std::string& command) {
  Result r;
  std::FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
  return r;
}

inline std::string vartu() { return std::string(VARTU_BIN_DIR) + "/vartu"; }

}  // namespace vartu::test
