// The subscription queue's own statements, without the reports they run:
// RUNS runs of one subscription put in the queue, then taken, their lease
// renewed, an output of KB kilobytes stored and the run ended, one after
// another by one worker. Prints the time a run. Runs only on a base whose
// queue has nothing else waiting (it would take those runs too).
//   bench_queue TARGET [RUNS] [KB]      (default 500 runs of 256 KB)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "vartu/host/postgres_library.h"
#include "vartu/host/sqlite_library.h"
#include "vartu/host/subscriptions.h"

using namespace vartu::host;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "uso: bench_queue BASE [EJECUCIONES] [KB]\n");
    return 1;
  }
  const std::string target = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 500;
  const size_t kb = argc > 3 ? static_cast<size_t>(std::atoll(argv[3])) : 256;
  const std::string output = (std::filesystem::temp_directory_path() / "bench_queue_salida.bin").string();
  try {
    {
      std::string bytes(kb * 1024, '\0');
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 9));
      std::ofstream(output, std::ios::binary) << bytes;
    }
    auto store = subs::Store::open(target);
    store->remove("bench_cola");
    for (const subs::Run& r : store->runs())
      if (r.state == subs::kWaiting || r.state == subs::kRunning) {
        std::fprintf(stderr, "la cola de %s tiene ejecuciones esperando: use una base de pruebas\n", target.c_str());
        return 1;
      }
    subs::Subscription s;
    s.name = "bench_cola";
    s.entry = "VARTU:RPTTCO";
    s.active = false;
    s.schedule = subs::parseSchedule("diaria", "07:00", "", "UTC");
    store->add(s);
    std::unique_ptr<SqlDatabase> db;
    if (isPostgresUri(target)) db = std::make_unique<PostgresLibrary>(target);
    else db = std::make_unique<SqliteLibrary>(target);
    db->execute("WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < " + std::to_string(runs) +
                ") INSERT INTO SUS_COLA (SUSCRIPCION, VENCE, MENSAJE) SELECT 'bench_cola', 4000000000 + n * 86400, "
                "'<' || n || '@bench>' FROM g");
    const auto start = std::chrono::steady_clock::now();
    int done = 0;
    while (std::optional<subs::Run> r = store->take("bench", 60, 3)) {
      if (!store->renew(*r, 60) || !store->storeOutputs(*r, {output}, 1) || !store->finish(*r)) {
        std::fprintf(stderr, "la ejecución %lld dejó de ser de este trabajador\n", static_cast<long long>(r->due));
        return 1;
      }
      ++done;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d ejecuciones, salida de %zu KB: %.0f ms, %.2f ms por ejecución\n", done, kb, ms, ms / done);
    store->remove("bench_cola");
    std::filesystem::remove(output);
    return done == runs ? 0 : 1;
  } catch (const DataError& e) {
    std::fprintf(stderr, "%s: %s\n", e.what(), e.fileError.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  return 1;
}
