// Writes the manual page or the bash completion of vartu from the
// description its --help is written from; run by the build.
//   vartu-docs man VERSION | vartu-docs bash-completion
#include <cstdio>
#include <cstring>

#include "../usage.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "man") == 0) {
    std::fputs(vartu::app::manPage(argv[2]).c_str(), stdout);
  } else if (argc == 2 && std::strcmp(argv[1], "bash-completion") == 0) {
    std::fputs(vartu::app::bashCompletion().c_str(), stdout);
  } else {
    std::fputs("uso: vartu-docs man VERSIÓN | vartu-docs bash-completion\n", stderr);
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
