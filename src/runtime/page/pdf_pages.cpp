// The print file's pages: each page file read and turned into its content
// stream (texts set with HarfBuzz's widths and kerning, rules, images),
// compressed, on several threads at once, a bounded number ahead of the one
// writing them in order.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <tuple>

#include "pdf_p.h"
#include "vartu/runtime/parallel.h"
#include "wmf_p.h"
#include "wmf_player_p.h"
#include "word_hash_p.h"

namespace vartu::page::pdf {

// Turns pages into content streams; one for each thread.
class PageMaker {
 public:
  PageMaker(FontBook& fonts, ImageBook& images)
      : fonts_(fonts), images_(images), buffer_(hb_buffer_create()) {}

  Made make(const std::string& path) {
    wmf::readFile(path, file_);
    made_ = Made{};
    wmf::Player<PageMaker>(file_, path, *this).run();
    endText();
    for (auto& [f, bits] : used_) f->markUsed(bits);
    made_.content = deflater_(content_);
    return std::move(made_);
  }

  // What the page file draws, as the player meets it.
  void begin(int width, int height) {
    made_.width = width;
    made_.height = height;
    Content& c = content_;
    c.clear();
    // User space in thousandths of an inch, y upwards; rules 10 thousandths
    // wide with square ends, as the pen of the page files.
    c.append("0.072 0 0 0.072 0 0 cm ");
    appendInt(c, wmf::PenWidth);
    c.append(" w 2 J\n");
    inText_ = false;
    font_ = nullptr;
    size_ = -1;
    lx_ = ly_ = 0;
    color_ = 0;
    textFont_ = nullptr;
    textSize_ = -1;
    objects_.clear();
    used_.clear();
  }

  void text(int x, int y, const page::Font& face, int size, uint32_t color, unsigned fontId,
            std::string_view raw) {
    uint64_t hash = 0;
    const std::string_view ansi = shownText(raw, text_, hash);
    // Nothing to show, and no font to name for it.
    if (ansi.empty()) return;
    if (fontId != fontId_ || !textFont_) {
      // The page file's font objects, each looked up once a page.
      auto known = std::find_if(objects_.begin(), objects_.end(), [&](const auto& o) { return o.first == fontId; });
      if (known == objects_.end()) known = objects_.insert(known, {fontId, &fontFor(face)});
      textFont_ = known->second;
      fontId_ = fontId;
    }
    if (size != textSize_) {
      em_ = std::max(size, 1) * wmf::UnitsPerInch / 72.0;
      emH_ = wmf::roundHalfAway(em_ * 100);
      textSize_ = size;
    }
    PdfFont& f = *textFont_;
    Content& c = content_;
    // "BT", the font and the position are written in place; a change of
    // colour comes between the font and the position.
    const std::string* select = nullptr;
    if (&f != font_ || emH_ != size_) {
      select = &selectFont(f, emH_);
      font_ = &f;
      size_ = emH_;
    }
    if (color != color_) [[unlikely]] {
      if (!inText_) {
        c.append("BT\n");
        inText_ = true;
        lx_ = ly_ = 0;
      }
      if (select) c.append(*select);
      select = nullptr;
      for (int shift : {16, 8, 0}) {
        appendNumber(c, ((color >> shift) & 0xFF) / 255.0);
        c.push_back(' ');
      }
      c.append("rg\n");
      color_ = color;
    }
    char* o = c.room(3 + (select ? select->size() : 0) + 48);
    if (!inText_) {
      std::memcpy(o, "BT\n", 3);
      o += 3;
      inText_ = true;
      lx_ = ly_ = 0;
    }
    if (select) {
      std::memcpy(o, select->data(), select->size());
      o += select->size();
    }
    const long long px = wmf::roundHalfAway(x * 100.0);
    const long long py = wmf::roundHalfAway((made_.height - y - f.top * em_) * 100);
    o = putHundredths(o, px - lx_);
    *o++ = ' ';
    o = putHundredths(o, py - ly_);
    std::memcpy(o, " Td", 3);
    c.end(o + 3);
    lx_ = px, ly_ = py;
    show(f, ansi, hash);
  }

  void endText() {
    if (inText_) content_.append("ET\n");
    inText_ = false;
  }

  void line(int x, int y, int dx, int dy) {
    endText();
    Content& c = content_;
    appendInt(c, x);
    c.push_back(' ');
    appendInt(c, made_.height - y);
    c.append(" m ");
    appendInt(c, x + dx);
    c.push_back(' ');
    appendInt(c, made_.height - y - dy);
    c.append(" l S\n");
  }

  void image(int x, int y, int w, int h, const unsigned char* dib, size_t bytes) {
    if (w == 0 || h == 0) return;
    const int number = imageNumber(dib, bytes);
    if (!number) return;
    endText();
    Content& c = content_;
    c.append("q ");
    appendInt(c, w);
    c.append(" 0 0 ");
    appendInt(c, h);
    c.push_back(' ');
    appendInt(c, x);
    c.push_back(' ');
    appendInt(c, made_.height - y - h);
    c.append(" cm /");
    c.append(images_.name(number));
    c.append(" Do Q\n");
    if (std::find(made_.images.begin(), made_.images.end(), number) == made_.images.end())
      made_.images.push_back(number);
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
  // `hash` is the shown text's, for the show operators met lately: worked
  // out in the same pass.
  static std::string_view shownText(std::string_view raw, std::string& out, uint64_t& hash) {
    if (plainHash(raw, hash)) return raw;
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
    plainHash(out, hash);
    return out;
  }

  // A hash of `s`, eight bytes at a time; true when every byte of it is
  // printable ASCII (0x20 to 0x7F).
  static bool plainHash(std::string_view s, uint64_t& hash) {
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    uint64_t bad = 0;
    // The last bytes are padded with spaces, which are printable. A byte of
    // 0x80 or more sets its high bit; with none, one below 0x20 borrows
    // into it.
    hash = page_detail::hashWords(s, ones * 0x20, [&](uint64_t w) { bad |= (w & highs) | ((w - ones * 0x20) & ~w & highs); });
    return bad == 0;
  }

  // "/FTTJD 111.11 Tf\n": the few the pages use, made once.
  const std::string& selectFont(const PdfFont& f, long long emH) {
    for (const auto& [font, size, op] : selects_)
      if (font == &f && size == emH) return op;
    std::string op = "/" + f.resource + " ";
    appendHundredths(op, emH);
    op.append(" Tf\n");
    return std::get<2>(selects_.emplace_back(&f, emH, std::move(op)));
  }

  // The image's number in the book; the logo of one page is most often
  // the last page's, whose number is kept rather than its digest worked
  // out again.
  int imageNumber(const unsigned char* dib, size_t bytes) {
    if (!lastDib_.empty() && bytes == lastDib_.size() && std::memcmp(dib, lastDib_.data(), bytes) == 0)
      return lastImage_;
    lastDib_.assign(dib, dib + bytes);
    lastImage_ = images_.numberOf(lastDib_);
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
  static constexpr int kContextual = INT16_MIN;   // the pair shapes otherwise
  static constexpr int kUnknown = INT16_MIN + 1;  // not shaped yet
  struct Pairs {
    std::vector<int16_t> kern = std::vector<int16_t>(65536, int16_t(kUnknown));
  };
  int kerning(const PdfFont& f, Pairs& p, uint8_t a, uint8_t b) {
    const size_t at = size_t(a) << 8 | b;
    if (const int known = p.kern[at]; known != kUnknown) [[likely]]
      return known;
    const uint32_t pair[] = {wmf::unicodeOfAnsi(a), wmf::unicodeOfAnsi(b)};
    const hb_glyph_position_t* pos = shape(f, pair, 2);
    int kern = kContextual;
    if (pos && pos[0].x_offset == 0 && pos[1].x_offset == 0 && pos[1].x_advance == f.advance[b])
      kern = std::clamp(pos[0].x_advance - f.advance[a], kUnknown + 1, int(INT16_MAX));
    p.kern[at] = int16_t(kern);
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
  // headings, names and dates come again and again, page after page, and
  // setting one is some fifty instructions a character. 16,384 entries
  // (about 1.5 MB a thread when full), in sets of four of which the one
  // used longest ago gives way: on the 5,558 pages of 200,000 readings by
  // date one text in nine is set anew, against two in five with 4,096
  // entries one to a place. Each holds the text and then its operator in
  // one string.
  struct Shown {
    const PdfFont* font = nullptr;
    uint32_t textBytes = 0;
    uint32_t used = 0;  // when last shown, by the maker's count
    std::string textAndOp;
  };
  static constexpr size_t kShownWays = 4, kShownSets = 16384 / kShownWays;
  // The characters of a text shown again are the font's already: they are
  // marked used when it is first set.
  void show(PdfFont& f, std::string_view ansi, uint64_t hash) {
    if (shown_.empty()) shown_.resize(kShownSets * kShownWays);
    Shown* set = &shown_[(hash + size_t(f.number) * 0x9E3779B97F4A7C15ull) % kShownSets * kShownWays];
    ++clock_;
    Shown* oldest = set;
    for (Shown* s = set; s != set + kShownWays; ++s) {
      if (s->font == &f && s->textBytes == ansi.size() && std::memcmp(s->textAndOp.data(), ansi.data(), ansi.size()) == 0) {
        s->used = clock_;
        content_.append(std::string_view(s->textAndOp).substr(s->textBytes));
        return;
      }
      if (s->used < oldest->used) oldest = s;
    }
    std::array<uint64_t, 4>& bits = usedOf(f);
    for (char ch : ansi) bits[uint8_t(ch) >> 6] |= uint64_t(1) << (uint8_t(ch) & 63);
    const size_t from = content_.size();
    setText(f, ansi);
    Shown& memo = *oldest;
    memo.font = &f;
    memo.textBytes = uint32_t(ansi.size());
    memo.used = clock_;
    memo.textAndOp.assign(ansi);
    memo.textAndOp.append(content_.data() + from, content_.size() - from);
  }

  void setText(const PdfFont& f, std::string_view ansi) {
    if (f.shaper && ansi.size() > 1 && setPaired(f, ansi)) return;
    // Else the text shaped whole.
    starts_.clear();
    if (f.shaper && ansi.size() > 1) {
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

  // What a PDF literal writes after a backslash.
  static constexpr auto kEscaped = [] {
    std::array<bool, 256> t{};
    for (char c : {'(', ')', '\\', '\r', '\n'}) t[uint8_t(c)] = true;
    return t;
  }();

  // The same in one pass where kerning comes pair by pair from the table,
  // written straight into the content: each character's place by the
  // widths and by the pairs, a difference of one thousandth of an em or
  // more made up before the character. False, and nothing written, for a
  // text with a pair that shapes otherwise.
  bool setPaired(const PdfFont& f, std::string_view ansi) {
    if (pairs_.size() < size_t(f.number)) pairs_.resize(size_t(f.number));
    std::unique_ptr<Pairs>& pairs = pairs_[size_t(f.number) - 1];
    if (!pairs) pairs = std::make_unique<Pairs>();
    Pairs& p = *pairs;
    // At worst every character escaped and a difference before each one.
    char* const start = content_.room(ansi.size() * 24 + 8);
    char* o = start;
    *o++ = '[';
    *o++ = '(';
    auto put = [&o](char c) {
      if (kEscaped[uint8_t(c)]) [[unlikely]] {
        *o++ = '\\';
        c = c == '\r' ? 'r' : c == '\n' ? 'n' : c;
      }
      *o++ = c;
    };
    put(ansi[0]);
    bool gaps = false;
    long long set = 0;
    int at = 0;
    for (size_t i = 1; i < ansi.size(); ++i) {
      const auto a = uint8_t(ansi[i - 1]);
      const int kern = kerning(f, p, a, uint8_t(ansi[i]));
      if (kern == kContextual) return false;
      at += f.advance[a] + kern;
      set += f.width[a];
      const double off = double(set) - at * 1000.0 / f.upem;
      if (std::abs(off) >= 1) {
        const long long gap = wmf::roundHalfAway(off);
        *o++ = ')';
        o = std::to_chars(o, o + 20, gap).ptr;
        *o++ = '(';
        set -= gap;
        gaps = true;
      }
      put(ansi[i]);
    }
    *o++ = ')';
    if (gaps) {
      std::memcpy(o, "]TJ\n", 4);
      o += 4;
      content_.end(o);
    } else {
      // No differences: the literal alone.
      std::memcpy(o, "Tj\n", 3);
      o += 3;
      std::memmove(start, start + 1, size_t(o - start - 1));
      content_.end(o - 1);
    }
    return true;
  }

  FontBook& fonts_;
  ImageBook& images_;
  Deflater deflater_;
  Hb<hb_buffer_t> buffer_;
  std::vector<std::pair<page::Font, PdfFont*>> local_;
  std::vector<std::pair<PdfFont*, std::array<uint64_t, 4>>> used_;  // this page's
  std::vector<std::tuple<const PdfFont*, long long, std::string>> selects_;
  // The page being made, and where its content stands.
  Made made_;
  bool inText_ = false;
  const PdfFont* font_ = nullptr;  // as the content last set it
  long long size_ = -1, lx_ = 0, ly_ = 0;
  uint32_t color_ = 0;
  // The page file's font objects met on this page, and the last text's
  // font and size.
  std::vector<std::pair<unsigned, PdfFont*>> objects_;
  unsigned fontId_ = 0;
  PdfFont* textFont_ = nullptr;
  int textSize_ = -1;
  double em_ = 0;
  long long emH_ = 0;
  std::vector<std::unique_ptr<Pairs>> pairs_;  // by font number
  std::string file_;  // the page file being made
  Content content_;
  std::string text_;
  std::vector<unsigned char> lastDib_;
  int lastImage_ = 0;
  std::vector<uint32_t> codepoints_;
  std::vector<int> starts_;
  std::vector<std::pair<size_t, long long>> gaps_;
  std::vector<Shown> shown_;
  uint32_t clock_ = 0;  // texts shown
};

std::function<MadeAhead<Made>::Make()> pageMakers(const std::vector<std::string>& pages, size_t total,
                                                   FontBook& fonts, ImageBook& images) {
  return [&pages, total, &fonts, &images] {
    auto maker = std::make_shared<PageMaker>(fonts, images);
    return [maker, &pages, total](size_t i, Made& made) {
      if (i >= total) return false;
      made = maker->make(pages[i % pages.size()]);
      return true;
    };
  };
}

int makerThreads() { return int(std::clamp<size_t>(usableProcessors(), 1, 4)); }

}  // namespace vartu::page::pdf
