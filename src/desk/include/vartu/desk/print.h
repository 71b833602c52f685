#pragma once
// Printing a run's pages through Qt's print support: to the system's
// printers (CUPS) or to a PDF file, as Qt's print dialog chose.
#include <string>
#include <vector>

#include "vartu/desk/export.h"

class QPrinter;
class QWidget;

namespace vartu::desk {

// Prints pages `from` to `to` (1 upwards) of `pages` on `printer`, in its
// copy count of collated copies (drawn here when the printer makes none of
// its own), on the pages' own paper, with a progress window over `parent`
// that can cancel. Answers why it failed, in Spanish ("no se puede escribir
// el archivo …"); blank once printed.
VARTU_DESK_API std::string printPages(QPrinter& printer, const std::vector<std::string>& pages, int from, int to,
                                      QWidget* parent);

}  // namespace vartu::desk
