#pragma once
// Plays a page file's records, in order, into a sink: what readWmf builds a
// page from, and what the print file sets its pages from straight, without
// a page object between them (a long report has a million texts).
//
// A sink has:
//   void begin(int width, int height);   // thousandths of an inch, first
//   void text(int x, int y, const Font& face, int size, uint32_t color, unsigned fontId,
//             std::string_view ansi);
//   void line(int x, int y, int dx, int dy);
//   void image(int x, int y, int w, int h, const unsigned char* dib, size_t bytes);
// Coordinates are thousandths of an inch from the page's top left corner; a
// text comes with its font object's face (whose own size and colour are
// not the text's), its size in points, its colour and the font object's
// number in the file (from 1 in the order they are made, 0 for none), so
// that a sink can keep what it worked out for a font object.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dib_p.h"
#include "vartu/runtime/page.h"
#include "wmf_p.h"

namespace vartu::page::wmf {

template <class Sink>
class Player {
 public:
  // Throws FormatError for a file that is no page file.
  Player(const std::string& bytes, const std::string& path, Sink& sink)
      : b_(bytes), path_(path), first_(scanHeader(bytes, path, s_)), sink_(sink) {
    const double bw = s_.right - s_.left, bh = s_.bottom - s_.top;
    // A placeable file is played with its bounding box as the window until
    // its own records say otherwise.
    st_.orgX = s_.left;
    st_.orgY = s_.top;
    st_.extX = bw;
    st_.extY = bh;
    rescale();
    width_ = int(std::lround(bw * UnitsPerInch / s_.inch));
    height_ = int(std::lround(bh * UnitsPerInch / s_.inch));
  }

  // Throws FormatError where a record is short or the file ends without
  // its last record; what was played before stays played.
  void run() {
    sink_.begin(width_, height_);
    for (size_t at = first_;;) {
      const Span r = recordAt(b_, path_, at);
      if (r.function == META_EOF) break;
      play(r);
      at += r.words * 2;
    }
  }

 private:
  static constexpr uint16_t ETO_OPAQUE = 0x0002;
  static constexpr uint16_t ETO_CLIPPED = 0x0004;

  // The part of the device context that the drawing records depend on; saved
  // and restored by META_SAVEDC / META_RESTOREDC.
  struct State {
    double orgX = 0, orgY = 0, extX = 1, extY = 1;
    int font = -1;  // selected font object
    uint32_t color = 0;
    int curX = 0, curY = 0;
  };

  struct Object {
    enum Kind { None, FontObj, Other } kind = None;
    int height = 0;  // logical units
    Font font;       // its size and colour are the text's
    unsigned id = 0;  // from 1, in the order the objects are made
  };

  // The scales change only with the window's extent: worked out then, not
  // with three divisions for every coordinate.
  // A window of the page's own size and units, as the page writer makes
  // it, maps whole units to whole units: no multiplying and rounding then.
  void rescale() {
    sx_ = (s_.right - s_.left) / st_.extX * UnitsPerInch / s_.inch;
    sy_ = (s_.bottom - s_.top) / st_.extY * UnitsPerInch / s_.inch;
    unit_ = sx_ == 1.0 && sy_ == 1.0;
  }
  int px(int x) const { return unit_ ? x - int(st_.orgX) : onPage((x - st_.orgX) * sx_); }
  int py(int y) const { return unit_ ? y - int(st_.orgY) : onPage((y - st_.orgY) * sy_); }
  // A file from elsewhere may map its units far past any page (a window
  // one unit wide over a box of 65,535): what falls beyond Far stays
  // there, off the page, where it and the sums the sinks make of two such
  // values (a rule's end, an image's far edge) still fit an int. The
  // largest page, 65,535 inches, is 65,535,000 thousandths.
  static constexpr double Far = 1 << 28;
  static int onPage(double v) { return int(roundHalfAway(std::clamp(v, -Far, Far))); }
  // Points, as far as a sink can take them times a thousand.
  static constexpr double MostPoints = 1 << 20;

  void need(const Span& r, size_t paramBytes) const {
    if ((r.words - 3) * 2 < paramBytes) [[unlikely]]
      tooShort(r);
  }
  [[noreturn]] [[gnu::noinline]] void tooShort(const Span& r) const {
    throw FormatError(path_ + ": record 0x" + hex(r.function) + " too short");
  }
  static std::string hex(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
  }

  void create(Object o) {
    o.id = ++objectsMade_;
    for (auto& slot : objects_)
      if (slot.kind == Object::None) {
        slot = std::move(o);
        return;
      }
    objects_.push_back(std::move(o));
  }

  void text(int x, int y, std::string_view ansi) {
    if (st_.font >= 0 && size_t(st_.font) < objects_.size() && objects_[st_.font].kind == Object::FontObj) {
      const Object& f = objects_[st_.font];
      // Points, worked out again when the font or the scale changes.
      if (f.id != sizeOf_ || sy_ != sizeAt_) {
        size_ = int(roundHalfAway(std::min(std::abs(f.height * sy_) * 72.0 / UnitsPerInch, MostPoints)));
        sizeOf_ = f.id;
        sizeAt_ = sy_;
      }
      sink_.text(px(x), py(y), f.font, size_, st_.color, f.id, ansi);
    } else {
      static const Font none;
      sink_.text(px(x), py(y), none, none.size, st_.color, 0, ansi);
    }
  }

  void play(const Span& r) {
    const size_t p = r.offset + 6;  // parameters
    switch (r.function) {
      case META_SETWINDOWORG:
        need(r, 4);
        st_.orgY = i16at(b_, p);
        st_.orgX = i16at(b_, p + 2);
        break;
      case META_SETWINDOWEXT:
        need(r, 4);
        if (i16at(b_, p) == 0 || i16at(b_, p + 2) == 0) throw FormatError(path_ + ": window extent of 0");
        st_.extY = i16at(b_, p);
        st_.extX = i16at(b_, p + 2);
        rescale();
        break;
      case META_SAVEDC:
        saved_.push_back(st_);
        break;
      case META_RESTOREDC: {
        need(r, 2);
        const int n = i16at(b_, p);
        // Negative: that many levels back; positive: that saved level.
        const size_t keep = n < 0 ? (saved_.size() >= size_t(-n) ? saved_.size() + n : 0)
                                  : (n >= 1 ? size_t(n - 1) : saved_.size());
        if (keep < saved_.size()) {
          st_ = saved_[keep];
          rescale();
          saved_.resize(keep);
        }
        break;
      }
      case META_CREATEFONTINDIRECT: {
        need(r, 18);
        Object o;
        o.kind = Object::FontObj;
        o.height = i16at(b_, p);
        o.font.bold = i16at(b_, p + 8) >= 600;
        o.font.italic = b_[p + 10] != 0;
        const size_t faceAt = p + 18, faceEnd = r.offset + r.words * 2;
        std::string face;
        for (size_t i = faceAt; i < faceEnd && i < faceAt + 32 && b_[i]; ++i) face.push_back(b_[i]);
        o.font.face = fromAnsi(face);
        create(std::move(o));
        break;
      }
      case META_SELECTOBJECT: {
        need(r, 2);
        const uint16_t i = u16at(b_, p);
        if (i < objects_.size() && objects_[i].kind == Object::FontObj) st_.font = i;
        break;
      }
      case META_DELETEOBJECT: {
        need(r, 2);
        const uint16_t i = u16at(b_, p);
        if (i < objects_.size()) objects_[i] = Object{};
        break;
      }
      case META_SETTEXTCOLOR:
        need(r, 4);
        st_.color = uint32_t(uint8_t(b_[p])) << 16 | uint32_t(uint8_t(b_[p + 1])) << 8 | uint8_t(b_[p + 2]);
        break;
      case META_EXTTEXTOUT: {
        need(r, 8);
        const int y = i16at(b_, p), x = i16at(b_, p + 2), len = i16at(b_, p + 4);
        const uint16_t opts = u16at(b_, p + 6);
        const size_t at = p + 8 + ((opts & (ETO_OPAQUE | ETO_CLIPPED)) ? 8 : 0);
        if (len < 0) throw FormatError(path_ + ": text of negative length");
        need(r, at - p + size_t(len));
        text(x, y, std::string_view(b_).substr(at, size_t(len)));
        break;
      }
      case META_TEXTOUT: {
        need(r, 2);
        const int len = i16at(b_, p);
        if (len < 0) throw FormatError(path_ + ": text of negative length");
        const size_t padded = (size_t(len) + 1) & ~size_t(1);
        need(r, 2 + padded + 4);
        const int y = i16at(b_, p + 2 + padded), x = i16at(b_, p + 4 + padded);
        text(x, y, std::string_view(b_).substr(p + 2, size_t(len)));
        break;
      }
      case META_MOVETO:
        need(r, 4);
        st_.curY = i16at(b_, p);
        st_.curX = i16at(b_, p + 2);
        break;
      case META_LINETO: {
        need(r, 4);
        const int y = i16at(b_, p), x = i16at(b_, p + 2);
        const int x0 = px(st_.curX), y0 = py(st_.curY);
        sink_.line(x0, y0, px(x) - x0, py(y) - y0);
        st_.curX = x;
        st_.curY = y;
        break;
      }
      case META_STRETCHDIB: {
        need(r, 22 + 40);
        const int destH = i16at(b_, p + 14), destW = i16at(b_, p + 16);
        const int yDst = i16at(b_, p + 18), xDst = i16at(b_, p + 20);
        const auto* dib = reinterpret_cast<const unsigned char*>(b_.data()) + p + 22;
        if (std::string why = dibRefusal(dib, r.words * 2 - 6 - 22); !why.empty()) [[unlikely]]
          throw FormatError(path_ + ": " + why);
        sink_.image(px(xDst), py(yDst), onPage(destW * sx_), onPage(destH * sy_), dib,
                    r.words * 2 - 6 - 22);
        break;
      }
      default:
        if (createsObject(r.function)) {
          Object o;
          o.kind = Object::Other;
          create(std::move(o));
        }
        break;  // other records draw nothing we keep
    }
  }

  const std::string& b_;
  const std::string& path_;
  Scanned s_;
  size_t first_;  // the first record
  Sink& sink_;
  int width_ = 0, height_ = 0;
  State st_;
  double sx_ = 1, sy_ = 1;
  bool unit_ = false;
  std::vector<State> saved_;
  std::vector<Object> objects_;
  unsigned objectsMade_ = 0;
  // The last text's size, and the font object and scale it is for.
  int size_ = 0;
  unsigned sizeOf_ = 0;
  double sizeAt_ = 0;
};

}  // namespace vartu::page::wmf
