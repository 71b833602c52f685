#pragma once
// What a report's window leaves for it when the report prints only what the
// user asked for: the command line's settings that make each report print
// from the demo database. The other reports print with the variables blank.
#include <cstdint>
#include <map>
#include <string>

#include "vartu/runtime/clock.h"

namespace vartu::test {

inline std::string criteria(const std::string& report) {
  const int32_t t = vartu::today();
  auto period = [](int32_t from, int32_t to) {
    return " --set GLO:FECHA_D=" + std::to_string(from) + " --set GLO:FECHA_H=" + std::to_string(to);
  };
  const std::map<std::string, std::string> m = {
      {"RPTMSIPRG", " --set GLO:FECHA_D=" + std::to_string(t)},
      // The programme up to a month ahead.
      {"RPTCUA", " --set GLO:FECHA_D=" + std::to_string(t + 30)},
      {"RPTINS", " --set GLO:FECHA_D=" + std::to_string(t + 30)},
      {"RPTMAT", " --set GLO:FECHA_D=" + std::to_string(t + 30)},
      {"RPTMSI", " --set GLO:FECHA_D=" + std::to_string(t + 30)},
      {"RPTMSIR", " --set GLO:FECHA_D=" + std::to_string(t + 30)},
      {"RPTMSIUOPPRG", " --set GLO:UO=HR --set GLO:UO_Q_REF=1000"},
      {"RPTMSIUOPGEN", " --set GLO:UO=HR --set GLO:UO_Q_REF=1000"},
      {"RPTUOMFECH", period(t - 30, t)},
      // The whole statement its window builds for all equipment.
      {"RPTDTRVMAQ", " --set 'GLO:FILTRADO=SELECT * FROM MAQ ORDER BY MAQ.DESCRIPCION' --set GLO:TPUBICA=Ambos"},
      {"RPTHMP", period(t - 60, t) + " --set GLO:INST=1 --set GLO:CUA=1 --set GLO:MAT=1"},
      {"RPTNRPMAQCOSTOS", period(t - 400, t)},
      {"RPTNRPPROCOSTOS", period(t - 400, t)},
      {"RPTNRPFECHAS", period(t - 400, t)},
      {"RPTNRPVENC", " --set GLO:FECHA_H=" + std::to_string(t)},
  };
  auto it = m.find(report);
  return it == m.end() ? std::string() : it->second;
}

}  // namespace vartu::test
