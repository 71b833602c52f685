// The print file: one PDF drawn from the page files, written as the pages
// are read, so that memory stays flat however long the report is.
//
// The page files hold texts in Windows-1252, a few fonts, rules and one
// logo, and the PDF says just that: each font is a simple font in the
// WinAnsi encoding (the same code page; TrueType, or Type 1 for a file
// with PostScript outlines), embedded as a subset of the
// characters the pages use (HarfBuzz's subsetter), with the widths and
// kerning that HarfBuzz gives, as the layout measured the texts; each
// distinct image is one object however many pages show it; each page's
// content is compressed with zlib. Pages are made ready (read, shaped,
// written out and compressed) on several threads at once, a bounded number
// ahead of the one writing them in order.
#include <hb-ot.h>
#include <sched.h>
#include <zlib.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QImage>
#include <QSaveFile>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dib_p.h"
#include "harfbuzz_p.h"
#include "qfont_p.h"
#include "vartu/runtime/page.h"
#include "vartu/runtime/text.h"
#include "wmf_p.h"

namespace vartu::page {

namespace {

// Pages made ready ahead of the one being written, for each thread.
constexpr size_t kAheadPerThread = 4;
// Kids of one node of the page tree.
constexpr size_t kPagesPerNode = 256;

void appendInt(std::string& out, long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// `h` hundredths as PDF writes a number: "12", "12.5", "-0.25".
void appendHundredths(std::string& out, long long h) {
  if (h < 0) {
    out.push_back('-');
    h = -h;
  }
  appendInt(out, h / 100);
  if (const int f = int(h % 100)) {
    out.push_back('.');
    out.push_back(char('0' + f / 10));
    if (f % 10) out.push_back(char('0' + f % 10));
  }
}

void appendNumber(std::string& out, double v) { appendHundredths(out, std::llround(v * 100)); }

// A string of bytes as a PDF literal, "(" and ")" included.
void appendLiteral(std::string& out, std::string_view s) {
  out.push_back('(');
  for (char c : s) {
    switch (c) {
      case '(':
      case ')':
      case '\\':
        out.push_back('\\');
        out.push_back(c);
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\n':
        out.append("\\n");
        break;
      default:
        out.push_back(c);
    }
  }
  out.push_back(')');
}

// A name as PDF writes it: characters outside the printable ASCII ones and
// the delimiters as #XX.
std::string pdfName(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || std::string_view("()<>[]{}/%#").find(ch) != std::string_view::npos) {
      out.push_back('#');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// zlib's compressor, kept from one stream to the next: making one anew
// costs a quarter of a megabyte of tables, mapped and faulted in each time.
class Deflater {
 public:
  explicit Deflater(int level) {
    if (deflateInit(&z_, level) != Z_OK) throw std::bad_alloc();
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  std::string operator()(std::string_view raw) {
    deflateReset(&z_);
    buffer_.resize(deflateBound(&z_, uLong(raw.size())));
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z_.avail_in = uInt(raw.size());
    z_.next_out = reinterpret_cast<Bytef*>(buffer_.data());
    z_.avail_out = uInt(buffer_.size());
    if (deflate(&z_, Z_FINISH) != Z_STREAM_END) throw std::bad_alloc();
    return std::string(buffer_.data(), buffer_.size() - z_.avail_out);
  }

 private:
  z_stream z_{};
  std::string buffer_;
};

std::string deflate(std::string_view raw, int level) { return Deflater(level)(raw); }

using detail::Hb;

int16_t be16(const char* p) { return int16_t((uint8_t(p[0]) << 8) | uint8_t(p[1])); }

// One face of the file: what setting its texts needs, and which of its
// characters the pages used.
//
// Pages are made ready on several threads, in whatever order they get to
// a font or image first; so that two runs give the same file, what the
// pages call them (their resource names) comes from the font file and
// the picture, never from that order.
struct PdfFont {
  int number = 0;    // the font's place in the book, within this run
  std::string name;  // in the pages' resources: the PostScript name
  page::Font face;
  detail::FontFile file;
  Hb<hb_face_t> hbFace;
  Hb<hb_font_t> shaper;  // in font units; made immutable, shared by the threads
  double upem = 1000;
  double ascender = 718;  // font units
  double top = 0.718;     // the cell's top above the baseline, in ems, as laid out
  bool cff = false;       // outlines in a 'CFF ' table rather than TrueType ones
  std::array<int, 256> width{};   // thousandths of an em, by code
  std::array<int, 256> advance{};  // font units, by code
  std::array<std::atomic<uint64_t>, 4> used{};

  void markUsed(const std::array<uint64_t, 4>& bits) {
    for (size_t i = 0; i < 4; ++i)
      if (bits[i]) used[i].fetch_or(bits[i], std::memory_order_relaxed);
  }
  bool isUsed(int code) const { return used[size_t(code) >> 6].load(std::memory_order_relaxed) >> (code & 63) & 1; }
  // The codes the pages used, in order.
  std::vector<int> usedCodes() const {
    std::vector<int> codes;
    for (int code = 0; code < 256; ++code)
      if (isUsed(code)) codes.push_back(code);
    return codes;
  }
};

// The fonts of the file, one for each font file the faces resolve to
// ("Arial" and "MS Sans Serif" are one), whatever sizes the pages set
// them at.
class FontBook {
 public:
  PdfFont& get(const page::Font& f) {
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
      fonts_.push_back(std::move(font));
      found = fonts_.back().get();
    }
    faces_.emplace_back(face, found);
    return *found;
  }
  const std::vector<std::unique_ptr<PdfFont>>& all() const { return fonts_; }

 private:
  static void load(PdfFont& font) {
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

  std::mutex m_;
  std::vector<std::unique_ptr<PdfFont>> fonts_;
  std::vector<std::pair<page::Font, PdfFont*>> faces_;
};

// The images of the file, each distinct one once.
class ImageBook {
 public:
  struct Image {
    std::string name;  // in the pages' resources: from its pixels' digest
    int width = 0, height = 0;
    std::string pixels;  // compressed RGB rows, until written
    int object = 0;      // once written
  };

  // The image's number, or 0 for a picture that cannot be read.
  int numberOf(const std::vector<unsigned char>& dib) {
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(dib.data()), qsizetype(dib.size())), QCryptographicHash::Sha1);
    std::string key = digest.toStdString();
    std::lock_guard l(m_);
    if (auto it = known_.find(key); it != known_.end()) return it->second;
    int number = 0;
    const QImage decoded = wmf::decodeDib(dib).convertToFormat(QImage::Format_RGB888);
    if (!decoded.isNull() && decoded.width() > 0 && decoded.height() > 0) {
      std::string rows;
      rows.reserve(size_t(decoded.width()) * 3 * size_t(decoded.height()));
      for (int y = 0; y < decoded.height(); ++y)
        rows.append(reinterpret_cast<const char*>(decoded.constScanLine(y)), size_t(decoded.width()) * 3);
      auto image = std::make_unique<Image>();
      number = int(images_.size()) + 1;
      image->name = "Im" + digest.toHex().left(16).toStdString();
      image->width = decoded.width();
      image->height = decoded.height();
      image->pixels = deflate(rows, Z_BEST_COMPRESSION);
      images_.push_back(std::move(image));
    }
    known_.emplace(std::move(key), number);
    return number;
  }
  // Called by the writing thread only, as are the images' objects.
  Image& image(int number) {
    std::lock_guard l(m_);
    return *images_[size_t(number) - 1];
  }
  // The images written, by name.
  std::vector<const Image*> written() {
    std::lock_guard l(m_);
    std::vector<const Image*> out;
    for (const auto& image : images_)
      if (image->object) out.push_back(image.get());
    std::sort(out.begin(), out.end(), [](const Image* a, const Image* b) { return a->name < b->name; });
    return out;
  }
  const std::string& name(int number) {
    std::lock_guard l(m_);
    return images_[size_t(number) - 1]->name;
  }

 private:
  std::mutex m_;
  // By digest; an entry stays once its pixels are written (a few bytes).
  std::unordered_map<std::string, int> known_;
  std::vector<std::unique_ptr<Image>> images_;
};

// A page made ready for the file.
struct Made {
  int width = 0, height = 0;  // thousandths of an inch
  std::string content;        // compressed
  std::vector<int> images;    // the images it shows, by number
};

// Turns pages into content streams; one for each thread.
class PageMaker {
 public:
  PageMaker(FontBook& fonts, ImageBook& images, int level)
      : fonts_(fonts), images_(images), deflater_(level), buffer_(hb_buffer_create()) {}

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
          // A soft hyphen only marks where a word may break: the layout
          // gives it no width and the page pictures (HarfBuzz) draw nothing
          // for it.
          std::string ansi = wmf::drawnText(wmf::toAnsi(op.text));
          std::erase(ansi, '\xAD');
          // Nothing to show, and no font to name for it.
          if (ansi.empty()) break;
          PdfFont& f = fontFor(op.font);
          if (!inText) {
            c.append("BT\n");
            inText = true;
            lx = ly = 0;
          }
          const double em = std::max(op.font.size, 1) * wmf::UnitsPerInch / 72.0;
          const long long emH = std::llround(em * 100);
          if (&f != font || emH != size) {
            c.push_back('/');
            c.append(f.name);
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
          const long long x = std::llround(op.x * 100.0);
          const long long y = std::llround((p.height - op.y - f.top * em) * 100);
          appendHundredths(c, x - lx);
          c.push_back(' ');
          appendHundredths(c, y - ly);
          c.append(" Td");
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
            if (const int number = images_.numberOf(p.images[image])) {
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
  void show(const PdfFont& f, const std::string& ansi) {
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
      const long long gap = std::abs(off) < 1 ? 0 : std::llround(off);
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
      appendLiteral(content_, std::string_view(ansi).substr(from, i - from));
      appendInt(content_, gap);
      from = i;
    }
    appendLiteral(content_, std::string_view(ansi).substr(from));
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
  std::vector<uint32_t> codepoints_;
  std::vector<int> starts_;
  std::vector<std::pair<size_t, long long>> gaps_;
};

// The pages made ready on several threads, handed out in order; a page
// that cannot be read throws where it would have been written.
class Pipeline {
 public:
  Pipeline(const std::vector<std::string>& pages, size_t total, FontBook& fonts, ImageBook& images, int threads,
           int level)
      : pages_(pages), total_(total), ring_(kAheadPerThread * size_t(threads)) {
    for (int i = 0; i < threads; ++i)
      workers_.emplace_back([this, &fonts, &images, level] { work(PageMaker(fonts, images, level)); });
  }
  ~Pipeline() {
    {
      std::lock_guard l(m_);
      stop_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  Made take(size_t i) {
    std::unique_lock l(m_);
    Slot& s = ring_[i % ring_.size()];
    cv_.wait(l, [&] { return s.ready; });
    Slot taken = std::move(s);
    s = Slot{};
    next_ = i + 1;
    cv_.notify_all();
    if (taken.failure) std::rethrow_exception(taken.failure);
    return std::move(taken.made);
  }

 private:
  struct Slot {
    bool ready = false;
    Made made;
    std::exception_ptr failure;
  };

  void work(PageMaker maker) {
    for (;;) {
      size_t i = 0;
      {
        std::unique_lock l(m_);
        cv_.wait(l, [&] { return stop_ || claimed_ >= total_ || claimed_ < next_ + ring_.size(); });
        if (stop_ || claimed_ >= total_) return;
        i = claimed_++;
      }
      Slot s;
      try {
        s.made = maker.make(readWmf(pages_[i % pages_.size()]));
      } catch (...) {
        s.failure = std::current_exception();
      }
      s.ready = true;
      {
        std::lock_guard l(m_);
        ring_[i % ring_.size()] = std::move(s);
      }
      cv_.notify_all();
    }
  }

  const std::vector<std::string>& pages_;
  const size_t total_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Slot> ring_;
  size_t claimed_ = 0, next_ = 0;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// The file's objects, written one after the other through the save file.
class PdfFile {
 public:
  explicit PdfFile(QSaveFile& file) : file_(file), id_(QCryptographicHash::Md5) {}
  int reserve() {
    offsets_.push_back(0);
    return int(offsets_.size());
  }
  void put(std::string_view s) {
    if (!ok_) return;
    id_.addData(QByteArrayView(s.data(), qsizetype(s.size())));
    if (file_.write(s.data(), qint64(s.size())) != qint64(s.size())) {
      ok_ = false;
      failure_ = errno ? errno : EIO;
    }
    at_ += s.size();
  }
  void object(int number, std::string_view body) {
    begin(number);
    put(body);
    put("\nendobj\n");
  }
  // `dict` is the stream's dictionary without its closing ">>" and length.
  void stream(int number, std::string dict, std::string_view data) {
    begin(number);
    dict.append("/Length ");
    appendInt(dict, (long long)data.size());
    dict.append(">>\nstream\n");
    put(dict);
    put(data);
    put("\nendstream\nendobj\n");
  }
  // The cross-reference table and trailer.
  void finish(int root, int info) {
    const uint64_t xref = at_;
    std::string t = "xref\n0 ";
    appendInt(t, (long long)offsets_.size() + 1);
    t.append("\n0000000000 65535 f \n");
    for (uint64_t o : offsets_) {
      char line[21];
      std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(o));
      t.append(line, 20);
    }
    const QByteArray id = id_.result().toHex().toUpper();
    t.append("trailer\n<</Size ");
    appendInt(t, (long long)offsets_.size() + 1);
    t.append("/Root ");
    appendInt(t, root);
    t.append(" 0 R/Info ");
    appendInt(t, info);
    t.append(" 0 R/ID[<" + id.toStdString() + "><" + id.toStdString() + ">]>>\nstartxref\n");
    appendInt(t, (long long)xref);
    t.append("\n%%EOF\n");
    put(t);
  }
  bool ok() const { return ok_; }
  int failure() const { return failure_; }

 private:
  void begin(int number) {
    offsets_[size_t(number) - 1] = at_;
    std::string head;
    appendInt(head, number);
    head.append(" 0 obj\n");
    put(head);
  }

  QSaveFile& file_;
  QCryptographicHash id_;
  std::vector<uint64_t> offsets_;  // by object number, from 1
  uint64_t at_ = 0;
  bool ok_ = true;
  int failure_ = 0;
};

std::string ref(int number) {
  std::string s;
  appendInt(s, number);
  s.append(" 0 R");
  return s;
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

// Writes one font's objects and returns the font dictionary's number.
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

// The document's date: SOURCE_DATE_EPOCH when it is set, so that two runs
// on the same data give the same file; else now.
std::string documentDate() {
  bool set = false;
  const qint64 epoch = qEnvironmentVariableIntValue("SOURCE_DATE_EPOCH", &set);
  const QDateTime when =
      set ? QDateTime::fromSecsSinceEpoch(epoch, QTimeZone::utc()) : QDateTime::currentDateTimeUtc();
  return "(D:" + when.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() + "Z)";
}

// Threads to make pages ready on: the processors this process may run on,
// at most four (past that the writing thread is the bottleneck).
int makerThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
  return std::clamp(n, 1, 4);
}

}  // namespace

void renderPdf(const std::vector<std::string>& pages, const std::string& out, int copies) {
  text::requireApplication();
  if (pages.empty()) return;
  copies = std::max(copies, 1);
  const size_t total = pages.size() * size_t(copies);
  QSaveFile file(QString::fromStdString(out));
  if (!file.open(QIODevice::WriteOnly))
    throw wmf::writeFailure(out, file.errorString().toStdString(), FileAction::Create);
  PdfFile pdf(file);
  pdf.put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  const int catalog = pdf.reserve(), root = pdf.reserve(), resources = pdf.reserve(), info = pdf.reserve();
  // The page tree: up to 256 pages under the root, else nodes of 256.
  std::vector<int> nodes;
  if (total > kPagesPerNode)
    for (size_t i = 0; i < (total + kPagesPerNode - 1) / kPagesPerNode; ++i) nodes.push_back(pdf.reserve());
  std::vector<int> pageObjects;
  pageObjects.reserve(total);
  FontBook fonts;
  ImageBook images;
  {
    Pipeline pipeline(pages, total, fonts, images, makerThreads(), Z_DEFAULT_COMPRESSION);
    std::string dict;
    for (size_t i = 0; i < total && pdf.ok(); ++i) {
      const Made made = pipeline.take(i);
      for (int number : made.images) {
        ImageBook::Image& image = images.image(number);
        if (image.object) continue;
        image.object = pdf.reserve();
        dict = "<</Type/XObject/Subtype/Image/Width ";
        appendInt(dict, image.width);
        dict.append("/Height ");
        appendInt(dict, image.height);
        dict.append("/ColorSpace/DeviceRGB/BitsPerComponent 8/Interpolate true/Filter/FlateDecode");
        pdf.stream(image.object, dict, image.pixels);
        std::string().swap(image.pixels);
      }
      const int content = pdf.reserve();
      pdf.stream(content, "<</Filter/FlateDecode", made.content);
      const int page = pdf.reserve();
      dict = "<</Type/Page/Parent ";
      dict.append(ref(nodes.empty() ? root : nodes[i / kPagesPerNode]));
      dict.append("/MediaBox[0 0 ");
      appendNumber(dict, made.width * 72.0 / wmf::UnitsPerInch);
      dict.push_back(' ');
      appendNumber(dict, made.height * 72.0 / wmf::UnitsPerInch);
      dict.append("]/Resources " + ref(resources) + "/Contents " + ref(content) + ">>");
      pdf.object(page, dict);
      pageObjects.push_back(page);
    }
  }
  std::string r = "<</ProcSet[/PDF/Text/ImageC]/Font<<";
  std::vector<const PdfFont*> used;
  for (const auto& f : fonts.all())
    if (std::any_of(f->used.begin(), f->used.end(), [](const auto& word) { return word.load() != 0; }))
      used.push_back(f.get());
  std::sort(used.begin(), used.end(), [](const PdfFont* a, const PdfFont* b) { return a->name < b->name; });
  for (const PdfFont* f : used) {
    const int number = writeFont(pdf, *f);
    r.append("/" + f->name + " " + ref(number));
  }
  r.append(">>/XObject<<");
  for (const ImageBook::Image* image : images.written()) r.append("/" + image->name + " " + ref(image->object));
  r.append(">>>>");
  pdf.object(resources, r);
  auto kids = [&](size_t from, size_t to) {
    std::string k = "/Kids[";
    for (size_t i = from; i < to; ++i) {
      if (i > from) k.push_back(' ');
      k.append(ref(pageObjects[i]));
    }
    k.append("]/Count ");
    appendInt(k, (long long)(to - from));
    return k;
  };
  if (nodes.empty()) {
    pdf.object(root, "<</Type/Pages" + kids(0, pageObjects.size()) + ">>");
  } else {
    std::string k = "<</Type/Pages/Kids[";
    for (size_t n = 0; n < nodes.size(); ++n) {
      if (n) k.push_back(' ');
      k.append(ref(nodes[n]));
      pdf.object(nodes[n], "<</Type/Pages/Parent " + ref(root) +
                               kids(n * kPagesPerNode, std::min(pageObjects.size(), (n + 1) * kPagesPerNode)) + ">>");
    }
    k.append("]/Count ");
    appendInt(k, (long long)pageObjects.size());
    pdf.object(root, k + ">>");
  }
  pdf.object(catalog, "<</Type/Catalog/Pages " + ref(root) + ">>");
  const std::string date = documentDate();
  pdf.object(info, "<</Creator(vartu)/Producer(vartu)/CreationDate" + date + "/ModDate" + date + ">>");
  pdf.finish(catalog, info);
  if (!pdf.ok()) {
    errno = pdf.failure();
    throw wmf::writeFailure(out, file.errorString().toStdString());
  }
  if (!wmf::commitWhole(file)) throw wmf::writeFailure(out, file.errorString().toStdString());
}

}  // namespace vartu::page
