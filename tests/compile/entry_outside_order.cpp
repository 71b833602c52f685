// An entry point defined under a name the module's ordered list does not
// hold: the build must stop here, with the name, rather than leave an entry
// that the host lists in no place and whose report has no slot.
#include "frame/entries.h"

namespace vartu::module {
struct ReportProcedure;
}

extern const vartu::module::ReportProcedure kProcedure;

VARTU_REPORT(ENTRY, "Informe", "Grupo", kProcedure);
