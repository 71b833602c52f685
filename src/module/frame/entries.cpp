#include "frame/entries.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/module.h"
#include "runtime/criteria.h"
#include "runtime/window_frame.h"
#include "vartu/runtime/process.h"

namespace vartu::module {

namespace {

int rank(const char* name) { return entryRank(std::string_view(name).substr(6)); }

// A static inside a function is built on first use. Registrars in other source files may run
// before this file's own statics, so a plain global might not exist yet.
std::vector<VartuEntry>& table() {
  static std::vector<VartuEntry> t;
  return t;
}

std::vector<std::pair<std::string_view, const EntryDescription*>>& descriptions() {
  static std::vector<std::pair<std::string_view, const EntryDescription*>> d;
  return d;
}

// The variables of each described entry, as the C arrays the host is given:
// made once, on the first question, and kept while the module is loaded.
struct VariableLists {
  std::vector<std::vector<std::string>> names;
  std::vector<std::vector<const char*>> arrays;
};

const VariableLists& variableLists() {
  static const VariableLists lists = [] {
    VariableLists l;
    l.names.reserve(descriptions().size());
    l.arrays.reserve(descriptions().size());
    for (const auto& [name, d] : descriptions()) {
      l.names.push_back(variablesOf(*d));
      l.arrays.emplace_back();
      for (const std::string& n : l.names.back()) l.arrays.back().push_back(n.c_str());
    }
    return l;
  }();
  return lists;
}

}  // namespace

EntryRegistrar::EntryRegistrar(const char* name, const char* title, const char* group, int kind, void* fn,
                               const char* detail, const EntryDescription* description) {
  if (description) descriptions().emplace_back(name, description);
  auto& t = table();
  t.push_back({name, title, group, kind, fn, detail});
  std::stable_sort(t.begin(), t.end(),
                   [](const VartuEntry& a, const VartuEntry& b) { return rank(a.name) < rank(b.name); });
}

const EntryDescription* descriptionOf(std::string_view name) {
  for (const auto& [n, d] : descriptions())
    if (n == name) return d;
  return nullptr;
}

const VartuEntry* entryOf(void (*function)()) {
  for (const VartuEntry& e : table())
    if (reinterpret_cast<void (*)()>(e.function) == function) return &e;
  return nullptr;
}

const VartuEntry* entryOf(std::string_view name) {
  for (const VartuEntry& e : table())
    if (name == e.name) return &e;
  return nullptr;
}

const EntryDescription* descriptionOf(void (*function)()) {
  const VartuEntry* e = entryOf(function);
  return e ? descriptionOf(e->name) : nullptr;
}

std::vector<void (*)()> windowReports(const WindowDescription& w) {
  std::vector<void (*)()> out;
  for (const WndControl& c : w.controls)
    if (c.action.kind == Act::Report && c.action.report) out.push_back(c.action.report);
  for (void (*r)() : w.calls)
    if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
  return out;
}

void guarded(const char* entry, void (*body)()) {
  try {
    body();
  } catch (const RunError& e) {
    // A data or file failure keeps its reason ("no existe la tabla ...").
    errors().ThrowMessage(std::string(entry) + ": " + e.what() + (e.fileError.empty() ? "" : ": " + e.fileError));
  } catch (const std::exception& e) {
    errors().ThrowMessage(std::string(entry) + ": " + e.what());
  } catch (...) {
    errors().ThrowMessage(std::string(entry) + ": error interno");
  }
}

}  // namespace vartu::module

extern "C" void VARTU_INIT(void*, void*);
extern "C" void VARTU_KILL();

// Registered by hand because INIT takes two pointers, which the procedure macros do not offer. The
// kind tells a caller which signature to cast the function back to.
static vartu::module::EntryRegistrar g_init("VARTU:INIT", "", "", VARTU_ENTRY_INIT,
                                            reinterpret_cast<void*>(&VARTU_INIT));
static vartu::module::EntryRegistrar g_kill("VARTU:KILL", "", "", VARTU_ENTRY_KILL,
                                            reinterpret_cast<void*>(&VARTU_KILL));

// The help of one entry point: what it reads from its caller and, for a
// window, its controls as --events names them; null for an unknown entry.
VARTU_EXPORT const char* vartu_entry_help(const char* name) {
  thread_local std::string text;
  if (!name) return nullptr;
  const vartu::module::EntryDescription* d = vartu::module::descriptionOf(name);
  if (!d) return nullptr;
  for (const VartuEntry& e : vartu::module::table())
    if (std::string_view(e.name) == name) text = vartu::module::describe(e.name, e.title, *d);
  return text.c_str();
}

// The variables one entry point takes from its caller (what --set may
// give it), as its help lists them; null for an entry that has no help.
VARTU_EXPORT const char* const* vartu_entry_variables(const char* name, size_t* count) {
  if (count) *count = 0;
  if (!name) return nullptr;
  const auto& d = vartu::module::descriptions();
  for (size_t i = 0; i < d.size(); ++i)
    if (d[i].first == name) {
      const std::vector<const char*>& names = vartu::module::variableLists().arrays[i];
      if (count) *count = names.size();
      // An entry that takes nothing still answers, with an empty array.
      static const char* const kNone[] = {nullptr};
      return names.empty() ? kNone : names.data();
    }
  return nullptr;
}

// The reports a window may call, one full name a line; null for an entry
// that is no window.
VARTU_EXPORT const char* vartu_window_reports(const char* name) {
  thread_local std::string text;
  const vartu::module::EntryDescription* d = name ? vartu::module::descriptionOf(name) : nullptr;
  if (!d || !d->window) return nullptr;
  text.clear();
  for (void (*r)() : vartu::module::windowReports(*d->window))
    if (const VartuEntry* report = vartu::module::entryOf(r)) text += std::string(report->name) + "\n";
  return text.c_str();
}

// The window run for a subscription's criteria: the report it would call
// and what that report would read, or null when it closed without one.
VARTU_EXPORT const char* vartu_window_criteria(const char* name, const char** refusal) {
  thread_local std::string text, why;
  if (refusal) *refusal = nullptr;
  const vartu::module::EntryDescription* d = name ? vartu::module::descriptionOf(name) : nullptr;
  if (!d || !d->window) return nullptr;
  const auto window = reinterpret_cast<void (*)()>(vartu::module::entryOf(name)->function);
  std::optional<vartu::module::Criteria> c = vartu::module::fillCriteria(window);
  if (!c) return nullptr;
  text = c->report + "\n";
  for (const std::string& line : c->lines) text += line + "\n";
  why = c->refusal;
  if (refusal && !why.empty()) *refusal = why.c_str();
  return text.c_str();
}

VARTU_EXPORT const VartuEntry* vartu_entry_table(size_t* count) {
  auto& t = vartu::module::table();
  if (count) *count = t.size();
  return t.data();
}
