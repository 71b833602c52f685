// The catalogue's break value and its captions for the current equipment;
// the text argument is part of the entry's signature and is not used.
#include "frame/entries.h"
#include "runtime/classification.h"

VARTU_TEXT_PROCEDURE(ROMPIMIENTOMAQ, "", "Equipos") {
  (void)argument;
  vartu::module::computeBreakValues();
}
