#pragma once
// Entry points register themselves here as they are built, so that the
// exported table lists exactly what exists.
#include <array>
#include <string_view>

#include "frame/export.h"
#include "vartu/runtime/entry.h"

namespace vartu::module {

// The module's entry points in the order the host lists them: the one
// list of what the module is. An entry defined without its name here does
// not build; a report's place among the reports (RPT…) is its slot in each
// thread's copies.
inline constexpr std::array<std::string_view, 52> kEntryOrder = {
    "INIT", "KILL", "RPTTCO", "RPTTCT", "RPTTIN", "RPTTMA", "RPTTPE", "RPTTTR", "RPTUOP",
    "WININFDTRV", "RPTDTRVMAQ", "WNDGRADOMSI", "RPTGRAINSMSI", "RPTGRAINSMSID", "RPTGRAMSI",
    "RPTMSIPRG", "WNDMSIPRG", "RPTMSIGEN", "RPTMSIUOPPRG", "WNDMSIUOPPRG", "RPTMSIUOPGEN",
    "RPTCUA", "WNDPROGRAMAMSI", "RPTINS", "RPTMAT", "RPTMSI", "RPTMSIR", "WNDSLCMAQ",
    "ROMPIMIENTOMAQ", "RPTMAQ", "FRMCLAMAQ", "WINCLAMAQ", "WNDUOREPORTADAS", "RPTUOMFECH",
    "RPTUOMMAQ", "RPTUOMUOP", "WNDRPTHMP", "RPTHMP", "RPTNACUBICACION", "RPTNAC", "RPTNOC",
    "RPTNRPMAQCOSTOS", "WNDNRPCOSTOS", "RPTNRPPROCOSTOS", "RPTNRPORDENES", "RPTNRPFECHAS",
    "WNDNRPFECHAS", "RPTNRPMAQ", "RPTNRPNRO", "RPTNRPPRO", "RPTNRPVENC", "WNDNRPVENC"};

// The place of `name` (without "VARTU:") in kEntryOrder; its size when absent.
constexpr int entryRank(std::string_view name) {
  for (size_t i = 0; i < kEntryOrder.size(); ++i)
    if (kEntryOrder[i] == name) return static_cast<int>(i);
  return static_cast<int>(kEntryOrder.size());
}
constexpr bool isReportEntry(std::string_view name) { return name.substr(0, 3) == "RPT"; }
constexpr int reportCount() {
  int n = 0;
  for (std::string_view e : kEntryOrder) n += isReportEntry(e);
  return n;
}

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
  static_assert(::vartu::module::entryRank(#NAME) < int(::vartu::module::kEntryOrder.size()), #NAME " is missing from kEntryOrder"); \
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
  static_assert(::vartu::module::entryRank(#NAME) < int(::vartu::module::kEntryOrder.size()), #NAME " is missing from kEntryOrder"); \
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
