#pragma once
// The standard page header every report carries, in its form A (reference,
// equipment, preventive and history reports). A report gives its title,
// its reference text and where its few controls stand apart from the
// standard places; its column headings follow in the same band.
#include <vector>

#include "vartu/runtime/report.h"

namespace vartu::module {

struct FormA {
  rep::Rect at;            // the header band on the page
  const char* title = "";  // the report's title text
  const char* ref = "";    // "Ref.Vartu:RptTCO"
  int titleX = 3010;
  int userX = 2200;
  int subtitleX = 5000;
  const char* subtitlePic = "@s20";
};

rep::Band formA(const FormA& a, std::vector<rep::Control> headings);

}  // namespace vartu::module
