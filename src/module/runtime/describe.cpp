/*
 * Runs a registered entry point, or explains it in Spanish help text built from the same
 * description. run() goes to the window or to one of the reports, while describe(), variablesOf()
 * and printedVars() read only the descriptions and the variable registry and start nothing.
 * Reports pass through inputsOf() in all three, so the help and the lists of variables agree on
 * what a report reads and prints. For windows, listed() plays that part: a control left out of the
 * help is left out of the variables as well.
 */
#include "runtime/describe.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "runtime/report_frame.h"
#include "runtime/window_frame.h"
#include "vartu/runtime/value.h"

namespace vartu::module {

namespace {

// A CString's length counts its terminator, so length 21 reads as 20 characters, and the max keeps
// a length of 0 from showing as -1. A Decimal of length 9 and scale 2 reads as 7 whole digits and
// 2 decimals.
std::string typeText(const TypeSpec& t) {
  switch (t.type) {
    case VarType::String: return "texto de hasta " + std::to_string(t.length);
    case VarType::CString: return "texto de hasta " + std::to_string(std::max(t.length - 1, 0));
    case VarType::Byte: return "número entero de 0 a 255";
    case VarType::Short: return "número entero de -32768 a 32767";
    case VarType::Long: return "número entero";
    case VarType::Real: return "número";
    case VarType::Decimal:
      // What an assignment refuses past: the whole digits it holds.
      if (t.length > 0)
        return "número de hasta " + std::to_string(t.length - t.scale) + " cifras enteras y " +
               std::to_string(t.scale) + " decimales";
      return "número con " + std::to_string(t.scale) + " decimales";
    case VarType::Date: return "fecha";
    case VarType::Time: return "hora";
  }
  return "valor";
}

// A variable's line: name, type and what it holds when nobody set it.
std::string varLine(const std::string& name) {
  const Var* v = VarRegistry::instance().find(name);
  // A name the registry does not know is still listed, only without type or default.
  if (!v) return "  " + name + "\n";
  const TypeSpec& t = v->typeSpec();
  // This is the empty value of the type, not what the variable holds now, so the help does not
  // depend on what has been set.
  std::string blank = isText(t.type) ? "vacío" : t.type == VarType::Date ? "sin fecha (0)" : "0";
  std::string line = "  " + v->name();
  // Pads to column 24 but keeps at least one blank: "  GLO:FECHA_D" has 13 characters and grows to
  // 24, while a 30-character start grows to 31.
  line.resize(std::max<size_t>(line.size() + 1, 24), ' ');
  return line + typeText(t) + "; por omisión " + blank + "\n";
}

// Adds names in order of first appearance and skips one already in `out`, so the same vector can
// be passed over several bands. The comparison is exact: two spellings of one variable both stay
// here.
void layoutVars(const rep::Band& b, std::vector<std::string>& out) {
  for (const rep::Control& c : b.controls) {
    std::string_view v = c.var ? c.var : "";
    // GLO:FECHA and GLO:HORA are stamped by the report when it starts.
    if (v.rfind("GLO:", 0) == 0 && v != "GLO:FECHA" && v != "GLO:HORA" &&
        std::find(out.begin(), out.end(), v) == out.end())
      out.emplace_back(v);
  }
}

// Breaks nest, so the inner ones are walked by recursion after this break's own header, footer and
// details.
void layoutVars(const rep::Break& b, std::vector<std::string>& out) {
  layoutVars(b.header, out);
  layoutVars(b.footer, out);
  for (const auto& d : b.details) layoutVars(d, out);
  for (const auto& i : b.inner) layoutVars(i, out);
}

// An empty text is also the mark that listed() tests: a control kind without a case here
// disappears from the window help and from variablesOf().
const char* kindText(ControlKind k) {
  switch (k) {
    case ControlKind::Entry: return "entrada";
    case ControlKind::Button: return "botón";
    case ControlKind::Check: return "casilla";
    case ControlKind::DropList: return "lista desplegable";
    case ControlKind::List: return "lista";
    case ControlKind::Spin: return "entrada numérica";
    case ControlKind::Sheet: return "hoja";
    case ControlKind::Tab: return "pestaña";
    default: return "";
  }
}

// How --events acts on a control of this kind.
std::string eventFor(const WndControl& c) {
  // A control without a name is addressed by its text, as windowHelp() prints it.
  std::string name = *c.name ? c.name : c.text;
  switch (c.kind) {
    case ControlKind::Entry:
    case ControlKind::Spin:
      if (c.lookup)
        return "type " + name + " TEXTO   (lo que no está en su tabla abre la búsqueda: lookup CLAVE o lookup cancel)";
      return "type " + name + " TEXTO";
    case ControlKind::Button:
      // What the press opens, and the script's answer to it.
      switch (c.action.kind) {
        case Act::Calendar: return "press " + name + "   (abre el calendario: calendar FECHA)";
        case Act::Lookup: return "press " + name + "   (abre la búsqueda: lookup CLAVE o lookup cancel)";
        case Act::Report: return "press " + name + "   (abre el destino del informe: dest TEXTO BASE o dest cancel)";
        default: return "press " + name;
      }
    case ControlKind::Check: return "check " + name + " 0|1";
    case ControlKind::DropList:
    case ControlKind::List: return "select " + name + " OPCIÓN";
    default: return "";
  }
}

// What a report's help lists: what it reads from its caller, and the
// context variables its layout prints that it does not read.
struct ReportInputs {
  std::vector<std::string> reads, printed;
};

// The variables read keep the order of the procedure's own list; those printed follow header,
// footer, details and breaks. A procedure without a layout prints nothing.
ReportInputs inputsOf(const ReportProcedure& p) {
  ReportInputs in;
  for (const char* r : p.reads) in.reads.emplace_back(r);
  if (p.layout) {
    layoutVars(p.layout->header, in.printed);
    layoutVars(p.layout->footer, in.printed);
    for (const auto& d : p.layout->details) layoutVars(d, in.printed);
    for (const auto& b : p.layout->breaks) layoutVars(b, in.printed);
  }
  // A variable that is both read and printed is listed once, as read. Letter case is ignored
  // because the layout may spell the name differently from the list of reads.
  in.printed.erase(std::remove_if(in.printed.begin(), in.printed.end(),
                                  [&](const std::string& n) {
                                    return std::any_of(in.reads.begin(), in.reads.end(),
                                                       [&](const std::string& r) { return upper(r) == upper(n); });
                                  }),
                   in.printed.end());
  return in;
}

std::string reportHelp(const ReportProcedure& p) {
  const ReportInputs in = inputsOf(p);
  std::string s = "Lee de quien lo llama (--set NOMBRE=VALOR):\n";
  if (in.reads.empty()) s += "  nada: lista la tabla entera\n";
  for (const std::string& r : in.reads) s += varLine(r);
  if (!in.printed.empty()) {
    s += "Imprime del contexto (el programa los pone; --set los cambia):\n";
    for (const auto& n : in.printed) s += varLine(n);
  }
  return s;
}

// Blank prompts and strings do not count, so they cannot become the label of a control.
bool isText(const WndControl& c) {
  return (c.kind == ControlKind::Prompt || c.kind == ControlKind::String) && *c.text;
}

// What names a control on the screen: the text on its row to its left,
// and the text standing right above it as the heading of its column
// ("Desde" over the first of two entries, "Hasta" over the second).
std::string labelOf(const WindowDescription& d, const WndControl& c) {
  std::string row, column;
  int columnGap = 0;
  for (const WndControl& t : d.controls) {
    // Only texts declared before the control can name it, so a label has to precede its control in
    // the description.
    if (&t == &c) break;
    if (!isText(t)) continue;
    // For a control at y 18, texts at y 14 to 22 share its row. If several stand to its left, the
    // last one declared wins, not the nearest.
    if (std::abs(t.at.y - c.at.y) <= 4 && t.at.x < c.at.x) row = t.text;
    const int gap = c.at.y - t.at.y;
    // For a control at x 100, y 30 and width 36, a heading must lie at x 88 to 135 and y 14 to 25.
    // Narrow controls are treated as 24 wide, and of several headings the closest above is kept.
    if (t.kind == ControlKind::String && gap > 4 && gap <= 16 && t.at.x >= c.at.x - 12 &&
        t.at.x < c.at.x + std::max(c.at.w, 24) && (column.empty() || gap < columnGap))
      column = t.text, columnGap = gap;
  }
  // With no text found the result is empty rather than a pair of quotes, and windowHelp() then
  // leaves the label out.
  if (column.empty()) return row.empty() ? row : "\"" + row + "\"";
  return (row.empty() ? "" : "\"" + row + "\" ") + "\"" + column + "\"";
}

// Whether a window's help lists the control: what --events can act on.
bool listed(const WndControl& c) {
  if ((c.kind == ControlKind::Prompt || c.kind == ControlKind::String) && !*c.name) return false;
  return *kindText(c.kind) != 0;
}

std::string windowHelp(const WindowDescription& d) {
  std::string s = "Controles, como los nombra --events (la ventana pone sus valores al abrirse):\n";
  for (const WndControl& c : d.controls) {
    if (!listed(c)) continue;
    const char* kind = kindText(c.kind);
    std::string line = "  " + std::string(*c.name ? c.name : c.text);
    line.resize(std::max<size_t>(line.size() + 1, 24), ' ');
    line += kind;
    // These kinds carry their caption in their own text; the others are described by the texts
    // around them through labelOf().
    if (c.kind == ControlKind::Button || c.kind == ControlKind::Check || c.kind == ControlKind::Tab ||
        c.kind == ControlKind::Sheet) {
      if (*c.text) line += " \"" + std::string(c.text) + "\"";
    } else if (std::string label = labelOf(d, c); !label.empty()) {
      line += ", etiqueta " + label;
    }
    if (*c.var) {
      // A variable missing from the registry is still named, just without its type.
      const Var* v = VarRegistry::instance().find(c.var);
      line += std::string(", en ") + c.var + (v ? " (" + typeText(v->typeSpec()) + ")" : "");
    }
    if (*c.pic) line += std::string(", formato ") + c.pic;
    s += line + "\n";
    if (!c.choices.empty()) {
      s += "      opciones:";
      for (const char* o : c.choices) s += std::string(" \"") + o + "\"";
      s += "\n";
    }
    // Kinds that are shown but take no event, such as sheets and tabs, return an empty text and
    // get no line.
    std::string e = eventFor(c);
    if (!e.empty()) s += "      " + e + "\n";
  }
  s += "El guion responde en su orden a los diálogos que la ventana abre: dest TEXTO BASE o dest cancel\n"
       "(sin ella valen --dest y --tmpfile), calendar FECHA, lookup CLAVE o lookup cancel,\n"
       "message yes|no|ok|cancel; close cierra la ventana.\n";
  return s;
}

}  // namespace

void run(const EntryDescription& d) {
  if (d.window) return runWindow(*d.window);
  // Without a chooser the first report runs, so `reports` must hold at least one procedure when
  // there is no window.
  const ReportProcedure& chosen = d.choose ? d.choose() : *d.reports.front();
  // Membership is tested by address: choose() has to return one of the registered procedures
  // itself, and an equal copy would be refused.
  if (std::find(d.reports.begin(), d.reports.end(), &chosen) == d.reports.end())
    throw std::logic_error(std::string(chosen.entry) + ": eligió un informe que no es suyo");
  runReport(chosen);
}

// `title` is used for reports only; a window is announced with the title of its own description.
std::string describe(const char* name, const char* title, const EntryDescription& d) {
  std::string head = std::string(name) + ": ";
  if (d.window)
    return head + "ventana \"" + d.window->title + "\" (" + d.window->procedure + ")\n" + windowHelp(*d.window) +
           "Fechas: 31.12.2024, 31.12.24, 2024-12-31 o un número de día.\n";
  // choose() is not called here, since its answer depends on what the caller has set; the help
  // describes the first report.
  const ReportProcedure& p = *d.reports.front();
  return head + "informe \"" + title + "\" (" + p.procedure + ")\n" + reportHelp(p) +
         "Fechas: 31.12.2024, 31.12.24, 2024-12-31 o un número de día.\n";
}

std::vector<std::string> printedVars(const ReportProcedure& p) { return inputsOf(p).printed; }

std::vector<std::string> variablesOf(const EntryDescription& d) {
  std::vector<std::string> names;
  if (d.window) {
    // Takes the same controls that windowHelp() shows, less those without a variable.
    for (const WndControl& c : d.window->controls)
      if (listed(c) && *c.var) names.emplace_back(c.var);
  } else {
    const ReportInputs in = inputsOf(*d.reports.front());
    names = in.reads;
    names.insert(names.end(), in.printed.begin(), in.printed.end());
  }
  std::vector<std::string> out;
  std::vector<const Var*> seen;
  for (const std::string& n : names) {
    const Var* v = VarRegistry::instance().find(n);
    // Repeats are found by the registry's variable and not by the text, so two spellings that
    // resolve to the same one give a single name. Unknown names are dropped here, although the
    // help still shows them.
    if (!v || std::find(seen.begin(), seen.end(), v) != seen.end()) continue;
    seen.push_back(v);
    out.push_back(v->name());
  }
  return out;
}

}  // namespace vartu::module
