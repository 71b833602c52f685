#pragma once
// What the page writer, the reader and appendText share: the record
// numbers, a little-endian record builder, the file scanner and the ANSI
// code page.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vartu/runtime/file_failure.h"
#include "vartu/runtime/leftovers.h"
#include "vartu/runtime/page.h"

class QSaveFile;

namespace vartu::page::wmf {

constexpr uint32_t PlaceableKey = 0x9AC6CDD7;
constexpr int UnitsPerInch = 1000;
constexpr size_t PlaceableBytes = 22;
constexpr size_t HeaderWords = 9;

enum Function : uint16_t {
  META_EOF = 0x0000,
  META_SAVEDC = 0x001E,
  META_SETBKMODE = 0x0102,
  META_SETMAPMODE = 0x0103,
  META_RESTOREDC = 0x0127,
  META_SELECTOBJECT = 0x012D,
  META_SETTEXTALIGN = 0x012E,
  META_DIBCREATEPATTERNBRUSH = 0x0142,
  META_DELETEOBJECT = 0x01F0,
  META_CREATEPALETTE = 0x00F7,
  META_CREATEPATTERNBRUSH = 0x01F9,
  META_SETTEXTCOLOR = 0x0209,
  META_SETWINDOWORG = 0x020B,
  META_SETWINDOWEXT = 0x020C,
  META_LINETO = 0x0213,
  META_MOVETO = 0x0214,
  META_CREATEPENINDIRECT = 0x02FA,
  META_CREATEFONTINDIRECT = 0x02FB,
  META_CREATEBRUSHINDIRECT = 0x02FC,
  META_TEXTOUT = 0x0521,
  META_CREATEREGION = 0x06FF,
  META_EXTTEXTOUT = 0x0A32,
  META_STRETCHDIB = 0x0F43,
};

constexpr uint16_t MM_ANISOTROPIC = 8;
constexpr uint16_t TRANSPARENT = 1;
constexpr uint16_t TA_TOP_LEFT = 0;  // TA_TOP | TA_LEFT | TA_NOUPDATECP
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr int PenWidth = 10;  // thousandths of an inch: a thin rule on paper

// True for the records that take a slot in the object table.
bool createsObject(uint16_t function);

// One record being built, in 16-bit words.
class Record {
 public:
  explicit Record(uint16_t function) : function_(function) {}
  Record& u16(uint16_t v) {
    bytes_.push_back(char(v & 0xFF));
    bytes_.push_back(char(v >> 8));
    return *this;
  }
  // Coordinates past the 16-bit range stop at its edge rather than wrap.
  Record& i16(int v) { return u16(uint16_t(int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v))); }
  Record& u32(uint32_t v) { return u16(uint16_t(v & 0xFFFF)).u16(uint16_t(v >> 16)); }
  Record& u8(uint8_t v) {
    bytes_.push_back(char(v));
    return *this;
  }
  Record& raw(std::string_view b) {
    bytes_.append(b);
    return *this;
  }
  Record& pad() {
    if (bytes_.size() % 2) bytes_.push_back('\0');
    return *this;
  }
  uint32_t words() const { return uint32_t(3 + (bytes_.size() + 1) / 2); }
  // The record as it goes into the file: size in words, function, parameters.
  std::string bytes() const;
  void appendTo(std::string& out) const;

 private:
  uint16_t function_;
  std::string bytes_;
};

// The records of a page: what the writer collects and appendText edits.
struct Body {
  std::string bytes;      // records, without the headers
  size_t records = 0;
  uint32_t maxRecord = 0;  // largest record, in words
  void add(const Record& r);
  // The same as add(textOut(x, y, ansi)), written in place.
  void addText(int x, int y, std::string_view ansi);
};

// textOut(x, y, ansi) appended to `out` in place; its length in words.
uint32_t appendTextOut(std::string& out, int x, int y, std::string_view ansi);

// The two headers in front of `body` and `tail`, `objects` being the
// largest number of objects alive at once.
std::string fileBytes(int width, int height, uint16_t objects, const Body& body, const Body& tail = {});

// Record builders shared by the writer and appendText.
Record createFont(const Font& font, int unitsPerInch = UnitsPerInch);
Record textOut(int x, int y, std::string_view ansi);
Record textColor(uint32_t rgb);

// One record found in a file: where its parameters are and how long it is.
struct Span {
  uint16_t function;
  size_t offset;  // of the record's first byte in the file
  size_t words;   // whole record
};
// A page file taken apart; throws FormatError.
struct Scanned {
  int left = 0, top = 0, right = 0, bottom = 0, inch = UnitsPerInch;
  uint16_t objects = 0;
  std::vector<Span> records;  // the last one is META_EOF
};
Scanned scan(const std::string& file, const std::string& what);
// The same a step at a time, for a reader that plays each record as it
// meets it: the headers (answering where the records start), then each
// record, checked to lie within the file.
size_t scanHeader(const std::string& file, const std::string& what, Scanned& s);
[[noreturn]] void badRecord(const std::string& file, const std::string& what, size_t at);
inline Span recordAt(const std::string& b, const std::string& what, size_t at);

std::string readFile(const std::string& path);  // throws IoError
// The same into `into`, whose room is kept from one file to the next.
void readFile(const std::string& path, std::string& into);

// Writes `bytes` to a temporary file beside `path` and renames it over
// `path`; on failure nothing is left behind and IoError is thrown.
void writeAtomically(const std::string& path, const std::string& bytes);
// In place, for files in a folder of the run's own: no temporary file and
// no sync, since nobody else reads them until the run hands them over.
void writeDirect(const std::string& path, const std::string& bytes);

// A file opened with plain system calls, closed on every way out.
class Fd {
 public:
  Fd(const std::string& path, int flags, int mode = 0);
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now; a failure to close is a failure to write. Throws IoError.
  void close(const std::string& path);

 private:
  int fd_;
};
// The whole file; throws IoError.
std::string readAll(int fd, const std::string& path);
// `bytes` at offset `at`; throws IoError.
void writeAt(int fd, const std::string& path, size_t at, const std::string& bytes);
// The page size from the placeable header alone.
PageSize pageSizeOf(const std::string& path);

// UTF-8 to Windows-1252 ('?' for what it cannot show), and back.
std::string toAnsi(std::string_view utf8);
std::string fromAnsi(std::string_view ansi);
// A failed write of an output file, with the reason the errno left, else
// `why`.
IoError writeFailure(const std::string& path, const std::string& why, FileAction action = FileAction::Write);
// Renames the save file over its target once all of it is written: what is
// still buffered is flushed first, as QSaveFile::commit takes a failure to
// write that (a disk that fills up at the very end) for success.
bool commitWhole(QSaveFile& f);
// The same for an output the user keeps, synced first: QSaveFile syncs but
// takes a failed sync (where a full disk or a network volume may first
// say that the bytes did not fit) for success.
bool commitDurable(QSaveFile& f);

// Where an output file the user names is written. A folder at the name is
// refused as such (EISDIR, FileAction::Create); a link there is replaced
// like any earlier file, never written through (in a shared folder,
// someone else's link would aim the output at any file of the user's): the
// file is then made under a name of its own beside it, and `place()` puts
// it at the name. Gone unplaced, that name goes with it.
class OutputTarget {
 public:
  explicit OutputTarget(const std::string& out);  // throws IoError
  ~OutputTarget();
  OutputTarget(const OutputTarget&) = delete;
  OutputTarget& operator=(const OutputTarget&) = delete;
  const std::string& path() const { return path_; }  // what to write
  void place();  // throws IoError

 private:
  std::string out_, path_;
  bool reserved_ = false;
  Leftover left_;
};

// A text as the print file and the page pictures draw it: a line break or
// another control character that came with it from the database is no
// letter (the layout gives it no width) and goes; a tab is a space, for
// which the fonts have a glyph. The same bytes in UTF-8 and Windows-1252.
inline std::string drawnText(std::string text) {
  std::erase_if(text, [](char ch) { return uint8_t(ch) < 0x20 && ch != '\t'; });
  std::replace(text.begin(), text.end(), '\t', ' ');
  return text;
}

// std::llround, rounding halves away from zero, without the call into the
// maths library (a few calls a text when pages are read and drawn): the
// same result for every value of less than 2^52, which page coordinates
// are; others go to std::llround.
inline long long roundHalfAway(double x) {
  if (!(std::fabs(x) < 4503599627370496.0)) return std::llround(x);
  auto t = static_cast<long long>(x);  // towards zero, exact here
  const double rest = x - static_cast<double>(t);
  if (rest >= 0.5) ++t;
  else if (rest <= -0.5) --t;
  return t;
}

// The character a Windows-1252 byte stands for.
char32_t unicodeOfAnsi(uint8_t ansi);

inline uint16_t u16at(const std::string& b, size_t at) {
  return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}
inline int i16at(const std::string& b, size_t at) { return int16_t(u16at(b, at)); }
inline uint32_t u32at(const std::string& b, size_t at) {
  return u16at(b, at) | (uint32_t(u16at(b, at + 2)) << 16);
}

inline Span recordAt(const std::string& b, const std::string& what, size_t at) {
  if (at + 6 > b.size()) badRecord(b, what, at);
  const uint32_t words = u32at(b, at);
  if (words < 3 || words > (b.size() - at) / 2) badRecord(b, what, at);
  return {u16at(b, at + 4), at, words};
}

}  // namespace vartu::page::wmf
