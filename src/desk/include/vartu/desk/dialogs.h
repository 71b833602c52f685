#pragma once
// The host's dialogs. Each is built and answered on the GUI thread; the
// desktop services call them from the procedure's thread through awaitGui.
// `done` is called once with the user's answer (nothing on Cancel).
#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vartu/desk/export.h"
#include "vartu/host/host_services.h"

class QFileDialog;

namespace vartu::desk {

// Qt's file dialog as the desktop shows it: Qt's own (not the platform's),
// sizes and dates in Spanish whatever the machine's language, in columns as
// wide as their contents.
VARTU_DESK_API void prepareFileDialog(QFileDialog& chooser);
// Only the sizes and dates in Spanish (a list of the caller's own is kept);
// installSpanish does it for every file dialog of the program as it shows,
// Qt's own included (the print dialog's file name).
VARTU_DESK_API void useSpanishFileList(QFileDialog& chooser);
// A database file to open, starting at `start` (a folder or a file);
// blank when cancelled.
VARTU_DESK_API QString chooseDatabaseFile(QWidget* parent, const QString& start);
// A folder, starting at `start`; blank when cancelled.
VARTU_DESK_API QString chooseFolder(QWidget* parent, const QString& title, const QString& start);

// The output destination (O_GETDEV) as the report reads it afterwards.
struct Destination {
  std::string destino;   // "Impresora", "Disco", "Archivo", "MetaFile", "Email"
  std::string printer;   // the printer chosen for "Impresora"
  std::string tmpfile;   // base name of the run's files
  std::string genprint;  // generic printer of the print file
  int copies = 1;
  bool landscape = false;
  bool slcfont = false;
  std::string typeface = "Arial";
  int fontSize = 10;
  int fontStyle = 400;  // 400 regular, 700 bold
  int fontColor = 0;
};
// What the destination dialog knows of the mail: why "Email" cannot be
// sent with the settings in use (blank when it can), and how to open the
// settings to put them right (none: the dialog only says so).
struct MailCheck {
  std::function<std::string()> problem;
  std::function<void(QWidget* over)> openSettings;
};
// Why mail cannot go out with these settings, in the user's words; blank
// when it can.
VARTU_DESK_API std::string mailProblem(const host::MailSettings& mail);
// The dialog opens on `current`; its base name is the one proposed for the
// run. Accepting a destination whose files already exist asks first;
// "Email" with settings that cannot send it is refused, offering them.
VARTU_DESK_API QDialog* destinationDialog(QWidget* parent, const Destination& current,
                                          const std::vector<std::string>& printers,
                                          std::function<void(std::optional<Destination>)> done,
                                          MailCheck mail = {});
// The files a run to `destino` writes under `base`, as the host knows them.
using host::outputFiles;
// A base name of its own for one run of a report: the entry ("rpttco") and
// the date in `folder`, with "-2", "-3"… when an earlier run of the day
// already wrote files there.
VARTU_DESK_API std::string proposedBase(const std::string& folder, const std::string& procedure, int32_t day);
// Where the user's outputs go when the settings name no folder.
VARTU_DESK_API std::string defaultOutputFolder();

// The calendar (O_CALENDAR): day numbers as the system counts them.
VARTU_DESK_API QDialog* calendarDialog(QWidget* parent, int32_t date, std::function<void(std::optional<int32_t>)> done);

// A browse window over rows of a table: a search box that narrows the rows,
// a select button only when `select` (request 4), none when it only views.
struct BrowseRows {
  std::string title;
  std::vector<std::string> headings;
  std::vector<std::vector<std::string>> rows;  // cells as shown
  int current = -1;                            // the row to start on
};
VARTU_DESK_API QDialog* browseDialog(QWidget* parent, const BrowseRows& rows, bool select,
                                     std::function<void(std::optional<int>)> done);

// The control-security editor (CTX045): one rule per control and group.
struct ControlRule {
  std::string noejec;  // "1" always, "2" only when changing; blank: no rule
  std::string ver;     // "D" disables, "O" hides
  bool operator==(const ControlRule&) const = default;
};
// group → control → rule
using SecurityRules = std::map<std::string, std::map<std::string, ControlRule>>;
VARTU_DESK_API QDialog* securityDialog(QWidget* parent, const std::string& procedure,
                                       const std::vector<std::string>& controls, const std::string& group,
                                       const SecurityRules& rules,
                                       std::function<void(std::optional<SecurityRules>)> done);

// The procedure's reference card (O_TRAERTF).
struct ReferenceCard {
  std::string card, application, module, procedure, title, group, kind;
  int secured = 0;  // rows of control security defined for it
};
VARTU_DESK_API QDialog* cardDialog(QWidget* parent, const ReferenceCard& card, std::function<void(bool)> done);

// The printers the system offers, default first.
VARTU_DESK_API std::vector<std::string> systemPrinters();

// Day numbers and dates: day 4 is 1 January 1801.
VARTU_DESK_API QDate toQDate(int32_t day);
VARTU_DESK_API int32_t fromQDate(const QDate& d);

}  // namespace vartu::desk
