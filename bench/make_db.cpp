// Builds a benchmark database: the demo data with one table scaled to a
// number of rows.  bench_make_db PATH TABLE ROWS
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vartu/host/data.h"
#include "vartu/host/demo.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "uso: bench_make_db RUTA TABLA FILAS\n");
    return 1;
  }
  try {
    vartu::host::buildDemoDatabase(argv[1], 200);
    vartu::host::buildScaledTable(argv[1], argv[2], std::atoll(argv[3]));
  } catch (const vartu::host::DataError& e) {
    std::fprintf(stderr, "%s: %s\n", e.what(), e.fileError.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
