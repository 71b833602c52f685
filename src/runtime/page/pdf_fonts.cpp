// The print file's fonts: one for each font file the pages' faces resolve
// to, measured by HarfBuzz as the layout measured the texts, and written at
// the end as the subset of the characters the pages used.
#include <hb-ot.h>

#include <QByteArray>
#include <QHashFunctions>

#include <algorithm>
#include <cstdio>

#include "pdf_p.h"
#include "wmf_p.h"

namespace vartu::page::pdf {

namespace {

int16_t be16(const char* p) { return int16_t((uint8_t(p[0]) << 8) | uint8_t(p[1])); }

// The font's name, metrics and widths by code, from its file.
void load(PdfFont& font) {
  // Without a file for the face, the viewer's own sans serif stands in.
  font.name = font.face.bold ? (font.face.italic ? "Helvetica-BoldOblique" : "Helvetica-Bold")
                             : (font.face.italic ? "Helvetica-Oblique" : "Helvetica");
  const detail::FontFile& file = font.file;
  if (file.ascent > 0) font.top = file.ascent;
  if (file.path.empty()) return;
  Hb<hb_blob_t> blob(hb_blob_create_from_file(file.path.c_str()));
  Hb<hb_face_t> face(hb_face_create(blob.get(), unsigned(file.index)));
  if (hb_face_get_glyph_count(face.get()) == 0) return;
  font.cff = hb_blob_get_length(Hb<hb_blob_t>(hb_face_reference_table(face.get(), HB_TAG('C', 'F', 'F', ' ')))
                                    .get()) > 0;
  char name[128];
  unsigned nameLength = sizeof name;
  if (hb_ot_name_get_utf8(face.get(), HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &nameLength, name) > 0)
    font.name = pdfName(std::string_view(name, nameLength));
  Hb<hb_font_t> shaper(hb_font_create(face.get()));
  hb_font_make_immutable(shaper.get());
  font.upem = hb_face_get_upem(face.get());
  hb_font_extents_t e{};
  if (hb_font_get_h_extents(shaper.get(), &e)) font.ascender = e.ascender;
  if (file.ascent <= 0) font.top = font.ascender / font.upem;
  for (int code = 0; code < 256; ++code) {
    hb_codepoint_t glyph = 0;
    hb_font_get_nominal_glyph(shaper.get(), wmf::unicodeOfAnsi(uint8_t(code)), &glyph);
    font.advance[size_t(code)] = hb_font_get_glyph_h_advance(shaper.get(), glyph);
    font.width[size_t(code)] = int(std::lround(font.advance[size_t(code)] * 1000.0 / font.upem));
  }
  font.hbFace = std::move(face);
  font.shaper = std::move(shaper);
}

// A subset's tag: six capitals from the characters it holds, the same
// for the same text.
std::string subsetTag(const PdfFont& f, const std::vector<int>& codes) {
  uint64_t h = 1469598103934665603ull;
  for (int code : codes) h = (h ^ uint64_t(code)) * 1099511628211ull;
  for (char c : f.name) h = (h ^ uint8_t(c)) * 1099511628211ull;
  std::string tag;
  for (int i = 0; i < 6; ++i, h /= 26) tag.push_back(char('A' + h % 26));
  return tag;
}

}  // namespace

std::vector<int> PdfFont::usedCodes() const {
  std::vector<int> codes;
  for (int code = 0; code < 256; ++code)
    if (isUsed(code)) codes.push_back(code);
  return codes;
}

PdfFont& FontBook::get(const page::Font& f) {
  std::lock_guard l(m_);
  for (const auto& [face, font] : faces_)
    if (face.face == f.face && face.bold == f.bold && face.italic == f.italic) return *font;
  const page::Font face{.face = f.face, .size = 1, .bold = f.bold, .color = 0, .italic = f.italic};
  const detail::FontFile file = detail::fontFile(face);
  PdfFont* found = nullptr;
  for (const auto& font : fonts_)
    if (!file.path.empty() && font->file == file) found = font.get();
  if (!found) {
    auto font = std::make_unique<PdfFont>();
    font->number = int(fonts_.size()) + 1;
    font->face = face;
    font->file = file;
    load(*font);
    // Another file, or the same one measured otherwise, under the same
    // PostScript name.
    const QByteArray id = QByteArray::fromStdString(file.path) + '\n' + QByteArray::number(file.index) + '\n' +
                          QByteArray::number(file.kerns) + '\n' + QByteArray::number(file.ascent);
    for (const auto& other : fonts_)
      if (other->name == font->name) font->name += "_" + QByteArray::number(qHash(id), 16).toStdString();
    // "F" and four letters from the name: the same name, the same
    // resource, whatever order the threads meet the fonts in.
    uint64_t h = 1469598103934665603ull;
    for (char c : font->name) h = (h ^ uint8_t(c)) * 1099511628211ull;
    font->resource = "F";
    for (int i = 0; i < 4; ++i, h /= 26) font->resource.push_back(char('A' + h % 26));
    for (const auto& other : fonts_)
      if (other->resource == font->resource) font->resource += "_" + font->name;
    fonts_.push_back(std::move(font));
    found = fonts_.back().get();
  }
  faces_.emplace_back(face, found);
  return *found;
}

int writeFont(PdfFile& pdf, const PdfFont& f) {
  const std::vector<int> codes = f.usedCodes();
  const int first = codes.front(), last = codes.back();
  if (!f.shaper) {
    const int font = pdf.reserve();
    pdf.object(font, "<</Type/Font/Subtype/Type1/BaseFont/" + f.name + "/Encoding/WinAnsiEncoding>>");
    return font;
  }
  hb_face_t* face = f.hbFace.get();
  // The subset: the characters used, their glyphs and the tables a viewer
  // reads; the layout tables stay out (kerning is in the pages).
  Hb<hb_subset_input_t> input(hb_subset_input_create_or_fail());
  hb_set_t* unicodes = hb_subset_input_unicode_set(input.get());
  for (int code : codes) hb_set_add(unicodes, wmf::unicodeOfAnsi(uint8_t(code)));
  hb_set_t* drop = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t t : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
                     HB_TAG('k', 'e', 'r', 'n'), HB_TAG('h', 'd', 'm', 'x'), HB_TAG('V', 'D', 'M', 'X'),
                     HB_TAG('L', 'T', 'S', 'H'), HB_TAG('D', 'S', 'I', 'G'), HB_TAG('g', 'a', 's', 'p')})
    hb_set_add(drop, t);
  Hb<hb_face_t> subset(hb_subset_or_fail(face, input.get()));
  hb_face_t* embedded = subset ? subset.get() : face;
  // TrueType outlines go in as the font file; PostScript ones (OpenType
  // with a 'CFF ' table) as the bare table, which is what a Type 1 font
  // of the file may hold.
  Hb<hb_blob_t> bytes(f.cff ? hb_face_reference_table(embedded, HB_TAG('C', 'F', 'F', ' '))
                            : hb_face_reference_blob(embedded));
  unsigned length = 0;
  const char* data = hb_blob_get_data(bytes.get(), &length);

  const std::string baseFont = subsetTag(f, codes) + "+" + f.name;

  auto em = [&](double units) { return std::lround(units * 1000.0 / f.upem); };
  std::array<long, 4> box{0, long(-0.25 * f.upem), long(f.upem), long(f.ascender)};
  // The file's own weight and slant: faces that ask for others (an upright
  // face whose family has only an italic file) may share it, and whichever
  // asked first must not show in the file.
  bool bold = false;
  {
    Hb<hb_blob_t> head(hb_face_reference_table(face, HB_TAG('h', 'e', 'a', 'd')));
    unsigned n = 0;
    if (const char* h = hb_blob_get_data(head.get(), &n); n >= 46) {
      box = {be16(h + 36), be16(h + 38), be16(h + 40), be16(h + 42)};
      bold = be16(h + 44) & 1;
    }
  }
  double italicAngle = 0;
  {
    Hb<hb_blob_t> post(hb_face_reference_table(face, HB_TAG('p', 'o', 's', 't')));
    unsigned n = 0;
    if (const char* p = hb_blob_get_data(post.get(), &n); n >= 8)
      italicAngle = ((be16(p + 4) * 65536.0) + uint16_t(be16(p + 6))) / 65536.0;
  }
  hb_font_extents_t extents{};
  hb_font_get_h_extents(f.shaper.get(), &extents);
  hb_position_t capHeight = 0;
  if (!hb_ot_metrics_get_position(f.shaper.get(), HB_OT_METRICS_TAG_CAP_HEIGHT, &capHeight))
    capHeight = extents.ascender;

  const int file = pdf.reserve();
  std::string dict = "<</Filter/FlateDecode";
  if (f.cff) {
    dict.append("/Subtype/Type1C");
  } else {
    dict.append("/Length1 ");
    appendInt(dict, length);
  }
  pdf.stream(file, dict, deflate(std::string_view(data, length), Z_BEST_COMPRESSION));

  const int descriptor = pdf.reserve();
  std::string d = "<</Type/FontDescriptor/FontName/" + baseFont + "/Flags ";
  appendInt(d, 32 | (italicAngle != 0 ? 64 : 0));
  d.append("/FontBBox[");
  for (size_t i = 0; i < 4; ++i) {
    if (i) d.push_back(' ');
    appendInt(d, em(box[i]));
  }
  d.append("]/ItalicAngle ");
  appendNumber(d, italicAngle);
  d.append("/Ascent ");
  appendInt(d, em(extents.ascender));
  d.append("/Descent ");
  appendInt(d, em(extents.descender));
  d.append("/CapHeight ");
  appendInt(d, em(capHeight));
  d.append("/StemV ");
  appendInt(d, bold ? 120 : 80);
  d.append((f.cff ? "/FontFile3 " : "/FontFile2 ") + ref(file) + ">>");
  pdf.object(descriptor, d);

  // What each code reads as, for whoever copies the text out.
  std::string cmap =
      "/CIDInit/ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo<</Registry(Adobe)/Ordering(UCS)/Supplement 0>>def\n"
      "/CMapName/Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00><FF>\nendcodespacerange\n";
  for (size_t at = 0; at < codes.size(); at += 100) {
    const size_t n = std::min<size_t>(100, codes.size() - at);
    appendInt(cmap, (long long)n);
    cmap.append(" beginbfchar\n");
    for (size_t i = at; i < at + n; ++i) {
      char entry[24];
      std::snprintf(entry, sizeof entry, "<%02X><%04X>\n", codes[i], unsigned(wmf::unicodeOfAnsi(uint8_t(codes[i]))));
      cmap.append(entry);
    }
    cmap.append("endbfchar\n");
  }
  cmap.append("endcmap\nCMapName currentdict/CMap defineresource pop\nend\nend\n");
  const int toUnicode = pdf.reserve();
  pdf.stream(toUnicode, "<</Filter/FlateDecode", deflate(cmap, Z_BEST_COMPRESSION));

  const int font = pdf.reserve();
  std::string fd = std::string("<</Type/Font/Subtype/") + (f.cff ? "Type1" : "TrueType") + "/BaseFont/" + baseFont +
                   "/FirstChar ";
  appendInt(fd, first);
  fd.append("/LastChar ");
  appendInt(fd, last);
  fd.append("/Widths[");
  for (int code = first; code <= last; ++code) {
    if (code > first) fd.push_back(' ');
    appendInt(fd, f.width[size_t(code)]);
  }
  fd.append("]/Encoding/WinAnsiEncoding/FontDescriptor " + ref(descriptor) + "/ToUnicode " + ref(toUnicode) + ">>");
  pdf.object(font, fd);
  return font;
}

}  // namespace vartu::page::pdf
