#pragma once
// The standard page header every report carries, in its form A (reference,
// equipment, preventive and history reports) or its form B (accident, fuel
// and external-repair reports). A report gives its title, its reference
// text and where its few controls stand apart from the standard places;
// its column headings follow in the same band.
#include <array>
#include <optional>
#include <vector>

#include "runtime/fonts.h"
#include "vartu/runtime/report.h"

namespace vartu::module {

struct FormA {
  rep::Rect at;            // the header band on the page
  const char* title = "";  // the report's title text
  const char* ref = "";    // "Ref.Vartu:RptTCO"
  int titleX = 3010;
  int titleY = 250;
  int leftX = 917;     // company, product line and reference
  int productY = 250;
  int refX = 0;        // the reference alone, where a report moves it (0: leftX)
  int refY = 479;
  int pageNoW = 700;
  int userX = 2200;
  int subtitleX = 5000;
  const char* subtitlePic = "@s20";
  // The company and the product line alone, where a report moves them (0: leftX).
  int companyX = 0;
  int productX = 0;
  rep::Just companyJust = rep::Just::Left;
  int titleW = -1, titleH = -1;  // natural size unless given
  int subtitleY = 479;
  int userY = 479;
  int timeY = 479;  // "Hora :" and GLO:HORA
};

rep::Band formA(const FormA& a, std::vector<rep::Control> headings);

// Form B: texts in the report's default font unless stated; no subtitle.
struct FormB {
  rep::Rect at;                        // the header band on the page
  const char* title = "";              // size 10, bold
  rep::Rect titleAt{2771, 219};
  const char* ref = "";                // "Ref :- Vartu:imp695r", quoted whole by each report
  rep::Rect refAt{1083, 479};
  // "Orven - Kaltro Ltda", in the report's default font unless a report
  // names another; absent when not given.
  std::optional<rep::Rect> productAt = rep::Rect{1083, 250};
  const char* product = "Orven - Kaltro Ltda";  // as the report writes it
  rep::FontSpec productFont{};
  std::optional<rep::Rect> userAt;     // GLO:USUARIO "@s8"; absent when not given
  rep::Rect logoAt{83, 73, 900, 730};
  rep::Rect companyAt{1083, 10};
  // Right part: "Página : ", "Fecha : " and "Hora : " on its three lines.
  int captionX = 5800;
  int valueX = 6450;
  std::array<int, 3> rows{10, 250, 479};
};

rep::Band formB(const FormB& b, std::vector<rep::Control> headings);

}  // namespace vartu::module
