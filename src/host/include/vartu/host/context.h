#pragma once
// The host's context variables, one copy per process, shared with the module
// by name: system context (CTX:) and application context (GLO:). Each is
// registered in vartu::VarRegistry under its system name ("CTX:DESTINO")
// when the library loads. The request codes are per thread.
#include <cstdint>
#include <string>

#include "vartu/host/export.h"
#include "vartu/runtime/value.h"

namespace CTX {
extern VARTU_HOST_API vartu::Var APLICACION;  // STRING(12)
extern VARTU_HOST_API vartu::Var USUARIO;     // CSTRING(256)
extern VARTU_HOST_API vartu::Var GRUPO;       // STRING(4)
extern VARTU_HOST_API vartu::Var COMPANIA;    // CSTRING(256)
extern VARTU_HOST_API vartu::Var PROCESO;     // STRING(25)
extern VARTU_HOST_API vartu::Var DESTINO;     // STRING(9)
extern VARTU_HOST_API vartu::Var TMPFILE;     // STRING(60)
extern VARTU_HOST_API vartu::Var GENPRINT;    // CSTRING(31)
extern VARTU_HOST_API vartu::Var SAVPRINTER;  // STRING(30)
extern VARTU_HOST_API vartu::Var NCOPIAS;     // SHORT
extern VARTU_HOST_API vartu::Var LANDSCAPE;   // BYTE
extern VARTU_HOST_API vartu::Var SLCFONT;     // BYTE
extern VARTU_HOST_API vartu::Var TYPEFACE;    // STRING(20)
extern VARTU_HOST_API vartu::Var FONTSIZE;    // LONG
extern VARTU_HOST_API vartu::Var FONTCOLOR;   // LONG
extern VARTU_HOST_API vartu::Var FONTSTYLE;   // LONG
extern VARTU_HOST_API vartu::Var LOGO;        // CSTRING(256)
extern VARTU_HOST_API vartu::Var A_ADI;       // BYTE
extern VARTU_HOST_API vartu::Var A_MOD;       // BYTE
extern VARTU_HOST_API vartu::Var A_BOR;       // BYTE
extern VARTU_HOST_API vartu::Var A_VERONLY;   // BYTE
extern VARTU_HOST_API vartu::Var CNFOPCION;   // STRING(60)
}  // namespace CTX

namespace GLO {
extern VARTU_HOST_API vartu::Var EMPRESA;     // CSTRING(101)
extern VARTU_HOST_API vartu::Var USUARIO;     // CSTRING(31)
extern VARTU_HOST_API vartu::Var FECHA;       // DATE
extern VARTU_HOST_API vartu::Var HORA;        // TIME
extern VARTU_HOST_API vartu::Var FILTRADO;    // CSTRING(10040)
extern VARTU_HOST_API vartu::Var ORDEN;       // CSTRING(10040)
extern VARTU_HOST_API vartu::Var F_ID;        // DATE
extern VARTU_HOST_API vartu::Var CIAUSR;      // CSTRING(256)
extern VARTU_HOST_API vartu::Var INDICE;      // CSTRING(21)
extern VARTU_HOST_API vartu::Var INDICEMTD;   // CSTRING(21)
extern VARTU_HOST_API vartu::Var RPMTO;       // CSTRING(256)
extern VARTU_HOST_API vartu::Var CAMRPMTO;    // CSTRING(256)
extern VARTU_HOST_API vartu::Var DESCPMTO;    // CSTRING(256)
extern VARTU_HOST_API vartu::Var STRING99;    // CSTRING(21)
extern VARTU_HOST_API vartu::Var SALTORPMTO;  // BYTE
}  // namespace GLO

namespace vartu::host {

// GlobalRequest: 2 change, 4 select, 6 view only. GlobalResponse: 1
// completed, 2 cancelled. Both BYTE, so stores wrap as a BYTE does.
// Each thread has its own copy, 0 when the thread starts.
VARTU_HOST_API uint8_t& globalRequest();
VARTU_HOST_API uint8_t& globalResponse();
// VCRRequest: handed to every window and report manager.
VARTU_HOST_API int32_t& vcrRequest();

// Sets a context or module variable by its system name from a text, as a
// host's command line gives it (dates as 31.12.2024, 2024-12-31 or a day
// number). A value the variable cannot hold is refused whole: throws
// std::invalid_argument saying why.
VARTU_HOST_API void assignVariable(const std::string& name, const std::string& value);

}  // namespace vartu::host
