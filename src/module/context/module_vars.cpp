/*
 * Defines the module's variables and ties their registration to the life of the library. A static
 * object at the end calls libraryEntry on load and unload, which leads to startModuleVariables and
 * stopModuleVariables. These run through one pointer table to blank and register the variables, or
 * to withdraw them.
 */
#include "context/module_vars.h"

#include "vartu/runtime/value.h"

using vartu::TypeSpec;
using vartu::Var;
using vartu::VarType;

namespace GLO {
Var FECHA_D("GLO:FECHA_D", {VarType::Date});
Var FECHA_H("GLO:FECHA_H", {VarType::Date});
Var DESDE("GLO:DESDE", {VarType::CString, 21});
Var HASTA("GLO:HASTA", {VarType::CString, 21});
Var UO("GLO:UO", {VarType::CString, 3});
Var UO_H("GLO:UO_H", {VarType::CString, 3});
Var UO_Q_REF("GLO:UO_Q_REF", {VarType::Decimal, 7, 0});
Var NRO_MAQUINA("GLO:NRO_MAQUINA", {VarType::CString, 13});
Var NRO_MAQUINA_H("GLO:NRO_MAQUINA_H", {VarType::CString, 13});
Var MUOCLASIFICADO("GLO:MUOCLASIFICADO", {VarType::String, 20});
Var TPMANTENIMIENTO("GLO:TPMANTENIMIENTO", {VarType::String, 20});
Var SLCMAQ("GLO:SLCMAQ", {VarType::CString, 2});
Var INST("GLO:INST", {VarType::Byte});
Var CUA("GLO:CUA", {VarType::Byte});
Var MAT("GLO:MAT", {VarType::Byte});
Var TPUBICA("GLO:TPUBICA", {VarType::String, 25});
Var FECHAS("GLO:FECHAS", {VarType::Byte});
Var F_D("GLO:F_D", {VarType::Date});
Var F_H("GLO:F_H", {VarType::Date});
Var MAQA("GLO:MAQA", {VarType::Byte});
Var CLASIFICADO("GLO:CLASIFICADO", {VarType::String, 1});
Var INDICETPMAQ("GLO:INDICETPMAQ", {VarType::CString, 21});
Var INDICECLMAQ("GLO:INDICECLMAQ", {VarType::CString, 21});
}  // namespace GLO

namespace vartu::module {

// A new variable must be listed here as well as defined above; otherwise it is neither blanked nor
// found by name.
static Var* const kModuleVars[] = {
    &GLO::FECHA_D, &GLO::FECHA_H, &GLO::DESDE, &GLO::HASTA, &GLO::UO, &GLO::UO_H, &GLO::UO_Q_REF,
    &GLO::NRO_MAQUINA, &GLO::NRO_MAQUINA_H, &GLO::MUOCLASIFICADO, &GLO::TPMANTENIMIENTO,
    &GLO::SLCMAQ, &GLO::INST, &GLO::CUA, &GLO::MAT, &GLO::TPUBICA, &GLO::FECHAS, &GLO::F_D,
    &GLO::F_H, &GLO::MAQA, &GLO::CLASIFICADO, &GLO::INDICETPMAQ, &GLO::INDICECLMAQ};

void startModuleVariables() {
  for (Var* v : kModuleVars) {
    // Blanked before it is registered, so a search by name does not meet an old value.
    v->clear();
    VarRegistry::instance().add(v);
  }
}

// Withdraws the pointers before the variables are destroyed, so the registry is not left pointing
// at dead objects.
void stopModuleVariables() {
  for (Var* v : kModuleVars) VarRegistry::instance().remove(v);
}

}  // namespace vartu::module

#include "frame/module.h"

namespace {
// The loader's process attach and detach. Defined after the module
// variables so that they exist when the attach starts them.
struct ProcessAttach {
  ProcessAttach() { vartu::module::libraryEntry(1, nullptr, nullptr); }
  // Statics of one source file are destroyed in reverse order, so this runs while the variables
  // above still exist.
  ~ProcessAttach() { vartu::module::libraryEntry(0, nullptr, nullptr); }
} g_processAttach;
}  // namespace
