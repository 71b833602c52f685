/*
 * Assembles the header band of a report page from a small set of positions and texts. Each builder
 * lists its standard controls first, then appends the report's own column headings, and returns
 * one band that owns the whole list. The two builders share no state and differ in how a report
 * departs from the standard places: form A uses 0 as "not given" for some positions, form B uses
 * optional rectangles.
 */
#include "runtime/page_header.h"

namespace vartu::module {

using rep::Control;
using rep::Just;
using rep::Kind;

// companyX, productX and refX fall back to leftX when they are 0, so 0 cannot be asked for as a
// real position. With the defaults all three controls start at 917; setting refX to 1200 moves the
// reference alone.
rep::Band formA(const FormA& a, std::vector<rep::Control> headings) {
  const rep::FontSpec small{.size = 8};
  std::vector<Control> c = {
      {.kind = Kind::Image, .text = "KALTRO.JPG", .at = {31, 10, 781, 740}, .role = "logo"},
      {.kind = Kind::Value, .var = "GLO:EMPRESA", .pic = "@s100", .at = {a.companyX ? a.companyX : a.leftX, 10}, .font = {.size = 10, .bold = true}, .just = a.companyJust, .transparent = true},
      {.kind = Kind::Text, .text = "ORVEN - Kaltro Ltda", .at = {a.productX ? a.productX : a.leftX, a.productY}, .font = small, .transparent = true},
      {.kind = Kind::Text, .text = a.title, .at = {a.titleX, a.titleY, a.titleW, a.titleH}, .font = {.size = 9, .bold = true}, .transparent = true},
      {.kind = Kind::PageNo, .pic = "@pPágina  <<<#p", .at = {7323, 21, a.pageNoW, 135}, .font = {.face = "Arial", .size = 8}},
      {.kind = Kind::Text, .text = "Fecha :", .at = {6979, 260}, .font = small, .transparent = true},
      {.kind = Kind::Value, .var = "GLO:FECHA", .pic = "@d6.", .at = {7406, 260}, .font = small, .transparent = true},
      {.kind = Kind::Text, .text = a.ref, .at = {a.refX ? a.refX : a.leftX, a.refY}, .font = small, .transparent = true},
      {.kind = Kind::Value, .var = "GLO:USUARIO", .pic = "@s8", .at = {a.userX, a.userY}, .font = small, .transparent = true},
      {.kind = Kind::Value, .var = "LOC:TITULO", .pic = a.subtitlePic, .at = {a.subtitleX, a.subtitleY}, .font = small, .just = Just::Center, .transparent = true},
      {.kind = Kind::Text, .text = "Hora :", .at = {7052, a.timeY}, .font = small, .transparent = true},
      {.kind = Kind::Value, .var = "GLO:HORA", .pic = "@t4.", .at = {7531, a.timeY}, .font = small, .transparent = true},
  };
  c.insert(c.end(), headings.begin(), headings.end());
  return rep::Band{.name = "header", .at = a.at, .controls = std::move(c)};
}

rep::Band formB(const FormB& b, std::vector<rep::Control> headings) {
  // Gives a position without a size, leaving width and height at the defaults of Rect.
  auto at = [](int x, int y) { return rep::Rect{x, y}; };
  std::vector<Control> c = {
      {.kind = Kind::Image, .text = "KALTRO.JPG", .at = b.logoAt, .role = "logo"},
      {.kind = Kind::Value, .var = "GLO:EMPRESA", .pic = "@s100", .at = b.companyAt, .transparent = true},
  };
  // The product line is present by default, so a report without one must reset productAt. The user
  // name below works the other way round and appears only when a position is given.
  if (b.productAt)
    c.push_back({.kind = Kind::Text, .text = b.product, .at = *b.productAt, .font = b.productFont, .transparent = true});
  c.push_back({.kind = Kind::Text, .text = b.title, .at = b.titleAt, .font = {.size = 10, .bold = true}, .transparent = true});
  // Caption and value take their height from the same entry of rows, which keeps each pair on one
  // line. By default the page caption is at 5800,10 and its number at 6450,10.
  c.push_back({.kind = Kind::Text, .text = "Página : ", .at = at(b.captionX, b.rows[0]), .transparent = true});
  c.push_back({.kind = Kind::PageNo, .pic = "@n7", .at = at(b.valueX, b.rows[0]), .transparent = true});
  c.push_back({.kind = Kind::Text, .text = "Fecha : ", .at = at(b.captionX, b.rows[1]), .transparent = true});
  c.push_back({.kind = Kind::Value, .var = "GLO:FECHA", .pic = "@d5.", .at = at(b.valueX, b.rows[1]), .transparent = true});
  c.push_back({.kind = Kind::Text, .text = "Hora : ", .at = at(b.captionX, b.rows[2]), .transparent = true});
  c.push_back({.kind = Kind::Value, .var = "GLO:HORA", .pic = "@t3", .at = at(b.valueX, b.rows[2]), .transparent = true});
  if (b.userAt)
    c.push_back({.kind = Kind::Value, .var = "GLO:USUARIO", .pic = "@s8", .at = *b.userAt, .transparent = true});
  c.push_back({.kind = Kind::Text, .text = b.ref, .at = b.refAt, .transparent = true});
  c.insert(c.end(), headings.begin(), headings.end());
  return rep::Band{.name = "header", .at = b.at, .controls = std::move(c)};
}

}  // namespace vartu::module
