#pragma once
// A small administrative structure for the equipment reports: company 01
// has a level common to all companies (Sucursal), a level whose name is no
// known level or classification field (Zona, without prompt) and a level
// kept per company (its name upper-cased); company 02 has one level.
namespace vartu::test {

inline constexpr const char* kStructureRows =
    "INSERT INTO TRC (COMPANIA, INDICE) VALUES ('01','10'),('01','20'),('01','30'),('02','10');"
    "INSERT INTO DTR (INDICE, NOMBRE, PORCIA, PROMPT) VALUES ('10','Sucursal',0,'Sucursal'),"
    "('20','Zona',0,''),('30','SECCION',1,'Seccion');"
    "INSERT INTO DTS (INDICE, CODIGO, DESCRIPCION) VALUES ('Sucursal','01','Norte'),('Sucursal','02','Sur');"
    "INSERT INTO DTX (INDICE, CODIGO, COMPANIA, DESCRIPCION) VALUES ('SECCION','S1','01','Soldadura'),"
    "('SECCION','S1','02','Otra');";

}  // namespace vartu::test
