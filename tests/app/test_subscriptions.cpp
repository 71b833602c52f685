// Subscriptions as a site runs them: vartu subscribe keeps them in the
// database, vartu run-due and vartu worker run what falls due through vartu
// run itself, store the outputs in the database and mail them; on
// PostgreSQL any number of workers share one queue.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../host/smtp_server.h"
#include "pg_server.h"
#include "shell.h"
#include "vartu/host/demo.h"
#include "vartu/host/sqlite_library.h"
#include "vartu/host/subscriptions.h"

namespace {

namespace fs = std::filesystem;
using vartu::test::Result;
using vartu::test::sh;

// Every run of these tests is reproducible: the same data, the same bytes.
std::string vartu() { return "SOURCE_DATE_EPOCH=1700000000 " + vartu::test::vartu(); }

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The files that `vartu run` leaves for the same entry and criteria, in a
// folder of their own, as the worker runs it.
std::map<std::string, std::string> byHand(const std::string& dir, const std::string& db, const std::string& dest,
                                          const std::string& base, const std::string& more = "",
                                          const std::string& entry = "RPTTCO") {
  fs::create_directories(dir);
  Result r = sh("cd " + dir + " && " + vartu() + " run " + entry + " --db '" + db + "' --dest " + dest + " --tmpfile " + base +
                (dest == "Disco" ? " --preview print" : "") + " " + more);
  EXPECT_EQ(r.status, 0) << r.out;
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(base, 0) == 0) files[e.path().filename().string()] = slurp(e.path().string());
  return files;
}

std::map<std::string, std::string> fetched(const std::string& dir, const std::string& db, const std::string& run) {
  fs::create_directories(dir);
  Result r = sh(vartu() + " outputs get " + run + " --dir " + dir + " --db '" + db + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = slurp(e.path().string());
  return files;
}

class Subscriptions : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tmp.path().toStdString();
    db = dir + "/demo.sqlite";
    ASSERT_EQ(sh(vartu() + " demo-db " + db).status, 0);
  }
  Result run(const std::string& args) { return sh(vartu() + " " + args + " --db " + db); }
  std::vector<std::vector<vartu::Value>> rows(const std::string& sql) {
    vartu::host::SqliteLibrary lib(db);
    return lib.query(sql);
  }
  QTemporaryDir tmp;
  std::string dir, db;
};

TEST_F(Subscriptions, RunDueMakesWhatVartuRunMakesAndStoresIt) {
  for (const char* dest : {"Archivo", "MetaFile", "Disco"})
    ASSERT_EQ(run(std::string("subscribe add s-") + dest + " RPTTCO --schedule 'diaria 07:00' --zone UTC --dest " + dest).status, 0);
  ASSERT_EQ(run("subscribe add parada RPTTCO --schedule 'diaria 07:00' --zone UTC --paused").status, 0);
  Result list = run("subscribe list");
  EXPECT_NE(list.out.find("parada\tVARTU:RPTTCO\tdiaria 07:00 (UTC)\ten pausa"), std::string::npos) << list.out;

  // A day later the three active ones are due once, whoever asks how often.
  const std::string now = " --now 2099-01-02T08:00:00Z";
  Result r = run("run-due" + now);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(run("run-due" + now).out, "");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM SUS_COLA")[0][0].number, 3);
  EXPECT_TRUE(rows("SELECT 1 FROM SUS_COLA WHERE SUSCRIPCION = 'parada'").empty());
  for (const char* dest : {"Archivo", "MetaFile", "Disco"}) {
    const std::string base = std::string("RPTTCO") + (std::string(dest) == "Disco" ? ".pdf" : "");
    auto expected = byHand(dir + "/mano-" + dest, db, dest, base);
    auto got = fetched(dir + "/base-" + dest, db, std::string("s-") + dest + " 2099-01-02T07:00:00Z");
    EXPECT_EQ(got, expected) << dest;
    EXPECT_FALSE(got.empty()) << dest;
  }
  Result outs = run("outputs");
  for (const char* line : {"s-MetaFile\t2099-01-02T07:00:00Z\t2099-01-02 07:00\t0\thecha\t1\t1\t",
                           "s-Disco\t2099-01-02T07:00:00Z\t2099-01-02 07:00\t0\thecha\t1\t1\t",
                           "s-Archivo\t2099-01-02T07:00:00Z\t2099-01-02 07:00\t0\thecha\t1\t-\t175 B"})
    EXPECT_NE(outs.out.find(line), std::string::npos) << line << "\n" << outs.out;
}

TEST_F(Subscriptions, AWorkerStoppedMidRunGivesItBackUntriedAndLeavesNothing) {
  ASSERT_EQ(run("subscribe add parar RPTTCO --schedule 'diaria 07:00' --zone UTC --dest MetaFile").status, 0);
  const std::string scratch = dir + "/tmp";
  fs::create_directories(scratch);
  Result r = sh("TMPDIR=" + scratch + " VARTU_TEST_WORKER_STOPS_IN=parar " + vartu() +
                " run-due --now 2099-01-02T08:00:00Z --db " + db);
  EXPECT_EQ(r.status, 143) << r.out;
  EXPECT_NE(r.out.find("devuelta a la cola"), std::string::npos) << r.out;
  auto q = rows("SELECT ESTADO, INTENTOS, TRABAJADOR, GUARDADO FROM SUS_COLA");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0][0].asText() + " " + std::to_string(static_cast<int>(q[0][1].number)) + " '" + q[0][2].asText() + "' " +
                std::to_string(static_cast<int>(q[0][3].number)),
            "pendiente 0 '' 0");
  EXPECT_TRUE(fs::is_empty(scratch));  // the run's folder and the report's pages went
  r = run("run-due --now 2099-01-02T08:00:00Z");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(rows("SELECT ESTADO, INTENTOS FROM SUS_COLA")[0][1].number, 1);
}

// A command of its own, its output in `log`; answers its process id.
pid_t start(const std::string& command, const std::string& log) {
  const pid_t child = fork();
  if (child == 0) {
    const std::string cmd = "exec env " + command + " > " + log + " 2>&1";
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// Waits up to ten seconds for `ready`.
template <class F>
bool within10s(F ready) {
  for (int i = 0; i < 200; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool frozen(pid_t pid) {
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  const size_t p = stat.rfind(')');
  return p != std::string::npos && p + 2 < stat.size() && stat[p + 2] == 'T';
}

int exitStatus(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(Subscriptions, AWorkerThatLostItsRunWhileFrozenNeitherEndsNorMailsIt) {
  // A worker freezes (its machine suspended) while its report runs, or with
  // the outputs stored and the mail not yet sent; its lease runs out and
  // another worker does the run. Woken, the first changes nothing.
  vartu::test::SmtpServer sink;
  std::ofstream(dir + "/vartu.conf") << "[mail]\nurl=" << sink.url() << "\nfrom=vartu@planta.example\n";
  const std::string due = " --config " + dir + "/vartu.conf --now 2099-01-02T08:00:00Z --db " + db;
  size_t mailed = 0;
  for (const char* at : {"run", "mail"}) {
    SCOPED_TRACE(at);
    const std::string name = std::string("helada-") + at;
    ASSERT_EQ(run("subscribe add " + name + " RPTTCO --schedule 'diaria 07:00' --zone UTC --dest MetaFile --to jefe@planta.example").status, 0);
    const pid_t first = start("VARTU_TEST_WORKER_STALLS_IN=" + name + " VARTU_TEST_WORKER_STALLS_AT=" + at + " " + vartu() +
                                  " run-due --lease 1" + due,
                              dir + "/first.log");
    ASSERT_TRUE(within10s([&] { return frozen(first); })) << slurp(dir + "/first.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // its lease runs out
    Result second = sh(vartu() + " run-due" + due);
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_NE(second.out.find(name + " 2099-01-02T07:00:00Z parte 0: hecha"), std::string::npos) << second.out;
    kill(first, SIGCONT);
    EXPECT_EQ(exitStatus(first), 0) << slurp(dir + "/first.log");
    const std::string said = slurp(dir + "/first.log");
    EXPECT_NE(said.find("otro trabajador la tomó"), std::string::npos) << said;
    EXPECT_EQ(said.find("hecha"), std::string::npos) << said;

    auto q = rows("SELECT ESTADO, INTENTOS, ENVIADO > 0, TRABAJADOR FROM SUS_COLA WHERE SUSCRIPCION = '" + name + "'");
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0][0].asText(), "hecha");
    EXPECT_EQ(q[0][1].number, 2);
    EXPECT_EQ(q[0][2].number, 1);
    const std::string holder = q[0][3].asText(), firsts = ":" + std::to_string(first);
    EXPECT_FALSE(holder.size() > firsts.size() && holder.compare(holder.size() - firsts.size(), firsts.size(), firsts) == 0)
        << holder;
    EXPECT_EQ(sink.messages().size(), ++mailed) << "mailed once";
    EXPECT_EQ(fetched(dir + "/base-" + at, db, name + " 2099-01-02T07:00:00Z"), byHand(dir + "/mano-" + at, db, "MetaFile", "RPTTCO"));
    ASSERT_EQ(run("subscribe remove " + name).status, 0);
  }
}

TEST_F(Subscriptions, OutputsStoredEarlierThatCannotBeWrittenWholeForTheMailFailTheAttempt) {
  // The first worker stored the outputs and froze before mailing; the next
  // writes them out again for the mail on a disk that fills. It mails
  // nothing cut short: the attempt fails, and a later one mails them whole.
  vartu::test::SmtpServer sink;
  std::ofstream(dir + "/vartu.conf") << "[mail]\nurl=" << sink.url() << "\nfrom=vartu@planta.example\n";
  const std::string due = " --retry 1 --config " + dir + "/vartu.conf --now 2099-01-02T08:00:00Z --db " + db;
  ASSERT_EQ(run("subscribe add cortada RPTTCO --schedule 'diaria 07:00' --zone UTC --dest MetaFile --to jefe@planta.example").status, 0);
  const pid_t first = start("VARTU_TEST_WORKER_STALLS_IN=cortada VARTU_TEST_WORKER_STALLS_AT=mail " + vartu() + " run-due --lease 1" + due,
                            dir + "/first.log");
  ASSERT_TRUE(within10s([&] { return frozen(first); })) << slurp(dir + "/first.log");
  kill(first, SIGKILL);
  exitStatus(first);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // its lease runs out
  fs::create_directories(dir + "/tmp");
  Result full = sh("TMPDIR=" + dir + "/tmp LD_PRELOAD=" VARTU_FAIL_IO " VARTU_FAIL_OP=write VARTU_FAIL_NTH=2+ "
                   "VARTU_FAIL_PATH='*/vartu-suscripcion-*' " + vartu() + " run-due" + due);
  EXPECT_NE(full.out.find("cortada 2099-01-02T07:00:00Z parte 0: falló el intento 2: No se pudo escribir el archivo " + dir +
                          "/tmp/vartu-suscripcion-"),
            std::string::npos)
      << full.out;
  EXPECT_EQ(sink.messages().size(), 0u) << full.out;
  EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // the retry's wait
  Result again = sh(vartu() + " run-due" + due);
  EXPECT_NE(again.out.find("cortada 2099-01-02T07:00:00Z parte 0: hecha"), std::string::npos) << again.out;
  ASSERT_EQ(sink.messages().size(), 1u);
  auto q = rows("SELECT ESTADO, INTENTOS FROM SUS_COLA WHERE SUSCRIPCION = 'cortada'");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0][0].asText() + " " + std::to_string(static_cast<int>(q[0][1].number)), "hecha 3");
  EXPECT_EQ(fetched(dir + "/base", db, "cortada 2099-01-02T07:00:00Z"), byHand(dir + "/mano", db, "MetaFile", "RPTTCO"));
}

TEST_F(Subscriptions, OutputsStoredEarlierUnderNamesThatLeaveTheirFolderAreNotWritten) {
  // The first worker stored the outputs and froze before mailing; the
  // database then names them out of the run's folder (a shared base
  // someone else writes). The next worker writes none of them there and
  // mails nothing: the attempt fails, naming the name, as outputs get does.
  vartu::test::SmtpServer sink;
  std::ofstream(dir + "/vartu.conf") << "[mail]\nurl=" << sink.url() << "\nfrom=vartu@planta.example\n";
  const std::string due = " --retry 1 --config " + dir + "/vartu.conf --now 2099-01-02T08:00:00Z --db " + db;
  ASSERT_EQ(run("subscribe add fuera RPTTCO --schedule 'diaria 07:00' --zone UTC --dest Archivo --to jefe@planta.example").status, 0);
  const pid_t first = start("VARTU_TEST_WORKER_STALLS_IN=fuera VARTU_TEST_WORKER_STALLS_AT=mail " + vartu() + " run-due --lease 1" + due,
                            dir + "/first.log");
  ASSERT_TRUE(within10s([&] { return frozen(first); })) << slurp(dir + "/first.log");
  kill(first, SIGKILL);
  exitStatus(first);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // its lease runs out
  vartu::host::SqliteLibrary(db).execute("UPDATE SUS_SALIDA SET ARCHIVO = '../' || ARCHIVO WHERE SUSCRIPCION = 'fuera'");
  fs::create_directories(dir + "/tmp");
  Result r = sh("TMPDIR=" + dir + "/tmp " + vartu() + " run-due" + due);
  EXPECT_NE(r.out.find("fuera 2099-01-02T07:00:00Z parte 0: falló el intento 2: nombre de archivo no válido en la base de "
                       "datos: ../"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::is_empty(dir + "/tmp")) << "nothing written beside the run's folder";
  EXPECT_EQ(sink.messages().size(), 0u) << r.out;
}

TEST_F(Subscriptions, AWorkerHoldsItsRunWhileAMailOutlastsTheLease) {
  // The server takes four seconds over the message; the lease is one. The
  // worker renews it meanwhile, so another finds nothing to take; asked to
  // stop while the message goes, it finishes the send and the run.
  vartu::test::SmtpServer slow({.slowAfterData = std::chrono::milliseconds(4000)});
  std::ofstream(dir + "/vartu.conf") << "[mail]\nurl=" << slow.url() << "\nfrom=vartu@planta.example\n";
  ASSERT_EQ(run("subscribe add lenta RPTTCO --schedule 'diaria 07:00' --zone UTC --to jefe@planta.example").status, 0);
  const std::string due = " --lease 1 --config " + dir + "/vartu.conf --now 2099-01-02T08:00:00Z --db " + db;
  const pid_t first = start(vartu() + " run-due" + due, dir + "/first.log");
  ASSERT_TRUE(within10s([&] { return !slow.commands().empty() && slow.commands().back() == "DATA"; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(first, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  Result second = sh(vartu() + " run-due" + due);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(exitStatus(first), 143) << slurp(dir + "/first.log");
  EXPECT_NE(slurp(dir + "/first.log").find("lenta 2099-01-02T07:00:00Z parte 0: hecha"), std::string::npos)
      << slurp(dir + "/first.log");
  EXPECT_EQ(slow.messages().size(), 1u);
  auto q = rows("SELECT ESTADO, INTENTOS FROM SUS_COLA");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0][0].asText() + " " + std::to_string(static_cast<int>(q[0][1].number)), "hecha 1");
}

TEST_F(Subscriptions, SigtermToAWorkerMidReportGivesTheRunBackAndLeavesNothing) {
  // A report of some five thousand pages, so the signal finds it writing them.
  vartu::host::buildScaledTable(db, "TCO", 150000);
  ASSERT_EQ(run("subscribe add larga RPTTCO --schedule 'diaria 07:00' --zone UTC --dest MetaFile").status, 0);
  vartu::host::SqliteLibrary(db).execute("INSERT INTO SUS_COLA (SUSCRIPCION, VENCE, MENSAJE) VALUES ('larga', 4000000000, '<l@t>')");
  const std::string scratch = dir + "/tmp";
  fs::create_directories(scratch);
  const std::string log = dir + "/worker.log";
  const pid_t worker = start("TMPDIR=" + scratch + " " + vartu() + " worker --poll 300 --db " + db, log);
  auto pagesWritten = [&] {
    for (const auto& run : fs::directory_iterator(scratch))
      for (const auto& f : fs::directory_iterator(run.path()))
        if (f.path().extension() == ".wmf") return true;
    return false;
  };
  ASSERT_TRUE(within10s(pagesWritten)) << slurp(log);
  kill(worker, SIGTERM);
  EXPECT_EQ(exitStatus(worker), 0) << slurp(log);
  EXPECT_NE(slurp(log).find("devuelta a la cola (el trabajador se detiene)"), std::string::npos) << slurp(log);
  EXPECT_NE(slurp(log).find("trabajador detenido"), std::string::npos) << slurp(log);
  auto q = rows("SELECT ESTADO, INTENTOS, TRABAJADOR, GUARDADO, PLAZO FROM SUS_COLA");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0][0].asText() + " " + std::to_string(static_cast<int>(q[0][1].number)) + " '" + q[0][2].asText() + "' " +
                std::to_string(static_cast<int>(q[0][3].number)) + " " + std::to_string(static_cast<int>(q[0][4].number)),
            "pendiente 0 '' 0 0");
  EXPECT_TRUE(rows("SELECT 1 FROM SUS_SALIDA").empty());
  EXPECT_TRUE(fs::is_empty(scratch));  // no half-written page, no run folder
  EXPECT_EQ(sh("pgrep -f '[r]un VARTU:RPTTCO --db " + db + "'").out, "");
  // Waiting, the next worker does it whole.
  Result r = run("run-due --now 2099-01-01T00:00:00Z");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(rows("SELECT ESTADO, INTENTOS FROM SUS_COLA")[0][0].asText(), "hecha");
  EXPECT_GT(rows("SELECT COUNT(*) FROM SUS_SALIDA")[0][0].number, 5000);
}

TEST_F(Subscriptions, RelativeCriteriaCoverThePeriodBeforeTheDayTheRunFellDue) {
  // The month's repairs on the first of the next, in Madrid.
  ASSERT_EQ(run("subscribe add mes RPTNRPFECHAS --schedule 'mensual 1 06:00' --zone Europe/Madrid "
                "--set 'GLO:FECHA_D={inicio mes-1}' --set 'GLO:FECHA_H={fin mes-1}'")
                .status,
            0);
  Result list = run("subscribe list");
  EXPECT_NE(list.out.find("\tGLO:FECHA_D={inicio mes-1} (01."), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("; GLO:FECHA_H={fin mes-1} ("), std::string::npos) << list.out;
  // Two runs of the demo's months, made late (the worker runs them now):
  // 1 December 2023 at 06:00 in Madrid, and 1 March 2024, after a leap February.
  vartu::host::SqliteLibrary(db).execute(
      "INSERT INTO SUS_COLA (SUSCRIPCION, VENCE, MENSAJE) VALUES ('mes', 1701406800, '<d@t>'), ('mes', 1709269200, '<m@t>')");
  Result r = run("run-due --now 2099-01-01T00:00:00Z");
  ASSERT_EQ(r.status, 0) << r.out;
  const struct {
    const char* due;
    const char* from;
    const char* to;
  } periods[] = {{"1701406800", "01.11.2023", "30.11.2023"}, {"1709269200", "01.02.2024", "29.02.2024"}};
  for (const auto& p : periods) {
    auto got = fetched(dir + "/base-" + p.due, db, std::string("mes ") + p.due);
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(got, byHand(dir + "/mano-" + p.due, db, "Archivo", "RPTNRPFECHAS",
                          std::string("--set GLO:FECHA_D=") + p.from + " --set GLO:FECHA_H=" + p.to, "RPTNRPFECHAS"))
        << p.from;
  }
}

TEST_F(Subscriptions, AReportThatFailsEndsFailedAfterThreeAttemptsWithItsReason) {
  // The run-as user's rights apply as in a run by hand.
  ASSERT_EQ(run("subscribe add ajena RPTTCO --schedule 'diaria 07:00' --zone UTC --user NADIE").status, 0);
  Result r = run("run-due --retry 0 --now 2099-01-02T08:00:00Z");
  EXPECT_EQ(r.status, 2) << r.out;
  auto q = rows("SELECT ESTADO, INTENTOS, MOTIVO, GUARDADO FROM SUS_COLA");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0][0].asText(), "fallida");
  EXPECT_EQ(q[0][1].number, 3);
  EXPECT_NE(q[0][2].asText().find("El usuario NADIE no tiene acceso"), std::string::npos) << q[0][2].asText();
  EXPECT_EQ(q[0][3].number, 0);
  // Nothing is tried again once failed.
  EXPECT_EQ(run("run-due --retry 0 --now 2099-01-02T08:00:00Z").out, "");
}

TEST_F(Subscriptions, MailGoesOnceAndARetriedSendKeepsItsMessageId) {
  vartu::test::SmtpServer refusing({.afterData = "451 4.3.0 Inténtelo más tarde"});
  std::ofstream(dir + "/no.conf") << "[mail]\nurl=" << refusing.url() << "\nfrom=vartu@planta.example\n";
  ASSERT_EQ(run("subscribe add correo RPTTCO --schedule 'semanal lu 06:00' --zone UTC --dest MetaFile "
                "--to jefe@planta.example,turno@planta.example")
                .status,
            0);
  Result r = run("run-due --retry 1 --config " + dir + "/no.conf --now 2099-01-06T08:00:00Z");  // a Tuesday
  EXPECT_EQ(r.status, 2) << r.out;
  auto q = rows("SELECT ESTADO, INTENTOS, GUARDADO, ENVIADO, MOTIVO FROM SUS_COLA");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0][0].asText(), "pendiente");
  EXPECT_EQ(q[0][2].number, 1);  // its outputs are kept for the retry
  EXPECT_NE(q[0][4].asText().find("451"), std::string::npos) << q[0][4].asText();
  ASSERT_EQ(refusing.messages().size(), 0u);

  vartu::test::SmtpServer sink;
  std::ofstream(dir + "/si.conf") << "[mail]\nurl=" << sink.url() << "\nfrom=vartu@planta.example\n";
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // the retry's wait
  r = run("run-due --retry 1 --config " + dir + "/si.conf --now 2099-01-06T08:00:00Z");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(sink.messages().size(), 1u);
  const auto m = sink.messages()[0];
  EXPECT_EQ(m.rcpt, (std::vector<std::string>{"jefe@planta.example", "turno@planta.example"}));
  auto header = [](const std::string& data) {
    size_t p = data.find("Message-ID: ");
    return p == std::string::npos ? std::string() : data.substr(p, data.find("\r\n", p) - p);
  };
  EXPECT_FALSE(header(m.data).empty());
  EXPECT_NE(m.data.find("RPTTCO001.wmf"), std::string::npos);
  EXPECT_EQ(rows("SELECT MENSAJE FROM SUS_COLA")[0][0].asText(), header(m.data).substr(12));
  EXPECT_EQ(rows("SELECT ESTADO FROM SUS_COLA")[0][0].asText(), "hecha");
  // Done and mailed: asked again, nothing goes out twice.
  run("run-due --config " + dir + "/si.conf --now 2099-01-06T08:00:00Z");
  EXPECT_EQ(sink.messages().size(), 1u);
}

TEST_F(Subscriptions, AWindowRunsFromItsScriptAndOldOutputsExpire) {
  // The maintenance history through its window: the script presses Aceptar
  // and closes it, as a user would.
  std::ofstream(dir + "/ev.txt") << "press Aceptar\nclose\n";
  ASSERT_EQ(run("subscribe add historia WNDRPTHMP --schedule 'diaria 07:00' --zone UTC --events " + dir +
                "/ev.txt --keep 2")
                .status,
            0);
  std::remove((dir + "/ev.txt").c_str());  // the subscription keeps the script itself
  Result r = run("run-due --now 2099-01-02T08:00:00Z");
  ASSERT_EQ(r.status, 0) << r.out;
  std::ofstream(dir + "/ev2.txt") << "press Aceptar\nclose\n";
  fs::create_directories(dir + "/mano");
  Result hand = sh("cd " + dir + "/mano && " + vartu() + " run WNDRPTHMP --db " + db +
                   " --dest Archivo --tmpfile WNDRPTHMP --events " + dir + "/ev2.txt");
  ASSERT_EQ(hand.status, 2) << hand.out;  // the window closed
  auto got = fetched(dir + "/base", db, "historia 2099-01-02T07:00:00Z");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.begin()->second, slurp(dir + "/mano/" + got.begin()->first));

  // Kept two days after the run, then gone with its row.
  EXPECT_EQ(run("outputs expire").out, "0 ejecuciones borradas\n");
  vartu::host::SqliteLibrary(db).execute("UPDATE SUS_COLA SET FIN = FIN - 3 * 86400");
  EXPECT_EQ(run("outputs expire").out, "1 ejecución borrada\n");
  EXPECT_TRUE(rows("SELECT 1 FROM SUS_SALIDA").empty());
  // Gone, it is not made again: the schedule has moved past it.
  EXPECT_EQ(run("run-due --now 2099-01-02T08:00:00Z").out, "");
}

TEST_F(Subscriptions, AMailedBundleOfOverAThousandPagesKeepsTheManifestsOrder) {
  vartu::host::buildScaledTable(db, "TCO", 29200);
  vartu::test::SmtpServer sink;
  std::ofstream(dir + "/vartu.conf") << "[mail]\nurl=" << sink.url() << "\nfrom=vartu@planta.example\n";
  ASSERT_EQ(run("subscribe add largo RPTTCO --schedule 'diaria 07:00' --zone UTC --dest MetaFile --to a@planta.example").status, 0);
  Result r = run("run-due --config " + dir + "/vartu.conf --now 2099-01-02T08:00:00Z");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(sink.messages().size(), 1u);
  const std::string data = sink.messages()[0].data;  // messages() is a copy
  const size_t manifest = data.find("filename=\"RPTTCO.wsy\""), p999 = data.find("filename=\"RPTTCO999.wmf\""),
               p1000 = data.find("filename=\"RPTTCO1000.wmf\"");
  ASSERT_NE(p1000, std::string::npos) << r.out;
  EXPECT_LT(manifest, p999);
  EXPECT_LT(p999, p1000);
}

TEST_F(Subscriptions, TheVerbsKeepTheirRowsAndRefuseWhatWouldNotRun) {
  const struct {
    std::string args;
    std::string says;
  } refused[] = {
      {"subscribe add x NOEXISTE --schedule 'diaria 07:00'", "entrada desconocida: NOEXISTE"},
      {"subscribe add x RPTTCO", "falta --schedule"},
      {"subscribe add x RPTTCO --schedule 'semanal 07:00'", "una suscripción semanal necesita sus días"},
      {"subscribe add x RPTTCO --schedule 'diaria 07:00' --dest Email", "Archivo, MetaFile o Disco"},
      {"subscribe add x RPTTCO --schedule 'diaria 07:00' --to 'sin arroba'", "dirección de correo no válida"},
      {"subscribe add x RPTTCO --schedule 'diaria 07:00' --zone Marte/Olimpo", "zona horaria desconocida"},
      {"subscribe change nadie --dest Disco", "no existe la suscripción nadie"},
      // Criteria that `vartu run` would refuse fail now, not in three attempts.
      {"subscribe add x RPTTCO --schedule 'diaria 07:00' --set GLO:FECHA_D=01.01.2024", "RPTTCO no lee GLO:FECHA_D"},
      {"subscribe add x WNDNRPVENC --schedule 'diaria 07:00' --set GLO:FECHA_D=01.01.2024", "WNDNRPVENC no lee GLO:FECHA_D"},
      {"subscribe add x RPTTCO --schedule 'diaria 07:00' --set GLO:NOEXISTE=1", "variable desconocida: GLO:NOEXISTE"},
      {"subscribe add x RPTMSI --schedule 'diaria 07:00' --set GLO:FECHA_D=31.02.2024", "fecha no válida para GLO:FECHA_D"},
      {"subscribe add x RPTMAQ --schedule 'diaria 07:00' --set GLO:MAQA=300", "no cabe en GLO:MAQA"},
      {"subscribe add x RPTMAQ --schedule 'diaria 07:00' --set GLO:MAQA=2 --set GLO:MAQA=dos", "GLO:MAQA espera un número"},
      {"subscribe add x WNDRPTHMP --schedule 'diaria 07:00' --set GLO:SLCMAQ=SS", "la variable admite 1"},
      {"subscribe add x RPTTCO --schedule 'diaria 07:00' --set GLO:EMPRESA", "--set espera NOMBRE=VALOR"},
      {"subscribe add x RPTMSI --schedule 'diaria 07:00' --set 'GLO:FECHA_D={ayer}'", "fecha relativa no válida: {ayer}"},
      {"subscribe add x RPTTCO --schedule 'diaria 07:00' --set 'GLO:EMPRESA={hoy}'", "GLO:EMPRESA no es una fecha"},
      // A data-driven query is prepared, not run, and its columns checked as --set would.
      {"subscribe add x RPTTCO --schedule 'diaria 07:00' --query 'SELECT 1 AS \"GLO:FECHA_D\"'",
       "--query: RPTTCO no lee GLO:FECHA_D (vartu help RPTTCO dice lo que lee)"},
      {"subscribe add x RPTTCO --schedule 'diaria 07:00' --query 'SELECT 1 AS \"GLO:NOEXISTE\"'",
       "--query: variable desconocida: GLO:NOEXISTE"},
      {"subscribe add x RPTTCO --schedule 'diaria 07:00' --query 'SELECT 1 AS unidad'",
       "la columna unidad de la consulta no es una variable GLO: ni destinatarios"},
      {"subscribe add x RPTTCO --schedule 'diaria 07:00' --query 'DELETE FROM EMP'", "debe ser un solo SELECT"},
      {"subscribe add x RPTTCO --schedule 'diaria 07:00' --query 'SELECT * FROM NO_EXISTE'",
       "--query: la consulta no se puede preparar: Error de la base de datos " + db + ": no existe la tabla NO_EXISTE"},
      {"outputs get nadie 2099-01-02T07:00:00Z", "no hay ejecución de nadie"},
      {"run-due --now 99999999999999999999999", "fecha y hora no válidas"},
  };
  for (const auto& c : refused) {
    Result r = run(c.args);
    EXPECT_EQ(r.status, 1) << c.args << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
  }
  EXPECT_TRUE(rows("SELECT 1 FROM SUS_SUSCRIPCION").empty());
  ASSERT_EQ(run("subscribe add s RPTTCO --schedule 'mensual 31 06:00' --zone UTC --set 'glo:empresa=Unidad 3'").status, 0);
  EXPECT_EQ(run("subscribe add s RPTTCO --schedule 'diaria 07:00'").status, 1);
  // A refused change leaves the subscription as it was.
  Result bad = run("subscribe change s --schedule 'semanal lu 05:00' --set GLO:FECHA_D=01.01.2024");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("RPTTCO no lee GLO:FECHA_D"), std::string::npos) << bad.out;
  ASSERT_EQ(run("subscribe change s --schedule 'semanal lu,vi 05:30' --to a@b.example").status, 0);
  auto q = rows("SELECT FRECUENCIA, HORA, DIAS, ZONA, DESTINATARIOS, CRITERIOS, ENTRADA FROM SUS_SUSCRIPCION");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0][0].asText() + " " + q[0][1].asText() + " " + q[0][2].asText() + " " + q[0][3].asText(),
            "semanal 05:30 lu,vi UTC");
  EXPECT_EQ(q[0][4].asText(), "a@b.example");
  EXPECT_EQ(q[0][5].asText(), "glo:empresa=Unidad 3\n");
  EXPECT_EQ(q[0][6].asText(), "VARTU:RPTTCO");
  ASSERT_EQ(run("subscribe pause s").status, 0);
  EXPECT_EQ(run("run-due --now 2099-01-09T08:00:00Z").out, "");
  ASSERT_EQ(run("subscribe remove s").status, 0);
  EXPECT_TRUE(rows("SELECT 1 FROM SUS_SUSCRIPCION").empty());
  EXPECT_NE(sh(vartu::test::vartu() + " subscribe --help").out.find("--schedule CALENDARIO"), std::string::npos);
}

TEST(SubscriptionWorker, AServersPasswordGoesToTheChildsEnvironmentNotItsCommandLine) {
  using vartu::host::subs::splitPassword;
  const std::pair<std::string, std::string> cases[][2] = {
      {{"postgresql://ana:s3creto@srv:5432/mant", ""}, {"postgresql://ana@srv:5432/mant", "s3creto"}},
      {{"postgresql://ana@srv/mant?password=s3creto&sslmode=require", ""}, {"postgresql://ana@srv/mant?sslmode=require", "s3creto"}},
      {{"postgresql://ana@srv/mant?sslmode=require&password=s3creto", ""}, {"postgresql://ana@srv/mant?sslmode=require", "s3creto"}},
      {{"postgresql://ana@srv/mant?password=s3creto", ""}, {"postgresql://ana@srv/mant", "s3creto"}},
      {{"postgresql://ana@srv/mant", ""}, {"postgresql://ana@srv/mant", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitPassword(c[0].first), c[1]) << c[0].first;
}

// --- PostgreSQL: the shared queue ------------------------------------------

class SubscriptionsPostgres : public ::testing::Test {
 protected:
  void SetUp() override {
    VARTU_SKIP_WITHOUT_PG(vartu::test::Backend::Postgres);
    pg = std::make_unique<vartu::test::PgDatabase>();
    dir = tmp.path().toStdString();
    Result r = sh(vartu() + " demo-db '" + pg->uri() + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    lib = std::make_unique<vartu::host::PostgresLibrary>(pg->uri());
  }
  Result run(const std::string& args) { return sh(vartu() + " " + args + " --db '" + pg->uri() + "'"); }
  // Several processes at once, each to its end.
  std::vector<Result> together(const std::vector<std::string>& commands) {
    std::vector<Result> out(commands.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < commands.size(); ++i) threads.emplace_back([&, i] { out[i] = run(commands[i]); });
    for (auto& t : threads) t.join();
    return out;
  }
  double count(const std::string& sql) { return lib->query(sql).at(0).at(0).number; }
  QTemporaryDir tmp;
  std::string dir;
  std::unique_ptr<vartu::test::PgDatabase> pg;
  std::unique_ptr<vartu::host::PostgresLibrary> lib;
};

TEST_F(SubscriptionsPostgres, FourWorkersDoEveryRunOnceAndAsVartuRunWould) {
  ASSERT_EQ(run("subscribe add lote RPTTCO --schedule 'diaria 07:00' --zone UTC --dest MetaFile").status, 0);
  // Many runs due at once, as after a night the workers were down.
  constexpr int kRuns = 60;
  for (int i = 1; i <= kRuns; ++i)
    lib->execute("INSERT INTO SUS_COLA (SUSCRIPCION, VENCE, MENSAJE) VALUES ('lote', " + std::to_string(4000000000LL + i * 86400) +
                 ", '<" + std::to_string(i) + "@t>')");
  std::vector<Result> workers = together(std::vector<std::string>(4, "run-due --now 2000-01-01T00:00:00Z"));
  for (const Result& w : workers) EXPECT_EQ(w.status, 0) << w.out;
  EXPECT_EQ(count("SELECT COUNT(*) FROM SUS_COLA WHERE ESTADO = 'hecha' AND INTENTOS = 1"), kRuns);
  // Each run said done by one worker only.
  int said = 0;
  for (const Result& w : workers)
    for (size_t p = w.out.find(": hecha"); p != std::string::npos; p = w.out.find(": hecha", p + 1)) ++said;
  EXPECT_EQ(said, kRuns);
  EXPECT_EQ(count("SELECT COUNT(*) FROM SUS_SALIDA"), 2 * kRuns);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT md5(DATOS)) FROM SUS_SALIDA"), 2);
  auto expected = byHand(dir + "/mano", pg->uri(), "MetaFile", "RPTTCO");
  EXPECT_EQ(fetched(dir + "/base", pg->uri(), "lote " + std::to_string(4000000000LL + 7 * 86400)), expected);
}

TEST_F(SubscriptionsPostgres, FourSchedulersTickingAtOnceMakeOneRun) {
  ASSERT_EQ(run("subscribe add una RPTTCO --schedule 'diaria 07:00' --zone UTC").status, 0);
  ASSERT_EQ(run("subscribe add otra RPTTCO --schedule 'diaria 07:00' --zone UTC --paused").status, 0);
  for (const Result& w : together(std::vector<std::string>(4, "run-due --now 2099-01-02T08:00:00Z"))) EXPECT_EQ(w.status, 0) << w.out;
  EXPECT_EQ(count("SELECT COUNT(*) FROM SUS_COLA"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM SUS_COLA WHERE SUSCRIPCION = 'una' AND ESTADO = 'hecha' AND INTENTOS = 1"), 1);
}

TEST_F(SubscriptionsPostgres, AWorkerKilledMidRunLosesItAfterItsLease) {
  ASSERT_EQ(run("subscribe add caida RPTTCO --schedule 'diaria 07:00' --zone UTC").status, 0);
  Result killed = sh("VARTU_TEST_WORKER_DIES_IN=caida " + vartu() + " run-due --lease 2 --now 2099-01-02T08:00:00Z --db '" +
                     pg->uri() + "'");
  EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.out;
  EXPECT_EQ(count("SELECT COUNT(*) FROM SUS_COLA WHERE ESTADO = 'ejecutando' AND INTENTOS = 1"), 1);
  // Within its lease nobody takes it; after, another worker does, once.
  EXPECT_EQ(run("run-due --now 2099-01-02T08:00:00Z").out, "");
  for (int i = 0; i < 20 && count("SELECT COUNT(*) FROM SUS_COLA WHERE ESTADO = 'hecha'") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run("run-due --now 2099-01-02T08:00:00Z");
  }
  auto q = lib->query("SELECT ESTADO, INTENTOS, GUARDADO FROM SUS_COLA");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0][0].asText(), "hecha");
  EXPECT_EQ(q[0][1].number, 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM SUS_SALIDA"), 1);
}

TEST_F(SubscriptionsPostgres, OnALongHistoryAWorkerReadsNoTableWhole) {
  // Years of a site's runs: 100,000 done with their outputs, five of them
  // past the kept days.
  ASSERT_EQ(run("subscribe add diaria RPTTCO --schedule 'diaria 07:00' --zone UTC").status, 0);
  lib->execute("INSERT INTO SUS_COLA (SUSCRIPCION, VENCE, ESTADO, INTENTOS, FIN, MENSAJE) "
               "SELECT 'diaria', 3000000000 + g * 60, 'hecha', 1, EXTRACT(EPOCH FROM now())::bigint - "
               "CASE WHEN g <= 5 THEN 40 * 86400 ELSE g * 20 END, '<' || g || '@t>' FROM generate_series(1, 100000) g");
  lib->execute("INSERT INTO SUS_SALIDA (SUSCRIPCION, VENCE, PARTE, ARCHIVO, BYTES, DATOS) "
               "SELECT SUSCRIPCION, VENCE, PARTE, 'RPTTCO.syt', 1, 'x' FROM SUS_COLA");
  lib->execute("ANALYZE SUS_COLA");
  lib->execute("ANALYZE SUS_SALIDA");
  // Counted from here: this connection goes, so what it read is not counted.
  lib.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  lib = std::make_unique<vartu::host::PostgresLibrary>(pg->uri());
  lib->execute("SELECT pg_stat_reset()");
  Result r = run("run-due --now 2099-01-02T08:00:00Z");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_NE(r.out.find("diaria 2099-01-02T07:00:00Z parte 0: hecha"), std::string::npos) << r.out;
  const std::string scans =
      "SELECT relname || ' ' || seq_scan FROM pg_stat_user_tables WHERE relname IN ('sus_cola', 'sus_salida') ORDER BY relname";
  // The worker's connection counts once it has ended.
  for (int i = 0; i < 100 && count("SELECT COALESCE(SUM(idx_scan), 0) FROM pg_stat_user_tables WHERE relname = 'sus_cola'") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<std::string> got;
  for (const auto& row : lib->query(scans)) got.push_back(row.at(0).asText());
  EXPECT_EQ(got, (std::vector<std::string>{"sus_cola 0", "sus_salida 0"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM SUS_COLA WHERE ESTADO = 'hecha'"), 100000 - 5 + 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM SUS_SALIDA"), 100000 - 5 + 1);
}

TEST_F(SubscriptionsPostgres, ADataDrivenSubscriptionRunsOncePerRowWithItsCriteriaAndRecipients) {
  lib->execute("CREATE TABLE supervisores (unidad TEXT, correo TEXT)");
  for (int i = 1; i <= 5; ++i)
    lib->execute("INSERT INTO supervisores VALUES ('Unidad " + std::to_string(i) + "', 'sup" + std::to_string(i) +
                 "@planta.example')");
  vartu::test::SmtpServer sink;
  std::ofstream(dir + "/vartu.conf") << "[mail]\nurl=" << sink.url() << "\nfrom=vartu@planta.example\n";
  ASSERT_EQ(run("subscribe add porunidad RPTTCO --schedule 'diaria 07:00' --zone UTC --dest MetaFile "
                "--query 'SELECT unidad AS \"GLO:EMPRESA\", correo AS destinatarios FROM supervisores ORDER BY unidad'")
                .status,
            0);
  Result r = run("run-due --config " + dir + "/vartu.conf --now 2099-01-02T08:00:00Z");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count("SELECT COUNT(*) FROM SUS_COLA WHERE PARTE > 0 AND ESTADO = 'hecha' AND ENVIADO > 0"), 5);
  auto messages = sink.messages();
  ASSERT_EQ(messages.size(), 5u);
  std::set<std::string> rcpts;
  for (const auto& m : messages) {
    ASSERT_EQ(m.rcpt.size(), 1u);
    rcpts.insert(m.rcpt[0]);
  }
  EXPECT_EQ(rcpts.size(), 5u);
  EXPECT_TRUE(rcpts.count("sup3@planta.example"));
  // The third row's run is what vartu run makes with that row's value.
  auto expected = byHand(dir + "/mano", pg->uri(), "MetaFile", "RPTTCO", "--set 'GLO:EMPRESA=Unidad 3'");
  EXPECT_EQ(fetched(dir + "/base", pg->uri(), "porunidad 2099-01-02T07:00:00Z 3"), expected);
  auto other = byHand(dir + "/mano1", pg->uri(), "MetaFile", "RPTTCO", "--set 'GLO:EMPRESA=Unidad 1'");
  EXPECT_NE(other, expected);

  // Columns the entry does not read, and a query that would change rows,
  // are refused when the subscription is made, as the server prepares it.
  const struct {
    const char* query;
    const char* says;
  } refused[] = {
      {"SELECT unidad AS \"GLO:FECHA_D\" FROM supervisores", "--query: RPTTCO no lee GLO:FECHA_D"},
      {"SELECT unidad, correo AS destinatarios FROM supervisores", "la columna unidad de la consulta no es una variable GLO:"},
      {"DELETE FROM supervisores", "debe ser un solo SELECT"},
      {"DELETE FROM supervisores RETURNING correo AS destinatarios", "debe ser un solo SELECT"},
      {"WITH b AS (DELETE FROM supervisores RETURNING correo AS destinatarios) SELECT * FROM b", "debe ser un solo SELECT"},
      {"SELECT correo AS destinatarios FROM supervisores; DELETE FROM supervisores", "--query: la consulta no se puede preparar"},
  };
  for (const auto& c : refused) {
    Result bad = run(std::string("subscribe add mala RPTTCO --schedule 'diaria 07:00' --query '") + c.query + "'");
    EXPECT_EQ(bad.status, 1) << c.query;
    EXPECT_NE(bad.out.find(c.says), std::string::npos) << c.query << "\n" << bad.out;
  }
  ASSERT_EQ(count("SELECT COUNT(*) FROM SUS_SUSCRIPCION WHERE NOMBRE = 'mala'"), 0);
  ASSERT_EQ(run("subscribe change porunidad --query 'SELECT unidad AS \"GLO:FECHA_D\" FROM supervisores'").status, 1);
  // One written by hand into the table is still run read-only: it fails
  // saying so, and deletes nothing.
  lib->execute("INSERT INTO SUS_SUSCRIPCION (NOMBRE, ENTRADA, CONSULTA, DESDE) VALUES ('borra', 'VARTU:RPTTCO', "
               "'DELETE FROM supervisores', 0)");
  run("run-due --retry 0 --now 2099-01-02T08:00:00Z");
  EXPECT_EQ(count("SELECT COUNT(*) FROM supervisores"), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM SUS_COLA WHERE SUSCRIPCION = 'borra' AND ESTADO = 'fallida'"), 1);
}

TEST_F(SubscriptionsPostgres, AWorkerWakesOnNoticeAndStopsCleanlyOnSigterm) {
  ASSERT_EQ(run("subscribe add aviso RPTTCO --schedule 'diaria 07:00' --zone UTC").status, 0);
  const std::string log = dir + "/worker.log";
  const pid_t child = fork();
  if (child == 0) {
    const std::string cmd = "exec env " + vartu() + " worker --poll 300 --db '" + pg->uri() + "' > " + log + " 2>&1";
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  auto waitFor = [&](const std::string& sql) {
    for (int i = 0; i < 100; ++i) {
      if (count(sql) > 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  for (int i = 0; i < 100 && slurp(log).find("en marcha") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // idle, waiting up to --poll 300
  lib->execute("INSERT INTO SUS_COLA (SUSCRIPCION, VENCE, MENSAJE) VALUES ('aviso', 4000000000, '<a@t>')");
  lib->execute("NOTIFY vartu_cola");
  EXPECT_TRUE(waitFor("SELECT COUNT(*) FROM SUS_COLA WHERE ESTADO = 'hecha'"));
  // The server drops the worker's connection, as a restart would: it
  // connects again and goes on.
  lib.reset();
  pg->terminateOthers();
  lib = std::make_unique<vartu::host::PostgresLibrary>(pg->uri());
  for (int i = 0; i < 100 && slurp(log).find("conectado de nuevo") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(slurp(log).find("conectado de nuevo"), std::string::npos) << slurp(log);
  lib->execute("INSERT INTO SUS_COLA (SUSCRIPCION, VENCE, MENSAJE) VALUES ('aviso', 4000086400, '<b@t>')");
  lib->execute("NOTIFY vartu_cola");
  EXPECT_TRUE(waitFor("SELECT COUNT(*) - 1 FROM SUS_COLA WHERE ESTADO = 'hecha'"));
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(log);
  EXPECT_NE(slurp(log).find("trabajador detenido"), std::string::npos) << slurp(log);
}

}  // namespace
