// The print file's pages: each page file read and turned into its content
// stream (texts set with HarfBuzz's widths and kerning, rules, images),
// compressed, on several threads at once, a bounded number ahead of the one
// writing them in order.
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "pdf_p.h"
#include "vartu/runtime/parallel.h"
#include "wmf_p.h"

namespace vartu::page::pdf {

// Turns pages into content streams; one for each thread.
class PageMaker {
 public:
  PageMaker(FontBook& fonts, ImageBook& images)
      : fonts_(fonts), images_(images), buffer_(hb_buffer_create()) {}

  Made make(const Page& p) {
    Made made;
    made.width = p.width;
    made.height = p.height;
    std::string& c = content_;
    c.clear();
    // User space in thousandths of an inch, y upwards; rules 10 thousandths
    // wide with square ends, as the pen of the page files.
    c.append("0.072 0 0 0.072 0 0 cm ");
    appendInt(c, wmf::PenWidth);
    c.append(" w 2 J\n");
    bool inText = false;
    const PdfFont* font = nullptr;
    long long size = -1, lx = 0, ly = 0;
    uint32_t color = 0;
    used_.clear();
    size_t image = 0;
    auto endText = [&] {
      if (inText) c.append("ET\n");
      inText = false;
    };
    for (const Op& op : p.ops) {
      switch (op.kind) {
        case Op::Text: {
          const std::string_view ansi = shownText(op.text, text_);
          // Nothing to show, and no font to name for it.
          if (ansi.empty()) break;
          PdfFont& f = fontFor(op.font);
          if (!inText) {
            c.append("BT\n");
            inText = true;
            lx = ly = 0;
          }
          const double em = std::max(op.font.size, 1) * wmf::UnitsPerInch / 72.0;
          const long long emH = wmf::roundHalfAway(em * 100);
          if (&f != font || emH != size) {
            c.push_back('/');
            c.append(f.resource);
            c.push_back(' ');
            appendHundredths(c, emH);
            c.append(" Tf\n");
            font = &f;
            size = emH;
          }
          if (op.font.color != color) {
            for (int shift : {16, 8, 0}) {
              appendNumber(c, ((op.font.color >> shift) & 0xFF) / 255.0);
              c.push_back(' ');
            }
            c.append("rg\n");
            color = op.font.color;
          }
          const long long x = wmf::roundHalfAway(op.x * 100.0);
          const long long y = wmf::roundHalfAway((p.height - op.y - f.top * em) * 100);
          char td[56];
          char* at = putHundredths(td, x - lx);
          *at++ = ' ';
          at = putHundredths(at, y - ly);
          c.append(td, size_t(at - td)).append(" Td");
          lx = x, ly = y;
          show(f, ansi);
          std::array<uint64_t, 4>& bits = usedOf(f);
          for (char ch : ansi) bits[uint8_t(ch) >> 6] |= uint64_t(1) << (uint8_t(ch) & 63);
          break;
        }
        case Op::Line:
          endText();
          appendInt(c, op.x);
          c.push_back(' ');
          appendInt(c, p.height - op.y);
          c.append(" m ");
          appendInt(c, op.x + op.w);
          c.push_back(' ');
          appendInt(c, p.height - op.y - op.h);
          c.append(" l S\n");
          break;
        case Op::Image:
          if (image < p.images.size() && op.w != 0 && op.h != 0) {
            if (const int number = imageNumber(p.images[image])) {
              endText();
              c.append("q ");
              appendInt(c, op.w);
              c.append(" 0 0 ");
              appendInt(c, op.h);
              c.push_back(' ');
              appendInt(c, op.x);
              c.push_back(' ');
              appendInt(c, p.height - op.y - op.h);
              c.append(" cm /");
              c.append(images_.name(number));
              c.append(" Do Q\n");
              if (std::find(made.images.begin(), made.images.end(), number) == made.images.end())
                made.images.push_back(number);
            }
          }
          ++image;
          break;
      }
    }
    endText();
    for (auto& [f, bits] : used_) f->markUsed(bits);
    made.content = deflater_(c);
    return made;
  }

 private:
  PdfFont& fontFor(const page::Font& f) {
    for (const auto& [face, font] : local_)
      if (face.face == f.face && face.bold == f.bold && face.italic == f.italic) return *font;
    PdfFont& font = fonts_.get(f);
    local_.emplace_back(f, &font);
    return font;
  }

  // The text's Windows-1252 bytes as the file shows them, what the page
  // pictures draw: a byte the code page leaves undefined is a "?", as
  // it is in the pictures' UTF-8; a line break or another control
  // character is no letter (the layout gives it no width) and goes, a tab
  // is a space; a soft hyphen only marks where a word may break, and the
  // layout gives it no width either.
  // Most texts are printable ASCII, shown as they stand, without a copy.
  static std::string_view shownText(std::string_view raw, std::string& out) {
    if (std::all_of(raw.begin(), raw.end(), [](char ch) { return uint8_t(ch) >= 0x20 && uint8_t(ch) < 0x80; }))
      return raw;
    out.clear();
    for (char ch : raw) {
      const auto c = uint8_t(ch);
      if (c < 0x20) {
        if (ch == '\t') out.push_back(' ');
      } else if (c == 0xAD) {
        continue;
      } else if (c >= 0x80 && c < 0xA0 && wmf::unicodeOfAnsi(c) == c) {
        out.push_back('?');
      } else {
        out.push_back(ch);
      }
    }
    return out;
  }

  // The image's number in the book; the logo of one page is most often
  // the last page's, whose number is kept rather than its digest worked
  // out again.
  int imageNumber(const std::vector<unsigned char>& dib) {
    if (!lastDib_.empty() && dib == lastDib_) return lastImage_;
    lastImage_ = images_.numberOf(dib);
    lastDib_ = dib;
    return lastImage_;
  }

  std::array<uint64_t, 4>& usedOf(PdfFont& f) {
    for (auto& [font, bits] : used_)
      if (font == &f) return bits;
    used_.emplace_back(&f, std::array<uint64_t, 4>{});
    return used_.back().second;
  }

  // Kerning between two characters, as HarfBuzz shapes the pair, in font
  // units: what the first one's advance gains. Worked out once a pair and
  // thread.
  static constexpr int kContextual = INT16_MIN;  // the pair shapes otherwise
  struct Pairs {
    std::vector<int16_t> kern = std::vector<int16_t>(65536);
    std::vector<uint64_t> known = std::vector<uint64_t>(65536 / 64);
  };
  int kerning(const PdfFont& f, Pairs& p, uint8_t a, uint8_t b) {
    const size_t at = size_t(a) << 8 | b;
    if (p.known[at >> 6] >> (at & 63) & 1) return p.kern[at];
    const uint32_t pair[] = {wmf::unicodeOfAnsi(a), wmf::unicodeOfAnsi(b)};
    const hb_glyph_position_t* pos = shape(f, pair, 2);
    int kern = kContextual;
    if (pos && pos[0].x_offset == 0 && pos[1].x_offset == 0 && pos[1].x_advance == f.advance[b])
      kern = std::clamp(pos[0].x_advance - f.advance[a], INT16_MIN + 1, int(INT16_MAX));
    p.kern[at] = int16_t(kern);
    p.known[at >> 6] |= uint64_t(1) << (at & 63);
    return kern;
  }

  // The glyph positions of `n` characters shaped one to one, or nothing.
  const hb_glyph_position_t* shape(const PdfFont& f, const uint32_t* text, unsigned n) {
    hb_buffer_t* b = buffer_.get();
    hb_buffer_clear_contents(b);
    hb_buffer_add_utf32(b, text, int(n), 0, int(n));
    detail::shapeAsLaidOut(f.shaper.get(), b, f.file.kerns);
    unsigned glyphs = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(b, &glyphs);
    if (glyphs != n) return nullptr;
    for (unsigned i = 0; i < n; ++i)
      if (info[i].cluster != i) return nullptr;
    return hb_buffer_get_glyph_positions(b, &glyphs);
  }

  // The text as its show operator: its characters as they are where the
  // font's own widths set them as HarfBuzz does, else with the adjustments
  // kerning makes between them. Kerning comes pair by pair from a table;
  // a text with a pair that shapes otherwise is shaped whole.
  // The show operators of texts met lately, by font and text: units,
  // headings and names come again and again, and setting one is a few
  // hundred instructions a character.
  struct Shown {
    const PdfFont* font = nullptr;
    std::string text, op;
  };
  static constexpr size_t kShown = 4096;
  void show(const PdfFont& f, std::string_view ansi) {
    if (shown_.empty()) shown_.resize(kShown);
    Shown& memo = shown_[(std::hash<std::string_view>{}(ansi) + size_t(f.number) * 0x9E3779B97F4A7C15ull) % kShown];
    if (memo.font == &f && memo.text == ansi) {
      content_.append(memo.op);
      return;
    }
    const size_t from = content_.size();
    setText(f, ansi);
    memo.font = &f;
    memo.text.assign(ansi);
    memo.op.assign(content_, from);
  }

  void setText(const PdfFont& f, std::string_view ansi) {
    starts_.clear();
    if (f.shaper && ansi.size() > 1) {
      if (pairs_.size() < size_t(f.number)) pairs_.resize(size_t(f.number));
      std::unique_ptr<Pairs>& p = pairs_[size_t(f.number) - 1];
      if (!p) p = std::make_unique<Pairs>();
      int at = 0;
      starts_.push_back(0);
      for (size_t i = 1; i < ansi.size(); ++i) {
        const int kern = kerning(f, *p, uint8_t(ansi[i - 1]), uint8_t(ansi[i]));
        if (kern == kContextual) {
          starts_.clear();
          break;
        }
        at += f.advance[uint8_t(ansi[i - 1])] + kern;
        starts_.push_back(at);
      }
      if (starts_.empty()) {
        codepoints_.clear();
        for (char ch : ansi) codepoints_.push_back(wmf::unicodeOfAnsi(uint8_t(ch)));
        if (const hb_glyph_position_t* pos = shape(f, codepoints_.data(), unsigned(ansi.size()))) {
          int x = 0;
          for (size_t i = 0; i < ansi.size(); ++i) {
            starts_.push_back(x + pos[i].x_offset);
            x += pos[i].x_advance;
          }
        }
      }
    }
    // Where each character starts as shaped and as the widths put it, in
    // thousandths of an em; a difference of one or more is made up before
    // the character.
    gaps_.clear();
    long long set = 0;
    for (size_t i = 1; i < starts_.size(); ++i) {
      set += f.width[uint8_t(ansi[i - 1])];
      const double off = double(set) - starts_[i] * 1000.0 / f.upem;
      const long long gap = std::abs(off) < 1 ? 0 : wmf::roundHalfAway(off);
      if (gap != 0) {
        gaps_.emplace_back(i, gap);
        set -= gap;
      }
    }
    if (gaps_.empty()) {
      appendLiteral(content_, ansi);
      content_.append("Tj\n");
      return;
    }
    content_.push_back('[');
    size_t from = 0;
    for (const auto& [i, gap] : gaps_) {
      appendLiteral(content_, ansi.substr(from, i - from));
      appendInt(content_, gap);
      from = i;
    }
    appendLiteral(content_, ansi.substr(from));
    content_.append("]TJ\n");
  }

  FontBook& fonts_;
  ImageBook& images_;
  Deflater deflater_;
  Hb<hb_buffer_t> buffer_;
  std::vector<std::pair<page::Font, PdfFont*>> local_;
  std::vector<std::pair<PdfFont*, std::array<uint64_t, 4>>> used_;
  std::vector<std::unique_ptr<Pairs>> pairs_;  // by font number
  std::string content_;
  std::string text_;
  std::vector<unsigned char> lastDib_;
  int lastImage_ = 0;
  std::vector<uint32_t> codepoints_;
  std::vector<int> starts_;
  std::vector<std::pair<size_t, long long>> gaps_;
  std::vector<Shown> shown_;
};

std::function<MadeAhead<Made>::Make()> pageMakers(const std::vector<std::string>& pages, size_t total,
                                                   FontBook& fonts, ImageBook& images) {
  return [&pages, total, &fonts, &images] {
    auto maker = std::make_shared<PageMaker>(fonts, images);
    return [maker, &pages, total](size_t i, Made& made) {
      if (i >= total) return false;
      made = maker->make(wmf::readWmfAnsi(pages[i % pages.size()]));
      return true;
    };
  };
}

int makerThreads() { return int(std::clamp<size_t>(usableProcessors(), 1, 4)); }

}  // namespace vartu::page::pdf
