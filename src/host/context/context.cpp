/*
 * Defines the host's CTX and GLO variables, pairing each name with a type spec, and enters them in
 * the variable registry. A static object at file scope does the registering: its constructor adds
 * every pointer in one table and its destructor removes the same pointers. The accessors at the
 * end are separate from the registry and hand out references to small per-thread values.
 */
#include "vartu/host/context.h"

namespace {

using vartu::TypeSpec;
using vartu::VarType;

// The second member of the spec carries the length, so string(12) yields {String, 12, 0}.
TypeSpec string(int n) { return {VarType::String, n, 0}; }
TypeSpec cstring(int n) { return {VarType::CString, n, 0}; }
// Lengths the host chooses for texts that the module only reads whole.
TypeSpec cstring() { return cstring(256); }
// For types given no length here, such as Short, Byte or Date; both numbers stay 0.
TypeSpec of(VarType t) { return {t, 0, 0}; }

}  // namespace

namespace CTX {
vartu::Var APLICACION("CTX:APLICACION", string(12));
vartu::Var USUARIO("CTX:USUARIO", cstring());
vartu::Var GRUPO("CTX:GRUPO", string(4));
vartu::Var COMPANIA("CTX:COMPANIA", cstring());
vartu::Var PROCESO("CTX:PROCESO", string(25));
vartu::Var DESTINO("CTX:DESTINO", string(9));
vartu::Var TMPFILE("CTX:TMPFILE", string(60));
vartu::Var GENPRINT("CTX:GENPRINT", cstring(31));
vartu::Var SAVPRINTER("CTX:SAVPRINTER", string(30));
vartu::Var NCOPIAS("CTX:NCOPIAS", of(VarType::Short));
vartu::Var LANDSCAPE("CTX:LANDSCAPE", of(VarType::Byte));
vartu::Var SLCFONT("CTX:SLCFONT", of(VarType::Byte));
vartu::Var TYPEFACE("CTX:TYPEFACE", string(20));
vartu::Var FONTSIZE("CTX:FONTSIZE", of(VarType::Long));
vartu::Var FONTCOLOR("CTX:FONTCOLOR", of(VarType::Long));
vartu::Var FONTSTYLE("CTX:FONTSTYLE", of(VarType::Long));
vartu::Var LOGO("CTX:LOGO", cstring());
vartu::Var A_ADI("CTX:A_ADI", of(VarType::Byte));
vartu::Var A_MOD("CTX:A_MOD", of(VarType::Byte));
vartu::Var A_BOR("CTX:A_BOR", of(VarType::Byte));
vartu::Var A_VERONLY("CTX:A_VERONLY", of(VarType::Byte));
vartu::Var CNFOPCION("CTX:CNFOPCION", string(60));
}  // namespace CTX

namespace GLO {
vartu::Var EMPRESA("GLO:EMPRESA", cstring(101));
// Separate from CTX::USUARIO, with its own length of 31 against 256 there. The prefix inside the
// registered name keeps the two apart.
vartu::Var USUARIO("GLO:USUARIO", cstring(31));
vartu::Var FECHA("GLO:FECHA", of(VarType::Date));
vartu::Var HORA("GLO:HORA", of(VarType::Time));
vartu::Var FILTRADO("GLO:FILTRADO", cstring(10040));
vartu::Var ORDEN("GLO:ORDEN", cstring(10040));
vartu::Var F_ID("GLO:F_ID", of(VarType::Date));
vartu::Var CIAUSR("GLO:CIAUSR", cstring());
vartu::Var INDICE("GLO:INDICE", cstring(21));
vartu::Var INDICEMTD("GLO:INDICEMTD", cstring(21));
vartu::Var RPMTO("GLO:RPMTO", cstring(256));
vartu::Var CAMRPMTO("GLO:CAMRPMTO", cstring(256));
vartu::Var DESCPMTO("GLO:DESCPMTO", cstring(256));
vartu::Var STRING99("GLO:STRING99", cstring(21));
vartu::Var SALTORPMTO("GLO:SALTORPMTO", of(VarType::Byte));
}  // namespace GLO

namespace {

// Registration and removal both walk this table, so a variable defined above but left out of it is
// not registered here. Only addresses are stored, which is why the variables must outlive the
// registration.
vartu::Var* const kAll[] = {
    &CTX::APLICACION, &CTX::USUARIO,   &CTX::GRUPO,     &CTX::COMPANIA,   &CTX::PROCESO,
    &CTX::DESTINO,    &CTX::TMPFILE,   &CTX::GENPRINT,  &CTX::SAVPRINTER, &CTX::NCOPIAS,
    &CTX::LANDSCAPE,  &CTX::SLCFONT,   &CTX::TYPEFACE,  &CTX::FONTSIZE,   &CTX::FONTCOLOR,
    &CTX::FONTSTYLE,  &CTX::LOGO,      &CTX::A_ADI,     &CTX::A_MOD,      &CTX::A_BOR,
    &CTX::A_VERONLY,  &CTX::CNFOPCION,
    &GLO::EMPRESA,    &GLO::USUARIO,   &GLO::FECHA,     &GLO::HORA,       &GLO::FILTRADO,
    &GLO::ORDEN,      &GLO::F_ID,      &GLO::CIAUSR,    &GLO::INDICE,     &GLO::INDICEMTD,
    &GLO::RPMTO,      &GLO::CAMRPMTO,  &GLO::DESCPMTO,  &GLO::STRING99,   &GLO::SALTORPMTO,
};

// Defined after the variables of this file, so it is constructed after them
// and destroyed before them: the registry never holds a dead variable.
struct Registration {
  Registration() {
    for (vartu::Var* v : kAll) vartu::VarRegistry::instance().add(v);
  }
  // Walks the same table as the constructor, so each add is matched by one remove.
  ~Registration() {
    for (vartu::Var* v : kAll) vartu::VarRegistry::instance().remove(v);
  }
} registration;

}  // namespace

namespace vartu::host {

// Returns a reference, so callers both read and assign through it. Each thread has its own copy
// starting at 0; a value set on one thread is not seen on another, and the reference must not be
// used after its thread ends.
uint8_t& globalRequest() {
  thread_local uint8_t value = 0;
  return value;
}

uint8_t& globalResponse() {
  thread_local uint8_t value = 0;
  return value;
}

// Per thread like the two above, but 32 bits wide and signed, so it can hold negative values.
int32_t& vcrRequest() {
  thread_local int32_t value = 0;
  return value;
}

}  // namespace vartu::host
