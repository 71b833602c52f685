#pragma once
// Module-wide objects and the per-thread copies that keep reports on
// different threads apart.
#include <array>
#include <memory>
#include <string>

#include "vartu/runtime/errors.h"
#include "vartu/runtime/ini.h"

namespace vartu::module {

// The module's own managers, built at load, and the two current-manager
// references that every procedure reads.
TranslatorClass& translator();
ErrorClass& errors();      // the current error manager
INIClass& ini();           // the current INI manager
ErrorClass& ownErrors();   // the module error manager
INIClass& ownIni();        // the module INI manager on "Vartu.INI"

// Library entry: 1 process attach, 0 process detach, 2 thread attach,
// 3 thread detach. Answers 1.
int libraryEntry(int reason, void* handle, void* reserved);

void init(ErrorClass* errors, INIClass* ini);
void kill();
bool initDone();
bool killDone();

}  // namespace vartu::module
