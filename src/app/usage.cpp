/*
 * Keeps the command line's verbs, options and notes in two static tables and renders them as plain
 * text, roff and a bash script. The renderers walk the tables in order, so the order of entries is
 * the order readers see. Plain text goes through wrap() and columns(), the manual through roff(),
 * while bashCompletion() reads the wording of `args` and `value` to decide what the shell should
 * offer. Apart from isOption() and verbHelp(), which look a name up, the functions just build
 * strings from the tables, and none needs another to be called first.
 */
#include "usage.h"

#include <string_view>

namespace vartu::app {

namespace {

// Shared by the verbs that take the same --db, so its wording is changed once for all of them.
// desk has an entry of its own under the same name, with another text.
const Option kDb{"--db", "RUTA|postgresql://…",
                 "La base de datos: un archivo SQLite o un servidor PostgreSQL (postgresql://usuario@máquina/base; "
                 "la contraseña, de la URI, de PGPASSFILE o de PGPASSWORD). Sin --db, vartu-demo.sqlite de la "
                 "carpeta de trabajo, que se crea en el primer uso."};
// Also shared between verbs. The text points to "Configuración, más abajo", a paragraph of
// notes(), so it relies on helpText() and manPage() printing the notes after the options.
const Option kConfig{"--config", "ARCHIVO",
                     "El archivo de configuración, en lugar del de siempre (Configuración, más abajo); el que se nombra debe existir."};

}  // namespace

// The table is built on the first call and lives until the program ends, so references and
// pointers into it stay valid. `args` and `value` must be "" when there is nothing to say, not
// null, because the renderers test their first character. Their spelling matters too:
// bashCompletion() takes whole lower-case words in `args` as subcommands, and looks for '|', RUTA,
// ARCHIVO, BASE and CARPETA in `value`.
const std::vector<Verb>& verbs() {
  static const std::vector<Verb> v = {
      {"run", "ENTRADA",
       "Ejecuta una entrada del módulo, un informe o una ventana, sin pantalla: el guion de --events hace de "
       "usuario y responde a los diálogos, y la vista previa hace lo que dice --preview.",
       {kDb,
        {"--dest", "TEXTO",
         "El destino que deja el diálogo de destino cuando el guion no le responde: Disco (el archivo de "
         "impresión, por la impresora genérica), Archivo (el archivo de exportación BASE.syt), MetaFile (las "
         "páginas BASE001.wmf… y su lista BASE.wsy), Email (las páginas, por correo: sección [mail] de la "
         "configuración); otro texto, la impresora. Hasta 9 caracteres; por omisión, Archivo."},
        {"--tmpfile", "BASE",
         "El nombre base de las salidas, relativo a la carpeta de trabajo; hasta 60 caracteres, carpeta incluida. "
         "Por omisión, vartu-salida."},
        {"--set", "NOMBRE=VALOR",
         "Una variable que la entrada lee, antes de llamarla (vartu help ENTRADA las lista): GLO:FECHA_D=31.12.2024. "
         "Se repite para cada variable."},
        {"--user", "U", "El usuario (por omisión ADMIN); sus derechos, de la tabla SEG_ACCESO."},
        {"--app", "A", "La aplicación (por omisión MANT)."},
        {"--group", "G", "El grupo del usuario (por omisión ADM), para la seguridad de los controles."},
        {"--events", "ARCHIVO",
         "El guion del usuario, una acción por línea: type CONTROL TEXTO, press CONTROL (o el texto del botón), "
         "select CONTROL OPCIÓN, check CONTROL 0|1, key Alt+F11, close; y, en su orden, las respuestas a los "
         "diálogos: dest TEXTO BASE o dest cancel, calendar FECHA, lookup CLAVE o lookup cancel, message "
         "yes|no|ok|cancel."},
        {"--preview", "close|print|pdf=ARCHIVO|png=CARPETA|dump=ARCHIVO",
         "Lo que hace la vista previa con las páginas: cerrarse (por omisión; bajo Disco, imprimirlas), "
         "imprimirlas (bajo una impresora, solo así se imprimen; bajo Disco no admite otra), escribirlas en un "
         "PDF, en imágenes PNG (en una carpeta que ya existe) o en un volcado de texto."},
        {"--journal", "ARCHIVO", "Anota cada llamada a un servicio del anfitrión, con sus argumentos, una por línea."},
        kConfig}},
      {"demo-db", "RUTA|postgresql://…",
       "Crea la base de demostración en un archivo SQLite o en un servidor PostgreSQL; sus fechas siguen al día "
       "en que se crea. Solo reemplaza una base de demostración que hizo vartu demo-db (la marca que deja en "
       "ella); cualquier otro archivo o base queda como estaba.",
       {{"--scale", "N", "Cuántas lecturas tiene, aproximadamente (por omisión 200)."}}},
      {"schema", "", "Escribe el DDL de las tablas.",
       {{"--postgres", "", "El de un servidor PostgreSQL (textos COLLATE \"C\")."}}},
      {"entries", "",
       "Lista las entradas del módulo, una por línea: nombre, título, clase (informe, ventana, procedimiento o, "
       "para INIT y KILL, módulo) y lo que distingue a las de un mismo título, separados por tabuladores.",
       {}},
      {"help", "ENTRADA",
       "Dice lo que la entrada toma de la línea de órdenes: las variables que lee, su tipo y su valor cuando "
       "nadie las da, y, en una ventana, sus controles como los nombra --events. También vartu run ENTRADA --help.",
       {{"--variables", "",
         "Solo los nombres de las variables que la entrada lee, uno por línea: las que acepta su --set, en vartu "
         "run y en vartu subscribe."}}},
      {"subscribe", "add|change|list|pause|resume|remove [NOMBRE [ENTRADA]]",
       "Las suscripciones: informes o ventanas que se ejecutan solos en su calendario, con los derechos de su "
       "usuario (los accesos y la seguridad de controles, como en vartu run), guardan sus salidas en la base de "
       "datos (vartu outputs) y, con --to, las envían por correo. add NOMBRE ENTRADA crea una; change NOMBRE "
       "cambia lo que dicen sus opciones; list las lista con su próxima ejecución; pause y resume la detienen y "
       "la reanudan (lo que venció en pausa no se ejecuta); remove la borra con sus ejecuciones y salidas. Las "
       "ejecutan vartu worker o vartu run-due.",
       {kDb,
        {"--schedule", "CALENDARIO",
         "Cuándo vence: \"diaria 07:00\", \"semanal lu,ju 07:00\" (lu ma mi ju vi sa do) o \"mensual 31 06:00\" "
         "(un día que el mes no tiene cae en su último día), en la hora local de --zone. Una hora que el cambio "
         "de horario salta vence en el cambio; una que repite, una sola vez."},
        {"--zone", "ZONA", "La zona horaria del calendario (America/Santiago); por omisión, la de esta máquina."},
        {"--set", "NOMBRE=VALOR",
         "Los criterios, como en vartu run; se repite. En change, los reemplaza todos. Una fecha entre llaves se "
         "calcula en cada ejecución desde el día en que vence (en la zona de --zone), así que una ejecución atrasada "
         "o un reintento cubren el mismo período: {hoy}, {hoy-7}, {hoy+1} (días); {inicio semana}, {fin semana-1} "
         "(de lunes a domingo); {inicio mes-1}, {fin mes-1}; {inicio año}, {fin año-1}. Así, el primero de cada mes, "
         "--set 'GLO:FECHA_D={inicio mes-1}' --set 'GLO:FECHA_H={fin mes-1}' da el mes anterior. list las muestra "
         "con la fecha de su próxima ejecución."},
        {"--events", "ARCHIVO", "El guion de una ventana, como en vartu run; se guarda su contenido."},
        {"--dest", "Archivo|MetaFile|Disco",
         "Sus salidas: Archivo (el archivo de exportación), MetaFile (las páginas y su lista) o Disco (el PDF). "
         "Por omisión, Archivo."},
        {"--to", "DIRECCIONES",
         "A quién se envían sus salidas, separados por comas (servidor: [mail] de la configuración del trabajador)."},
        {"--user", "U", "El usuario con cuyos derechos se ejecuta (por omisión ADMIN)."},
        {"--app", "A", "La aplicación (por omisión MANT)."},
        {"--group", "G", "El grupo, para la seguridad de los controles (por omisión ADM)."},
        {"--query", "SELECT",
         "Una suscripción por datos: cada fila de esta consulta es una ejecución, con sus columnas \"GLO:NOMBRE\" "
         "como --set y su columna destinatarios como --to (SELECT uop AS \"GLO:UOP\", correo AS destinatarios "
         "FROM …). Solo un SELECT, que add y change preparan sin ejecutarlo: cada columna debe ser una variable que "
         "la entrada lee (vartu help ENTRADA) o destinatarios."},
        {"--keep", "DÍAS", "Cuántos días se guardan sus salidas después de la ejecución (por omisión 30)."},
        {"--paused", "", "add: se crea en pausa."}}},
      {"outputs", "[list|get NOMBRE VENCE [PARTE]|expire]",
       "Las ejecuciones de las suscripciones y sus salidas guardadas: list (por omisión) las lista con su "
       "vencimiento, estado, intentos, páginas, tamaño y motivo; get escribe los archivos de una (VENCE como lo "
       "dice list; PARTE, la fila de su consulta); expire borra las terminadas hace más días de los que guarda su "
       "suscripción (los trabajadores lo hacen solos).",
       {kDb,
        {"--subscription", "NOMBRE", "list: solo las de esta suscripción."},
        {"--dir", "CARPETA", "get: la carpeta donde escribe los archivos (por omisión, la de trabajo)."}}},
      {"run-due", "",
       "Pone en la cola lo que vence, ejecuta todo lo que espera, como vartu run, y termina: para un sitio que "
       "prefiere cron. Estado de salida 0, o 2 cuando falló algún intento.",
       {kDb, kConfig,
        {"--now", "FECHA", "Lo que vence a esta hora (2025-01-06 07:00, local, o 2025-01-06T06:00:00Z) en lugar de ahora."},
        {"--lease", "SEG", "Segundos que tiene una ejecución sin renovarlos (por omisión 60)."},
        {"--attempts", "N", "Intentos hasta que una ejecución queda fallida (por omisión 3)."},
        {"--retry", "SEG", "Segundos entre un intento fallido y el siguiente (por omisión 60)."}}},
      {"worker", "",
       "Un trabajador: pone en la cola lo que vence, toma la ejecución más antigua (en PostgreSQL con FOR UPDATE "
       "SKIP LOCKED, de modo que trabajan tantos como se inicien en tantas máquinas), la ejecuta como vartu run, "
       "guarda sus salidas en la base de datos, las envía (un reintento lleva el mismo Message-ID) y sigue con la "
       "siguiente. En PostgreSQL despierta cuando otro pone ejecuciones en la cola (LISTEN vartu_cola). Un "
       "trabajador que muere pierde su plazo y otro toma la ejecución; con SIGTERM o SIGINT devuelve la suya a la "
       "cola sin contar el intento (o, si ya la está enviando, termina el envío y la da por hecha) y termina.",
       {kDb, kConfig,
        {"--lease", "SEG", "Segundos que tiene una ejecución; se renueva mientras corre (por omisión 60)."},
        {"--attempts", "N", "Intentos hasta que una ejecución queda fallida con su motivo (por omisión 3)."},
        {"--retry", "SEG", "Segundos entre un intento fallido y el siguiente (por omisión 60)."},
        {"--poll", "SEG", "Cada cuánto mira la cola sin aviso (por omisión 60)."}}},
      {"desk", "[ARCHIVO.wsy]",
       "La aplicación de escritorio: las entradas del módulo en menús, sus ventanas y la vista previa. Con "
       "ARCHIVO.wsy, la lista de páginas de un informe (destino MetaFile), solo la vista previa de esas páginas, "
       "desde la que se imprimen.",
       {{"--db", "RUTA|postgresql://…", "La base de datos, en lugar de la de la configuración."}, kConfig}},
  };
  return v;
}

// Only manPage() prints the titles; helpText() shows the lines alone, so a paragraph has to
// introduce itself ("Fechas: …", "Estado de salida:").
const std::vector<Note>& notes() {
  // Adjacent literals with no comma between them join into one paragraph, and a comma starts the
  // next. Two leading spaces mark a list case, and both helpText() and manPage() strip exactly
  // those two.
  static const std::vector<Note> n = {
      {"ENTRADA",
       {"ENTRADA: un nombre de vartu entries, con o sin VARTU: y en mayúsculas o minúsculas (RPTTCO, VARTU:RPTTCO)."}},
      {"FECHAS", {"Fechas: 31.12.2024, 31.12.24, 2024-12-31 o un número de día (el 4 es el 1 de enero de 1801, el primero que se admite; 0, ninguna fecha)."}},
      {"ESTADO DE SALIDA",
       {"Estado de salida:", "  0 terminado;", "  1 error de uso o de arranque;",
        "  2 cancelado, o terminado con un error (dicho en la salida de errores), o una ventana que se cierra;",
        "  3 terminado pero falló un servicio después (correo, numeración de páginas);",
        "  130 o 143 interrumpido por SIGINT o SIGTERM (antes se quitan los archivos a medio escribir)."}},
      {"ARCHIVOS",
       {"Configuración: --config ARCHIVO; si no, vartu.conf de la carpeta de trabajo, si existe; si no, "
        "~/.config/vartu/vartu.conf ($XDG_CONFIG_HOME/vartu/vartu.conf), la misma que guarda vartu desk. "
        "Sección [mail]: url (smtp://… o smtps://…), from, to (separados por comas), user, timeout (segundos).",
        "Vartu.INI, en la carpeta de trabajo: los lugares de las ventanas del módulo.",
        "BASE.lock, mientras una ejecución escribe bajo BASE."}},
      {"ENTORNO",
       {"VARTU_SMTP_PASSWORD: la contraseña del servidor de correo, que no se escribe en ningún archivo.",
        "SOURCE_DATE_EPOCH: el día y la hora de \"hoy\", para que los mismos datos den las mismas salidas.",
        "TMPDIR: donde esperan las páginas de una ejecución."}},
  };
  return n;
}

namespace {

// Width in code points of UTF-8 text, since size() would count accented letters twice and fold
// Spanish lines too early. Wide or combining characters would still count as one column each.
size_t columns(std::string_view s) {
  size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are skipped: "año" is 4 bytes but 3
  // columns, and "…" is 3 bytes but 1 column. The unsigned type keeps the mask independent of
  // whether char is signed.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Words of `text` in lines of at most `width` columns, each after `indent`.
std::string wrap(std::string_view text, const std::string& indent, size_t width) {
  // `line` holds the words gathered so far without the indent, which is added when the line is
  // written out. Empty text gives an empty string, not a blank line.
  std::string out, line;
  size_t start = 0;
  while (start < text.size()) {
    // Splits at single blanks, so a double blank yields an empty word. Inside a line that keeps
    // both blanks; at the start of a line it adds nothing, so leading blanks of the text are lost.
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(start, end - start);
    // The indent counts towards the width. With indent "  " and width 9, "uno dos tres" gives
    // 2+3+1+3 = 9 for "uno dos", which fits, and 2+7+1+4 = 14 with "tres", which starts a new
    // line. The test for an empty line lets a word wider than the limit stand alone, uncut,
    // without a blank line before it.
    if (!line.empty() && columns(indent) + columns(line) + 1 + columns(word) > width) {
      out += indent + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + std::string(word);
    // Steps over the blank. After the last word `end` is text.size(), so `start` passes it and the
    // loop ends.
    start = end + 1;
  }
  // The last line has no following word to push it out, so it is written here.
  if (!line.empty()) out += indent + line + "\n";
  return out;
}

// Everything on one line whatever its length: manPage() uses it and leaves the folding to roff,
// whereas usageText() folds at 100 columns itself.
std::string synopsis(const Verb& v) {
  std::string s = std::string("vartu ") + v.name;
  if (*v.args) s += std::string(" ") + v.args;
  for (const Option& o : v.options) s += " [" + std::string(o.name) + (*o.value ? std::string(" ") + o.value : "") + "]";
  return s;
}

// A roff text line: backslashes and a leading dot or quote escaped, dashes
// of options as such.
std::string roff(std::string_view text) {
  // Expects a single line of text: only the very first character is guarded against being read as
  // a request, so a dot after an embedded newline would not be.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Written as \e because a bare backslash would begin a roff escape. Each character is replaced
    // as it is read, so the backslashes added here are not escaped again.
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  // A line starting with a dot or an apostrophe is a request to roff and would vanish from the
  // page. The zero-width \& in front makes it text: ".conf" becomes "\&.conf".
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

}  // namespace

// Compares the whole argument, so "--db" matches and "--db=x" does not. An option added to the
// table is recognised here with no further change.
bool isOption(const std::string& arg) {
  // rfind with position 0 can match only at the start, which makes it a prefix test; plain values
  // leave before the tables are searched.
  if (arg.rfind("--", 0) != 0) return false;
  for (const Verb& v : verbs())
    for (const Option& o : v.options)
      if (arg == o.name) return true;
  // --help is in no verb's option list, so it is accepted by name.
  return arg == "--help";
}

// Takes names and values from the table but not the option texts. Each verb starts a line of its
// own, and its options follow in brackets, folded at 100 columns.
std::string usageText() {
  std::string s = "uso:\n";
  for (const Verb& v : verbs()) {
    // An option and its value stay on one line; continuation lines start
    // under the verb's first argument.
    std::string line = std::string("  vartu ") + v.name + (*v.args ? std::string(" ") + v.args : "");
    // Two blanks, "vartu ", the verb and one blank: 2+6+3+1 = 12 for run, the column where ENTRADA
    // begins. size() counts bytes, which equals columns as long as verb names stay ASCII.
    const std::string hang(2 + std::string_view("vartu ").size() + std::string_view(v.name).size() + 1, ' ');
    for (const Option& o : v.options) {
      std::string atom = "[" + std::string(o.name) + (*o.value ? std::string(" ") + o.value : "") + "]";
      // The 1 is the blank before the option. A line of 80 columns takes an option of 19 (80+1+19
      // = 100) but not one of 20. The comma operator keeps both steps under the `if`: write the
      // full line, then start the next with this option. `hang` already ends in a blank, so none
      // is added.
      if (columns(line) + 1 + columns(atom) > 100) s += line + "\n", line = hang + atom;
      else line += " " + atom;
    }
    s += line + "\n";
  }
  // --version belongs to no verb, so it is written by hand here, in manPage() and in the
  // first-word choices of bashCompletion(); a change to it has to reach all three.
  s += "  vartu --version\n";
  return s;
}

namespace {
// One verb's block: the heading lines are not folded, the summary is indented by 2 and each
// option's text by 6, both within 100 columns. verbHelp() and helpText() share it.
std::string verbText(const Verb& v) {
  std::string s = std::string("vartu ") + v.name + (*v.args ? std::string(" ") + v.args : "") + "\n";
  s += wrap(v.summary, "  ", 100);
  for (const Option& o : v.options) {
    s += "  " + std::string(o.name) + (*o.value ? std::string(" ") + o.value : "") + "\n";
    s += wrap(o.text, "      ", 100);
  }
  return s;
}
}  // namespace

std::string verbHelp(const std::string& name) {
  for (const Verb& v : verbs())
    if (name == v.name) return verbText(v);
  // Empty means no such verb; a known verb's text begins with "vartu ", so a caller can tell them
  // apart. The name must match exactly, case included.
  return "";
}

// Synopsis first, then each verb's block after a blank line, then the notes. Each part ends with
// its own newline, so the "\n" put in front gives exactly one blank line between parts.
std::string helpText() {
  std::string s = usageText();
  for (const Verb& v : verbs()) s += "\n" + verbText(v);
  for (const Note& n : notes()) {
    s += "\n";
    for (std::string_view line : n.lines) {
      // A list case is stripped and given a deeper indent, because wrap() drops leading blanks and
      // would otherwise print it level with its paragraph: "  0 terminado;" comes out behind four
      // blanks.
      if (line.rfind("  ", 0) == 0) s += wrap(line.substr(2), "    ", 100);
      else s += wrap(line, "  ", 100);
    }
  }
  return s;
}

// Table text goes through roff(), while the fixed literals already carry their escapes (\-) and
// must not pass through it again.
std::string manPage(const std::string& version) {
  std::string s;
  s += ".\\\" Written from the same description as vartu --help (src/app/usage.cpp).\n";
  // `version` goes in as it is, inside a quoted argument, so it must hold no double quote or
  // backslash. The empty argument is the page's date.
  s += ".TH VARTU 1 \"\" \"vartu " + version + "\" \"Órdenes de usuario\"\n";
  // Turns off hyphenation and justification, so option names and paths are not broken by hyphens
  // or stretched with blanks.
  s += ".nh\n.ad l\n";
  s += ".SH NOMBRE\nvartu \\- informes de mantenimiento: ejecuta el módulo de informes en lote o en el escritorio\n";
  s += ".SH SINOPSIS\n";
  // roff fills consecutive text lines into one paragraph; the .br before each synopsis keeps every
  // verb on a line of its own.
  for (const Verb& v : verbs()) s += ".br\n" + roff(synopsis(v)) + "\n";
  s += ".br\nvartu \\-\\-version\n";
  s += ".SH DESCRIPCIÓN\n"
       "vartu es el programa anfitrión del módulo de informes (libvartu.so): ejecuta cualquiera de sus informes o "
       "ventanas desde la línea de órdenes, crea la base de demostración y abre la aplicación de escritorio.\n";
  s += ".SH ÓRDENES\n";
  for (const Verb& v : verbs()) {
    s += ".SS " + roff(std::string("vartu ") + v.name + (*v.args ? std::string(" ") + v.args : "")) + "\n";
    s += roff(v.summary) + "\n";
    for (const Option& o : v.options) {
      // .TP takes the next line as the tag and the text after it as the indented body, so the name
      // and value must stay on one line: \fB\-\-dir\fR \fICARPETA\fR. The explicit std::string()
      // gives both branches of the conditional the same type when the option is a flag.
      s += ".TP\n\\fB" + roff(o.name) + "\\fR" + (*o.value ? " \\fI" + roff(o.value) + "\\fR" : std::string()) + "\n";
      s += roff(o.text) + "\n";
    }
  }
  for (const Note& n : notes()) {
    s += ".SH " + roff(n.title) + "\n";
    for (std::string_view line : n.lines) {
      // The two blanks are removed because roff breaks the line and indents at leading blanks; .IP
      // with a bullet does the list's layout instead.
      if (line.rfind("  ", 0) == 0) s += ".IP \\(bu 2\n" + roff(line.substr(2)) + "\n";
      else s += ".PP\n" + roff(line) + "\n";
    }
  }
  s += ".SH VÉASE TAMBIÉN\nLa guía de la aplicación de escritorio (menú Ayuda de vartu desk); "
       "el README.md de share/doc/vartu/ bajo el prefijo de la instalación (/usr o /usr/local).\n";
  return s;
}

// Builds the arms of three shell `case` statements from the table and sets them into a fixed
// script. Verb names, option names and listed words land unescaped in patterns or double quotes,
// so they must hold nothing special to the shell, such as a quote, `$` or a blank.
std::string bashCompletion() {
  // The underscore keeps the string from hiding verbs(), which the loop below calls.
  std::string verbs_, cases, values, subverbs;
  for (const Verb& v : verbs()) {
    verbs_ += std::string(verbs_.empty() ? "" : " ") + v.name;
    // "add|change|list [NOMBRE]": the words in lower case are the verb's own.
    std::string own, word;
    bool whole = true;  // the word began after a separator
    for (const char* c = v.args;; ++c) {
      // Only a to z build a word, so a subcommand with a digit or a hyphen would not be offered.
      // `whole` is left alone here and still tells what stood before the word.
      if (*c >= 'a' && *c <= 'z') {
        word += *c;
        continue;
      }
      // The terminating zero counts as an end, so the last word is closed before the loop stops.
      const bool ends = *c == '|' || *c == ' ' || *c == ']' || *c == 0;
      if (whole && ends && !word.empty() && own.find(" " + word + " ") == std::string::npos)
        own += (own.empty() ? " " : "") + word + " ";
      word.clear();
      // An opening bracket may come before a word but does not end one, so it counts here and not
      // in `ends`.
      whole = ends || *c == '[';
      if (!*c) break;
    }
    // Drops the outer blanks. A verb without subcommands gets no arm, and the script's `own` stays
    // empty for it.
    if (!own.empty()) subverbs += "    " + std::string(v.name) + ") own=\"" + own.substr(1, own.size() - 2) + "\" ;;\n";
    std::string options;
    for (const Option& o : v.options) options += std::string(options.empty() ? "" : " ") + o.name;
    // Verbs without options get an arm too, with an empty list.
    cases += "    " + std::string(v.name) + ") options=\"" + options + "\" ;;\n";
    for (const Option& o : v.options) {
      std::string_view value = o.value;
      std::string what;
      if (value.find('|') != std::string_view::npos && value.find("RUTA") == std::string_view::npos) {
        // close|print|pdf=ARCHIVO…: the words, with "=" kept open.
        std::string words;
        size_t start = 0;
        // `value` is not empty here, and the last piece sets `start` to size()+1, which ends the
        // loop.
        while (start <= value.size()) {
          size_t end = value.find('|', start);
          if (end == std::string_view::npos) end = value.size();
          std::string_view w = value.substr(start, end - start);
          const size_t eq = w.find('=');
          // Cuts the placeholder after "=": close|print|pdf=ARCHIVO|png=CARPETA|dump=ARCHIVO
          // becomes "close print pdf= png= dump=". The script adds no blank after a first answer
          // that ends in "=", so the path can be typed on.
          words += std::string(words.empty() ? "" : " ") + std::string(eq == std::string_view::npos ? w : w.substr(0, eq + 1));
          start = end + 1;
        }
        what = "words \"" + words + "\"";
      } else if (std::string_view(o.name) == "--dest") {
        // Reached by run, whose value is the free TEXTO. subscribe spells its choices out with
        // '|', so the branch above takes them from the table.
        what = "words \"Disco Archivo MetaFile Email\"";
      } else if (std::string_view(o.name) == "--set") {
        what = "variables";
      } else if (value.find("ARCHIVO") != std::string_view::npos || value.find("RUTA") != std::string_view::npos ||
                 value.find("BASE") != std::string_view::npos) {
        what = "files";
      } else if (value.find("CARPETA") != std::string_view::npos) {
        what = "folders";
      } else if (!value.empty()) {
        // Free values such as a number or a zone: the script falls to its `*)` arm and offers no
        // answers, rather than listing options where a value belongs.
        what = "nothing";
      }
      // A flag leaves `what` empty and gets no arm, so the word after it is completed as usual.
      // The `return` leaves _vartu_words only, so _vartu still trims the answers at the last ':'.
      if (!what.empty()) values += "    " + std::string(v.name) + ":" + o.name + ") _vartu_values " + what + "; return ;;\n";
    }
  }
  // _vartu_words sees `words`, `cword`, `cur`, `prev` and `vartu` because bash locals are visible
  // to the functions called. For GLO:FEC, `done` is "GLO:" and the answer GLO:FECHA_D= is handed
  // back as FECHA_D=; without that, bash would insert the prefix twice. In `subscribe add NOMBRE
  // ENTRADA` the entry is word 4, in `run ENTRADA` word 2. Entry names are offered without VARTU:
  // and matched against the typed word in upper case.
  return "# bash completion for vartu, written from the same description as vartu --help.\n"
         "# Entry names and the variables an entry reads are asked of vartu itself.\n"
         "_vartu_values() {\n"
         "  case $1 in\n"
         "    words)\n"
         "      COMPREPLY=($(compgen -W \"$2\" -- \"$cur\"))\n"
         "      [[ ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null ;;\n"
         "    variables)\n"
         "      COMPREPLY=($(compgen -W \"$(\"$vartu\" help \"$entry\" --variables 2>/dev/null | sed 's/$/=/')\" -- \"$cur\"))\n"
         "      compopt -o nospace 2>/dev/null ;;\n"
         "    files) COMPREPLY=($(compgen -f -- \"$cur\")); compopt -o filenames 2>/dev/null ;;\n"
         "    folders) COMPREPLY=($(compgen -d -- \"$cur\")); compopt -o filenames 2>/dev/null ;;\n"
         "    *) COMPREPLY=() ;;\n"
         "  esac\n"
         "}\n"
         "# bash breaks words at ':' (GLO:FECHA_D), so the words are read again from\n"
         "# the line, split at blanks only, and the answers given from the last ':' on.\n"
         "_vartu() {\n"
         "  local line=${COMP_LINE:0:COMP_POINT} words\n"
         "  read -ra words <<<\"$line\"\n"
         "  [[ -z $line || $line == *[[:space:]] ]] && words+=(\"\")\n"
         "  local cword=$((${#words[@]} - 1))\n"
         "  local cur=${words[cword]} prev=${words[cword-1]} vartu=${words[0]}\n"
         "  _vartu_words\n"
         "  if [[ $cur == *:* ]]; then\n"
         "    local done=${cur%\"${cur##*:}\"} i\n"
         "    for i in \"${!COMPREPLY[@]}\"; do COMPREPLY[i]=${COMPREPLY[i]#\"$done\"}; done\n"
         "  fi\n"
         "}\n"
         "_vartu_words() {\n"
         "  local verb=${words[1]:-} entry=${words[2]:-} options=\"\"\n"
         "  [[ $verb == subscribe && $entry == add ]] && entry=${words[4]:-}\n"
         "  COMPREPLY=()\n"
         "  if ((cword == 1)); then\n"
         "    COMPREPLY=($(compgen -W \"" + verbs_ + " --help --version\" -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  if ((cword == 2)); then\n"
         "    local own=\"\"\n"
         "    case $verb in\n" +
         subverbs +
         "    esac\n"
         "    if [[ -n $own && $cur != -* ]]; then\n"
         "      COMPREPLY=($(compgen -W \"$own\" -- \"$cur\"))\n"
         "      return\n"
         "    fi\n"
         "  fi\n"
         "  if { ((cword == 2)) && [[ $verb == run || $verb == help ]]; } ||\n"
         "     { ((cword == 4)) && [[ $verb == subscribe && ${words[2]} == add ]]; }; then\n"
         "    local names\n"
         "    names=$(\"$vartu\" entries 2>/dev/null | cut -f1,3 | grep -v $'\\tmódulo$' | cut -f1 | sed 's/^VARTU://')\n"
         "    COMPREPLY=($(compgen -W \"$names\" -- \"${cur^^}\"))\n"
         "    return\n"
         "  fi\n"
         "  case $verb:$prev in\n" +
         values +
         "  esac\n"
         "  case $verb in\n" +
         cases +
         "  esac\n"
         "  if [[ $verb == run ]]; then options+=\" --help\"; fi\n"
         "  if [[ $cur == -* || -z $cur ]]; then COMPREPLY=($(compgen -W \"$options\" -- \"$cur\")); fi\n"
         "  if [[ $verb == demo-db ]] && ((cword == 2)); then _vartu_values files; fi\n"
         "  if [[ $verb == desk && $cur != -* ]]; then COMPREPLY+=($(compgen -f -X '!*.wsy' -- \"$cur\")); fi\n"
         "}\n"
         "complete -F _vartu vartu\n";
}

}  // namespace vartu::app
