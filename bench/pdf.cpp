// The print file alone: draws the given page files (a bundle's pages) into
// one PDF, ROUNDS times, and prints each round's time and the time a page.
//   bench_pdf OUT.pdf PAGE.wmf...     (ROUNDS=3 unless set)
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vartu/runtime/page.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "uso: bench_pdf SALIDA.pdf PAGINA.wmf...\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const std::vector<std::string> pages(argv + 2, argv + argc);
  const char* r = std::getenv("ROUNDS");
  const int rounds = r ? std::atoi(r) : 3;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    vartu::page::renderPdf(pages, argv[1], 1);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("pages %zu seconds %.3f ms/page %.4f\n", pages.size(), s, s * 1000 / double(pages.size()));
  }
  return 0;
}
