#pragma once
// The desktop's own guide (what the program is, how a report runs, where
// outputs go), one section per window of the module made from the entry
// table, and the Spanish of Qt's own dialogs.
#include <QString>

#include <string>
#include <vector>

#include "vartu/desk/export.h"
#include "vartu/runtime/entry.h"

class QApplication;
class QWidget;

namespace vartu::desk {

// Qt's own dialogs (files, printing, calendar) in Spanish through Qt's
// translations, and Spanish dates and numbers, whatever the machine's
// locale (file dialogs' lists too, see useSpanishFileList). Answers
// whether Qt's translation was found.
VARTU_DESK_API bool installSpanish(QApplication& app);
// Icons from the desktop's own theme; Adwaita where the desktop names none.
VARTU_DESK_API void useIconTheme();
// The menu entry the desktop shows the windows under (the taskbar's name
// and icon, Wayland's application id) and, once installed, the program's
// icon from the theme.
VARTU_DESK_API void useDesktopEntry();

// The guide as one HTML page; a parameter window's section has the
// window's procedure name (upper case) as its anchor, the general parts
// "programa", "informe", "ventanas", "destinos", "vista", "salidas".
VARTU_DESK_API QString guideHtml(const std::vector<VartuEntry>& entries);
// The anchor of the guide's part about a window: a parameter window's
// procedure ("Vartu:WndNRPcostos"), a report's progress window, or one of
// the desktop's own windows by object name ("preview", "O_GETDEV", "main").
VARTU_DESK_API QString guideAnchor(const std::vector<VartuEntry>& entries, const std::string& window);
// Opens (or brings up) the guide at that anchor; GUI thread only.
VARTU_DESK_API QWidget* showGuide(const QString& anchor);
// The entries the guide describes, set by the main window for its life
// (and cleared when it goes); an open guide closes. GUI thread only.
VARTU_DESK_API void setGuideEntries(std::vector<VartuEntry> entries);
// Opens the guide at the part about `window` (see guideAnchor).
VARTU_DESK_API void showGuideFor(const std::string& window);
// The title the menus give the entry of a procedure ("Vartu:RptTCO" →
// "Tabla de Combustibles"), among the guide's entries; blank when unknown.
VARTU_DESK_API std::string entryTitle(const std::string& procedure);

}  // namespace vartu::desk
