#pragma once
// Entry points register themselves here as they are built, so that the
// exported table lists exactly what exists.
#include <array>
#include <string_view>
#include <vector>

#include "frame/export.h"
#include "runtime/describe.h"
#include "vartu/runtime/entry.h"

namespace vartu::module {

// The module's entry points in the order the host lists them: the one
// list of what the module is. An entry defined without its name here does
// not build (tests/compile/entry_outside_order.cpp); a report's place among the reports (RPT…) is its slot in each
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
                 const char* detail = "", const EntryDescription* description = nullptr);
};

// What a report or window entry registered of itself, by its name
// ("VARTU:RPTTCO"); null for any other entry.
const EntryDescription* descriptionOf(std::string_view name);
// The same by the entry's function.
const EntryDescription* descriptionOf(void (*function)());
// The exported entry of a function, or of a name ("VARTU:RPTTCO"); null
// for none.
const VartuEntry* entryOf(void (*function)());
const VartuEntry* entryOf(std::string_view name);
// The reports a window's buttons run and its handlers choose among (its
// calls), in that order.
std::vector<void (*)()> windowReports(const WindowDescription& w);

// Procedures run inside this guard: no exception crosses the entry point.
void guarded(const char* entry, void (*body)());

}  // namespace vartu::module

#define VARTU_IN_ENTRY_ORDER(NAME) \
  static_assert(::vartu::module::entryRank(#NAME) < int(::vartu::module::kEntryOrder.size()), #NAME " is missing from kEntryOrder")

// Defines the exported procedure VARTU_<NAME>, which runs what its
// description says, and lists it in the table with its description; DETAIL
// tells it from the entries that share its title ("por equipos").
#define VARTU_DESCRIBED_ENTRY(NAME, TITLE, DETAIL, GROUP, ...)                                       \
  VARTU_IN_ENTRY_ORDER(NAME);                                                                        \
  static const ::vartu::module::EntryDescription NAME##_description{__VA_ARGS__};                    \
  VARTU_EXPORT void VARTU_##NAME() {                                                                 \
    ::vartu::module::guarded("VARTU:" #NAME, [] { ::vartu::module::run(NAME##_description); });      \
  }                                                                                                  \
  static ::vartu::module::EntryRegistrar NAME##_registrar("VARTU:" #NAME, TITLE, GROUP, VARTU_ENTRY_PROC, \
                                                          reinterpret_cast<void*>(&VARTU_##NAME), DETAIL, \
                                                          &NAME##_description)

// A report of one procedure.
#define VARTU_REPORT_OF(NAME, TITLE, DETAIL, GROUP, PROCEDURE) \
  VARTU_DESCRIBED_ENTRY(NAME, TITLE, DETAIL, GROUP, .reports = {&(PROCEDURE)})
#define VARTU_REPORT(NAME, TITLE, GROUP, PROCEDURE) VARTU_REPORT_OF(NAME, TITLE, "", GROUP, PROCEDURE)
// A report that picks one of several layouts: CHOOSE answers which of the
// procedures given after it (pointers; the first is the one with nothing set).
#define VARTU_REPORT_CHOOSING(NAME, TITLE, DETAIL, GROUP, CHOOSE, ...) \
  VARTU_DESCRIBED_ENTRY(NAME, TITLE, DETAIL, GROUP, .reports = {__VA_ARGS__}, .choose = (CHOOSE))
// A parameter window.
#define VARTU_WINDOW(NAME, TITLE, GROUP, WINDOW) VARTU_DESCRIBED_ENTRY(NAME, TITLE, "", GROUP, .window = &(WINDOW))

// A procedure that takes one text argument, which the caller may leave
// empty (a null pointer reads as an empty text); it has no help of its own.
#define VARTU_TEXT_PROCEDURE(NAME, TITLE, GROUP)                                         \
  VARTU_IN_ENTRY_ORDER(NAME);                                                            \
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
