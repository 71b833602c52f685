#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include <map>
#include <optional>
#include <mutex>

#include "vartu/runtime/page.h"
#include "dib_p.h"
#include "wmf_p.h"

namespace vartu::page {

using namespace wmf;

namespace {

// Images are kept at no more than this resolution at their printed size,
// so that a page with a photograph as logo stays a small file.
constexpr int kMaxImageDpi = 100;  // a logo on every page: sharp enough in print without bloating each page file
// A report uses a handful of fonts; past this many the oldest unselected one
// is deleted to keep the player's object table small.
constexpr size_t kMaxFonts = 16;

struct FontKey {
  std::string face;
  int size;
  bool bold;
  bool italic;
  bool operator==(const FontKey&) const = default;
};

}  // namespace

struct WmfWriter::Impl {
  Impl(int w, int h) : width(w), height(h) {}
  int width, height;
  Body body;
  std::vector<bool> alive;  // object table: which indexes are alive
  uint16_t maxObjects = 0;
  // The page's fonts and their slots, -1 until the record creating one is
  // written: just before its first select, as every player expects (one
  // common reader takes a font created for the one selected).
  std::vector<std::pair<FontKey, int>> fonts;
  std::vector<int> groupOfFont;  // beside `fonts`: its group in the run, -1 for none
  int selectedFont = -1;                            // slot selected in the file so far
  size_t lastAt = SIZE_MAX, otherAt = SIZE_MAX;     // the last two texts' fonts, their places in `fonts`
  int pen = -1;                                     // slot, once created
  uint32_t color = 0;                               // text colour set: black, as a player starts

  // The texts since the last record that draws something else or changes
  // how texts draw: a run, written out grouped by font when it ends, so
  // that each of its fonts is selected once (a detail line takes turns
  // between a bold description and the regular font). Within a font the
  // texts keep the order they came in. Texts of one colour drawn over each
  // other draw the same in any order; lines, pictures and colour changes
  // end a run, so no text moves past them.
  struct Group {
    size_t font = 0;  // its place in `fonts`
    size_t records = 0;
    std::string bytes;  // its text records, kept from run to run
  };
  std::vector<Group> groups;  // the first `used`, in the order their fonts first came in the run
  size_t used = 0;
  Group* last = nullptr;  // the group of the run's last text
  uint32_t runMaxRecord = 0;

  uint16_t allocate() {
    auto free = std::find(alive.begin(), alive.end(), false);
    const auto slot = uint16_t(free - alive.begin());
    if (free == alive.end())
      alive.push_back(true);
    else
      *free = true;
    maxObjects = std::max<uint16_t>(maxObjects, uint16_t(alive.size()));
    return slot;
  }
  void release(uint16_t slot) {
    body.add(Record(META_DELETEOBJECT).u16(slot));
    alive[slot] = false;
  }
  // Written in place: a page selects a font every few texts.
  void select(uint16_t slot) {
    const char record[8] = {4, 0, 0, 0, char(META_SELECTOBJECT & 0xFF), char(META_SELECTOBJECT >> 8),
                            char(slot & 0xFF), char(slot >> 8)};
    body.bytes.append(record, sizeof record);
    ++body.records;
    body.maxRecord = std::max<uint32_t>(body.maxRecord, 4);
  }

  // Most texts of a page are in the font of the text before them.
  static bool same(const FontKey& k, const Font& font) {
    return k.size == font.size && k.bold == font.bold && k.italic == font.italic && k.face == font.face;
  }

  [[gnu::always_inline]] void text(int x, int y, const Font& font, std::string_view ansi) {
    // A line takes turns between two fonts: the last two used are looked
    // at before the others.
    if (!(lastAt < fonts.size() && same(fonts[lastAt].first, font))) {
      const size_t at = otherAt < fonts.size() && same(fonts[otherAt].first, font) ? otherAt : fontAt(font);
      otherAt = lastAt;
      lastAt = at;
    }
    if (color != font.color) {
      flush();
      body.add(textColor(font.color));
      color = font.color;
    }
    if (!last || last->font != lastAt) last = groupOf(lastAt);
    runMaxRecord = std::max(runMaxRecord, appendTextOut(last->bytes, x, y, ansi));
    ++last->records;
  }

  Group* groupOf(size_t font) {
    if (groupOfFont[font] >= 0) return &groups[size_t(groupOfFont[font])];
    if (used == groups.size()) groups.emplace_back().bytes.reserve(2048);
    groupOfFont[font] = int(used);
    Group& g = groups[used++];
    g.font = font;
    g.records = 0;
    g.bytes.clear();
    return &g;
  }

  // The run into the body: the font selected already first, then the others
  // in the order they first came.
  void flush() {
    if (!used) return;
    auto write = [&](Group& g) {
      auto& [key, slot] = fonts[g.font];
      if (slot < 0) {
        body.add(createFont(Font{.face = key.face, .size = key.size, .bold = key.bold, .italic = key.italic}));
        slot = allocate();
      }
      if (slot != selectedFont) select(uint16_t(slot));
      selectedFont = slot;
      body.bytes += g.bytes;
      body.records += g.records;
    };
    Group* current = nullptr;
    for (size_t g = 0; g < used; ++g)
      if (fonts[groups[g].font].second >= 0 && fonts[groups[g].font].second == selectedFont) current = &groups[g];
    if (current) write(*current);
    for (size_t g = 0; g < used; ++g)
      if (&groups[g] != current) write(groups[g]);
    body.maxRecord = std::max(body.maxRecord, runMaxRecord);
    for (size_t g = 0; g < used; ++g) groupOfFont[groups[g].font] = -1;
    used = 0;
    last = nullptr;
  }

  // The font's place in `fonts`, added on first use.
  size_t fontAt(const Font& font) {
    auto hit = std::find_if(fonts.begin(), fonts.end(), [&](auto& f) { return same(f.first, font); });
    if (hit != fonts.end()) return size_t(hit - fonts.begin());
    const FontKey key{font.face, font.size, font.bold, font.italic};
    if (fonts.size() >= kMaxFonts) {
      // No text waiting may lose its font, and every font is written.
      flush();
      auto old = std::find_if(fonts.begin(), fonts.end(), [&](auto& f) { return f.second != selectedFont; });
      release(uint16_t(old->second));
      groupOfFont.erase(groupOfFont.begin() + (old - fonts.begin()));
      fonts.erase(old);
      lastAt = otherAt = SIZE_MAX;
    }
    fonts.emplace_back(key, -1);
    groupOfFont.push_back(-1);
    return fonts.size() - 1;
  }

  void usePen() {
    if (pen >= 0) return;
    Record r(META_CREATEPENINDIRECT);
    r.u16(0)  // PS_SOLID
        .i16(PenWidth)
        .i16(0)
        .u32(0);  // black
    body.add(r);
    pen = allocate();
    select(uint16_t(pen));
  }

  std::optional<Record> dib(int x, int y, int w, int h, QImage img);
};

WmfWriter::WmfWriter(int width, int height) : d(new Impl(width, height)) {
  d->body.bytes.reserve(32 * 1024);  // a full page of text, without growing on the way
  d->groups.reserve(kMaxFonts);  // a group's place stays while the page is written
  // Logical units are the page's thousandths of an inch, from the window's
  // origin at (0, 0), where a player starts it and where the placeable
  // header puts the page.
  d->body.add(Record(META_SETMAPMODE).u16(MM_ANISOTROPIC));
  d->body.add(Record(META_SETWINDOWEXT).i16(height).i16(width));
  // Texts are placed by their top left corner, the alignment a player
  // starts with, and drawn without a background box.
  d->body.add(Record(META_SETBKMODE).u16(TRANSPARENT));
}

WmfWriter::~WmfWriter() { delete d; }

void WmfWriter::text(int x, int y, const Font& font, std::string_view utf8) {
  // Plain ASCII is the same bytes in the code page, and most texts are.
  std::string ansi;
  if (!std::all_of(utf8.begin(), utf8.end(), [](char c) { return uint8_t(c) < 0x80; })) {
    ansi = toAnsi(utf8);
    utf8 = ansi;
  }
  d->text(x, y, font, utf8);
}

void WmfWriter::line(int x, int y, int dx, int dy) {
  d->flush();
  d->usePen();
  d->body.add(Record(META_MOVETO).i16(y).i16(x));
  d->body.add(Record(META_LINETO).i16(y + dy).i16(x + dx));
}

std::optional<Record> WmfWriter::Impl::dib(int x, int y, int w, int h, QImage img) {
  if (img.isNull()) return std::nullopt;
  // An omitted width or height is the image's natural size.
  if (w <= 0 || h <= 0) {
    const double dpmX = img.dotsPerMeterX() > 0 ? img.dotsPerMeterX() : 3780;
    const double dpmY = img.dotsPerMeterY() > 0 ? img.dotsPerMeterY() : 3780;
    const int nw = int(std::lround(img.width() / dpmX / 0.0254 * UnitsPerInch));
    const int nh = int(std::lround(img.height() / dpmY / 0.0254 * UnitsPerInch));
    if (w <= 0 && h <= 0) {
      w = nw;
      h = nh;
    } else if (w <= 0) {
      w = int(std::lround(double(h) * nw / std::max(nh, 1)));
    } else {
      h = int(std::lround(double(w) * nh / std::max(nw, 1)));
    }
    if (w <= 0 || h <= 0) return std::nullopt;
  }
  const int maxW = std::max(1, w * kMaxImageDpi / UnitsPerInch);
  const int maxH = std::max(1, h * kMaxImageDpi / UnitsPerInch);
  if (img.width() > maxW || img.height() > maxH) {
    // A width in whole 32-bit words of bytes lets the bitmap be run-length
    // encoded (see paletteDib); a few more dots are within the bound's spirit.
    const int scaledW = std::min(img.width(), (std::min(img.width(), maxW) + 3) & ~3);
    img = img.scaled(scaledW, std::min(img.height(), maxH), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  if (img.hasAlphaChannel()) {
    QImage flat(img.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QImage src = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < src.height(); ++row) {
      auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(row));
      auto* t = reinterpret_cast<QRgb*>(flat.scanLine(row));
      for (int col = 0; col < src.width(); ++col) {
        const int a = qAlpha(s[col]);
        t[col] = qRgb(qRed(s[col]) + 255 - a, qGreen(s[col]) + 255 - a, qBlue(s[col]) + 255 - a);
      }
    }
    img = flat;
  }
  const std::string dib = paletteDib(img);
  const int iw = img.width(), ih = img.height();
  Record r(META_STRETCHDIB);
  r.u32(SRCCOPY)
      .u16(0)  // DIB_RGB_COLORS: the colour table holds the colours themselves
      .i16(ih)
      .i16(iw)
      .i16(0)
      .i16(0)
      .i16(h)
      .i16(w)
      .i16(y)
      .i16(x);
  r.raw(dib);
  return r;
}

bool WmfWriter::image(int x, int y, int w, int h, const std::string& file) {
  // The same logo stands on every page of a report: decode and scale it
  // once per file version and place.
  static std::mutex cacheMutex;
  static std::map<std::string, Record> cache;
  // The file's version from the file system's own clock: no time zone to
  // consult on every page. A Qt resource has none and never changes.
  // (Nor is it a file to ask the file system about: two failed calls for
  // every logo of every page otherwise.)
  long long version = 0;
  uintmax_t size = 0;
  if (!file.starts_with(':')) {
    std::error_code ec;
    const auto modified = std::filesystem::last_write_time(file, ec);
    if (!ec) version = static_cast<long long>(modified.time_since_epoch().count());
    size = std::filesystem::file_size(file, ec);
    if (ec) size = 0;
  }
  const std::string key = file + '|' + std::to_string(version) + '|' + std::to_string(size) + '|' +
                          std::to_string(x) + ',' + std::to_string(y) + ',' + std::to_string(w) + ',' +
                          std::to_string(h);
  {
    std::lock_guard l(cacheMutex);
    if (auto it = cache.find(key); it != cache.end()) {
      d->flush();
      d->body.add(it->second);
      return true;
    }
  }
  // QImage reads plain files and Qt resources (":/vartu/KALTRO.JPG") alike.
  std::optional<Record> r = d->dib(x, y, w, h, QImage(QString::fromStdString(file)));
  if (!r) return false;
  d->flush();
  d->body.add(*r);
  std::lock_guard l(cacheMutex);
  if (cache.size() > 64) cache.clear();
  cache.emplace(key, std::move(*r));
  return true;
}

bool WmfWriter::image(int x, int y, int w, int h, const std::vector<unsigned char>& encoded) {
  std::optional<Record> r = d->dib(x, y, w, h, QImage::fromData(encoded.data(), int(encoded.size())));
  if (!r) return false;
  d->flush();
  d->body.add(*r);
  return true;
}

std::string WmfWriter::bytes() const {
  d->flush();  // the page's last run; what is written is the same
  // The objects still alive are the player's to free when the page ends,
  // as every player does; deleting them was 8 bytes each on every page.
  Body tail;
  tail.add(Record(META_EOF));
  return fileBytes(d->width, d->height, d->maxObjects, d->body, tail);
}

void WmfWriter::save(const std::string& path, bool atomic) {
  const std::string bytes = this->bytes();
  if (atomic) writeAtomically(path, bytes);
  else writeDirect(path, bytes);
}

size_t WmfWriter::records() const {
  // As the saved file will hold them, with the end.
  d->flush();
  return d->body.records + 1;
}

}  // namespace vartu::page
