// The command line under faults: signals mid-run, two processes on one
// base, and values too long for where they go. Nothing partial may stay
// under a final name, and nothing is cut silently.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <fnmatch.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell.h"

namespace {

namespace fs = std::filesystem;

using vartu::test::Result;
using vartu::test::sh;
using vartu::test::vartu;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class CliFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tmp.path().toStdString();
    db = dir + "/demo.sqlite";
    ASSERT_EQ(sh(vartu() + " demo-db " + db).status, 0);
    fs::create_directory(dir + "/tmp");
    fs::create_directory(dir + "/out");
  }
  // `count` more fuels in the base, written by the sqlite3 program as
  // another program would: more pages, or a run of some seconds.
  bool addFuels(int count) {
    return sh("sqlite3 " + db + " \"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
              std::to_string(count) +
              ") INSERT INTO TCO (COMB, DESCRIP, V_GALON) SELECT printf('Y%07d', i), 'Combustible', i FROM n;\"")
               .status == 0;
  }
  std::string run(const std::string& entry, const std::string& args) {
    return "TMPDIR=" + dir + "/tmp " + vartu() + " run " + entry + " --db " + db + " " + args;
  }
  QTemporaryDir tmp;
  std::string dir, db;
};

TEST_F(CliFaults, SignalsMidRunExitNonZeroAndLeaveNothingHalfWritten) {
  // Enough fuels for a run of a few seconds.
  ASSERT_TRUE(addFuels(1500000));
  struct Case {
    const char* signal;
    const char* dest;
    int status;
  } cases[] = {{"TERM", "Archivo", 143}, {"INT", "MetaFile", 130}, {"TERM", "Email", 143}};
  for (const Case& c : cases) {
    // The signal comes once the run has written pages and, for "Archivo",
    // part of its export file.
    std::ofstream(dir + "/sig.sh") << run("RPTTCO", std::string("--dest ") + c.dest + " --tmpfile " + dir + "/out/o")
                                   << " &\npid=$!\n"
                                   << "for i in $(seq 1 1000); do ls " << dir
                                   << "/tmp/vartu-pages-*/000003.wmf >/dev/null 2>&1 && break; sleep 0.01; done\n"
                                   << "kill -" << c.signal << " $pid\nwait $pid\n";
    Result r = sh("bash " + dir + "/sig.sh");
    EXPECT_EQ(r.status, c.status) << c.dest << "\n" << r.out;
    EXPECT_NE(r.out.find("interrumpido"), std::string::npos) << r.out;
    // The files removed under the run are the end the user asked for, not an error of it.
    EXPECT_EQ(r.out.find("No se pudo"), std::string::npos) << r.out;
    EXPECT_EQ(entries(dir + "/out"), std::vector<std::string>{}) << c.dest;
    EXPECT_EQ(entries(dir + "/tmp"), std::vector<std::string>{}) << c.dest;
  }
}

TEST_F(CliFaults, AStartSweepsPageFoldersThatNoLiveProcessOwns) {
  const std::string orphan = dir + "/tmp/vartu-pages-Orphan", live = dir + "/tmp/vartu-pages-Living";
  for (const std::string& f : {orphan, live}) {
    fs::create_directory(f);
    std::ofstream(f + "/000001.wmf") << "x";
    std::ofstream(f + "/.owner");
  }
  fs::create_directory(dir + "/tmp/vartu-otra-cosa");  // not a run folder
  int held = ::open((live + "/.owner").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  Result r = sh(run("RPTTCO", "--tmpfile " + dir + "/out/o"));
  ::close(held);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(entries(dir + "/tmp"), (std::vector<std::string>{"vartu-otra-cosa", "vartu-pages-Living"}));
}

TEST_F(CliFaults, ASecondProcessOnABaseBeingWrittenIsRefused) {
  const std::string base = dir + "/out/o";
  int held = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  Result r = sh(run("RPTTCO", "--dest MetaFile --tmpfile " + base));
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("No se pueden escribir los archivos de " + base + ": otro informe está escribiendo"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(entries(dir + "/out"), std::vector<std::string>{"o.lock"});
  ::close(held);
  EXPECT_EQ(sh(run("RPTTCO", "--dest MetaFile --tmpfile " + base)).status, 0);
  EXPECT_TRUE(fs::exists(base + ".wsy"));
}

}  // namespace

namespace {

TEST_F(CliFaults, PrintFileThatCannotBeWrittenSaysWhyAndLeavesNothing) {
  ASSERT_TRUE(addFuels(20000));
  const std::string pdf = dir + "/out/informe.pdf";
  for (const std::string& args : {"--dest Disco --tmpfile " + pdf + " --preview print",
                                  "--dest Pantalla --tmpfile " + dir + "/out/o --preview pdf=" + pdf}) {
    // The file-size limit stands for a full disk: the write fails part-way.
    Result r = sh("bash -c \"trap '' XFSZ; ulimit -f 300; export TMPDIR=" + dir + "/tmp; exec " + vartu() + " run RPTTCO --db " + db + " " + args + "\"");
    EXPECT_EQ(r.status, 2) << args << "\n" << r.out;
    EXPECT_NE(r.out.find("No se pudo escribir el archivo " + pdf + ": el archivo supera el tamaño permitido"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Unknown"), std::string::npos) << r.out;
    EXPECT_EQ(entries(dir + "/out"), std::vector<std::string>{}) << args;
  }
}

}  // namespace

namespace {

TEST_F(CliFaults, ValuesLongerThanTheirVariableAreRefusedNeverCut) {
  // A base of exactly the 60 characters CTX:TMPFILE holds, and one more.
  std::string base60 = dir + "/out/";
  base60 += std::string(60 - base60.size(), 'b');
  const std::string base61 = base60 + "b";
  struct Case {
    std::string args, events;  // events: the destination dialog's answer, if any
    int status;
    std::string said;
  } cases[] = {
      {"--tmpfile " + base60, "", 0, ""},
      {"--tmpfile " + base61, "", 1, "--tmpfile: el valor de CTX:TMPFILE tiene 61 caracteres y la variable admite 60"},
      {"--tmpfile " + base60, "dest Archivo " + base61, 2,
       "No se puede usar " + base61 + ": el valor de CTX:TMPFILE tiene 61 caracteres y la variable admite 60"},
      {"--dest ArchivoXYZ --tmpfile " + base60, "", 1, "--dest: el valor de CTX:DESTINO tiene 10 caracteres y la variable admite 9"},
      {"--tmpfile " + base60 + " --set GLO:DESDE=" + std::string(20, '9'), "", 0, ""},
      {"--tmpfile " + base60 + " --set GLO:DESDE=" + std::string(21, '9'), "", 1,
       "--set: el valor de GLO:DESDE tiene 21 caracteres y la variable admite 20"},
      {"--tmpfile " + base60 + " --set \"GLO:FILTRADO=TCO:COMB = '" + std::string(10030, 'x') + "'\"", "", 1,
       "--set: el valor de GLO:FILTRADO tiene 10043 caracteres y la variable admite 10039"},
      {"--tmpfile " + base60 + " --set CTX:NCOPIAS=70000", "", 1, "--set: el valor 70000 no cabe en CTX:NCOPIAS"},
      {"--tmpfile " + base60 + " --set CTX:NCOPIAS=dos", "", 1, "--set: CTX:NCOPIAS espera un número: dos"},
      {"--tmpfile " + base60 + " --set CTX:NCOPIAS=0x10", "", 1, "--set: CTX:NCOPIAS espera un número: 0x10"},
      {"--tmpfile " + base60 + " --set CTX:NCOPIAS=3", "", 0, ""},
      // A DECIMAL(7,0) holds seven digits: the eighth would wrap to 0.
      {"--tmpfile " + base60 + " --set GLO:UO_Q_REF=9999999", "", 0, ""},
      {"--tmpfile " + base60 + " --set GLO:UO_Q_REF=10000000", "", 1,
       "--set: el valor 10000000 no cabe en GLO:UO_Q_REF, que admite de -9999999 a 9999999"},
      {"--tmpfile " + base60 + " --set GLO:UO_Q_REF=-12345678", "", 1, "--set: el valor -12345678 no cabe en GLO:UO_Q_REF"},
      {"--tmpfile " + base60 + " --set CTX:NCOPIAS=2.5", "", 1,
       "--set: el valor 2.5 no cabe en CTX:NCOPIAS, que admite números enteros de -32768 a 32767"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir + "/out");
    fs::create_directory(dir + "/out");
    std::string args = c.args;
    if (!c.events.empty()) {
      std::ofstream(dir + "/ev.txt") << c.events << "\n";
      args += " --events " + dir + "/ev.txt";
    }
    Result r = sh(run("RPTTCO", args));
    EXPECT_EQ(r.status, c.status) << c.args.substr(0, 120) << "\n" << r.out.substr(0, 400);
    if (c.status == 0) {
      EXPECT_EQ(entries(dir + "/out"), std::vector<std::string>{std::string(60 - (dir.size() + 5), 'b') + ".syt"});
    } else {
      EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out.substr(0, 400);
      EXPECT_EQ(entries(dir + "/out"), std::vector<std::string>{}) << c.args.substr(0, 120);
    }
  }
}

}  // namespace

namespace {

// A script that types what the window cannot take, or acts on a control
// of the wrong kind, ends in an error that says so; no report runs.
TEST_F(CliFaults, ScriptedInputThatTheWindowRefusesEndsTheRunWithItsReason) {
  struct Case {
    const char* window;
    const char* events;
    const char* said;
  } cases[] = {
      {"WNDNRPCOSTOS", "type ?glo:fecha_d 31.02.26\npress ?Button2", "Fecha no válida: 31.02.26"},
      {"WNDNRPCOSTOS", "type ?glo:fecha_h abc\npress ?Button3", "Fecha no válida: abc"},
      {"WNDNRPCOSTOS", "check ?glo:fecha_d 1\npress ?Button2", "el control ?GLO:FECHA_D no es una casilla"},
      {"WNDNRPCOSTOS", "select ?Button2 Equipo", "el control ?Button2 no es una lista"},
      {"WNDRPTHMP", "select ?GLO:TPMANTENIMIENTO Ninguno\npress ?Button2", "no tiene la opción Ninguno"},
      {"WINCLAMAQ", "select ?List Comarca\npress ?IndicarClasificacion", "no tiene la opción Comarca"},
      // A row's other cell (the level's prompt) highlights no row: refused, naming the rows.
      {"WINCLAMAQ", "select ?List Tipo de Equipo\npress ?IndicarClasificacion",
       "no tiene la opción Tipo de Equipo; ofrece \"Area\" \"Ccosto\" \"Clase Equipo\" \"Depto\" \"Seccion\" "
       "\"Sucursal\" \"Tipo Equipo\" \"Ubicacion\" o el número de una fila"},
      {"WNDMSIUOPPRG", "type ?GLO:UO ABC\npress ?Button3", "el control ?GLO:UO admite 2 caracteres: ABC"},
      {"WNDMSIUOPPRG", "type ?glo:uo_q_ref 0x10\npress ?Button3", "Número no válido: 0x10"},
      {"WNDMSIUOPPRG", "type ?glo:uo_q_ref 1e3\npress ?Button4", "Número no válido: 1e3"},
      {"WNDMSIUOPPRG", "type ?glo:uo_q_ref 10000000\npress ?Button4",
       "Número no válido: el valor 10000000 no cabe en GLO:UO_Q_REF, que admite de -9999999 a 9999999"},
      // "@n-9.0" shows at most 9,999,999 and -999,999; the variable holds more.
      {"WNDMSIUOPPRG", "type ?glo:uo_q_ref -1000000\npress ?Button4",
       "Número no válido: -1000000 no cabe en los 9 caracteres del campo (de -999,999 a 9,999,999)"},
      {"WNDMSIUOPPRG", "type ?glo:uo_q_ref 1234567890123456789\npress ?Button3",
       "Número no válido: el valor 1234567890123456789 no cabe en GLO:UO_Q_REF"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir + "/ev.txt") << c.events << "\ndest Archivo " << dir << "/out/w\n";
    Result r = sh(run(c.window, "--events " + dir + "/ev.txt"));
    EXPECT_EQ(r.status, 2) << c.events << "\n" << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << c.events << "\n" << r.out;
    // Said once: the press that follows goes back to the entry in silence.
    EXPECT_EQ(r.out.find(c.said, r.out.find(c.said) + 1), std::string::npos) << r.out;
    EXPECT_EQ(entries(dir + "/out"), std::vector<std::string>{}) << c.events;
  }
  // A script saved with a byte-order mark reads as without it.
  std::ofstream(dir + "/ev.txt") << "\xEF\xBB\xBFpress ?Button2\ndest Archivo " << dir << "/out/w\n";
  Result r = sh(run("WNDNRPCOSTOS", "--events " + dir + "/ev.txt"));
  EXPECT_EQ(r.out.find("acción desconocida"), std::string::npos) << r.out;
  EXPECT_EQ(entries(dir + "/out"), std::vector<std::string>{"w.syt"}) << r.out;
  // A key the script names wrongly would reach the window as no key at all.
  std::ofstream(dir + "/ev.txt") << "key alt+f12\nmessage cancel\nkey F99\n";
  r = sh(run("WNDNRPCOSTOS", "--events " + dir + "/ev.txt"));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("línea 3: tecla desconocida 'F99': se espera Alt+F11, Alt+F12 o el código de la tecla"),
            std::string::npos) << r.out;
}

}  // namespace

namespace {

// Lines past the window's close did nothing, and the run says which: the
// second report of this script never ran.
TEST_F(CliFaults, ScriptLinesTheRunNeverReachedAreNamed) {
  std::ofstream(dir + "/ev.txt") << "press ?Button2\ndest Archivo " << dir << "/out/a\nclose\n"
                                  << "press ?Button3\ndest Archivo " << dir << "/out/b\n";
  Result r = sh(run("WNDNRPCOSTOS", "--events " + dir + "/ev.txt"));
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("ev.txt no usó las líneas 4, 5"), std::string::npos) << r.out;
  EXPECT_EQ(entries(dir + "/out"), std::vector<std::string>{"a.syt"});
  std::ofstream(dir + "/ev.txt") << "close\n";
  EXPECT_EQ(sh(run("WNDNRPCOSTOS", "--events " + dir + "/ev.txt")).out.find("no usó"), std::string::npos);
}

// The host takes SIGINT and SIGTERM on a thread of its own, with the
// signals blocked everywhere else; the spooler it starts must not inherit
// that, or it could not be interrupted.
TEST_F(CliFaults, TheSpoolerStartsWithNoSignalBlocked) {
  // A stand-in spooler that shows its own status; no shell in between,
  // since a shell clears the mask it starts with.
  fs::create_directory(dir + "/bin");
  std::ofstream(dir + "/bin/lp") << "#!/bin/cat /proc/self/status\n";
  fs::permissions(dir + "/bin/lp", fs::perms::owner_all);
  Result r = sh("PATH=" + dir + "/bin:$PATH " + run("RPTTCO", "--dest Archivo --tmpfile " + dir + "/out/o --preview print"));
  const size_t at = r.out.find("SigBlk:");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(at, r.out.find('\n', at) - at), "SigBlk:\t0000000000000000");
}


// A run ended while the spooler takes its job leaves no print folder behind.
TEST_F(CliFaults, ARunEndedWhileItPrintsLeavesNoSpoolFolder) {
  fs::create_directory(dir + "/bin");
  std::ofstream(dir + "/bin/lp") << "#!/bin/sh\ntouch " << dir << "/lp-ran\nsleep 2\n";
  fs::permissions(dir + "/bin/lp", fs::perms::owner_all);
  std::ofstream(dir + "/sig.sh") << "PATH=" << dir << "/bin:$PATH " << run("RPTTCO", "--dest Sala2 --tmpfile " + dir + "/out/o --preview print")
                                 << " &\npid=$!\n"
                                 << "for i in $(seq 1 500); do [ -e " << dir << "/lp-ran ] && break; sleep 0.01; done\n"
                                 << "ls " << dir << "/tmp | grep -c vartu-impresion\nkill -TERM $pid\nwait $pid\n";
  Result r = sh("bash " + dir + "/sig.sh");
  EXPECT_EQ(r.status, 143) << r.out;
  EXPECT_EQ(r.out.rfind("1\n", 0), 0u) << r.out;  // the job's folder, while lp ran
  EXPECT_EQ(entries(dir + "/tmp"), std::vector<std::string>{});
}
}  // namespace

namespace {

// A base the host cannot read says which table and why, whatever the
// report: a missing table, a renamed column, a damaged page, a number its
// field cannot hold (written by another program; printed wrapped it would
// be another figure).
TEST_F(CliFaults, AnUnreadableTableIsNamedWithTheDatabasesReason) {
  const int pageSize = std::stoi(sh("sqlite3 " + db + " 'PRAGMA page_size'").out);
  auto rootPage = [&](const char* table) {
    return std::stoi(sh("sqlite3 " + db + " \"SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'\"").out);
  };
  // A page of garbage where the table's first page was.
  auto garble = [&](const std::string& file, int page) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(page - 1) * pageSize);
    f << '\x0d' << std::string(static_cast<size_t>(pageSize - 1), '\xff');
  };
  struct Case {
    std::string change;  // SQL, or "garble TABLE"
    std::string said;
    std::string report = "RPTTCO";
    std::string procedure = "RptTCO";
  } cases[] = {
      {"DROP TABLE SEG_ACCESO", "No se puede leer la tabla SEG_ACCESO: no existe la tabla SEG_ACCESO"},
      {"ALTER TABLE SEG_ACCESO RENAME COLUMN A_BOR TO BORRAR",
       "No se puede leer la tabla SEG_ACCESO: no existe la columna A_BOR"},
      {"garble SEG_ACCESO", "No se puede leer la tabla SEG_ACCESO: la base de datos está dañada"},
      {"garble TCO", "Error al leer la tabla TCO: la base de datos está dañada"},
      {"UPDATE TTR SET TARIFA1 = 3000000000 WHERE EMPLEADO = (SELECT MAX(EMPLEADO) FROM TTR)",
       "Error al leer la tabla TTR: el valor 3000000000 no cabe en TTR:TARIFA1, que admite números enteros de "
       "-2147483648 a 2147483647",
       "RPTTTR", "RptTTR"},
  };
  const std::string pristine = dir + "/pristine.sqlite";
  fs::copy_file(db, pristine);
  for (const Case& c : cases) {
    fs::copy_file(pristine, db, fs::copy_options::overwrite_existing);
    if (c.change.rfind("garble ", 0) == 0) garble(db, rootPage(c.change.substr(7).c_str()));
    else ASSERT_EQ(sh("sqlite3 " + db + " '" + c.change + "'").status, 0) << c.change;
    Result r = sh(run(c.report, "--tmpfile " + dir + "/out/o"));
    EXPECT_EQ(r.status, 2) << c.change << "\n" << r.out;
    EXPECT_NE(r.out.find("Error en Vartu:" + c.procedure + ": " + c.said), std::string::npos) << c.change << "\n" << r.out;
    EXPECT_EQ(entries(dir + "/out"), std::vector<std::string>{}) << c.change;
  }
  // A window says it too; so does the host's own start.
  fs::copy_file(pristine, db, fs::copy_options::overwrite_existing);
  ASSERT_EQ(sh("sqlite3 " + db + " 'DROP TABLE SEG_ACCESO; DROP TABLE EMP'").status, 0);
  Result window = sh(run("WNDNRPCOSTOS", ""));
  EXPECT_NE(window.out.find("No se puede leer la tabla EMP: no existe la tabla EMP"), std::string::npos) << window.out;
  ASSERT_EQ(sh("sqlite3 " + pristine + " '.dump EMP' | sqlite3 " + db).status, 0);
  window = sh(run("WNDNRPCOSTOS", ""));
  EXPECT_NE(window.out.find("VARTU:WNDNRPCOSTOS: No se puede leer la tabla SEG_ACCESO: no existe la tabla SEG_ACCESO"),
            std::string::npos)
      << window.out;
}

// Runs that start together on a fresh base, which the first open turns to
// WAL, wait for that switch instead of failing on it.
TEST_F(CliFaults, RunsStartedTogetherOnAFreshBaseAllRun) {
  const std::string fresh = dir + "/fresh.sqlite";
  for (int round = 0; round < 4; ++round) {
    fs::remove(fresh);
    fs::copy_file(db, fresh);
    ASSERT_EQ(sh("sqlite3 " + fresh + " 'PRAGMA journal_mode=DELETE'").out, "delete\n");
    std::string script;
    for (int i = 0; i < 8; ++i)
      script += "TMPDIR=" + dir + "/tmp " + vartu() + " run RPTTCO --db " + fresh + " --tmpfile " + dir + "/out/r" +
                std::to_string(i) + " > " + dir + "/log" + std::to_string(i) + " 2>&1 || echo falló $(cat " + dir +
                "/log" + std::to_string(i) + ") &\n";
    std::ofstream(dir + "/together.sh") << script << "wait\n";
    Result r = sh("bash " + dir + "/together.sh");
    EXPECT_EQ(r.out, "") << "round " << round;
  }
  EXPECT_EQ(entries(dir + "/out").size(), 8u);
}

// A base on a disk that takes no writes is read as it stands, in WAL mode
// too (where SQLite wants to write its shared-memory file beside it). The
// test needs a mount of its own, in a mount namespace.
TEST_F(CliFaults, ABaseOnAReadOnlyDiskIsRead) {
  if (sh("unshare -m true").status != 0) GTEST_SKIP() << "no mount namespace here";
  const std::string src = dir + "/disk", mnt = dir + "/ro";
  fs::create_directory(src);
  fs::create_directory(mnt);
  fs::copy_file(db, src + "/wal.sqlite");
  ASSERT_EQ(sh("sqlite3 " + src + "/wal.sqlite 'PRAGMA journal_mode=WAL'").out, "wal\n");
  fs::copy_file(db, src + "/rollback.sqlite");
  ASSERT_EQ(sh("sqlite3 " + src + "/rollback.sqlite 'PRAGMA journal_mode=DELETE'").out, "delete\n");
  // WAL bases with changes still in their WAL file (their writer died):
  // their files copied while the connection that changed them is open,
  // one without its shared-memory file, which cannot be made on that disk.
  for (const char* name : {"pending", "unshared"}) {
    const std::string pending = dir + "/" + name + ".sqlite";
    fs::copy_file(db, pending);
    const std::string files = pending + " " + pending + "-wal" + (std::string(name) == "pending" ? " " + pending + "-shm" : "");
    ASSERT_EQ(sh("sqlite3 " + pending + " \"PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; UPDATE TCO SET "
                 "DESCRIP = 'Cambiado' WHERE COMB = 'AC';\" \".shell cp " + files + " " + src + "/\"")
                  .status,
              0);
  }
  ASSERT_TRUE(fs::exists(src + "/pending.sqlite-wal"));
  struct Case {
    const char* name;
    const char* expect;  // the export's first line, or what the refusal says
  } cases[] = {
      {"wal.sqlite", "AC,ACPM,"},
      {"rollback.sqlite", "AC,ACPM,"},
      {"pending.sqlite", "AC,Cambiado,"},
      {"unshared.sqlite", "está en un disco de solo lectura con cambios en su archivo -wal"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir + "/out");
    fs::create_directory(dir + "/out");
    Result r = sh("unshare -m sh -c 'mount --bind " + src + " " + mnt + " && mount -o remount,bind,ro " + mnt +
                  " && touch " + mnt + "/x 2>/dev/null; TMPDIR=" + dir + "/tmp " + vartu() + " run RPTTCO --db " +
                  mnt + "/" + c.name + " --tmpfile " + dir + "/out/o'");
    if (r.out.find("mount:") != std::string::npos) GTEST_SKIP() << r.out;
    if (std::string(c.name) == "unshared.sqlite") {
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.out.find("No se puede abrir la base de datos " + mnt + "/unshared.sqlite: " + c.expect),
                std::string::npos)
          << r.out;
      continue;
    }
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out;
    std::ifstream in(dir + "/out/o.syt");
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first.rfind(c.expect, 0), 0u) << c.name << ": " << first;
  }
  // Nothing was written beside the bases.
  EXPECT_EQ(entries(src), (std::vector<std::string>{"pending.sqlite", "pending.sqlite-shm", "pending.sqlite-wal",
                                                    "rollback.sqlite", "unshared.sqlite", "unshared.sqlite-wal",
                                                    "wal.sqlite"}));
}

}  // namespace

namespace {

// A run that fails (a full disk, here a file-size limit) or is cancelled
// leaves what an earlier run wrote under the same base as it was.
TEST_F(CliFaults, AFailedOrCancelledRunLeavesTheEarlierOutputOfItsBase) {
  ASSERT_TRUE(addFuels(20000));
  const std::string small = dir + "/small.sqlite";
  ASSERT_EQ(sh(vartu() + " demo-db " + small).status, 0);
  std::ofstream(dir + "/cancel.txt") << "press ?Progress:Cancel\n";
  struct Case {
    const char* dest;
    const char* file;  // the output, after the base
    const char* how;   // "full" or "cancel"
  } cases[] = {{"Archivo", ".syt", "full"}, {"Archivo", ".syt", "cancel"}, {"Disco", "", "full"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dest) + " " + c.how);
    fs::remove_all(dir + "/out");
    fs::create_directory(dir + "/out");
    const std::string base = dir + "/out/o", out = base + c.file;
    const std::string args = std::string("--dest ") + c.dest + " --tmpfile " + base +
                             (std::string(c.dest) == "Disco" ? " --preview print" : "");
    ASSERT_EQ(sh("TMPDIR=" + dir + "/tmp " + vartu() + " run RPTTCO --db " + small + " " + args).status, 0);
    const std::string earlier = readFile(out);
    ASSERT_FALSE(earlier.empty());
    Result r = std::string(c.how) == "full"
                   ? sh("bash -c \"trap '' XFSZ; ulimit -f 300; export TMPDIR=" + dir + "/tmp; exec " + vartu() +
                        " run RPTTCO --db " + db + " " + args + "\"")
                   : sh(run("RPTTCO", args + " --events " + dir + "/cancel.txt"));
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(readFile(out), earlier);
    EXPECT_EQ(entries(dir + "/out"), std::vector<std::string>{"o" + std::string(c.file)});
  }
}

}  // namespace

namespace {

// A run killed (SIGKILL, no clean-up) while it publishes leaves its
// temporary files beside the base; the next start on the base removes
// them, and the page folder in TMPDIR. The kill comes from the program
// itself at a named point.
TEST_F(CliFaults, WhatARunKilledWhilePublishingLeftGoesAtTheNextStart) {
  struct Case {
    const char* point;
    const char* dest;
    std::vector<std::string> left;  // beside the base after the kill, by pattern
    std::vector<std::string> after;  // after the next start
  } cases[] = {
      {"export-written", "Archivo", {"o.lock", "o.syt.??????"}, {}},
      {"bundle-copied", "MetaFile", {"o.lock", "o001.wmf.v*-0"}, {}},
      // Pages that took their names but no manifest lists go with the run's
      // manifest, written whole before any page takes its name.
      {"export-written", "MetaFile", {"o.lock", "o.wsy.??????", "o001.wmf"}, {}},
      {"bundle-renamed", "Email", {"o.lock", "o.wsy.??????", "o001.wmf"}, {}},
  };
  auto matches = [](const std::vector<std::string>& names, const std::vector<std::string>& patterns) {
    if (names.size() != patterns.size()) return false;
    for (size_t i = 0; i < names.size(); ++i)
      if (fnmatch(patterns[i].c_str(), names[i].c_str(), 0) != 0) return false;
    return true;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.point) + " " + c.dest);
    fs::remove_all(dir + "/out");
    fs::create_directory(dir + "/out");
    Result killed = sh("VARTU_KILL_AT=" + std::string(c.point) + " " +
                       run("RPTTCO", std::string("--dest ") + c.dest + " --tmpfile " + dir + "/out/o"));
    EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.out;
    EXPECT_TRUE(matches(entries(dir + "/out"), c.left)) << testing::PrintToString(entries(dir + "/out"));
    EXPECT_EQ(entries(dir + "/tmp").size(), 1u);  // its page folder
    // A run that writes nothing under the base cleans it at its start.
    Result next = sh(run("RPTTCO", "--dest Pantalla --tmpfile " + dir + "/out/o"));
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(entries(dir + "/out"), c.after);
    EXPECT_EQ(entries(dir + "/tmp"), std::vector<std::string>{});
  }
}

}  // namespace

namespace {

// The library that makes one file call fail, preloaded. Under
// AddressSanitizer (a sanitized build of the suite) it then comes before the
// sanitizer's runtime, which is told not to insist on coming first.
#define VARTU_PRELOAD_FAIL_IO "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 LD_PRELOAD=" VARTU_FAIL_IO

// A run whose outputs cannot be put in place (a disk that fills or fails
// at the last moment, here one file call made to fail by a preloaded
// library) or that is ended while it puts them there says so, leaves
// none of its own files and the earlier outputs of its base byte for byte.
TEST_F(CliFaults, AnOutputThatCannotTakeItsPlaceLeavesTheEarlierOneWhole) {
  const std::string small = dir + "/small.sqlite";
  ASSERT_EQ(sh(vartu() + " demo-db " + small).status, 0);
  // Several pages where the earlier run had one.
  ASSERT_TRUE(addFuels(300));
  const std::string base = dir + "/out/o";
  struct Case {
    const char* dest;
    std::string fault;  // VARTU_FAIL_* settings, or VARTU_KILL_AT
    int status;
    std::string said;
  } cases[] = {
      {"Archivo", "VARTU_FAIL_OP=fsync VARTU_FAIL_PATH='*/o.syt.*'", 2,
       "No se pudo escribir el archivo " + base + ".syt: no queda espacio en el disco"},
      {"Archivo", "VARTU_FAIL_OP=rename VARTU_FAIL_PATH='*/o.syt' VARTU_FAIL_ERRNO=EIO", 2,
       "No se pudo escribir el archivo " + base + ".syt: "},
      // The manifest, written last, finds the disk full.
      {"MetaFile", "VARTU_FAIL_OP=fsync VARTU_FAIL_PATH='*/o.wsy.*'", 2,
       "No se pudo escribir el archivo " + base + ".wsy: no queda espacio en el disco"},
      {"MetaFile", "VARTU_FAIL_OP=rename VARTU_FAIL_PATH='*/o.wsy' VARTU_FAIL_ERRNO=EIO", 2,
       "No se pudo escribir el archivo " + base + ".wsy: "},
      // The third page cannot take its name once two new ones have theirs.
      {"MetaFile", "VARTU_FAIL_OP=rename VARTU_FAIL_PATH='*/o003.wmf' VARTU_FAIL_ERRNO=EIO", 2,
       "No se pudo escribir el archivo " + base + "003.wmf: "},
      // The earlier manifest cannot be moved aside.
      {"MetaFile", "VARTU_FAIL_OP=rename VARTU_FAIL_PATH='*/o.wsy.[A-Za-z0-9]*' VARTU_FAIL_ERRNO=EIO", 2,
       "No se pudo borrar el archivo " + base + ".wsy: "},
      {"Email", "VARTU_FAIL_OP=rename VARTU_FAIL_PATH='*/o002.wmf' VARTU_FAIL_ERRNO=EIO", 2,
       "No se pudo escribir el archivo " + base + "002.wmf: "},
      // SIGTERM once every new page has its name, before the manifest.
      {"MetaFile", "VARTU_KILL_AT=bundle-renamed:TERM", 143, "interrumpido (SIGTERM)"},
      {"Archivo", "VARTU_KILL_AT=export-written:TERM", 143, "interrumpido (SIGTERM)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dest) + " " + c.fault);
    fs::remove_all(dir + "/out");
    fs::create_directory(dir + "/out");
    const std::string args = std::string("--dest ") + c.dest + " --tmpfile " + base;
    // Without a mail server an "Email" run keeps its bundle and says the mail failed.
    ASSERT_EQ(sh("TMPDIR=" + dir + "/tmp " + vartu() + " run RPTTCO --db " + small + " " + args).status,
              std::string(c.dest) == "Email" ? 3 : 0);
    const std::vector<std::string> names = entries(dir + "/out");
    std::vector<std::string> earlier;
    for (const std::string& n : names) earlier.push_back(readFile(dir + "/out/" + n));
    const std::string preload = c.fault.rfind("VARTU_FAIL", 0) == 0 ? VARTU_PRELOAD_FAIL_IO " " : "";
    Result r = sh(preload + c.fault + " " + run("RPTTCO", args));
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    EXPECT_EQ(entries(dir + "/out"), names);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(readFile(dir + "/out/" + names[i]), earlier[i]) << names[i];
    EXPECT_EQ(entries(dir + "/tmp"), std::vector<std::string>{});
  }
}

}  // namespace

namespace {

// The demo base is built beside the earlier one and takes its name whole:
// a run ended half-way leaves the earlier demo as it was, and what a killed
// one left goes at the next build.
TEST_F(CliFaults, ADemoBuildEndedHalfWayLeavesTheEarlierDemo) {
  const std::string earlier = readFile(db);
  Result r = sh("VARTU_KILL_AT=demo-built:TERM " + vartu() + " demo-db " + db + " --scale 500");
  EXPECT_EQ(r.status, 143) << r.out;
  EXPECT_NE(r.out.find("interrumpido (SIGTERM)"), std::string::npos) << r.out;
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"demo.sqlite", "out", "tmp"}));
  EXPECT_EQ(readFile(db), earlier);
  r = sh("VARTU_KILL_AT=demo-built " + vartu() + " demo-db " + db + " --scale 500");
  EXPECT_EQ(r.status, 128 + SIGKILL) << r.out;
  EXPECT_EQ(entries(dir).size(), 4u);  // its scratch base
  EXPECT_EQ(readFile(db), earlier);
  r = sh(vartu() + " demo-db " + db + " --scale 500");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"demo.sqlite", "out", "tmp"}));
  EXPECT_NE(readFile(db), earlier);
}

}  // namespace

namespace {

// `vartu outputs get` puts a stored run's files in a folder whole or not
// at all: a file that cannot be written, or a signal, leaves what an
// earlier get put there as it was and none of its temporary files.
TEST_F(CliFaults, OutputsFetchedHalfWayLeaveTheEarlierFilesWhole) {
  auto cli = [&](const std::string& args) { return sh("TMPDIR=" + dir + "/tmp " + vartu() + " " + args + " --db " + db); };
  ASSERT_EQ(cli("subscribe add m RPTTCO --schedule 'diaria 07:00' --zone UTC --dest MetaFile").status, 0);
  ASSERT_EQ(cli("run-due --now 2099-01-02T08:00:00Z").status, 0);
  // The next day's run has more pages.
  ASSERT_TRUE(addFuels(300));
  ASSERT_EQ(cli("run-due --now 2099-01-03T08:00:00Z").status, 0);
  struct Case {
    std::string fault;
    int status;
    std::string said;
  } cases[] = {
      {VARTU_PRELOAD_FAIL_IO " VARTU_FAIL_OP=fsync VARTU_FAIL_PATH='*/RPTTCO003.wmf.*'", 1,
       "No se pudo escribir el archivo " + dir + "/out/RPTTCO003.wmf: no queda espacio en el disco"},
      {VARTU_PRELOAD_FAIL_IO " VARTU_FAIL_OP=rename VARTU_FAIL_PATH='*/RPTTCO001.wmf' VARTU_FAIL_ERRNO=EIO", 1,
       "No se pudo escribir el archivo " + dir + "/out/RPTTCO001.wmf: "},
      // The manifest, named last, cannot take its name once the pages have theirs.
      {VARTU_PRELOAD_FAIL_IO " VARTU_FAIL_OP=rename VARTU_FAIL_PATH='*/RPTTCO.wsy' VARTU_FAIL_ERRNO=EIO", 1,
       "No se pudo escribir el archivo " + dir + "/out/RPTTCO.wsy: "},
      {"VARTU_KILL_AT=outputs-written:TERM", 143, "interrumpido (SIGTERM)"},
      {"VARTU_KILL_AT=outputs-placed:TERM", 143, "interrumpido (SIGTERM)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    fs::remove_all(dir + "/out");
    fs::create_directory(dir + "/out");
    ASSERT_EQ(cli("outputs get m 2099-01-02T07:00:00Z --dir " + dir + "/out").status, 0);
    const std::vector<std::string> names = entries(dir + "/out");
    ASSERT_EQ(names, (std::vector<std::string>{"RPTTCO.wsy", "RPTTCO001.wmf"}));
    std::vector<std::string> earlier;
    for (const std::string& n : names) earlier.push_back(readFile(dir + "/out/" + n));
    Result r = sh(c.fault + " " + vartu() + " outputs get m 2099-01-03T07:00:00Z --dir " + dir + "/out --db " + db);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    EXPECT_EQ(entries(dir + "/out"), names);
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(readFile(dir + "/out/" + names[i]), earlier[i]) << names[i];
  }
  // Whole, the new run's files replace them, the manifest named last.
  Result r = cli("outputs get m 2099-01-03T07:00:00Z --dir " + dir + "/out");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.substr(r.out.rfind('/', r.out.size() - 2)), "/RPTTCO.wsy\n");
  EXPECT_GT(entries(dir + "/out").size(), 3u);
}

}  // namespace

namespace {

// A get killed outright while it puts its files in place: the next get
// into the folder (or a run on the base) puts the earlier files back if
// the new manifest never took its name, or keeps the new set if it did,
// and what the killed get left goes. An earlier longer bundle leaves no
// page beside a new shorter one, from a get as from a run; files that
// are not the bundle's stay.
TEST_F(CliFaults, OutputsGetKilledOutrightIsMendedByTheNextGetIntoItsFolder) {
  auto cli = [&](const std::string& args) { return sh("TMPDIR=" + dir + "/tmp " + vartu() + " " + args + " --db " + db); };
  ASSERT_EQ(cli("subscribe add m RPTTCO --schedule 'diaria 07:00' --zone UTC --dest MetaFile").status, 0);
  ASSERT_EQ(cli("run-due --now 2099-01-02T08:00:00Z").status, 0);
  ASSERT_TRUE(addFuels(300));
  ASSERT_EQ(cli("run-due --now 2099-01-03T08:00:00Z").status, 0);
  const std::string out = dir + "/out", small = "m 2099-01-02T07:00:00Z --dir " + out,
                    big = "m 2099-01-03T07:00:00Z --dir " + out;
  const std::string failPage =
      VARTU_PRELOAD_FAIL_IO " VARTU_FAIL_OP=rename VARTU_FAIL_PATH='*/RPTTCO002.wmf' VARTU_FAIL_ERRNO=EIO ";
  // Each file by name and a digest of its bytes.
  auto snapshot = [&] {
    std::vector<std::pair<std::string, size_t>> files;
    for (const std::string& n : entries(out)) files.emplace_back(n, std::hash<std::string>()(readFile(out + "/" + n)));
    return files;
  };
  auto fresh = [&](const std::string& which) {
    fs::remove_all(out);
    fs::create_directory(out);
    std::ofstream(out + "/RPTTCO-notas.txt") << "del usuario";
    std::ofstream(out + "/RPTTCO1234.wmf") << "del usuario";  // of no naming of this base
    EXPECT_EQ(cli("outputs get " + which).status, 0);
    return snapshot();
  };
  ASSERT_EQ(fresh(small).size(), 4u);
  const auto bigSet = fresh(big);
  ASSERT_GT(bigSet.size(), 5u);
  struct Case {
    const char* point;
    bool newStood;  // the killed get's manifest had taken its name
    bool byRun;     // mended by a run on the base rather than a get
  } cases[] = {
      {"outputs-aside", false, false},
      {"outputs-first-placed", false, false},
      {"outputs-first-placed", false, true},
      {"outputs-placed", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.point) + (c.byRun ? " run" : " get"));
    const auto earlier = fresh(small);
    Result killed = sh("VARTU_KILL_AT=" + std::string(c.point) + " " + vartu() + " outputs get " + big + " --db " + db);
    EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.out;
    EXPECT_NE(snapshot(), c.newStood ? bigSet : earlier);  // its leftovers are there
    // The next get mends the folder first, then fails on its own: what it
    // found mended is what stays.
    Result next = c.byRun ? sh(run("RPTTCO", "--dest Pantalla --tmpfile " + out + "/RPTTCO"))
                          : sh(failPage + vartu() + " outputs get " + big + " --db " + db);
    EXPECT_EQ(next.status, c.byRun ? 0 : 1) << next.out;
    EXPECT_EQ(snapshot(), c.newStood ? bigSet : earlier);
  }
  // A shorter set over a longer one: the earlier pages go, whether its
  // manifest lists them or only their names say whose they are.
  fresh(big);
  EXPECT_EQ(cli("outputs get " + small).status, 0);
  EXPECT_EQ(entries(out), (std::vector<std::string>{"RPTTCO-notas.txt", "RPTTCO.wsy", "RPTTCO001.wmf", "RPTTCO1234.wmf"}));
  fresh(big);
  fs::remove(out + "/RPTTCO.wsy");
  EXPECT_EQ(cli("outputs get " + small).status, 0);
  EXPECT_EQ(entries(out), (std::vector<std::string>{"RPTTCO-notas.txt", "RPTTCO.wsy", "RPTTCO001.wmf", "RPTTCO1234.wmf"}));
  // The same for a run's bundle over a longer one of its base.
  const std::string smallDb = dir + "/small.sqlite", base = out + "/o";
  ASSERT_EQ(sh(vartu() + " demo-db " + smallDb).status, 0);
  fs::remove_all(out);
  fs::create_directory(out);
  ASSERT_EQ(sh(run("RPTTCO", "--dest MetaFile --tmpfile " + base)).status, 0);
  ASSERT_GT(entries(out).size(), 3u);
  std::ofstream(out + "/o-notas.txt") << "del usuario";
  Result r = sh("TMPDIR=" + dir + "/tmp " + vartu() + " run RPTTCO --db " + smallDb + " --dest MetaFile --tmpfile " + base);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(entries(out), (std::vector<std::string>{"o-notas.txt", "o.wsy", "o001.wmf"}));
  // Killed before its manifest took its name, the shorter run leaves the
  // longer bundle to come back whole at the next start on the base.
  ASSERT_EQ(sh(run("RPTTCO", "--dest MetaFile --tmpfile " + base)).status, 0);
  const auto longer = snapshot();
  r = sh("VARTU_KILL_AT=bundle-renamed TMPDIR=" + dir + "/tmp " + vartu() + " run RPTTCO --db " + smallDb +
         " --dest MetaFile --tmpfile " + base);
  EXPECT_EQ(r.status, 128 + SIGKILL) << r.out;
  EXPECT_NE(snapshot(), longer);
  EXPECT_EQ(sh(run("RPTTCO", "--dest Pantalla --tmpfile " + base)).status, 0);
  EXPECT_EQ(snapshot(), longer);
}

}  // namespace

namespace {

// The same for a run's one file, an export or a print file: killed once it
// took its name, the next get finds the new file and what was left goes;
// an earlier file aside whose place stands empty is put back, by the next
// get or a run on its base.
TEST_F(CliFaults, OneFileOfAGetKilledOutrightIsMendedOnItsOwn) {
  auto cli = [&](const std::string& args) { return sh("TMPDIR=" + dir + "/tmp " + vartu() + " " + args + " --db " + db); };
  const std::string out = dir + "/out";
  for (const char* dest : {"Archivo", "Disco"}) {
    SCOPED_TRACE(dest);
    const std::string name = std::string("RPTTCO") + (dest == std::string("Disco") ? ".pdf" : ".syt"), s = std::string("s") + dest;
    ASSERT_EQ(cli("subscribe add " + s + " RPTTCO --schedule 'diaria 07:00' --zone UTC --dest " + dest).status, 0);
    ASSERT_EQ(cli("run-due --now 2099-01-02T08:00:00Z").status, 0);
    const std::string get = "outputs get " + s + " 2099-01-02T07:00:00Z --dir " + out;
    fs::remove_all(out);
    fs::create_directory(out);
    ASSERT_EQ(cli(get).status, 0);
    const std::string whole = readFile(out + "/" + name);
    EXPECT_EQ(sh("VARTU_KILL_AT=outputs-first-placed " + vartu() + " " + get + " --db " + db).status, 128 + SIGKILL);
    EXPECT_GT(entries(out).size(), 2u);  // the file, its earlier one aside, the lock
    ASSERT_EQ(cli(get).status, 0);
    EXPECT_EQ(entries(out), std::vector<std::string>{name});
    // Killed while it wrote: its temporary goes (a print file's once it has
    // stood still a while, as one being printed there changes).
    EXPECT_EQ(sh("VARTU_KILL_AT=outputs-written " + vartu() + " " + get + " --db " + db).status, 128 + SIGKILL);
    for (const std::string& n : entries(out))
      fs::last_write_time(out + "/" + n, fs::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_EQ(cli(get).status, 0);
    EXPECT_EQ(entries(out), std::vector<std::string>{name});
    // Killed between the two moves: the earlier file is aside, its place empty.
    fs::rename(out + "/" + name, out + "/" + name + ".aZz9Zz9");
    Result r = sh(run("RPTTCO", "--dest Pantalla --tmpfile " + out + "/" + (dest == std::string("Disco") ? name : "RPTTCO")));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(entries(out), std::vector<std::string>{name});
    EXPECT_TRUE(readFile(out + "/" + name) == whole);
  }
}

}  // namespace

namespace {

// What stands at an output's name: a folder is refused, saying so, and
// stays; a link is replaced by the output like any earlier file, and what
// it pointed at is never written through.
TEST_F(CliFaults, AFolderOrALinkAtTheOutputsNameIsNeverWrittenThrough) {
  struct Case {
    const char* dest;
    const char* name;  // the output's name after the base
    const char* said;  // for a folder
  } cases[] = {
      {"Archivo", ".syt", "No se pudo escribir el archivo "},
      {"MetaFile", ".wsy", "No se pudo borrar el archivo "},
      {"Disco", "", "No se pudo crear el archivo "},
  };
  const std::string aimed = dir + "/aimed.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    const std::string base = dir + "/out/o", out = base + c.name;
    const std::string args = std::string("--dest ") + c.dest + " --tmpfile " + base +
                             (std::string(c.dest) == "Disco" ? " --preview print" : "");
    fs::remove_all(dir + "/out");
    fs::create_directories(out + "/x");
    Result r = sh(run("RPTTCO", args));
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(c.said + out + ": es una carpeta"), std::string::npos) << r.out;
    EXPECT_EQ(entries(dir + "/out"), std::vector<std::string>{fs::path(out).filename().string()});
    EXPECT_EQ(entries(out), std::vector<std::string>{"x"});

    fs::remove_all(dir + "/out");
    fs::create_directory(dir + "/out");
    std::ofstream(aimed) << "de otro\n";
    fs::create_symlink(aimed, out);
    r = sh(run("RPTTCO", args));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(readFile(aimed) == "de otro\n") << "written through the link";
    EXPECT_FALSE(fs::is_symlink(out));
    EXPECT_TRUE(fs::is_regular_file(out));
    EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
  // The same for what the preview writes.
  for (const char* preview : {"dump=", "pdf="}) {
    SCOPED_TRACE(preview);
    const std::string out = dir + "/out/v", args = "--dest Pantalla --tmpfile " + dir + "/out/o --preview " + preview + out;
    fs::remove_all(dir + "/out");
    fs::create_directories(out + "/x");
    Result r = sh(run("RPTTCO", args));
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("No se pudo crear el archivo " + out + ": es una carpeta"), std::string::npos) << r.out;
    EXPECT_EQ(entries(out), std::vector<std::string>{"x"});
    fs::remove_all(out);
    std::ofstream(aimed) << "de otro\n";
    fs::create_symlink(aimed, out);
    r = sh(run("RPTTCO", args));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(readFile(aimed) == "de otro\n") << "written through the link";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
    EXPECT_EQ(entries(dir + "/out"), std::vector<std::string>{"v"});
  }
  EXPECT_EQ(entries(dir + "/tmp"), std::vector<std::string>{});
}

}  // namespace

namespace {

// The journal is a run's record: whole, or the run fails saying why and an
// earlier journal of that name stays.
TEST_F(CliFaults, AJournalThatCannotBeWrittenWholeFailsTheRun) {
  const std::string journal = dir + "/out/j.txt";
  for (const char* fault : {"VARTU_FAIL_OP=fsync VARTU_FAIL_PATH='*/j.txt.*'",
                            "VARTU_FAIL_OP=rename VARTU_FAIL_PATH='*/j.txt' VARTU_FAIL_ERRNO=EIO"}) {
    SCOPED_TRACE(fault);
    std::ofstream(journal) << "anterior\n";
    Result r = sh(std::string("LD_PRELOAD=" VARTU_FAIL_IO " ") + fault + " " +
                  run("RPTTCO", "--tmpfile " + dir + "/out/o --journal " + journal));
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("vartu: No se pudo escribir el archivo " + journal + ": "), std::string::npos) << r.out;
    EXPECT_EQ(readFile(journal), "anterior\n");
    EXPECT_EQ(entries(dir + "/out"), (std::vector<std::string>{"j.txt", "o.syt"}));
  }
  Result r = sh(run("RPTTCO", "--tmpfile " + dir + "/out/o --journal " + journal));
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string whole = readFile(journal);
  EXPECT_EQ(whole.rfind("DataLibrary:INIT", 0), 0u) << whole;
  EXPECT_NE(whole.find("SystemServices:KILL\n"), std::string::npos) << whole;
  EXPECT_EQ(entries(dir + "/out"), (std::vector<std::string>{"j.txt", "o.syt"}));
}

}  // namespace

namespace {

// A run killed while it puts its bundle in place over an earlier one: the
// next start on the base puts the earlier bundle back byte for byte, or,
// once the new manifest stood, keeps the new one.
TEST_F(CliFaults, AnEarlierBundleComesBackAfterARunKilledWhileReplacingIt) {
  const std::string small = dir + "/small.sqlite";
  ASSERT_EQ(sh(vartu() + " demo-db " + small).status, 0);
  ASSERT_TRUE(addFuels(300));
  const std::string base = dir + "/out/o", args = "--dest MetaFile --tmpfile " + base;
  for (const char* point : {"bundle-renamed", "export-written"}) {
    SCOPED_TRACE(point);
    fs::remove_all(dir + "/out");
    fs::create_directory(dir + "/out");
    ASSERT_EQ(sh("TMPDIR=" + dir + "/tmp " + vartu() + " run RPTTCO --db " + small + " " + args).status, 0);
    const std::string manifest = readFile(base + ".wsy"), page = readFile(base + "001.wmf");
    Result killed = sh(std::string("VARTU_KILL_AT=") + point + " " + run("RPTTCO", args));
    EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.out;
    EXPECT_GT(entries(dir + "/out").size(), 6u);  // asides, the new manifest, new pages
    Result next = sh(run("RPTTCO", "--dest Pantalla --tmpfile " + base));
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(entries(dir + "/out"), (std::vector<std::string>{"o.wsy", "o001.wmf"}));
    EXPECT_EQ(readFile(base + ".wsy"), manifest);
    EXPECT_EQ(readFile(base + "001.wmf"), page);
  }
  // Killed after its manifest took its name: the new bundle stands, what
  // it had moved aside goes.
  ASSERT_EQ(sh(run("RPTTCO", args)).status, 0);
  const std::string whole = readFile(base + ".wsy");
  std::ofstream(base + ".wsy.aZz9Zz9") << "lo de antes";
  EXPECT_EQ(sh(run("RPTTCO", "--dest Pantalla --tmpfile " + base)).status, 0);
  EXPECT_EQ(readFile(base + ".wsy"), whole);
  EXPECT_FALSE(fs::exists(base + ".wsy.aZz9Zz9"));
}

}  // namespace

namespace {

// The pictures of --preview png=DIR are made aside and take their names
// only once all are made: a run that fails or is ended on the way leaves
// the earlier pictures as they were, and files in DIR that are not its
// pictures are never touched. A run killed outright while it put them in
// place is mended by the next one into DIR.
TEST_F(CliFaults, PicturesThatCannotAllBeMadeLeaveTheEarlierOnes) {
  const std::string small = dir + "/small.sqlite";
  ASSERT_EQ(sh(vartu() + " demo-db " + small).status, 0);
  ASSERT_TRUE(addFuels(300));
  const std::string png = dir + "/out", args = "--dest Pantalla --tmpfile " + dir + "/o --preview png=" + png;
  const std::string failRename = VARTU_PRELOAD_FAIL_IO " VARTU_FAIL_OP=rename VARTU_FAIL_ERRNO=EIO VARTU_FAIL_PATH=";
  struct Case {
    std::string fault;
    int status;
    std::string said;
  } cases[] = {
      {failRename + "'" + png + "/page-002.png'", 2, "No se pudo escribir el archivo " + png + "/page-002.png: "},
      {failRename + "'*/antes/page-001.png'", 2, "No se pudo borrar el archivo " + png + "/page-001.png: "},
      // The disk fills as a later picture is made.
      {VARTU_PRELOAD_FAIL_IO " VARTU_FAIL_OP=fsync VARTU_FAIL_PATH='*/.vartu-png-*' VARTU_FAIL_NTH=3", 2,
       ".png: no queda espacio en el disco"},
      {"VARTU_KILL_AT=pictures-aside:TERM", 143, "interrumpido (SIGTERM)"},
      {"VARTU_KILL_AT=pictures-renamed:TERM", 143, "interrumpido (SIGTERM)"},
  };
  auto earlierRun = [&] {
    fs::remove_all(png);
    fs::create_directory(png);
    std::ofstream(png + "/page-notas.png") << "del usuario";
    std::ofstream(png + "/notas.txt") << "del usuario";
    EXPECT_EQ(sh("TMPDIR=" + dir + "/tmp " + vartu() + " run RPTTCO --db " + small + " " + args).status, 0);
    return std::pair{entries(png), readFile(png + "/page-001.png")};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const auto [names, picture] = earlierRun();
    ASSERT_EQ(names, (std::vector<std::string>{"notas.txt", "page-001.png", "page-notas.png"}));
    Result r = sh(c.fault + " " + run("RPTTCO", args));
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    EXPECT_EQ(entries(png), names);
    EXPECT_TRUE(readFile(png + "/page-001.png") == picture);
    EXPECT_EQ(entries(dir + "/tmp"), std::vector<std::string>{});
  }
  // Killed outright with every earlier picture aside: the next run into the
  // folder puts them back before it begins (here it then fails, so what it
  // found is what stays).
  const auto [names, picture] = earlierRun();
  EXPECT_EQ(sh("VARTU_KILL_AT=pictures-aside " + run("RPTTCO", args)).status, 128 + SIGKILL);
  EXPECT_EQ(entries(png).size(), 3u);  // its folder, and the user's two files
  Result r = sh(failRename + "'" + png + "/page-002.png' " + run("RPTTCO", args));
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_EQ(entries(png), names);
  EXPECT_TRUE(readFile(png + "/page-001.png") == picture);
  // Whole, the new pictures replace the earlier ones; the user's files stay.
  r = sh(run("RPTTCO", args));
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> left = entries(png);
  EXPECT_GT(left.size(), 5u);
  EXPECT_EQ(left.front(), "notas.txt");
  EXPECT_EQ(left.back(), "page-notas.png");
  EXPECT_FALSE(readFile(png + "/page-001.png") == picture);
}

}  // namespace

namespace {

// A subscription store whose disk is full says which base and what the
// command was doing, with the system's reason, and ends non-zero.
TEST_F(CliFaults, AStoreOnAFullDiskNamesItsBaseAndWhatFailed) {
  auto cli = [&](const std::string& args) { return "TMPDIR=" + dir + "/tmp " + vartu() + " " + args + " --db " + db; };
  ASSERT_EQ(sh(cli("subscribe add m RPTTCO --schedule 'diaria 07:00' --zone UTC --dest MetaFile")).status, 0);
  const std::string full = VARTU_PRELOAD_FAIL_IO " VARTU_FAIL_OP=write VARTU_FAIL_PATH='" + db + "-wal' VARTU_FAIL_NTH=1+ ";
  const std::string reason = "Error de la base de datos " + db + ": no queda espacio en el disco";
  struct Case {
    std::string command;
    int status;
    std::string said;
  } cases[] = {
      {cli("run-due --now 2099-01-02T08:00:00Z"), 1,
       "vartu: No se pudieron poner en la cola las ejecuciones vencidas: " + reason},
      {cli("subscribe pause m"), 1, "vartu: " + reason},
      {cli("subscribe add n RPTTCO --schedule 'diaria 07:00'"), 1, "vartu: " + reason},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Result r = sh(full + c.command);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
  }
  // The demo base, made anew on a disk that fills, says so and leaves the
  // earlier one and no scratch file.
  const std::string earlier = readFile(db);
  Result demo = sh(std::string(VARTU_PRELOAD_FAIL_IO) + " VARTU_FAIL_OP=write VARTU_FAIL_PATH='" + db + ".tmp-*' VARTU_FAIL_NTH=5+ " +
                   vartu() + " demo-db " + db);
  EXPECT_EQ(demo.status, 1) << demo.out;
  EXPECT_NE(demo.out.find("No se pudo crear la base de datos de demostración " + db + ": no queda espacio en el disco"),
            std::string::npos)
      << demo.out;
  EXPECT_TRUE(readFile(db) == earlier);
  EXPECT_EQ(entries(dir), (std::vector<std::string>{"demo.sqlite", "out", "tmp"}));
  // Nothing was queued, and the store reads as before.
  Result list = sh(cli("outputs list"));
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 1) << list.out;
}

}  // namespace
