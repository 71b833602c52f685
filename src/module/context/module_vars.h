#pragma once
// The module's own variables: single copies shared by every thread, blank
// or zero when the module loads, through which a parameter window hands its
// criteria to the report it calls.
#include "vartu/runtime/value.h"

namespace GLO {
extern vartu::Var FECHA_D;
extern vartu::Var FECHA_H;
extern vartu::Var DESDE;
extern vartu::Var HASTA;
extern vartu::Var UO;
extern vartu::Var UO_H;
extern vartu::Var UO_Q_REF;
extern vartu::Var NRO_MAQUINA;
extern vartu::Var NRO_MAQUINA_H;
extern vartu::Var MUOCLASIFICADO;
extern vartu::Var TPMANTENIMIENTO;
extern vartu::Var SLCMAQ;
extern vartu::Var INST;
extern vartu::Var CUA;
extern vartu::Var MAT;
extern vartu::Var TPUBICA;
extern vartu::Var FECHAS;
extern vartu::Var F_D;
extern vartu::Var F_H;
extern vartu::Var MAQA;
// The catalogue's classified flag and the code-table indexes of equipment
// types and classes.
extern vartu::Var CLASIFICADO;
extern vartu::Var INDICETPMAQ;
extern vartu::Var INDICECLMAQ;
}  // namespace GLO

namespace vartu::module {
// Registers the module variables by name and sets them blank.
void startModuleVariables();
void stopModuleVariables();
}  // namespace vartu::module
