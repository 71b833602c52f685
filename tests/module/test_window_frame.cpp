// The parameter-window frame on the headless toolkit: start, control
// security, hot keys, calendar and lookup buttons, looked-up entries,
// ranges, selection texts and close.
#include <gtest/gtest.h>

#include <filesystem>

#include "context/module_vars.h"
#include "frame/module.h"
#include "harness.h"
#include "runtime/window_frame.h"
#include "vartu/host/context.h"
#include "vartu/runtime/clock.h"

// Drives one test window through scripted input and checks what remains afterwards: the global
// variables, the recorded toolkit windows, the shown messages and the host's journal. Each test
// builds a Host with some table rows, sets the globals it needs, and hands a script of one command
// per line to the fixture, which runs the window on its own thread and waits for it. Expectations
// are read only after that thread has ended. The single window description is shared by the tests,
// so a change to its controls, secured names or ranges reaches the expected journal lines and
// counts too.
extern "C" void VARTU_RPTTCO();

namespace vartu::test {
namespace {

using namespace vartu::module;
using K = ControlKind;

// A window with every kind of control the frame handles: two looked-up
// equipment entries with their lookup buttons and range, a date with its
// calendar, a free code and a report button that builds a filter.
const WindowDescription kWindow{
    .entry = "WNDPRUEBA",
    .procedure = "Vartu:WndPrueba",
    .title = "Prueba",
    .w = 200,
    .h = 100,
    .controls = {
        {.kind = K::Prompt, .text = "Desde", .at = {5, 5}},
        {.kind = K::Entry, .name = "?glo:nro_maquina", .var = "GLO:NRO_MAQUINA", .pic = "@s12", .at = {30, 5, 50, 9}, .lookup = 1},
        {.kind = K::Button, .name = "?CallLookup", .text = "...", .at = {82, 5, 10, 9}, .action = lookupFor("?glo:nro_maquina")},
        {.kind = K::Entry, .name = "?glo:nro_maquina_h", .var = "GLO:NRO_MAQUINA_H", .pic = "@s12", .at = {100, 5, 50, 9}, .lookup = 2},
        {.kind = K::Button, .name = "?CallLookup:2", .text = "...", .at = {152, 5, 10, 9}, .action = lookupFor("?glo:nro_maquina_h")},
        {.kind = K::Entry, .name = "?glo:fecha_d", .var = "GLO:FECHA_D", .pic = "@d5.", .at = {30, 20, 36, 9}},
        {.kind = K::Button, .name = "?Button5", .text = "C", .at = {68, 20, 10, 9}, .action = calendarOn("?glo:fecha_d")},
        {.kind = K::Entry, .name = "?glo:desde", .var = "GLO:DESDE", .pic = "@s20", .at = {30, 35, 50, 9}},
        {.kind = K::Button, .name = "?Button2", .text = "Aceptar", .at = {30, 60, 40, 11},
         .action = runs(&VARTU_RPTTCO,
                        [](WindowRun&) {
                          // Runs when the button is pressed, so the filter takes the values the
                          // entries hold then. The operators go into the text with their blanks as
                          // written: the two blanks before "<=" appear again in the filter the
                          // last test expects.
                          GLO::FILTRADO.set(WindowRun::allOf(
                              {WindowRun::condition("MAQ:NRO_MAQUINA", " >= ", GLO::NRO_MAQUINA.trimmed()),
                               WindowRun::condition("MAQ:DESCRIPCION", "  <= ", GLO::DESDE.trimmed())}));
                        })},
        {.kind = K::Button, .name = "?Close", .text = "Salir", .at = {80, 60, 40, 11}},
    },
    .secured = {"?glo:nro_maquina", "?CallLookup", "?glo:nro_maquina_h", "?CallLookup:2", "?glo:fecha_d",
                "?Button5", "?Button2", "?Close"},
    .tables = {host::TableId::MAQ},
    .lookups = {{1, &host::Services::SLCMAQ, MAQ::NRO_MAQUINA, MAQ::MAQLLAVE},
                {2, &host::Services::SLCMAQ, MAQ::NRO_MAQUINA, MAQ::MAQLLAVE}},
    .ranges = {{"?glo:nro_maquina", "?glo:nro_maquina_h"}},
};

// The codes are text of different lengths, so text order and number order disagree: '9' sorts
// after both '10' and '300'. Code 555 is left out on purpose, because the lookup tests need a code
// that does not exist.
const char* kEquipment =
    "INSERT INTO MAQ (NRO_MAQUINA, DESCRIPCION) VALUES ('100','Volqueta'),('200','Cargador'),"
    "('9','Grua'),('10','Tractor'),('300','Bulldozer');";

// The journal line expected when security is defined. It holds the eight names of the window's
// secured list, in that order and joined by commas, so it must change together with that list;
// "?glo:desde" is not secured and is absent.
const std::string kQueue =
    "CTX045 \"?glo:nro_maquina,?CallLookup,?glo:nro_maquina_h,?CallLookup:2,?glo:fecha_d,?Button5,?Button2,"
    "?Close\" \"\"";

// Isolates each test from state that outlives it: the GLO variables are emptied and the INI file
// is moved to a temporary folder, so no saved window place carries over from another test.
class WndFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kept before Init changes it, so that TearDown can point the shared INI object back to the
    // file it had.
    iniBefore_ = ownIni().fileName();
    ownIni().Init(iniDir_.path().toStdString() + "/Vartu.INI");
    GLO::NRO_MAQUINA.clear();
    GLO::NRO_MAQUINA_H.clear();
    GLO::FECHA_D.clear();
    GLO::DESDE.clear();
    GLO::FILTRADO.clear();
  }
  void TearDown() override { ownIni().Init(iniBefore_); }

  // Runs the test window on a thread of its own, as the host calls it.
  int open(Host& h, const std::string& script, uint8_t request = 0) {
    // The script has to be queued before the thread starts, since the window reads its input from
    // it while it runs.
    h.script.add(script);
    int response = -1;
    std::thread t([&] {
      // Request and response are set and read on the same thread that runs the window, around the
      // call.
      host::globalRequest() = request;
      runWindow(kWindow);
      response = host::globalResponse();
    });
    // The thread writes to response by reference, so it must have ended before the value is
    // returned and before a test looks at globals or recorded windows.
    t.join();
    return response;
  }
  // Gives the first recorded window with that title, or nullptr if none was shown. The pointer
  // leads into the toolkit's own list, so it must not be used after the Host is gone.
  static const RecordingToolkit::Shown* shown(Host& h, const std::string& title = "Prueba") {
    for (auto& w : h.toolkit->windows)
      if (w.title == title) return &w;
    return nullptr;
  }
  // Matches the name exactly, case included. A missing control throws, which fails the test with
  // the name instead of returning something to compare by accident.
  static const WindowControl& ctl(const RecordingToolkit::Shown& w, const std::string& name) {
    for (auto& c : w.controls)
      if (c.name == name) return c;
    throw std::logic_error("sin control " + name);
  }
  static int count(Host& h, const std::string& prefix) {
    int n = 0;
    // Searching backwards from position 0 can match only at the start of the line, so a name that
    // appears later as an argument is not counted.
    for (auto& l : h.journalLines()) n += l.rfind(prefix, 0) == 0;
    return n;
  }

  QTemporaryDir iniDir_;
  std::string iniBefore_;
};

TEST_F(WndFrame, OpensInOrderAndClosesWithResponseTwoSavingItsPlace) {
  Host h(kEquipment);
  EXPECT_EQ(open(h, "key Alt+F11"), 2);
  auto j = h.journalLines();
  // Stops the test here if lines are missing, because the next checks index the first three.
  ASSERT_GE(j.size(), 3u);
  EXPECT_EQ(j[0], "O_VERIFI \"ADMIN\" \"MANT        \" \"Vartu:WndPrueba\"");
  EXPECT_EQ(j[1], "LEERSPR \"MANT        \" \"Vartu:WndPrueba\"");
  EXPECT_EQ(j[2], "O_TRAERTF \"Vartu_WndPrueba\" \"MANT        \" \"Vartu\" \"Vartu:WndPrueba\"");
  EXPECT_EQ(CTX::PROCESO.trimmed(), "Vartu:WndPrueba");
  // No place was saved before, so the width written at close is the 200 of the description.
  EXPECT_EQ(ownIni().Fetch("Vartu:WndPrueba", "Width"), "200");
  const auto* w = shown(h);
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(ctl(*w, "?Button2").disabled);
}

TEST_F(WndFrame, PlaceFromTheIniFileIsRestored) {
  Host h(kEquipment);
  // The size differs from the described 200 by 100, so a saved height of 110 can only come from
  // this entry.
  ownIni().UpdatePlace("Vartu:WndPrueba", {12, 34, 220, 110});
  // What the close saves is the place the window had: the one restored.
  EXPECT_EQ(open(h, ""), 2);
  EXPECT_EQ(ownIni().Fetch("Vartu:WndPrueba", "XPos"), "12");
  EXPECT_EQ(ownIni().Fetch("Vartu:WndPrueba", "Height"), "110");
}

// What the toolkit is given when the window opens: the adapter draws the
// window in its font, lets it be sized only with a resizer, and labels a
// check box with its caption while its text is its value.
TEST_F(WndFrame, TheModelCarriesTheWindowsFontResizerAndCheckBoxCaption) {
  struct Opened : RecordingToolkit {
    using RecordingToolkit::RecordingToolkit;
    // Copies what it needs before passing the model on, so the values are those of the moment of
    // opening. The check box still reads "0" there; the default of 1 shows only in the control
    // looked up after the run.
    void opened(WindowModel& w) override {
      font = w.font;
      resizer = w.resizer;
      if (const WindowControl* c = w.control("?LOC:EQPC")) check = *c;
      RecordingToolkit::opened(w);
    }
    std::string font;
    bool resizer = false;
    WindowControl check;
  };
  for (bool catalogue : {false, true}) {
    Host h(kEquipment);
    Opened tk(&h.script);
    installToolkit(borrowed(tk));
    // A copy, because the shared description is constant and the other tests rely on it unchanged.
    WindowDescription d = kWindow;
    if (catalogue) d.font = "MS Sans Serif", d.resizer = true;
    d.controls.push_back({.kind = K::Check, .name = "?LOC:EQPC", .text = "Selecciona Equipos ?", .var = "LOC:EQPC",
                          .at = {5, 80}});
    d.locals = {{"LOC:EQPC", {VarType::Byte}}};
    d.defaults = [](WindowRun& w) { w.var("LOC:EQPC").set(1); };
    std::thread t([&] { runWindow(d); });
    t.join();
    // The Host's toolkit goes back in before the local one, which was only lent, is destroyed at
    // the end of this pass.
    installToolkit(h.toolkit);
    EXPECT_EQ(tk.font, catalogue ? "MS Sans Serif" : "Arial");
    EXPECT_EQ(tk.resizer, catalogue);
    EXPECT_EQ(tk.check.caption, "Selecciona Equipos ?");
    EXPECT_EQ(tk.check.text, "0") << "its value, not its caption";
    const WindowControl* shownCheck = tk.shownControl("?LOC:EQPC");
    ASSERT_NE(shownCheck, nullptr);
    EXPECT_EQ(shownCheck->text, "1");
    EXPECT_EQ(shownCheck->caption, "Selecciona Equipos ?");
  }
}

TEST_F(WndFrame, AccessRefusedShowsNothingAndOpensNothing) {
  Host h(kEquipment);
  CTX::USUARIO.set("INVITADO");
  // The response is 2 as after a normal close, so it does not tell a refusal apart; the empty
  // window list, the single journal line and the unsaved place do.
  EXPECT_EQ(open(h, "key Alt+F11"), 2);
  EXPECT_TRUE(h.toolkit->windows.empty());
  EXPECT_EQ(h.journalLines(), (std::vector<std::string>{"O_VERIFI \"INVITADO\" \"MANT        \" \"Vartu:WndPrueba\""}));
  EXPECT_TRUE(ownIni().Fetch("Vartu:WndPrueba", "XPos").empty());
}

TEST_F(WndFrame, ControlSecurityFollowsTheGroupRuleAndTheQueueKeepsEveryName) {
  // The rule's first character goes to NOEJEC and its second to VER. By these cases "1" applies
  // with request 0, while "2" applies with request 2 but not 0: "2D" leaves the button enabled for
  // 0 and disables it for 2. The letter picks disabled or hidden in either case, and a blank does
  // neither.
  struct Case {
    const char* rule;
    uint8_t request;
    bool disabled, hidden;
  } cases[] = {
      {"1d", 0, true, false}, {"1H", 0, false, true}, {"2D", 0, false, false},
      {"2D", 2, true, false}, {"2 ", 2, false, false}, {"3D", 2, false, false},
  };
  for (const Case& c : cases) {
    Host h(std::string(kEquipment) +
           "INSERT INTO SEG_CONTROL (APLICACION, PROCESO, CONTROL, GRUPO, NOEJEC, VER) VALUES "
           "('MANT','Vartu:WndPrueba','?BUTTON2','ADM','" + std::string(1, c.rule[0]) + "','" +
           std::string(1, c.rule[1]) + "');");
    open(h, "key Alt+F12\nmessage yes", c.request);
    const auto* w = shown(h);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ctl(*w, "?Button2").disabled, c.disabled) << c.rule << " " << int(c.request);
    EXPECT_EQ(ctl(*w, "?Button2").hidden, c.hidden) << c.rule << " " << int(c.request);
    EXPECT_FALSE(ctl(*w, "?Button5").disabled || ctl(*w, "?Button5").hidden);
    // One read for each of the eight secured names, whether or not a rule exists for it.
    EXPECT_EQ(count(h, "LEERSCC "), 8) << c.rule;
    EXPECT_TRUE(h.journalHas("LEERSCC \"MANT        \" \"Vartu:WndPrueba\" \"?Button2\" \"ADM \"")) << c.rule;
    EXPECT_TRUE(h.journalHas(kQueue)) << c.rule;
  }
}

TEST_F(WndFrame, WithoutSecurityDefinedEveryControlStaysButTheQueueIsFilled) {
  Host h(kEquipment);
  open(h, "key Alt+F12\nmessage yes");
  // With no control rules in the tables the names are not read one by one, yet the queue below is
  // still written.
  EXPECT_EQ(count(h, "LEERSCC"), 0);
  for (auto& c : shown(h)->controls) EXPECT_FALSE(c.disabled || c.hidden) << c.name;
  EXPECT_TRUE(h.journalHas("O_VERIFI \"ADMIN\" \"MANT        \" \"CTX045\""));
  EXPECT_TRUE(h.journalHas(kQueue));
}

TEST_F(WndFrame, AltF12AsksFirstAndCancelOrRefusalChangesNothing) {
  {
    Host h(kEquipment);
    CTX::CNFOPCION.set("2.1  ");
    open(h, "key Alt+F12\nmessage cancel");
    ASSERT_EQ(h.messages.shown.size(), 1u);
    EXPECT_EQ(h.messages.shown[0],
              "VARTU VERSION 2.1: Define Seguridad en Vartu| para el Procedimiento :| ? Vartu:WndPrueba");
    // Only the check made on opening. The one for CTX045 would come after a "yes", as the next
    // block shows.
    EXPECT_EQ(count(h, "O_VERIFI"), 1);
    EXPECT_EQ(count(h, "CTX045"), 0);
  }
  {
    // The user may open the window but not define its security.
    Host h(std::string(kEquipment) +
           "INSERT INTO SEG_ACCESO (USUARIO, APLICACION, PROCESO, A_ADI, A_MOD, A_BOR, A_VERONLY) "
           "VALUES ('ANA','MANT','Vartu:WndPrueba',1,0,0,0);");
    CTX::USUARIO.set("ANA");
    // Emptied so that the last check proves the window put its own name there, and that the
    // refused check for CTX045 left it standing.
    CTX::PROCESO.set("");
    open(h, "key Alt+F12\nmessage yes");
    EXPECT_TRUE(h.journalHas("O_VERIFI \"ANA\" \"MANT        \" \"CTX045\""));
    EXPECT_EQ(count(h, "CTX045"), 0);
    EXPECT_EQ(CTX::PROCESO.trimmed(), "Vartu:WndPrueba");
  }
}

TEST_F(WndFrame, AcceptingDesdeRaisesHastaComparedAsText) {
  // Text order decides: with "9" typed against "10", "9" is the greater text and "10" is raised to
  // "9"; with "10" against "9" nothing moves, though as numbers it would.
  struct Case {
    const char* desde;
    const char* hasta;
    const char* after;
  } cases[] = {{"200", "100", "200"}, {"9", "10", "9"}, {"100", "200", "200"}, {"10", "9", "9"}};
  for (const Case& c : cases) {
    Host h(kEquipment);
    GLO::NRO_MAQUINA_H.set(c.hasta);
    open(h, std::string("type ?glo:nro_maquina ") + c.desde);
    EXPECT_EQ(GLO::NRO_MAQUINA.trimmed(), c.desde);
    EXPECT_EQ(GLO::NRO_MAQUINA_H.trimmed(), c.after) << c.desde << " " << c.hasta;
    EXPECT_EQ(count(h, "SLCMAQ"), 0);  // both exist: no lookup
  }
  // Accepting "Hasta" changes nothing.
  Host h(kEquipment);
  GLO::NRO_MAQUINA.set("300");
  open(h, "type ?glo:nro_maquina_h 100");
  EXPECT_EQ(GLO::NRO_MAQUINA.trimmed(), "300");
  EXPECT_EQ(GLO::NRO_MAQUINA_H.trimmed(), "100");
}

TEST_F(WndFrame, UnknownCodeOpensItsLookupAndACancelKeepsTheFocusAndTheText) {
  Host h(kEquipment);
  open(h, "type ?glo:nro_maquina 555\nlookup cancel");
  EXPECT_TRUE(h.journalHas("SLCMAQ \"4\""));
  const auto* w = shown(h);
  EXPECT_EQ(ctl(*w, "?glo:nro_maquina").text, "555");
  EXPECT_EQ(w->focus, ctl(*w, "?glo:nro_maquina").feq);
  EXPECT_EQ(GLO::NRO_MAQUINA_H.trimmed(), "");  // not accepted: no range raise

  Host chosen(kEquipment);
  // The chosen code counts as accepted, so the range rule runs on it: the empty upper entry is
  // below "300" and becomes "300".
  open(chosen, "type ?glo:nro_maquina 555\nlookup 300");
  EXPECT_EQ(GLO::NRO_MAQUINA.trimmed(), "300");
  EXPECT_EQ(GLO::NRO_MAQUINA_H.trimmed(), "300");
  EXPECT_EQ(ctl(*shown(chosen), "?glo:nro_maquina").text, "300");
}

TEST_F(WndFrame, LookupButtonSeedsTheKeyAndTakesTheChoice) {
  Host h(kEquipment);
  // Typing 100 raises the empty upper code to 100, and choosing 200 raises it again to 200. The
  // second lookup is cancelled and must leave that 200 alone.
  open(h, "type ?glo:nro_maquina 100\npress ?CallLookup\nlookup 200\npress ?CallLookup:2\nlookup cancel");
  EXPECT_EQ(GLO::NRO_MAQUINA.trimmed(), "200");
  EXPECT_EQ(GLO::NRO_MAQUINA_H.trimmed(), "200");
  EXPECT_EQ(count(h, "SLCMAQ \"4\""), 2);
}

TEST_F(WndFrame, LookupsAreViewOnlyWithoutRightsAndNotRunInAViewOnlyWindow) {
  {
    // The '*' row lets this user open the window without rights to add, change or delete, and the
    // lookup is then called with "6" instead of "4".
    Host h(std::string(kEquipment) +
           "INSERT INTO SEG_ACCESO (USUARIO, APLICACION, PROCESO, A_ADI, A_MOD, A_BOR, A_VERONLY) "
           "VALUES ('LUIS','MANT','*',0,0,0,0);");
    CTX::USUARIO.set("LUIS");
    open(h, "press ?CallLookup\nlookup cancel");
    EXPECT_TRUE(h.journalHas("SLCMAQ \"6\""));
  }
  {
    Host h(kEquipment);
    // Request 6 opens the window for viewing: the unknown code starts no lookup, but the focus
    // still stays on its entry.
    open(h, "type ?glo:nro_maquina 555", 6);
    EXPECT_EQ(count(h, "SLCMAQ"), 0);
    EXPECT_EQ(shown(h)->focus, ctl(*shown(h), "?glo:nro_maquina").feq);
  }
}

TEST_F(WndFrame, DateThatDoesNotReadIsRefusedAloudAndCalendarOpensOnTheTypedDate) {
  for (const char* typed : {"31.02.25", "abc", "10.13.25"}) {
    Host h(kEquipment);
    // A valid earlier date, so the test can tell that a refused text leaves the variable as it was
    // rather than clearing it.
    GLO::FECHA_D.set(static_cast<double>(dateFromYmd(2025, 1, 10)));
    // The report button afterwards runs nothing: the date stays refused.
    open(h, std::string("type ?glo:fecha_d ") + typed + "\npress Aceptar\ndest Archivo " + h.base());
    EXPECT_EQ(GLO::FECHA_D.whole(), dateFromYmd(2025, 1, 10)) << typed;
    EXPECT_EQ(ctl(*shown(h), "?glo:fecha_d").text, typed) << "the typed text stays to be corrected";
    EXPECT_EQ(shown(h)->focus, ctl(*shown(h), "?glo:fecha_d").feq) << typed;
    ASSERT_FALSE(h.messages.shown.empty()) << typed;
    EXPECT_NE(h.messages.shown[0].find(std::string("Fecha no válida: ") + typed), std::string::npos)
        << h.messages.shown[0];
    EXPECT_EQ(count(h, "O_GETDEV"), 0) << typed;
    EXPECT_EQ(h.preview.shown, 0) << typed;
  }

  Host c(kEquipment);
  // The calendar receives the date typed just before, 1 March, and its choice replaces both the
  // variable and the shown text.
  open(c, "type ?glo:fecha_d 01.03.25\npress ?Button5\ncalendar 15.03.2025");
  EXPECT_TRUE(c.journalHas("O_CALENDAR \"" + std::to_string(dateFromYmd(2025, 3, 1)) + "\""));
  EXPECT_EQ(GLO::FECHA_D.whole(), dateFromYmd(2025, 3, 15));
  EXPECT_EQ(ctl(*shown(c), "?glo:fecha_d").text, "15.03.25");
}

TEST_F(WndFrame, ADateItsTwoDigitEntryCannotShowKeepsItsCenturyThroughLaterPresses) {
  // "@d5." shows 31.12.2099 as "31.12.99"; a press must not read that back as 1999.
  struct Case {
    const char* typed;
    int32_t before, after;  // GLO:FECHA_D before the window opens; expected after the presses
  };
  // The four-digit years cannot be recovered from the two digits shown, so the stored value must
  // survive. An empty text means nothing is typed and the host's 1900 date has to last; "48" typed
  // with two digits is read as 2048.
  const Case cases[] = {
      {"31.12.2099", 0, dateFromYmd(2099, 12, 31)},
      {"01.01.1801", 0, dateFromYmd(1801, 1, 1)},
      {"2075-06-30", 0, dateFromYmd(2075, 6, 30)},
      {"", dateFromYmd(1900, 2, 28), dateFromYmd(1900, 2, 28)},  // set by the host, never typed
      {"29.02.48", 0, dateFromYmd(2048, 2, 29)},
  };
  for (const Case& k : cases) {
    Host h(kEquipment);
    GLO::FECHA_D.set(static_cast<double>(k.before));
    std::string script = *k.typed ? std::string("type ?glo:fecha_d ") + k.typed + "\n" : std::string();
    // Accepting another entry and pressing the button twice gives the window several chances to
    // read the date text back; each cancelled destination keeps the window open for the next step.
    open(h, script + "type ?glo:nro_maquina 100\npress Aceptar\ndest cancel\npress Aceptar\ndest cancel");
    EXPECT_EQ(GLO::FECHA_D.whole(), k.after) << k.typed;
    EXPECT_TRUE(h.messages.shown.empty()) << k.typed;
  }
  // A text changed to what the entry shows is read as typed.
  Host t(kEquipment);
  GLO::FECHA_D.set(static_cast<double>(dateFromYmd(2099, 12, 31)));
  // The entry shows "31.12.99", so "31.12.98" is a real change and is read with its two digits,
  // giving 1998 and not 2098.
  open(t, "type ?glo:fecha_d 31.12.98\npress Aceptar\ndest cancel");
  EXPECT_EQ(GLO::FECHA_D.whole(), dateFromYmd(1998, 12, 31));
}

TEST_F(WndFrame, ReportButtonBuildsTheFilterThroughFnsqlfmtAndTheWindowStaysOpen) {
  Host h(kEquipment);
  // The first press prints to a file and the second stops at the destination, which is why one
  // preview is expected. The final hot key reaches the window only if it is still open after both.
  open(h, "type ?glo:nro_maquina 100\ntype ?glo:desde O'Brien\npress Aceptar\ndest Archivo " + h.base() +
              "\npress Aceptar\ndest cancel\nkey Alt+F11");
  // The quote inside the name is doubled, so it stays part of the value instead of ending it.
  EXPECT_EQ(GLO::FILTRADO.trimmed(), "MAQ:NRO_MAQUINA >= '100' AND MAQ:DESCRIPCION  <= 'O''Brien'");
  EXPECT_TRUE(h.journalHas("FNSQLFMT \"O'Brien\""));
  EXPECT_EQ(h.preview.shown, 1);  // the second run was cancelled at its destination
  // After both reports the window still answers its own hot key.
  auto j = h.journalLines();
  EXPECT_EQ(j.back(), "O_TRAERTF \"Vartu_WndPrueba\" \"MANT        \" \"Vartu\" \"Vartu:WndPrueba\"");
}

}  // namespace
}  // namespace vartu::test
