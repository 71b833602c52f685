#pragma once
// The print file's parts: the file's objects and numbers (pdf_writer.cpp),
// its fonts (pdf_fonts.cpp), its images (pdf_images.cpp) and its pages,
// made ready on several threads (pdf_pages.cpp); pdf_render.cpp puts them
// together into one file.
#include <libdeflate.h>
#include <zlib.h>

#include <QCryptographicHash>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "harfbuzz_p.h"
#include "qfont_p.h"
#include "vartu/runtime/page.h"
#include "vartu/runtime/pipeline.h"
#include "wmf_p.h"

namespace vartu::page::pdf {

using detail::Hb;

// ---- The writer: numbers, strings and objects as the file writes them.
// The appenders are inline: a page's content is mostly made of them.

// A page's content as it is made: a buffer whose room is kept from page
// to page, written in place where a text's operators go (a long report
// has a million of them), else appended to as a string is.
class Content {
 public:
  // Room for `n` more bytes at the end: what is written there counts once
  // `end` is told where it stops.
  char* room(size_t n) {
    if (n > cap_ - size_) grow(n);
    return buf_.get() + size_;
  }
  void end(const char* at) { size_ = size_t(at - buf_.get()); }
  void append(std::string_view s) {
    std::memcpy(room(s.size()), s.data(), s.size());
    size_ += s.size();
  }
  void append(const char* s, size_t n) { append(std::string_view(s, n)); }
  void push_back(char c) {
    *room(1) = c;
    ++size_;
  }
  void clear() { size_ = 0; }
  void resize(size_t n) { size_ = n < size_ ? n : size_; }  // shorter only
  size_t size() const { return size_; }
  const char* data() const { return buf_.get(); }
  operator std::string_view() const { return {buf_.get(), size_}; }

 private:
  void grow(size_t n) {
    const size_t cap = std::max({cap_ * 2, size_ + n, size_t(16384)});
    auto buf = std::make_unique<char[]>(cap);
    if (size_) std::memcpy(buf.get(), buf_.get(), size_);
    buf_ = std::move(buf);
    cap_ = cap;
  }
  std::unique_ptr<char[]> buf_;
  size_t size_ = 0, cap_ = 0;
};

template <class Out>
inline void appendInt(Out& out, long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, size_t(r.ptr - buf));
}

// `h` hundredths as PDF writes a number: "12", "12.5", "-0.25".
template <class Out>
inline void appendHundredths(Out& out, long long h) {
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

template <class Out>
inline void appendNumber(Out& out, double v) {
  appendHundredths(out, wmf::roundHalfAway(v * 100));
}

// The same into a buffer with room for it (24 bytes); answers its end. A
// text's position is two of these and "Td": written in one go and
// appended once.
// Coordinates are mostly below 100,000: their digits are put two at a
// time from a table, the rest go to std::to_chars.
inline char* putHundredths(char* at, long long h) {
  if (h < 0) {
    *at++ = '-';
    h = -h;
  }
  if (const long long whole = h / 100; whole < 100000) {
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    auto v = unsigned(whole);
    const int digits = v < 10 ? 1 : v < 100 ? 2 : v < 1000 ? 3 : v < 10000 ? 4 : 5;
    char* end = at + digits;
    char* p = end;
    while (v >= 100) {
      p -= 2;
      std::memcpy(p, pairs + 2 * (v % 100), 2);
      v /= 100;
    }
    if (v >= 10) {
      p -= 2;
      std::memcpy(p, pairs + 2 * v, 2);
    } else {
      *--p = char('0' + v);
    }
    at = end;
  } else {
    at = std::to_chars(at, at + 20, whole).ptr;
  }
  if (const int f = int(h % 100)) {
    *at++ = '.';
    *at++ = char('0' + f / 10);
    if (f % 10) *at++ = char('0' + f % 10);
  }
  return at;
}

// A string of bytes as a PDF literal, "(" and ")" included.
template <class Out>
void appendLiteral(Out& out, std::string_view s) {
  // Most texts have nothing to escape: they go in whole.
  auto special = [](char c) { return c == '(' || c == ')' || c == '\\' || c == '\r' || c == '\n'; };
  out.push_back('(');
  size_t from = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (!special(c)) continue;
    out.append(s.data() + from, i - from);
    out.push_back('\\');
    out.push_back(c == '\r' ? 'r' : c == '\n' ? 'n' : c);
    from = i + 1;
  }
  out.append(s.data() + from, s.size() - from);
  out.push_back(')');
}

// A name as PDF writes it: characters outside the printable ASCII ones and
// the delimiters as #XX.
std::string pdfName(std::string_view s);

// A reference to an object: "12 0 R".
std::string ref(int number);

// The pages' compressor, one a thread, kept from one page to the next:
// libdeflate at its fastest level, which compresses a page in a third of
// the time zlib's default level takes (and in half its fastest level's)
// for a stream about a tenth larger, still in zlib's format.
class Deflater {
 public:
  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  std::string operator()(std::string_view raw);

 private:
  libdeflate_compressor* c_;
  std::string buffer_;
};

// A stream made once a file (a font, an image): zlib at `level`.
std::string deflate(std::string_view raw, int level);

// The file's objects, written one after the other through the save file.
class PdfFile {
 public:
  explicit PdfFile(QSaveFile& file) : file_(file) {}
  int reserve() {
    offsets_.push_back(0);
    return int(offsets_.size());
  }
  void put(std::string_view s);
  void object(int number, std::string_view body);
  // `dict` is the stream's dictionary without its closing ">>" and length.
  void stream(int number, std::string dict, std::string_view data);
  // The cross-reference table and trailer.
  void finish(int root, int info);
  bool ok() const { return ok_; }
  int failure() const { return failure_; }

 private:
  void begin(int number);

  QSaveFile& file_;
  uint32_t crc_ = 0, adler_ = 1;  // of every byte written
  std::vector<uint64_t> offsets_;  // by object number, from 1
  uint64_t at_ = 0;
  bool ok_ = true;
  int failure_ = 0;
};

// The document's date: SOURCE_DATE_EPOCH when it is set, so that two runs
// on the same data give the same file; else now.
std::string documentDate();

// ---- The fonts.

// One face of the file: what setting its texts needs, and which of its
// characters the pages used.
//
// Pages are made ready on several threads, in whatever order they get to
// a font or image first; so that two runs give the same file, what the
// pages call them (their resource names) comes from the font file and
// the picture, never from that order.
struct PdfFont {
  int number = 0;    // the font's place in the book, within this run
  std::string name;      // the PostScript name
  std::string resource;  // what the pages call it: short, as each text's font change names it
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
  std::vector<int> usedCodes() const;
};

// The fonts of the file, one for each font file the faces resolve to
// ("Arial" and "MS Sans Serif" are one), whatever sizes the pages set
// them at.
class FontBook {
 public:
  PdfFont& get(const page::Font& f);
  const std::vector<std::unique_ptr<PdfFont>>& all() const { return fonts_; }

 private:
  std::mutex m_;
  std::vector<std::unique_ptr<PdfFont>> fonts_;
  std::vector<std::pair<page::Font, PdfFont*>> faces_;
};

// Writes one font's objects and returns the font dictionary's number.
int writeFont(PdfFile& pdf, const PdfFont& f);

// ---- The images.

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
  int numberOf(const std::vector<unsigned char>& dib);
  // Writes the image's object unless it is written already; called by the
  // writing thread only, as are the images' objects.
  void write(PdfFile& pdf, int number);
  // The images written, by name.
  std::vector<const Image*> written();
  const std::string& name(int number);

 private:
  std::mutex m_;
  // By digest; an entry stays once its pixels are written (a few bytes).
  std::unordered_map<std::string, int> known_;
  std::vector<std::unique_ptr<Image>> images_;
};

// ---- The pages.

// A page made ready for the file.
struct Made {
  int width = 0, height = 0;  // thousandths of an inch
  std::string content;        // compressed
  std::vector<int> images;    // the images it shows, by number
};

// Pages made ready ahead of the one being written, for each thread.
constexpr size_t kAheadPerThread = 4;

// The makers of the file's `total` pages (the page files over and over,
// once a copy), one for each thread of a `MadeAhead`: a page that cannot be
// read throws where it would have been written.
std::function<MadeAhead<Made>::Make()> pageMakers(const std::vector<std::string>& pages, size_t total,
                                                   FontBook& fonts, ImageBook& images);

// Threads to make pages ready on: the processors this process may run on,
// at most four (past that the writing thread is the bottleneck).
int makerThreads();

}  // namespace vartu::page::pdf
