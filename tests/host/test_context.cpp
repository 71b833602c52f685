/*
 * Checks the host's system variables and its request codes. One test walks a table of variables
 * and compares what the registry returns for each name with the variable's own address, name and
 * type. Another pushes values through two of those variables to show how their types change what
 * is stored, and the last reads the request codes from a second thread. Variables and codes
 * outlive a single test, so the tests that write them set them back to blank or zero at the end.
 */
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "vartu/host/context.h"

using vartu::TypeSpec;
using vartu::Var;
using vartu::VarRegistry;
using vartu::VarType;

TEST(Context, EveryVariableIsFoundByItsSystemName) {
  // A length of 0 marks a type whose length is not compared, such as Short or Date. Text types
  // give the length they were declared with.
  struct Case { const char* name; Var* var; VarType type; int length; } cases[] = {
      {"CTX:APLICACION", &CTX::APLICACION, VarType::String, 12},
      {"CTX:USUARIO", &CTX::USUARIO, VarType::CString, 256},
      {"CTX:GRUPO", &CTX::GRUPO, VarType::String, 4},
      {"CTX:COMPANIA", &CTX::COMPANIA, VarType::CString, 256},
      {"CTX:PROCESO", &CTX::PROCESO, VarType::String, 25},
      {"CTX:DESTINO", &CTX::DESTINO, VarType::String, 9},
      {"CTX:TMPFILE", &CTX::TMPFILE, VarType::String, 60},
      {"CTX:GENPRINT", &CTX::GENPRINT, VarType::CString, 31},
      {"CTX:SAVPRINTER", &CTX::SAVPRINTER, VarType::String, 30},
      {"CTX:NCOPIAS", &CTX::NCOPIAS, VarType::Short, 0},
      {"CTX:LANDSCAPE", &CTX::LANDSCAPE, VarType::Byte, 0},
      {"CTX:SLCFONT", &CTX::SLCFONT, VarType::Byte, 0},
      {"CTX:TYPEFACE", &CTX::TYPEFACE, VarType::String, 20},
      {"CTX:FONTSIZE", &CTX::FONTSIZE, VarType::Long, 0},
      {"CTX:FONTCOLOR", &CTX::FONTCOLOR, VarType::Long, 0},
      {"CTX:FONTSTYLE", &CTX::FONTSTYLE, VarType::Long, 0},
      {"CTX:LOGO", &CTX::LOGO, VarType::CString, 256},
      {"CTX:A_ADI", &CTX::A_ADI, VarType::Byte, 0},
      {"CTX:A_MOD", &CTX::A_MOD, VarType::Byte, 0},
      {"CTX:A_BOR", &CTX::A_BOR, VarType::Byte, 0},
      {"CTX:A_VERONLY", &CTX::A_VERONLY, VarType::Byte, 0},
      {"CTX:CNFOPCION", &CTX::CNFOPCION, VarType::String, 60},
      {"GLO:EMPRESA", &GLO::EMPRESA, VarType::CString, 101},
      {"GLO:USUARIO", &GLO::USUARIO, VarType::CString, 31},
      {"GLO:FECHA", &GLO::FECHA, VarType::Date, 0},
      {"GLO:HORA", &GLO::HORA, VarType::Time, 0},
      {"GLO:FILTRADO", &GLO::FILTRADO, VarType::CString, 10040},
      {"GLO:ORDEN", &GLO::ORDEN, VarType::CString, 10040},
      {"GLO:F_ID", &GLO::F_ID, VarType::Date, 0},
      {"GLO:CIAUSR", &GLO::CIAUSR, VarType::CString, 256},
      {"GLO:INDICE", &GLO::INDICE, VarType::CString, 21},
      {"GLO:INDICEMTD", &GLO::INDICEMTD, VarType::CString, 21},
      {"GLO:RPMTO", &GLO::RPMTO, VarType::CString, 256},
      {"GLO:CAMRPMTO", &GLO::CAMRPMTO, VarType::CString, 256},
      {"GLO:DESCPMTO", &GLO::DESCPMTO, VarType::CString, 256},
      {"GLO:STRING99", &GLO::STRING99, VarType::CString, 21},
      {"GLO:SALTORPMTO", &GLO::SALTORPMTO, VarType::Byte, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Addresses are compared, so the registry has to hand back the variable itself and not an
    // equal copy.
    EXPECT_EQ(VarRegistry::instance().find(c.name), c.var);
    EXPECT_EQ(c.var->name(), c.name);
    EXPECT_EQ(c.var->typeSpec().type, c.type);
    if (c.length) {
      EXPECT_EQ(c.var->typeSpec().length, c.length);
    }
  }
  // Lookup ignores letter case: the lower-case spelling reaches the same object.
  EXPECT_EQ(VarRegistry::instance().find("ctx:destino"), &CTX::DESTINO);
}

// "Email" is compared in upper case after trailing blanks go, so DESTINO
// must keep its fixed nine characters.
TEST(Context, TypesApplyTheirAssignmentRules) {
  CTX::DESTINO.set("Email");
  EXPECT_EQ(CTX::DESTINO.str(), "Email    ");
  // Twelve characters go in and the first nine stay, without an error.
  CTX::DESTINO.set("MetaFileXXXX");
  EXPECT_EQ(CTX::DESTINO.str(), "MetaFileX");
  // A byte holds 0 to 255, so 257 wraps to 257 - 256 = 1 instead of stopping at 255.
  CTX::LANDSCAPE.set(257);
  EXPECT_EQ(CTX::LANDSCAPE.whole(), 1);
  CTX::DESTINO.clear();
  CTX::LANDSCAPE.clear();
}

TEST(Context, RequestCodesArePerThread) {
  vartu::host::globalRequest() = 4;
  vartu::host::globalResponse() = 1;
  vartu::host::vcrRequest() = 7;
  // 99 is stored by neither thread, so a 0 found later was really read in the second thread and is
  // not a leftover starting value.
  uint8_t otherRequest = 99, otherResponse = 99;
  int32_t otherVcr = 99;
  std::thread([&] {
    otherRequest = vartu::host::globalRequest();
    otherResponse = vartu::host::globalResponse();
    otherVcr = vartu::host::vcrRequest();
    // Written after the reads: if the code were shared between threads, the main thread would find
    // 2 below instead of its own 4.
    vartu::host::globalRequest() = 2;
  }).join();
  EXPECT_EQ(otherRequest, 0);
  EXPECT_EQ(otherResponse, 0);
  EXPECT_EQ(otherVcr, 0);
  EXPECT_EQ(vartu::host::globalRequest(), 4);
  EXPECT_EQ(vartu::host::globalResponse(), 1);
  EXPECT_EQ(vartu::host::vcrRequest(), 7);
  vartu::host::globalRequest() = 0;
  vartu::host::globalResponse() = 0;
  vartu::host::vcrRequest() = 0;
}
