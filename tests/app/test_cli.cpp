// The command line as scripts drive it: the main job of the README, usage
// errors, exit statuses, a full disk, and mail to a real SMTP conversation.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <regex>
#include <string>

#include "../host/smtp_server.h"

#include "shell.h"

namespace {

namespace fs = std::filesystem;

using vartu::test::Result;
using vartu::test::sh;
using vartu::test::vartu;

// A file that cannot be opened gives an empty list, the same as an empty file, so a loop over the
// result proves nothing unless the test also checks that there were lines.
std::vector<std::string> lines(const std::string& path) {
  std::vector<std::string> v;
  std::ifstream f(path);
  for (std::string l; std::getline(f, l);) v.push_back(l);
  return v;
}

// Gives each test a folder and a demo database of its own, so one test may fill or rebuild its
// base without touching the next. The folder goes away with tmp when the fixture is destroyed.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tmp.path().toStdString();
    db = dir + "/demo.sqlite";
    // A fatal failure here keeps the test body from running without a base.
    ASSERT_EQ(sh(vartu() + " demo-db " + db).status, 0);
  }
  // Only builds the command, so a test can wrap it in another shell before running it, as with
  // ulimit or script. The arguments are not quoted: the shell splits them.
  std::string run(const std::string& args) { return vartu() + " run RPTTCO --db " + db + " " + args; }
  QTemporaryDir tmp;
  std::string dir, db;
};

// Does without the fixture: the script is given just the folder of the built program and one for
// its output.
TEST(CliMainJob, ReadmeDemoLeavesExportPagesAndPrintFile) {
  QTemporaryDir tmp;
  std::string out = tmp.path().toStdString() + "/out";
  Result r = sh("bash " VARTU_SOURCE_DIR "/scripts/run-demo.sh " VARTU_BIN_DIR " " + out);
  ASSERT_EQ(r.status, 0) << r.out;
  auto exported = lines(out + "/tco.syt");
  ASSERT_FALSE(exported.empty());
  // A row ends in a comma even after its last field.
  for (auto& l : exported) EXPECT_EQ(l.back(), ',') << l;
  auto manifest = lines(out + "/tco.wsy");
  // Fatal, because the next check indexes the first line.
  ASSERT_GE(manifest.size(), 2u);
  EXPECT_EQ(manifest[0], "#REPORT,AT(365,1292,8115,7698),PAPER(PAPER:LETTER)#DETAIL,AT(,,,260)");
  EXPECT_TRUE(fs::exists(out + "/tco001.wmf"));
  // wmf2svg and pdftotext read the files independently of the program, so the pages are checked
  // for their text and not just for being there.
  Result svg = sh("wmf2svg " + out + "/tco001.wmf");
  EXPECT_EQ(svg.status, 0);
  EXPECT_NE(svg.out.find("Tabla de Combustibles"), std::string::npos);
  Result pdf = sh("pdftotext " + out + "/tco.pdf -");
  EXPECT_EQ(pdf.status, 0);
  EXPECT_NE(pdf.out.find("Tabla de Combustibles"), std::string::npos);
  EXPECT_EQ(pdf.out.find("####"), std::string::npos) << "a demo value too wide for its picture";
  EXPECT_TRUE(fs::exists(out + "/tco-vista.pdf"));
}

TEST_F(Cli, DemoReadingsAndItemsPrintWhole) {
  // The readings are each day's use, so the sums of a unit fit their picture.
  std::string dump = dir + "/uop.txt";
  // The filter contains single quotes, so it goes to the shell in double ones. The dump preview
  // leaves the page's texts as lines that can be searched.
  ASSERT_EQ(sh(vartu() + " run RPTUOMUOP --db " + db + " --dest Pantalla --set 'GLO:ORDEN=UOM:UO,UOM:NRO_MAQUINA,UOM:F_REPORTE'" +
               " --set \"GLO:FILTRADO=UOM:UO  >= 'HR' AND UOM:UO <= 'KM'\" --preview dump=" + dump)
                .status,
            0);
  auto shown = lines(dump);
  // Keeps an empty or nearly empty dump from passing the loop below.
  ASSERT_GT(shown.size(), 20u);
  // The quote in the search ties the hash signs to the start of a printed text.
  for (auto& l : shown) EXPECT_EQ(l.find("\"####"), std::string::npos) << l;

  // An item's description is shorter than its 40 characters, never cut by them.
  dump = dir + "/gra.txt";
  ASSERT_EQ(sh(vartu() + " run RPTGRAMSI --db " + db + " --dest Pantalla --set \"GLO:FILTRADO=MSI:CUMPL = 'N'\"" +
               " --set GLO:ORDEN=MSI:F_MP,MSI:NRO_MAQUINA,MSI:PERIOD --preview dump=" + dump)
                .status,
            0);
  int items = 0;
  for (auto& l : lines(dump)) {
    size_t at = l.find("\"Mantenimiento ");
    if (at == std::string::npos) continue;
    ++items;
    // The text runs from the quote at position at to the closing quote that ends the line, and 2
    // takes both quotes off: a line of 60 characters with the quote at 20 holds 60 - 20 - 2 = 38.
    EXPECT_LT(l.size() - at - 2, 40u) << l;
  }
  // With no item found, the length check above would never have run.
  EXPECT_GT(items, 0);
}

// Every verb refuses what it cannot take before it does anything, saying
// what; a value left out is not taken from the next option.
TEST_F(Cli, UsageErrorsExitWithOne) {
  std::ofstream(dir + "/disco.txt") << "dest Disco " << dir << "/o.pdf\n";
  fs::create_directory(dir + "/carpeta");
  const std::string on = " --db " + db;
  struct Case {
    std::string args, said;
  } cases[] = {
      {"", "uso:"},
      {"run", "falta la entrada"},
      {"run --db " + db, "falta la entrada"},
      {"run RPTTCO --bogus", "opción desconocida: --bogus"},
      {"run NOEXISTE" + on, "entrada desconocida: NOEXISTE"},
      {"run RPTTCO --db " + dir + "/falta.sqlite", "no existe la base de datos"},
      {"run RPTTCO --preview bonito" + on, "--preview no válido: bonito"},
      {"run RPTTCO --preview dump=" + on, "--preview dump= espera un archivo"},
      {"run RPTTCO --preview png=" + on, "--preview png= espera una carpeta"},
      {"run RPTTCO --set GLO:NOEXISTE=1" + on, "--set: variable desconocida: GLO:NOEXISTE"},
      {"run RPTTCO --set =1" + on, "--set espera NOMBRE=VALOR: =1"},
      {"run RPTMSI --set GLO:FECHA_D=31.02.2024" + on, "fecha no válida para GLO:FECHA_D: 31.02.2024"},
      {"run RPTTCO --tmpfile" + on, "falta el valor de --tmpfile"},
      {"run RPTTCO --tmpfile ''" + on, "--tmpfile no puede quedar en blanco"},
      {"run RPTTCO --dest ' '" + on, "--dest no puede quedar en blanco"},
      {"run RPTTCO --events " + dir + "/carpeta" + on, "No se pudo leer el archivo " + dir + "/carpeta: es una carpeta"},
      {"run RPTTCO --config " + dir + "/carpeta" + on,
       "No se puede leer el archivo de configuración " + dir + "/carpeta: es una carpeta"},
      // Two outputs of one run at one name: one would be lost.
      {"run RPTTCO --tmpfile " + dir + "/o --preview dump=" + dir + "/./o.syt" + on,
       "--preview dump= y el archivo de exportación del destino Archivo irían al mismo archivo " + dir + "/./o.syt"},
      {"run RPTTCO --tmpfile o --preview dump=" + dir + "/j --journal " + dir + "/j" + on,
       "--journal y --preview dump= irían al mismo archivo"},
      {"run RPTTCO --dest MetaFile --tmpfile " + dir + "/o --journal " + dir + "/o002.wmf" + on,
       "--journal escribiría sobre una página del destino: " + dir + "/o002.wmf"},
      {"run RPTTCO --events " + dir + "/disco.txt --journal " + dir + "/o.pdf" + on,
       "--journal y el archivo de impresión del destino Disco irían al mismo archivo"},
      {"schema --bogus", "opción desconocida: --bogus"},
      {"schema --postgres de-mas", "vartu schema no espera de-mas"},
      {"entries de-mas", "vartu entries no espera de-mas"},
      {"subscribe list de-mas" + on, "vartu subscribe list no espera de-mas"},
      {"subscribe add x RPTTCO --schedule 'diaria 07:00' --events " + dir + "/carpeta" + on, "es una carpeta"},
      {"outputs get m 2099-01-02T07:00:00Z x" + on, "PARTE espera un número de parte (0, 1, 2…): x"},
      {"outputs expire de-mas" + on, "vartu outputs expire no espera de-mas"},
      {"run-due --lease" + on, "falta el valor de --lease"},
      {"run-due --now mañana" + on, "fecha y hora no válidas: mañana"},
      {"worker --now 2099-01-02" + on, "opción desconocida: --now"},
  };
  for (const Case& c : cases) {
    Result r = sh(vartu() + " " + c.args);
    EXPECT_EQ(r.status, 1) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << c.args << "\n" << r.out;
  }
  // Nothing was written on the way: no export under a blank base, no store.
  EXPECT_FALSE(fs::exists(".syt"));
  for (const char* made : {"/o.syt", "/j", "/o.wsy", "/o.pdf"}) EXPECT_FALSE(fs::exists(dir + made)) << made;
  EXPECT_EQ(sh("sqlite3 " + db + " \"SELECT COUNT(*) FROM SUS_SUSCRIPCION\" 2>/dev/null || echo 0").out, "0\n");
  // The demo database's size: a plain positive number or nothing is made.
  const std::string made = dir + "/nueva.sqlite";
  const Case scales[] = {{"--scale abc", "--scale espera un número entero positivo: abc"},
               {"--scale 0", "--scale espera un número entero positivo: 0"},
               {"--scale 99999999999", "--scale espera un número entero positivo: 99999999999"},
               {"--scale", "falta el valor de --scale"},
               {"--escala 10", "opción desconocida: --escala"}};
  for (const Case& c : scales) {
    Result r = sh(vartu() + " demo-db " + made + " " + c.args);
    EXPECT_EQ(r.status, 1) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(made)) << c.args;
  }
  EXPECT_EQ(sh(vartu() + " demo-db --scale 10").status, 1);
  // An earlier demo base (used since) is made anew; any other file, a
  // base of this system's tables that demo-db did not make included, is
  // left as it is.
  ASSERT_EQ(sh(vartu() + " run RPTTCO --db " + db + " --tmpfile " + dir + "/o").status, 0);
  ASSERT_EQ(sh("sqlite3 " + db + " \"INSERT INTO TCO (COMB, DESCRIP) VALUES ('ZZ', 'Añadido')\"").status, 0);
  EXPECT_EQ(sh(vartu() + " demo-db " + db).status, 0);
  EXPECT_EQ(sh("sqlite3 " + db + " \"SELECT COUNT(*) FROM TCO WHERE COMB = 'ZZ'\"").out, "0\n");
  const std::string site = dir + "/planta.sqlite";
  ASSERT_EQ(sh(vartu() + " schema | sqlite3 " + site).status, 0);
  ASSERT_EQ(sh("sqlite3 " + site + " \"INSERT INTO TCO (COMB, DESCRIP) VALUES ('ZZ', 'De la planta')\"").status, 0);
  std::ofstream(dir + "/notas.txt") << "no borrar\n";
  struct Refused {
    std::string path, said;
  } refused[] = {{dir + "/notas.txt", "ya existe un archivo que no es una base de datos"},
                 {site, "ya existe una base de datos que no es de demostración de vartu; no se reemplaza"}};
  for (const Refused& c : refused) {
    const std::string before = sh("cat " + c.path + " | md5sum").out;
    Result other = sh(vartu() + " demo-db " + c.path);
    EXPECT_EQ(other.status, 1) << c.path;
    EXPECT_NE(other.out.find("No se pudo crear la base de datos de demostración " + c.path + ": " + c.said),
              std::string::npos)
        << other.out;
    EXPECT_EQ(sh("cat " + c.path + " | md5sum").out, before) << c.path;
  }
}

TEST_F(Cli, EntriesSchemaAndPostgresSchema) {
  Result e = sh(vartu() + " entries");
  ASSERT_EQ(e.status, 0) << e.out;
  EXPECT_NE(e.out.find("VARTU:RPTTCO\tTabla de Combustibles"), std::string::npos);
  // A missing INIT fails here too, since find then gives npos, which is larger than any position.
  EXPECT_LT(e.out.find("VARTU:INIT\t"), e.out.find("VARTU:RPTTCO"));
  Result s = sh(vartu() + " schema");
  EXPECT_NE(s.out.find("TCO"), std::string::npos);
  // Looked for in both outputs, so it is the option that is shown to bring in the collation.
  EXPECT_EQ(s.out.find("COLLATE \"C\""), std::string::npos);
  Result pg = sh(vartu() + " schema --postgres");
  EXPECT_NE(pg.out.find("COLLATE \"C\""), std::string::npos);
}

TEST(CliHelp, VersionEntryKindsAndTheHelpOfAnEntry) {
  Result v = sh(vartu() + " --version");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string("vartu ") + VARTU_VERSION + "\n");
  Result e = sh(vartu() + " entries");
  EXPECT_NE(e.out.find("VARTU:RPTTCO\tTabla de Combustibles\tinforme\t\n"), std::string::npos) << e.out;
  EXPECT_NE(e.out.find("VARTU:WNDNRPCOSTOS\tCostos Reales\tventana\t\n"), std::string::npos) << e.out;
  // Reports of one title say what tells them apart.
  EXPECT_NE(e.out.find("VARTU:RPTNRPMAQ\tReparaciones Externas\tinforme\tpor equipos\n"), std::string::npos) << e.out;
  Result h = sh(vartu() + " run rptnrpvenc --help");
  ASSERT_EQ(h.status, 0) << h.out;
  EXPECT_NE(h.out.find("  GLO:FECHA_H           fecha; por omisión sin fecha (0)"), std::string::npos) << h.out;
  EXPECT_NE(h.out.find("2024-12-31"), std::string::npos);
  EXPECT_EQ(sh(vartu() + " help RPTNRPVENC").out, h.out);
  Result w = sh(vartu() + " help WNDNRPVENC");
  EXPECT_NE(w.out.find("type ?GLO:FECHA_H TEXTO"), std::string::npos) << w.out;
  // The entry's help sends to the program's for the script and the exit
  // status; that one says them.
  EXPECT_NE(w.out.find("vartu --help"), std::string::npos) << w.out;
  // A verb's --help is its part of the program's, whatever the verb.
  for (const char* verb : {"run", "demo-db", "schema", "entries", "help", "desk"}) {
    Result part = sh(vartu() + " " + verb + " --help");
    EXPECT_EQ(part.status, 0) << verb << ": " << part.out;
    EXPECT_EQ(part.out.rfind(std::string("vartu ") + verb, 0), 0u) << verb << ": " << part.out;
  }
  Result all = sh(vartu() + " --help");
  EXPECT_EQ(all.status, 0);
  // The help is wrapped: read it as one line of words.
  all.out = std::regex_replace(all.out, std::regex("\\s+"), " ");
  for (const char* said : {"lookup CLAVE o lookup cancel", "dest TEXTO BASE o dest cancel", "message yes|no|ok|cancel",
                           "2 cancelado", "143 interrumpido"})
    EXPECT_NE(all.out.find(said), std::string::npos) << said << "\n" << all.out;
  // INIT and KILL are listed, and said to be the host's, not unknown.
  Result init = sh(vartu() + " help INIT");
  EXPECT_EQ(init.status, 1);
  EXPECT_NE(init.out.find("VARTU:INIT es una entrada del módulo"), std::string::npos) << init.out;
  Result bad = sh(vartu() + " help NOHAY");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("entrada desconocida: NOHAY"), std::string::npos);
}

// Every destination with every preview either does what it was asked or
// says it did not with a status that is not 0. Under "Disco" the print file
// is written when the preview prints, which it does unless told otherwise:
// a preview told to do anything else is refused before the run, or, when
// the script's dialog chose "Disco", the run says no print file was written.
TEST_F(Cli, EveryDestinationWithEveryPreviewDoesWhatItWasAskedOrSaysSo) {
  // A spooler that takes the job and notes which printer it was for.
  fs::create_directory(dir + "/bin");
  std::ofstream(dir + "/bin/lp") << "#!/bin/sh\necho \"$@\" > " << dir << "/lp.txt\n";
  fs::permissions(dir + "/bin/lp", fs::perms::owner_all);
  std::ofstream(dir + "/disco.txt") << "dest Disco " << dir << "/o.pdf\n";
  struct Case {
    std::string args;
    int status;
    std::vector<std::string> files;  // what the run leaves in the folder
    std::string said;                // on stderr, or "" for no message
    std::string printer = "-";       // the printer lp was given, "" for its default; "-" no job
  } cases[] = {
      {"--dest Disco", 0, {"o.pdf"}, ""},
      {"--dest Disco --preview print", 0, {"o.pdf"}, ""},
      {"--dest Disco --preview close", 1, {}, "--dest Disco escribe el archivo de impresión " + dir + "/o.pdf al imprimir"},
      {"--dest Disco --preview dump=" + dir + "/d.txt", 1, {}, "y --preview dump=" + dir + "/d.txt no imprime"},
      {"--dest Disco --preview png=" + dir, 1, {}, "use --preview print"},
      {"--events " + dir + "/disco.txt", 0, {"o.pdf"}, ""},
      {"--events " + dir + "/disco.txt --preview pdf=" + dir + "/p.pdf", 3, {"p.pdf"},
       "vartu: no se escribió el archivo de impresión " + dir + "/o.pdf: la vista previa se cerró sin imprimir"},
      {"--dest Archivo", 0, {"o.syt"}, ""},
      {"--dest Archivo --preview dump=" + dir + "/d.txt", 0, {"d.txt", "o.syt"}, ""},
      {"--dest Archivo --preview print", 0, {"o.syt"}, "", ""},
      {"--dest MetaFile --preview png=" + dir + "/png", 0, {"o.wsy", "o001.wmf", "png"}, ""},
      {"--dest MetaFile --preview print", 0, {"o.wsy", "o001.wmf"}, "", ""},
      // A printer destination shows its pages only in the preview.
      {"--dest Sala2", 0, {}, "la vista previa se cerró sin imprimir (nada fue a la impresora)"},
      {"--dest Sala2 --preview pdf=" + dir + "/p.pdf", 0, {"p.pdf"}, "nada fue a la impresora"},
      {"--dest Sala2 --preview print", 0, {}, "", "Sala2"},
      {"--dest DISCO --preview print", 0, {}, "", "DISCO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path() != db && e.path().filename() != "bin" && e.path().filename() != "disco.txt") fs::remove_all(e.path());
    fs::create_directory(dir + "/png");
    const bool disco = c.args.find("Disco") != std::string::npos || c.args.find("disco") != std::string::npos;
    Result r = sh("PATH=" + dir + "/bin:$PATH " + run("--tmpfile " + dir + (disco ? "/o.pdf " : "/o ") + c.args));
    EXPECT_EQ(r.status, c.status) << r.out;
    if (c.said.empty()) EXPECT_EQ(r.out.find("vartu"), std::string::npos) << r.out;
    else EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (e.path() != db && name != "bin" && name != "disco.txt" && name != "lp.txt" && (name != "png" || !fs::is_empty(e.path())))
        left.push_back(name);
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.files);
    std::ifstream lp(dir + "/lp.txt");
    std::string job;
    std::getline(lp, job);
    const size_t d = job.find("-d ");
    EXPECT_EQ(!lp ? "-" : d == std::string::npos ? "" : job.substr(d + 3, job.find(' ', d + 3) - d - 3), c.printer) << job;
  }
  // After a "Disco" report a window's next report goes to its printer, not
  // to the earlier print file.
  fs::remove(dir + "/lp.txt");
  std::ofstream(dir + "/two.txt") << "press ?Button2\ndest Disco " << dir << "/w.pdf\npress ?Button3\ndest Sala2 "
                                  << dir << "/w\nclose\n";
  Result r = sh("PATH=" + dir + "/bin:$PATH " + vartu() + " run WNDNRPCOSTOS --db " + db + " --preview print --events " +
                dir + "/two.txt");
  EXPECT_EQ(r.status, 2) << r.out;  // the window closed
  std::ifstream lp(dir + "/lp.txt");
  std::string job;
  std::getline(lp, job);
  EXPECT_NE(job.find("-d Sala2"), std::string::npos) << job << r.out;
  EXPECT_EQ(sh("pdfinfo " + dir + "/w.pdf | grep -c '^Pages:'").out, "1\n");
}

// Progress goes to a terminal only: records, pages and the time so far.
TEST_F(Cli, ProgressIsShownOnATerminalAndNowhereElse) {
  // sh reads the program through a pipe, so there is no terminal on its output.
  Result plain = sh(run("--tmpfile " + dir + "/a"));
  ASSERT_EQ(plain.status, 0) << plain.out;
  EXPECT_EQ(plain.out.find("registros"), std::string::npos) << plain.out;
  // script(1) gives the program a terminal of its own.
  Result tty = sh("script -qec '" + run("--tmpfile " + dir + "/b") + "' /dev/null");
  ASSERT_EQ(tty.status, 0) << tty.out;
  EXPECT_NE(tty.out.find("Vartu:RptTCO ["), std::string::npos) << tty.out;
  EXPECT_NE(tty.out.find("100%"), std::string::npos) << tty.out;
  // Only the start of the time is compared, which leaves room for the seconds to vary.
  EXPECT_NE(tty.out.find(" registros  1 páginas  0:0"), std::string::npos) << tty.out;
}

TEST_F(Cli, CancelledDestinationExitsWithTwo) {
  // The unnamed stream is closed at the end of this statement, so the script is on disk before the
  // program reads it. A named stream would have to be closed first.
  std::ofstream(dir + "/ev.txt") << "dest cancel\n";
  Result r = sh(run("--events " + dir + "/ev.txt --tmpfile " + dir + "/x"));
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_FALSE(fs::exists(dir + "/x.syt"));
}

// A base in a folder the user cannot write is read as it stands: reports
// only read. One in WAL mode is read that way only while a program that
// may write there holds it open (its shared-memory file beside it); with
// none, the user is told why and what to do.
TEST_F(Cli, ABaseInAFolderTheUserCannotWriteIsReadOrSaysWhyInSpanish) {
  if (geteuid() != 0 || sh("id nobody").status != 0) GTEST_SKIP() << "needs root to run as another user";
  const std::string shared = dir + "/compartida";
  fs::create_directory(shared);
  for (const char* mode : {"DELETE", "WAL"}) {
    const std::string base = shared + "/" + mode + ".sqlite";
    fs::copy_file(db, base);
    ASSERT_EQ(sh("sqlite3 " + base + " 'PRAGMA journal_mode=" + mode + "' >/dev/null").status, 0);
    fs::permissions(base, fs::perms(0644));
  }
  for (const std::string& p : {dir, shared}) fs::permissions(p, fs::perms(0755));
  // Where nobody may write, this process's own: suites run side by side.
  const std::string out = "/tmp/vartu-ro-" + std::to_string(getpid());
  auto run = [&](const std::string& base) {
    fs::remove(out + ".syt");
    return "runuser -u nobody -- env HOME=/tmp TMPDIR=/tmp " + vartu() + " run RPTTCO --db " + shared + "/" + base +
           " --dest Archivo --tmpfile " + out;
  };
  auto exported = [&] {
    std::ifstream in(out + ".syt");
    std::string first;
    std::getline(in, first);
    return first;
  };
  Result r = sh(run("DELETE.sqlite"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(exported().rfind("AC,ACPM,", 0), 0u);
  r = sh(run("WAL.sqlite"));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("No se puede abrir la base de datos " + shared + "/WAL.sqlite: usted no puede escribir en su "
                       "carpeta, y una base en modo WAL solo se lee así mientras otro programa la tiene abierta; pida "
                       "permiso de escritura en la carpeta o cópiela a una suya"),
            std::string::npos)
      << r.out;
  // Held open by a program of the folder's owner, it is read.
  r = sh("sqlite3 " + shared + "/WAL.sqlite 'SELECT COUNT(*) FROM TCO' '.shell " + run("WAL.sqlite") + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(exported().rfind("AC,ACPM,", 0), 0u) << r.out;
  fs::remove(out + ".syt");
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(shared)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"DELETE.sqlite", "WAL.sqlite"})) << "nothing written beside them";
}

// Every output into a folder the user may not write says so, names the
// file, and leaves the folder as it was.
TEST_F(Cli, EveryOutputIntoAFolderTheUserCannotWriteSaysSo) {
  if (geteuid() != 0 || sh("id nobody").status != 0) GTEST_SKIP() << "needs root to run as another user";
  // Where nobody may read the base and write its scratch files, but not `ro`.
  const std::string home = "/tmp/vartu-rofolder-" + std::to_string(getpid()), ro = home + "/ro";
  fs::create_directories(ro);
  fs::copy_file(db, home + "/d.sqlite");
  ASSERT_EQ(sh("sqlite3 " + home + "/d.sqlite 'PRAGMA journal_mode=DELETE' >/dev/null").status, 0);
  ASSERT_EQ(sh("chmod 777 " + home + " && chmod 666 " + home + "/d.sqlite && chmod 555 " + ro).status, 0);
  const std::string as = "cd " + home + " && runuser -u nobody -- env HOME=" + home + " TMPDIR=" + home + " " + vartu();
  const std::string run = as + " run RPTTCO --db d.sqlite ";
  struct Case {
    std::string command;
    int status;
    std::string file;  // the one named as not made
  } cases[] = {
      {run + "--tmpfile ro/o", 2, "ro/o.syt"},
      {run + "--dest MetaFile --tmpfile ro/o", 2, "ro/o001.wmf"},
      {run + "--dest Disco --tmpfile ro/o.pdf", 2, "ro/o.pdf"},
      {run + "--dest Pantalla --tmpfile o --preview pdf=ro/p.pdf", 2, "ro/p.pdf"},
      {run + "--dest Pantalla --tmpfile o --preview png=ro", 2, "ro/page-001.png"},
      {run + "--dest Pantalla --tmpfile o --preview dump=ro/d.txt", 2, "ro/d.txt"},
      {run + "--dest Pantalla --tmpfile o --journal ro/j.txt", 1, "ro/j.txt"},
      {as + " demo-db ro/x.sqlite", 1, "la base de datos de demostración ro/x.sqlite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Result r = sh(c.command);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find("No se pudo crear " + std::string(c.file.find('/') == 2 ? "el archivo " : "") + c.file +
                         ": permiso denegado"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::is_empty(ro));
  }
  fs::remove_all(home);
}

// A user without the right to a report is told so; the run makes nothing.
TEST_F(Cli, RefusedAccessSaysWhoLacksWhichRight) {
  Result r = sh(run("--user NADIE --dest Archivo --tmpfile " + dir + "/sin"));
  // Refused access ends like a cancelled run, not like a usage error, which gives 1.
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("El usuario NADIE no tiene acceso a Vartu:RptTCO en MANT"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir + "/sin.syt"));
}

TEST_F(Cli, JournalRecordsTheSiblingsAndEveryServiceCall) {
  Result r = sh(run("--tmpfile " + dir + "/x --journal " + dir + "/j.txt"));
  ASSERT_EQ(r.status, 0) << r.out;
  auto j = lines(dir + "/j.txt");
  // The min keeps the range inside a journal of fewer than six lines; the comparison below then
  // fails in the ordinary way.
  std::vector<std::string> head(j.begin(), j.begin() + std::min<size_t>(6, j.size()));
  EXPECT_EQ(head, (std::vector<std::string>{
                      "DataLibrary:INIT \"host\" \"host\"", "EquipmentLookups:INIT \"host\" \"host\"",
                      "QueryServices:INIT \"host\" \"host\"", "CommonLookups:INIT \"host\" \"host\"",
                      "StructureLookups:INIT \"host\" \"host\"", "SystemServices:INIT \"host\" \"host\""}));
  EXPECT_EQ(j.back(), "SystemServices:KILL");
  // The blanks that pad the second argument are part of the line and must match as well.
  EXPECT_NE(std::find(j.begin(), j.end(), "O_VERIFI \"ADMIN\" \"MANT        \" \"Vartu:RptTCO\""), j.end());
}

TEST_F(Cli, FullDiskLeavesNoExportFileAndSaysSo) {
  ASSERT_EQ(sh(vartu() + " demo-db " + db + " --scale 200").status, 0);
  // Enough fuels for an export file well past the file-size limit.
  std::string sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8000) "
                    "INSERT INTO TCO (COMB, DESCRIP, V_GALON) SELECT printf('Z%05d', i), 'Combustible de prueba', i FROM n;";
  // The rows go straight into the base with sqlite3, outside the program and before the limit is
  // set.
  ASSERT_EQ(sh("sqlite3 " + db + " \"" + sql + "\"").status, 0);
  // The limit as a user's shell sets it, the signal it raises left as it comes.
  Result r = sh("bash -c \"ulimit -f 96; exec " + run("--tmpfile " + dir + "/lleno") + "\"");
  // Crossing the limit raises SIGXFSZ, which ends a process that does nothing about it, and the
  // status would then be 128 plus the signal. A 2 shows that the run ended by itself.
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("No se pudo escribir el archivo " + dir + "/lleno.syt: el archivo supera el tamaño permitido"), std::string::npos) << r.out;
  // Neither the export nor its temporary copy nor the base's lock stays.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_NE(e.path().filename().string().rfind("lleno", 0), 0u) << e.path();
}

// A demo database that does not fit names itself and the reason in Spanish,
// and leaves no part of itself.
TEST_F(Cli, DemoDatabaseThatDoesNotFitSaysWhichAndWhy) {
  const std::string big = dir + "/grande.sqlite";
  // The limit here is 300 * 1024 = 307200 bytes, and the large scale is there to go past it.
  Result r = sh("bash -c \"ulimit -f 300; exec " + vartu() + " demo-db " + big + " --scale 20000\"");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("No se pudo crear la base de datos de demostración " + big + ": "), std::string::npos) << r.out;
  // Catches a reason passed on in English, such as SQLite's "disk I/O error".
  EXPECT_EQ(r.out.find(" error"), std::string::npos) << r.out;
  // Compared by prefix, to catch also the files SQLite names after a base and puts beside it, such
  // as its journal.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_NE(e.path().filename().string().rfind("grande", 0), 0u) << e.path();
}

// Every kind of output names the file and the system's reason in Spanish,
// in one form, whichever library or call failed underneath.
TEST_F(Cli, FailedOutputsSayWhichFileAndWhyInSpanish) {
  const std::string missing = dir + "/no-hay/x", under = db + "/x";
  struct Case {
    std::string args, expected;
  } cases[] = {
      {"--dest Archivo --tmpfile " + missing, "No se pudo crear el archivo " + missing + ".syt: no existe la carpeta"},
      {"--dest MetaFile --tmpfile " + missing, "No se pudo crear el archivo " + missing + "001.wmf: no existe la carpeta"},
      {"--dest Disco --tmpfile " + missing + ".pdf --preview print",
       "No se pudo crear el archivo " + missing + ".pdf: no existe la carpeta"},
      {"--tmpfile " + dir + "/a --preview pdf=" + missing + ".pdf",
       "No se pudo crear el archivo " + missing + ".pdf: no existe la carpeta"},
      {"--tmpfile " + dir + "/a --preview dump=" + under,
       "No se pudo crear el archivo " + under + ": una parte de la ruta no es una carpeta"},
      {"--tmpfile " + dir + "/a --preview png=" + under,
       "No se pudo crear el archivo " + under + "/page-001.png: una parte de la ruta no es una carpeta"},
      {"--tmpfile " + dir + "/a --preview png=" + missing,
       "No se pudo crear el archivo " + missing + "/page-001.png: no existe la carpeta"},
      {"--journal " + missing, "No se pudo crear el archivo " + missing + ": no existe la carpeta"},
      {"--events " + missing, "No se pudo leer el archivo " + missing + ": no existe"},
      {"--config " + missing, "No se pudo leer el archivo " + missing + ": no existe"},
  };
  for (const Case& c : cases) {
    Result r = sh(run(c.args));
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_EQ(r.out.find("such"), std::string::npos) << r.out;
  }
  EXPECT_FALSE(fs::exists(dir + "/no-hay"));  // no output makes a folder
  for (const std::string& verb : {std::string("schema"), std::string("entries"), std::string("help RPTTCO"), "subscribe list --db " + db}) {
    Result full = sh("(" + vartu() + " " + verb + " > /dev/full)");
    EXPECT_EQ(full.status, 1) << verb;
    EXPECT_NE(full.out.find("No se pudo escribir la salida: no queda espacio en el disco"), std::string::npos)
        << verb << ": " << full.out;
  }
  Result demo = sh(vartu() + " demo-db " + under);
  EXPECT_EQ(demo.status, 1);
  EXPECT_NE(demo.out.find("No se pudo crear la base de datos de demostración " + under +
                          ": una parte de la ruta no es una carpeta"),
            std::string::npos)
      << demo.out;
}

// The header's product line prints in the report's own font; four reports
// name Arial 8 for it.
TEST_F(Cli, ProductLineOfTheHeaderTakesTheReportsFontUnlessItNamesArial8) {
  // The lines are compared exactly, font and size included. The text of RPTNRPORDENES has two
  // blanks after the dash, which must stay.
  const struct {
    const char* entry;
    const char* line;
  } cases[] = {
      {"RPTNACUBICACION", R"("Arial" 8 "Orven - Kaltro Ltda")"},
      {"RPTNAC", R"("Arial" 8 "Orven - Kaltro Ltda")"},
      {"RPTNOC", R"("Arial" 8 "Orven - Kaltro Ltda")"},
      {"RPTNRPPROCOSTOS", R"("Arial" 8 "Orven - Kaltro Ltda")"},
      {"RPTNRPMAQ", R"("Arial" 10 "Orven - Kaltro Ltda")"},
      {"RPTNRPVENC", R"("Arial" 10 "Orven - Kaltro Ltda")"},
      {"RPTNRPORDENES", R"("Arial" 10 "Orven -  Kaltro Ltda")"},
  };
  for (const auto& c : cases) {
    // Each entry gets a dump of its own, while the output named x is shared by all the cases.
    std::string dump = dir + "/" + c.entry + ".txt";
    Result r = sh(vartu() + " run " + c.entry + " --db " + db + " --tmpfile " + dir + "/x --preview dump=" + dump);
    ASSERT_EQ(r.status, 0) << c.entry << r.out;
    std::ifstream f(dump);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find(c.line), std::string::npos) << c.entry;
  }
}

// No output replaces the base the run reads, however its name is written.
TEST_F(Cli, NoOutputReplacesTheDatabaseInUse) {
  // The count is kept as the text sqlite3 prints. A base that was overwritten would give an error
  // message or another number, and the comparison after each case would fail.
  std::string before = sh("sqlite3 " + db + " 'SELECT COUNT(*) FROM TCO'").out;
  ASSERT_FALSE(before.empty());
  // The same file under another spelling, which a plain comparison of the two names would miss.
  const std::string other = dir + "/./demo.sqlite";
  // The status depends on which output is refused: 2 when it is the run's own destination, 1 for a
  // preview file or the journal. The -wal name is where SQLite keeps the write-ahead log of the
  // base, so it is refused as well.
  const struct {
    std::string args;
    int status;
  } cases[] = {
      {"--dest Disco --tmpfile " + db + " --preview print", 2},
      {"--dest Archivo --tmpfile " + dir + "/a --preview pdf=" + other, 1},
      {"--dest Archivo --tmpfile " + dir + "/a --preview dump=" + db, 1},
      {"--dest Archivo --tmpfile " + dir + "/a --journal " + db + "-wal", 1},
  };
  for (const auto& c : cases) {
    Result r = sh(run(c.args));
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find("base de datos en uso"), std::string::npos) << r.out;
    EXPECT_EQ(sh("sqlite3 " + db + " 'SELECT COUNT(*) FROM TCO'").out, before) << c.args;
  }
  // A base whose export file would be the database.
  ASSERT_EQ(sh("cp " + db + " " + dir + "/x.syt").status, 0);
  // --tmpfile is given without its extension, so the clash with the base appears only once .syt is
  // added.
  Result r = sh(vartu() + " run RPTTCO --db " + dir + "/x.syt --dest Archivo --tmpfile " + dir + "/x");
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("x.syt es la base de datos en uso"), std::string::npos) << r.out;
}

TEST_F(Cli, EmailSendsTheBundleOverSmtp) {
  // Has to exist before the configuration is written, which takes the url from it.
  vartu::test::SmtpServer server;
  std::ofstream(dir + "/vartu.conf") << "[mail]\nurl=" << server.url()
                                     << "\nfrom=informes@andina.example\nto=jefe@andina.example, taller@andina.example\n";
  Result r = sh(run("--dest Email --tmpfile " + dir + "/correo --config " + dir + "/vartu.conf"));
  ASSERT_EQ(r.status, 0) << r.out;
  auto msgs = server.messages();
  ASSERT_EQ(msgs.size(), 1u);
  // Two addresses in the list make one message with two recipients, not two messages.
  EXPECT_EQ(msgs[0].rcpt.size(), 2u);
  // The names of the manifest and of the first page show that both went into the message.
  EXPECT_NE(msgs[0].data.find("correo.wsy"), std::string::npos);
  EXPECT_NE(msgs[0].data.find("correo001.wmf"), std::string::npos);
}

// The desktop keeps its settings in ~/.config/vartu/vartu.conf; a batch
// run without --config reads the same file, so mail set up there reaches it.
TEST_F(Cli, MailSetUpInTheUsersSettingsReachesABatchRun) {
  vartu::test::SmtpServer server;
  fs::create_directories(dir + "/home/.config/vartu");
  fs::create_directories(dir + "/work");
  std::ofstream(dir + "/home/.config/vartu/vartu.conf")
      << "[desk]\ndatabase=" << db << "\n[mail]\nurl=" << server.url()
      << "\nfrom=informes@andina.example\nto=jefe@andina.example\n";
  Result r = sh("cd " + dir + "/work && env -u XDG_CONFIG_HOME HOME=" + dir + "/home " +
                run("--dest Email --tmpfile " + dir + "/correo"));
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(server.messages().size(), 1u);
  // A vartu.conf in the working folder comes first, as for the desktop.
  std::ofstream(dir + "/work/vartu.conf") << "[mail]\nurl=smtp://127.0.0.1:1\nfrom=a@b.example\nto=c@d.example\n";
  r = sh("cd " + dir + "/work && env -u XDG_CONFIG_HOME HOME=" + dir + "/home " +
         run("--dest Email --tmpfile " + dir + "/correo"));
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_EQ(server.messages().size(), 1u);
}

TEST_F(Cli, RefusedMailIsReportedAndTheExitSaysSo) {
  vartu::test::SmtpServer server({.refuseRcpt = {"*"}});
  std::ofstream(dir + "/vartu.conf") << "[mail]\nurl=" << server.url()
                                     << "\nfrom=informes@andina.example\nto=jefe@andina.example\n";
  Result r = sh(run("--dest Email --tmpfile " + dir + "/correo --config " + dir + "/vartu.conf"));
  // 3 sets failed mail apart from a usage error, 1, and a cancelled run, 2.
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_NE(r.out.find("No se pudo enviar el correo"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(dir + "/correo.wsy"));  // the bundle itself is complete
}

// A base holds 60 characters, accents and all: every file of the run
// takes its whole name (the bytes are more than 80 here), two bases that
// differ only at their end stay apart, and the mail finds its manifest.
TEST_F(Cli, AnAccentedBaseOfSixtyCharactersNamesEveryFileWhole) {
  vartu::test::SmtpServer server;
  std::ofstream(dir + "/vartu.conf") << "[mail]\nurl=" << server.url()
                                     << "\nfrom=informes@andina.example\nto=jefe@andina.example\n";
  std::string stem;
  for (size_t i = 0; i < 60 - dir.size() - 1 - std::string("-febrero").size(); ++i) stem += "ñ";
  const std::string enero = dir + "/" + stem + "-enero", febrero = dir + "/" + stem + "-febrero";
  ASSERT_GT(febrero.size(), 80u);
  for (const std::string& base : {enero, febrero})
    for (const char* dest : {"Archivo", "MetaFile", "Email"}) {
      Result r = sh(run(std::string("--dest ") + dest + " --tmpfile '" + base + "' --config " + dir + "/vartu.conf"));
      EXPECT_EQ(r.status, 0) << dest << " " << base << "\n" << r.out;
    }
  for (const std::string& base : {enero, febrero}) {
    EXPECT_EQ(lines(base + ".syt").size(), 5u) << base;
    auto manifest = lines(base + ".wsy");
    ASSERT_EQ(manifest.size(), 2u) << base;
    EXPECT_EQ(manifest[1], base + "001.wmf");
    EXPECT_TRUE(fs::exists(manifest[1]));
  }
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"demo.sqlite", "vartu.conf", stem + "-enero.syt",
                                             stem + "-enero.wsy", stem + "-enero001.wmf", stem + "-febrero.syt",
                                             stem + "-febrero.wsy", stem + "-febrero001.wmf"}));
  EXPECT_EQ(server.messages().size(), 2u);
}

}  // namespace
