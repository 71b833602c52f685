// The fuel table listing from its entry point to every destination.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "harness.h"
#include "frame/threads.h"
#include "runtime/report_frame.h"
#include "vartu/host/context.h"
#include "vartu/runtime/printer.h"

// Runs the entry point through a scripted Host and judges each run by what it leaves behind:
// response, export file, page bundle, printer state, preview and journal. A test builds its Host
// with the SQL for its rows and queues the destination answer before the call, since the run takes
// it from the script. A response of 1 is a finished run; 2 is one that was cancelled, refused or
// failed. Tests that touch state belonging to the running thread start a thread of their own
// instead of using h.call, and two tests swap in a toolkit that presses Cancel itself.
extern "C" void VARTU_RPTTCO();

namespace vartu::test {
namespace {

namespace fs = std::filesystem;

// The rows go in as GA, AC, GN, so a listing in the order AC, GA, GN must come from the key and
// not from insertion. The amounts cover zero, one decimal and three decimals, and GN has an empty
// description.
const char* kThree =
    "INSERT INTO TCO (COMB, DESCRIP, V_GALON) VALUES ('GA','Gasolina Corriente',0);"
    "INSERT INTO TCO (COMB, DESCRIP, V_GALON) VALUES ('AC','ACPM',8500.5);"
    "INSERT INTO TCO (COMB, DESCRIP, V_GALON) VALUES ('GN','',12345.678);";

TEST(Rpttco, ExportFileHasOneLinePerFuelInKeyOrder) {
  Host h(kThree);
  h.script.add("dest Archivo " + h.base());
  ASSERT_EQ(h.call(VARTU_RPTTCO), 1);
  // Amounts are filled with zeros to twelve integer digits and rounded to two decimals: 12345.678
  // becomes 000000012345.68. A comma also follows the last field, and GN's empty description
  // leaves two commas side by side.
  EXPECT_EQ(readLines(h.base() + ".syt"),
            (std::vector<std::string>{"AC,ACPM,000000008500.50,", "GA,Gasolina Corriente,000000000000.00,",
                                      "GN,,000000012345.68,"}));
  EXPECT_EQ(h.preview.shown, 1);
  EXPECT_TRUE(h.preview.maximized);
  // Detail values sit at their places inside the printing area.
  EXPECT_NE(h.preview.dump.find("text 1303 1302 \"Arial\" 8 \"AC\""), std::string::npos) << h.preview.dump;
  // GA's zero amount is printed on the page, not left blank, and without the leading zeros of the
  // export line.
  EXPECT_NE(h.preview.dump.find("\"0.00\""), std::string::npos) << h.preview.dump;
  EXPECT_NE(h.preview.dump.find("\"Tabla de Combustibles\""), std::string::npos);
  EXPECT_NE(h.preview.dump.find("\"Ref.Vartu:RptTCO\""), std::string::npos);
  EXPECT_NE(h.preview.dump.find("\"Página     1\""), std::string::npos);
  EXPECT_NE(h.preview.dump.find("\"1 / 1\""), std::string::npos);  // the host numbered the page
  EXPECT_FALSE(fs::exists(h.base() + ".wsy"));
}

TEST(Rpttco, HostServicesAreCalledWithTheirArgumentsInOrder) {
  Host h(kThree);
  h.script.add("dest archivo " + h.base() + "\nkey Alt+F11");
  ASSERT_EQ(h.call(VARTU_RPTTCO), 1);
  auto j = h.journalLines();
  // MANT arrives padded with blanks to twelve characters, and the first argument of O_TRAERTF has
  // an underscore where the procedure name has its colon. The fifth entry holds just the start of
  // its call, so the loop below stops at four and that line is matched in pieces.
  std::vector<std::string> expected = {
      "O_GETDEV",
      "O_VERIFI \"ADMIN\" \"MANT        \" \"Vartu:RptTCO\"",
      "LEERSPR \"MANT        \" \"Vartu:RptTCO\"",
      "O_TRAERTF \"Vartu_RptTCO\" \"MANT        \" \"Vartu\" \"Vartu:RptTCO\"",
      "CONTEOPAGINAS \"" + std::string() ,
  };
  // Ends the test here if the journal is shorter, because j[4] is read below.
  ASSERT_GE(j.size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(j[i], expected[i]);
  EXPECT_EQ(j[4].rfind("CONTEOPAGINAS ", 0), 0u);
  EXPECT_NE(j[4].find("\"1\" \"1\""), std::string::npos);
  // "archivo" in lower case still makes the export file.
  EXPECT_EQ(readLines(h.base() + ".syt").size(), 3u);
}

TEST(Rpttco, EmptyTableGivesHeaderPageAndEmptyExportFile) {
  Host h;
  h.script.add("dest Archivo " + h.base());
  ASSERT_EQ(h.call(VARTU_RPTTCO), 1);
  ASSERT_TRUE(fs::exists(h.base() + ".syt"));
  EXPECT_EQ(fs::file_size(h.base() + ".syt"), 0u);
  EXPECT_EQ(h.preview.pages, 1u);
  // The first fuel code would sit at 1303,1302: the area's corner 365,1292 plus the control's own
  // 938,10. No text there means no detail line was printed.
  EXPECT_EQ(h.preview.dump.find("text 1303 1302"), std::string::npos);
}

TEST(Rpttco, MetaFileMakesNumberedPagesAndManifestWithoutMail) {
  // Seventy rows make three pages: 29 details of height 260 take 7540 of the area's 7698, and a
  // thirtieth would need 7800, so the pages hold 29, 29 and 12.
  Host h(fuelRows(70));
  h.script.add("dest MetaFile " + h.base());
  ASSERT_EQ(h.call(VARTU_RPTTCO), 1);
  auto manifest = readLines(h.base() + ".wsy");
  // One line describes the report and one path follows for each of the three pages. The count is
  // asserted because the loop indexes up to manifest[3].
  ASSERT_EQ(manifest.size(), 4u);
  EXPECT_EQ(manifest[0], "#REPORT,AT(365,1292,8115,7698),PAPER(PAPER:LETTER)#DETAIL,AT(,,,260)");
  for (int i = 1; i <= 3; ++i) {
    std::string name = h.base() + "00" + std::to_string(i) + ".wmf";
    EXPECT_EQ(manifest[static_cast<size_t>(i)], name);
    page::Page p = page::readWmf(name);
    // The page number is the last thing drawn on each page. Its total, 3, is known only when the
    // last page has been made.
    EXPECT_EQ(p.ops.back().text, std::to_string(i) + " / 3");
  }
  EXPECT_FALSE(fs::exists(h.base() + "004.wmf"));
  EXPECT_FALSE(fs::exists(h.base() + ".syt"));
  for (auto& l : h.journalLines()) EXPECT_EQ(l.find("O_ENVIARMAIL"), std::string::npos);
}

TEST(Rpttco, BundleDestinationsStillPreviewAndPrintTheirPages) {
  for (const char* dest : {"MetaFile", "email"}) {
    Host h(fuelRows(70));
    h.preview.print = true;
    // Sends the printed output to a file that can be inspected. It is set again on each pass
    // because the path belongs to that pass's Host.
    Printer::instance().setPrintToFile(true, h.path + "/impreso.pdf");
    h.script.add(std::string("dest ") + dest + " " + h.base());
    ASSERT_EQ(h.call(VARTU_RPTTCO), 1) << dest;
    EXPECT_EQ(readLines(h.base() + ".wsy").size(), 4u) << dest;
    EXPECT_EQ(h.preview.shown, 1) << dest;
    EXPECT_EQ(h.preview.pages, 3u) << dest;
    ASSERT_TRUE(fs::exists(h.path + "/impreso.pdf")) << dest << ": the user's print choice was dropped";
    EXPECT_EQ(readFile(h.path + "/impreso.pdf").substr(0, 5), "%PDF-");
  }
}

TEST(Rpttco, DiscoPrintsToTheGenericPrinterFileWithCopies) {
  Host h(kThree);
  CTX::GENPRINT.set("PDF");
  CTX::NCOPIAS.set(2);
  Printer::instance().setDevice("Oficina");
  h.preview.print = true;
  h.script.add("dest Disco " + h.base());
  ASSERT_EQ(h.call(VARTU_RPTTCO), 1);
  // The printer chosen before the run is kept in SAVPRINTER, while the generic one from GENPRINT
  // is still the current device when the run ends.
  EXPECT_EQ(CTX::SAVPRINTER.trimmed(), "Oficina");
  EXPECT_EQ(Printer::instance().device(), "PDF");
  ASSERT_TRUE(fs::exists(h.base()));
  EXPECT_EQ(readFile(h.base()).substr(0, 5), "%PDF-");
  EXPECT_EQ(Printer::instance().state().copies, 2);
}

TEST(Rpttco, LowerCaseDiscoDoesNotRedirectToAFile) {
  Host h(kThree);
  h.script.add("dest disco " + h.base());
  CTX::NCOPIAS.set(3);
  ASSERT_EQ(h.call(VARTU_RPTTCO), 1);
  // Unlike "archivo", which works in lower case, this destination must be spelled "Disco" to
  // redirect the printer.
  EXPECT_FALSE(Printer::instance().state().toFile);
  EXPECT_FALSE(fs::exists(h.base()));
  EXPECT_EQ(Printer::instance().state().copies, 3);  // copies apply to every destination
}

TEST(Rpttco, CancelledDestinationStopsBeforeAnythingOpens) {
  Host h(kThree);
  h.script.add("dest cancel");
  EXPECT_EQ(h.call(VARTU_RPTTCO), 2);
  // The run stops right after asking for the destination: the access check O_VERIFI, which comes
  // next in a full run, is not reached.
  EXPECT_EQ(h.journalLines(), (std::vector<std::string>{"O_GETDEV"}));
  EXPECT_EQ(h.preview.shown, 0);
  EXPECT_TRUE(h.toolkit->windows.empty());
}

TEST(Rpttco, RefusedAccessCreatesNoExportFile) {
  Host h(kThree);
  CTX::USUARIO.set("INVITADO");
  h.script.add("dest Archivo " + h.base());
  EXPECT_EQ(h.call(VARTU_RPTTCO), 2);
  EXPECT_FALSE(fs::exists(h.base() + ".syt"));
  EXPECT_TRUE(h.toolkit->windows.empty());
}

TEST(Rpttco, CancelButtonSecurityFollowsTheGroupRule) {
  // The first character of a rule goes into NOEJEC and the second into VER. With 1 the rule
  // applies at request 0; with 2 it does nothing at request 0 and applies at request 2. Then D in
  // either case disables the button, H hides it and a blank leaves it alone.
  struct Case {
    const char* rule;
    int request;
    bool disabled, hidden;
  } cases[] = {
      {"1d", 0, true, false}, {"1H", 0, false, true}, {"2D", 0, false, false},
      {"2D", 2, true, false}, {"2 ", 2, false, false},
  };
  for (const Case& c : cases) {
    std::string sql = std::string(kThree) +
                      "INSERT INTO SEG_CONTROL (APLICACION, PROCESO, CONTROL, GRUPO, NOEJEC, VER) VALUES "
                      "('MANT','Vartu:RptTCO','?Progress:Cancel','ADM','" +
                      std::string(1, c.rule[0]) + "','" + std::string(1, c.rule[1]) + "');";
    Host h(sql);
    h.script.add("dest Archivo " + h.base());
    // The destination dialog gives back a request other than 2 when it is accepted.
    std::thread t([&] {
      // The request must be set on the thread that makes the run, so this test cannot go through
      // h.call.
      host::globalRequest() = static_cast<uint8_t>(c.request);
      VARTU_RPTTCO();
    });
    t.join();
    const WindowControl* cancel = h.toolkit->shownControl("?Progress:Cancel");
    ASSERT_NE(cancel, nullptr) << c.rule;
    EXPECT_EQ(cancel->disabled, c.disabled) << c.rule << " request " << c.request;
    EXPECT_EQ(cancel->hidden, c.hidden) << c.rule << " request " << c.request;
  }
}

TEST(Rpttco, ProgressWindowHasItsFourControls) {
  Host h(kThree);
  h.script.add("dest Archivo " + h.base());
  ASSERT_EQ(h.call(VARTU_RPTTCO), 1);
  ASSERT_EQ(h.toolkit->windows.size(), 1u);
  auto& w = h.toolkit->windows[0];
  EXPECT_EQ(w.title, "Generando Reportes...");
  ASSERT_EQ(w.controls.size(), 4u);
  EXPECT_EQ(w.controls[0].name, "?Progress:Thermometer");
  EXPECT_EQ(w.controls[3].name, "?Progress:Cancel");
  EXPECT_EQ(w.controls[3].text, "Cancel");
}

TEST(Rpttco, CancelPreviewsThePagesSoFarAsIncompleteAndPublishesNoExportFile) {
  Host h("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
         "INSERT INTO TCO (COMB, DESCRIP, V_GALON) SELECT printf('Z%05d', i), 'Combustible', i FROM n;");
  // The replacement goes both into the Host, whose checks read h.toolkit, and into the runtime
  // through installToolkit. The 200000 rows keep the run going until its first tick, when this
  // toolkit cancels.
  auto toolkit = std::make_shared<CancelAfterFirstTick>(&h.script);
  h.toolkit = toolkit;
  installToolkit(toolkit);
  h.script.add("dest Archivo " + h.base());
  EXPECT_EQ(h.call(VARTU_RPTTCO), 2);
  ASSERT_TRUE(toolkit->pressed) << "the run ended before its first tick was shown";
  EXPECT_FALSE(fs::exists(h.base() + ".syt"));
  // Looks for the base name anywhere in a file name, so a half-written export under another
  // extension or prefix is caught as well.
  for (auto& e : fs::directory_iterator(h.path))
    EXPECT_EQ(e.path().filename().string().find("salida"), std::string::npos) << e.path();
  EXPECT_EQ(h.preview.shown, 1);
  EXPECT_GT(h.preview.pages, 0u);
  EXPECT_TRUE(h.preview.incomplete);
}

// The user's Cancel that reaches the run while its last records are read
// (the progress window still showed it going) cancels it: nothing of the
// run is published yet.
class CancelAsTheLastRecordsAreRead : public RecordingToolkit {
 public:
  using RecordingToolkit::RecordingToolkit;
  // Notes the moment the thermometer shows 100 while the window's timer still runs. The timer is
  // tested first, so the thermometer is looked up only in a window that has one running.
  void changed(WindowModel& w) override {
    if (w.timer() > 0 && w.control("?Progress:Thermometer")->progress == 100) read = true;
    RecordingToolkit::changed(w);
  }
  // Answers the first wait after that moment with an Accepted event on the Cancel button. Setting
  // pressed makes it happen once; other waits go to the recording toolkit.
  std::optional<WindowEvent> waitUser(WindowModel& w, std::chrono::steady_clock::time_point deadline) override {
    if (w.timer() > 0 && read && !pressed) {
      pressed = true;
      return WindowEvent{EventCode::Accepted, w.control("?Progress:Cancel")->feq, 0, {}};
    }
    return RecordingToolkit::waitUser(w, deadline);
  }
  // read is set by changed and consumed by waitUser; pressed lets the test prove that the Cancel
  // was really given.
  bool read = false, pressed = false;
};

TEST(Rpttco, ACancelGivenAsTheLastRecordsAreReadCancelsTheRun) {
  Host h(kThree);
  auto toolkit = std::make_shared<CancelAsTheLastRecordsAreRead>(&h.script);
  h.toolkit = toolkit;
  installToolkit(toolkit);
  h.script.add("dest Archivo " + h.base());
  EXPECT_EQ(h.call(VARTU_RPTTCO), 2);
  EXPECT_TRUE(toolkit->pressed);
  EXPECT_FALSE(fs::exists(h.base() + ".syt"));
  EXPECT_TRUE(h.preview.incomplete);
}

TEST(Rpttco, ExportFileThatCannotBeCreatedIsReported) {
  Host h(kThree);
  h.script.add("dest Archivo " + h.path + "/no/such/folder/salida");
  EXPECT_EQ(h.call(VARTU_RPTTCO), 2);
  ASSERT_FALSE(h.messages.shown.empty());
  EXPECT_NE(h.messages.shown[0].find("No se pudo crear el archivo"), std::string::npos);
}

TEST(Rpttco, MissingTableIsReportedAndNothingIsLeft) {
  Host h("DROP TABLE TCO;");
  h.script.add("dest Archivo " + h.base());
  EXPECT_EQ(h.call(VARTU_RPTTCO), 2);
  ASSERT_FALSE(h.messages.shown.empty());
  EXPECT_FALSE(fs::exists(h.base() + ".syt"));
}

TEST(Rpttco, SecondCallOnTheSameThreadSetsUpOnce) {
  Host h(kThree);
  // One destination answer for each of the two calls.
  h.script.add("dest Archivo " + h.base() + "\ndest Archivo " + h.base());
  int setups = -1;
  std::thread t([&] {
    VARTU_RPTTCO();
    VARTU_RPTTCO();
    // Read inside the thread, because module::thread() gives the state of the thread that calls
    // it. The -1 above would show that this line never ran.
    setups = module::thread().reports[static_cast<size_t>(module::reportIndex("RPTTCO"))].setups;
  });
  t.join();
  EXPECT_EQ(setups, 1);
}

}  // namespace
}  // namespace vartu::test
