// Stamping a text onto a finished page file (the host's page numbers).
#include <algorithm>
#include <cmath>
#include <functional>

#include <fcntl.h>

#include "vartu/runtime/page.h"
#include "wmf_p.h"

namespace vartu::page {

using namespace wmf;

PageSize readPageSize(const std::string& path) { return pageSizeOf(path); }

namespace {

// Where the stamp goes, given the page's size in thousandths of an inch.
using Place = std::function<std::pair<int, int>(int width, int height)>;

// What a text drawn after the page's last record would be drawn with.
struct EndState {
  uint16_t mapMode = 1;  // MM_TEXT, as a player starts
  int orgX = 0, orgY = 0, extX = 1, extY = 1;
  uint16_t bkMode = 2;  // OPAQUE
  uint16_t align = TA_TOP_LEFT;
  uint32_t color = 0;  // black
};

// Follows the page's records to the state they leave, or to a record that
// could change where or how a text draws in a way not followed here (a
// viewport, a clipping region, a palette…), after which it knows nothing.
class EndStateOf {
 public:
  void follow(const std::string& b, const Span& r) {
    if (!known_) return;
    const size_t p = r.offset + 6, params = (r.words - 3) * 2;
    auto need = [&](size_t bytes) {
      if (params < bytes) known_ = false;  // a record too short for what it sets
      return known_;
    };
    switch (r.function) {
      case META_EOF:
      case META_TEXTOUT:
      case META_EXTTEXTOUT:
      case META_MOVETO:
      case META_LINETO:
      case META_STRETCHDIB:
      case META_SELECTOBJECT:  // a font, a pen or a brush: a region is never made here
      case META_DELETEOBJECT:
      case META_CREATEFONTINDIRECT:
      case META_CREATEPENINDIRECT:
      case META_CREATEBRUSHINDIRECT:
        break;
      case META_SETMAPMODE:
        if (need(2)) st_.mapMode = u16at(b, p);
        break;
      case META_SETWINDOWORG:
        if (need(4)) st_.orgY = i16at(b, p), st_.orgX = i16at(b, p + 2);
        break;
      case META_SETWINDOWEXT:
        if (need(4)) st_.extY = i16at(b, p), st_.extX = i16at(b, p + 2);
        break;
      case META_SETBKMODE:
        if (need(2)) st_.bkMode = u16at(b, p);
        break;
      case META_SETTEXTALIGN:
        if (need(2)) st_.align = u16at(b, p);
        break;
      case META_SETTEXTCOLOR:
        if (need(4))
          st_.color = uint32_t(uint8_t(b[p])) << 16 | uint32_t(uint8_t(b[p + 1])) << 8 | uint8_t(b[p + 2]);
        break;
      case META_SAVEDC:
        saved_.push_back(st_);
        break;
      case META_RESTOREDC:
        if (need(2)) {
          // As the reader plays it: negative, that many levels back;
          // positive, that saved level.
          const int n = i16at(b, p);
          const size_t keep = n < 0 ? (saved_.size() >= size_t(-n) ? saved_.size() + n : 0)
                                    : (n >= 1 ? size_t(n - 1) : saved_.size());
          if (keep < saved_.size()) {
            st_ = saved_[keep];
            saved_.resize(keep);
          }
        }
        break;
      default:
        known_ = false;
    }
  }
  const EndState* state() const { return known_ ? &st_ : nullptr; }

 private:
  EndState st_;
  std::vector<EndState> saved_;
  bool known_ = true;
};

void stamp(const std::string& path, const Place& place, const Font& font, std::string_view utf8, bool atomic) {
  // In place, one open serves the read and the patches.
  Fd f(path, atomic ? O_RDONLY : O_RDWR);
  if (f.get() < 0) throw IoError(fileFailureNow(FileAction::Read, path));
  const std::string file = readAll(f.get(), path);
  const Scanned s = scan(file, path);
  const auto [x, y] = place(int((s.right - s.left) * long(UnitsPerInch) / s.inch),
                            int((s.bottom - s.top) * long(UnitsPerInch) / s.inch));

  // The new font takes the lowest free slot of the object table as it
  // stands at the end of the page.
  std::vector<bool> alive;
  uint32_t maxRecord = 0;
  EndStateOf ending;
  for (const Span& r : s.records) {
    ending.follow(file, r);
    maxRecord = std::max(maxRecord, uint32_t(r.words));
    if (createsObject(r.function)) {
      auto free = std::find(alive.begin(), alive.end(), false);
      if (free == alive.end())
        alive.push_back(true);
      else
        *free = true;
    } else if (r.function == META_DELETEOBJECT && r.words >= 4) {
      const uint16_t i = u16at(file, r.offset + 6);
      if (i < alive.size()) alive[i] = false;
    }
  }
  const auto slot = uint16_t(std::find(alive.begin(), alive.end(), false) - alive.begin());

  const int w = s.right - s.left, h = s.bottom - s.top;
  const auto lx = int(std::lround(s.left + double(x) * s.inch / UnitsPerInch));
  const auto ly = int(std::lround(s.top + double(y) * s.inch / UnitsPerInch));
  Body body;
  const EndState* end = ending.state();
  if (end && end->mapMode == MM_ANISOTROPIC && end->orgX == s.left && end->orgY == s.top && end->extX == w &&
      end->extY == h && end->bkMode == TRANSPARENT && end->align == TA_TOP_LEFT) {
    // The page leaves its own mapping, no background and the top left
    // alignment set, as the page writer's do: the font and the colour are
    // all the text needs (its font left for the player to free at the end).
    body.add(createFont(font, s.inch));
    body.add(Record(META_SELECTOBJECT).u16(slot));
    if (end->color != font.color) body.add(textColor(font.color));
    body.add(textOut(lx, ly, toAnsi(utf8)));
  } else {
    // The text brings its own mapping inside a saved context, so that it
    // lands at (x, y) on the page whatever state the page's records left.
    body.add(Record(META_SAVEDC));
    body.add(Record(META_SETMAPMODE).u16(MM_ANISOTROPIC));
    body.add(Record(META_SETWINDOWORG).i16(s.top).i16(s.left));
    body.add(Record(META_SETWINDOWEXT).i16(h).i16(w));
    body.add(createFont(font, s.inch));
    body.add(Record(META_SELECTOBJECT).u16(slot));
    body.add(textColor(font.color));
    body.add(Record(META_SETBKMODE).u16(TRANSPARENT).u16(0));
    body.add(Record(META_SETTEXTALIGN).u16(TA_TOP_LEFT).u16(0));
    body.add(textOut(lx, ly, toAnsi(utf8)));
    body.add(Record(META_RESTOREDC).i16(-1));
    body.add(Record(META_DELETEOBJECT).u16(slot));
  }
  body.add(Record(META_EOF));

  const Span& eof = s.records.back();
  if (!atomic && eof.offset + 6 == file.size()) {
    // In place: the new tail, then the header's size, object count and
    // largest record, which lie side by side.
    const size_t hdr = PlaceableBytes;
    auto le16 = [](uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
    auto le32 = [&](uint32_t v) { return le16(uint16_t(v & 0xFFFF)) + le16(uint16_t(v >> 16)); };
    const uint16_t objects = std::max<uint16_t>(s.objects, uint16_t(std::max<size_t>(alive.size(), slot + 1u)));
    writeAt(f.get(), path, eof.offset, body.bytes);
    writeAt(f.get(), path, hdr + 6,
            le32(uint32_t((eof.offset + body.bytes.size() - hdr) / 2)) + le16(objects) +
                le32(std::max(maxRecord, body.maxRecord)));
    f.close(path);
    return;
  }
  std::string out = file.substr(0, eof.offset) + body.bytes;  // anything after EOF is dropped
  auto put16 = [&](size_t at, uint16_t v) {
    out[at] = char(v & 0xFF);
    out[at + 1] = char(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, uint16_t(v & 0xFFFF));
    put16(at + 2, uint16_t(v >> 16));
  };
  const size_t hdr = PlaceableBytes;
  put32(hdr + 6, uint32_t((out.size() - hdr) / 2));
  put16(hdr + 10, std::max<uint16_t>(s.objects, uint16_t(std::max<size_t>(alive.size(), slot + 1u))));
  put32(hdr + 12, std::max(maxRecord, body.maxRecord));
  f.close(path);
  if (atomic) writeAtomically(path, out);
  else writeDirect(path, out);
}

}  // namespace

void appendText(const std::string& path, int x, int y, const Font& font, std::string_view utf8, bool atomic) {
  stamp(path, [x, y](int, int) { return std::make_pair(x, y); }, font, utf8, atomic);
}

void appendTextFromCorner(const std::string& path, int fromRight, int fromBottom, const Font& font,
                          std::string_view utf8, bool atomic) {
  stamp(path, [=](int w, int h) { return std::make_pair(w - fromRight, h - fromBottom); }, font, utf8, atomic);
}

}  // namespace vartu::page
