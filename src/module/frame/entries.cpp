#include "frame/entries.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "frame/module.h"
#include "runtime/describe.h"
#include "vartu/runtime/process.h"

namespace vartu::module {

namespace {

int rank(const char* name) { return entryRank(std::string_view(name).substr(6)); }

std::vector<VartuEntry>& table() {
  static std::vector<VartuEntry> t;
  return t;
}

}  // namespace

EntryRegistrar::EntryRegistrar(const char* name, const char* title, const char* group, int kind, void* fn,
                               const char* detail) {
  auto& t = table();
  t.push_back({name, title, group, kind, fn, detail});
  std::stable_sort(t.begin(), t.end(),
                   [](const VartuEntry& a, const VartuEntry& b) { return rank(a.name) < rank(b.name); });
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

static vartu::module::EntryRegistrar g_init("VARTU:INIT", "", "", VARTU_ENTRY_INIT,
                                            reinterpret_cast<void*>(&VARTU_INIT));
static vartu::module::EntryRegistrar g_kill("VARTU:KILL", "", "", VARTU_ENTRY_KILL,
                                            reinterpret_cast<void*>(&VARTU_KILL));

// The help of one entry point: what it reads from its caller and, for a
// window, its controls as --events names them; null for an unknown entry.
VARTU_EXPORT const char* vartu_entry_help(const char* name) {
  thread_local std::string text;
  for (const VartuEntry& e : vartu::module::table())
    if (std::string_view(e.name) == name && e.kind == VARTU_ENTRY_PROC) {
      text = vartu::module::describe(e.name, e.title, reinterpret_cast<void (*)()>(e.function));
      return text.empty() ? nullptr : text.c_str();
    }
  return nullptr;
}

VARTU_EXPORT const VartuEntry* vartu_entry_table(size_t* count) {
  auto& t = vartu::module::table();
  if (count) *count = t.size();
  return t.data();
}
