#pragma once
// The table of a module's exported entry points, which a host looks names
// up in ("VARTU:RPTTCO" → its function).
#include <cstddef>

extern "C" {

enum VartuEntryKind { VARTU_ENTRY_INIT = 0, VARTU_ENTRY_KILL = 1, VARTU_ENTRY_PROC = 2,
                      VARTU_ENTRY_PROC_TEXT = 3 };

struct VartuEntry {
  const char* name;   // "VARTU:RPTTCO"
  const char* title;  // title shown, "" for INIT and KILL
  const char* group;  // menu group of the desktop application
  int kind;           // VartuEntryKind
  void* function;     // void(void*, void*) for INIT, void() for KILL and
                      // procedures, void(const char*) for a text argument
  const char* detail; // what tells it from entries of the same title
                      // ("por equipos"), "" when its title is its own
};

typedef const VartuEntry* (*VartuEntryTableFn)(size_t* count);
}

#define VARTU_ENTRY_TABLE_SYMBOL "vartu_entry_table"

// The help of one entry point by its full name ("VARTU:RPTTCO"), or null.
typedef const char* (*VartuEntryHelpFn)(const char* name);
#define VARTU_ENTRY_HELP_SYMBOL "vartu_entry_help"

#ifdef __cplusplus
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
#endif
