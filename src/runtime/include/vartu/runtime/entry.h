#pragma once
// The table of a module's exported entry points, which a host looks names
// up in ("VARTU:RPTTCO" → its function).
#include "vartu/vartu.h"

#include <string_view>

namespace vartu {

// What an entry point is, by the prefix of its name: RPT reports, WND,
// WIN and FRM windows, anything else an auxiliary procedure.
enum class EntryRole { Module, Report, Window, Procedure };

inline EntryRole entryRole(const VartuEntry& e) {
  if (e.kind < VARTU_ENTRY_PROC) return EntryRole::Module;
  std::string_view n(e.name);
  n.remove_prefix(n.find(':') == std::string_view::npos ? 0 : n.find(':') + 1);
  if (n.rfind("RPT", 0) == 0) return EntryRole::Report;
  if (n.rfind("WND", 0) == 0 || n.rfind("WIN", 0) == 0 || n.rfind("FRM", 0) == 0) return EntryRole::Window;
  return EntryRole::Procedure;
}

}  // namespace vartu
