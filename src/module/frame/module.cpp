/*
 * Builds the module's own translator, error and INI managers at process attach and destroys them
 * at process detach. The accessors hand out the current managers, which start as the module's own
 * and move to the host's when init receives non-null ones. Attach has to come before any accessor
 * is used. init and kill also pass the call on to the sibling libraries, and the exported
 * functions at the end wrap all this for the host.
 */
#include "frame/module.h"

#include <atomic>

#include "context/module_vars.h"
#include "frame/entries.h"
#include "frame/threads.h"
#include "vartu/host/services.h"

namespace vartu::module {

namespace {

struct ModuleObjects {
  TranslatorClass translator;
  ErrorClass errors;
  INIClass ini;
};

ModuleObjects* g_objects = nullptr;
ErrorClass* g_currentErrors = nullptr;
INIClass* g_currentIni = nullptr;
// Plain once-marks: the host calls INIT and KILL once each, from one thread.
bool g_initDone = false;
bool g_killDone = false;

const char* const kSiblings[] = {"DataLibrary", "EquipmentLookups", "QueryServices",
                                 "CommonLookups", "StructureLookups", "SystemServices"};

void processAttach() {
  // The module variables start before the managers are built, and processDetach stops them last,
  // after the managers are gone.
  startModuleVariables();
  g_objects = new ModuleObjects;
  g_objects->errors.Init(&threadErrorStatus());
  g_objects->ini.Init("Vartu.INI");
  g_currentIni = &g_objects->ini;
  if (!g_currentErrors) g_currentErrors = &g_objects->errors;
  g_objects->translator.Init();
}

void processDetach() {
  if (!g_objects) return;
  g_objects->translator.Kill();
  g_objects->ini.Kill();
  // The host's managers are only forgotten here; just the module's own objects are deleted.
  g_currentErrors = nullptr;
  g_currentIni = nullptr;
  delete g_objects;
  g_objects = nullptr;
  stopModuleVariables();
}

}  // namespace

TranslatorClass& translator() { return g_objects->translator; }
ErrorClass& errors() { return g_currentErrors ? *g_currentErrors : g_objects->errors; }
INIClass& ini() { return g_currentIni ? *g_currentIni : g_objects->ini; }
ErrorClass& ownErrors() { return g_objects->errors; }
INIClass& ownIni() { return g_objects->ini; }

int libraryEntry(int reason, void*, void*) {
  switch (reason) {
    case 1: processAttach(); break;
    case 0: processDetach(); break;
    case 2: threadErrorStatus(); break;
    case 3: break;  // the thread's state cleans itself up when the thread ends
    default: break;
  }
  return 1;
}

void init(ErrorClass* e, INIClass* i) {
  if (g_initDone) return;
  // Marked before the siblings are called, so a call that comes back during the loop returns at
  // once.
  g_initDone = true;
  if (e) g_currentErrors = e;
  if (i) g_currentIni = i;
  // Every file error of the data layer is reported through errors(), which
  // now refers to the host's manager when it gave one.
  for (const char* s : kSiblings) host::services()->siblingInit(s, e, i);
}

void kill() {
  if (g_killDone) return;
  g_killDone = true;
  for (const char* s : kSiblings) host::services()->siblingKill(s);
}

bool initDone() { return g_initDone; }
bool killDone() { return g_killDone; }

}  // namespace vartu::module

VARTU_EXPORT void VARTU_INIT(void* errors, void* ini) {
  try {
    vartu::module::init(static_cast<vartu::ErrorClass*>(errors), static_cast<vartu::INIClass*>(ini));
  } catch (...) {
  }
}

VARTU_EXPORT void VARTU_KILL() {
  try {
    vartu::module::kill();
  } catch (...) {
  }
}

VARTU_EXPORT int VartuLibEntry(int reason, void* handle, void* reserved) {
  return vartu::module::libraryEntry(reason, handle, reserved);
}
