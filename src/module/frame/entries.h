#pragma once
// Entry points register themselves here as they are built, so that the
// exported table lists exactly what exists.
#include "frame/export.h"
#include "vartu/runtime/entry.h"

namespace vartu::module {

struct EntryRegistrar {
  EntryRegistrar(const char* name, const char* title, const char* group, int kind, void* fn,
                 const char* detail = "");
};

// Procedures run inside this guard: no exception crosses the entry point.
void guarded(const char* entry, void (*body)());

}  // namespace vartu::module

// Defines the exported procedure VARTU_<NAME> and lists it in the table;
// DETAIL tells it from the entries that share its title ("por equipos").
#define VARTU_PROCEDURE_OF(NAME, TITLE, DETAIL, GROUP)                                   \
  static void NAME##_body();                                                             \
  VARTU_EXPORT void VARTU_##NAME() { ::vartu::module::guarded("VARTU:" #NAME, &NAME##_body); } \
  static ::vartu::module::EntryRegistrar NAME##_registrar("VARTU:" #NAME, TITLE, GROUP,  \
                                                          VARTU_ENTRY_PROC,              \
                                                          reinterpret_cast<void*>(&VARTU_##NAME), DETAIL); \
  static void NAME##_body()
#define VARTU_PROCEDURE(NAME, TITLE, GROUP) VARTU_PROCEDURE_OF(NAME, TITLE, "", GROUP)

// The same for a procedure that takes one text argument, which the caller
// may leave empty (a null pointer reads as an empty text).
#define VARTU_TEXT_PROCEDURE(NAME, TITLE, GROUP)                                         \
  static void NAME##_body(const char* argument);                                         \
  VARTU_EXPORT void VARTU_##NAME(const char* argument) {                                 \
    thread_local const char* given;                                                      \
    given = argument ? argument : "";                                                    \
    ::vartu::module::guarded("VARTU:" #NAME, [] { NAME##_body(given); });                \
  }                                                                                      \
  static ::vartu::module::EntryRegistrar NAME##_registrar("VARTU:" #NAME, TITLE, GROUP,  \
                                                          VARTU_ENTRY_PROC_TEXT,         \
                                                          reinterpret_cast<void*>(&VARTU_##NAME)); \
  static void NAME##_body(const char* argument)
