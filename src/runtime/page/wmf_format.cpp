#include <QFile>
#include <QSaveFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "wmf_p.h"

namespace vartu::page::wmf {

namespace {

// Windows-1252 0x80..0x9F; 0 where the code page leaves the byte undefined.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The page stamp replays the object table with this to find a free slot. A creating function left
// out here would shift the slot numbers after it, and the stamp would select or delete the wrong
// object.
bool createsObject(uint16_t f) {
  switch (f) {
    case META_CREATEPALETTE:
    case META_CREATEPATTERNBRUSH:
    case META_CREATEPENINDIRECT:
    case META_CREATEFONTINDIRECT:
    case META_CREATEBRUSHINDIRECT:
    case META_CREATEREGION:
    case META_DIBCREATEPATTERNBRUSH:
      return true;
    default:
      return false;
  }
}

// The size written first has to agree with the bytes that follow, because scan steps from record
// to record by it. Five parameter bytes give 6 + 5 + 1 padding = 12 bytes, that is 6 words.
void Record::appendTo(std::string& out) const {
  const uint32_t w = words();
  const char head[6] = {char(w & 0xFF), char((w >> 8) & 0xFF), char((w >> 16) & 0xFF), char(w >> 24),
                        char(function_ & 0xFF), char(function_ >> 8)};
  out.append(head, sizeof head);
  out += bytes_;
  if (bytes_.size() % 2) out.push_back('\0');
}

std::string Record::bytes() const {
  std::string out;
  out.reserve(6 + bytes_.size() + 1);
  appendTo(out);
  return out;
}

void Body::add(const Record& r) {
  r.appendTo(bytes);
  ++records;
  maxRecord = std::max(maxRecord, r.words());
}

// Nothing here adds the end record: the last record of body and tail together must be META_EOF, or
// scan will reject the file.
std::string fileBytes(int width, int height, uint16_t objects, const Body& body, const Body& tail) {
  Record placeable(0);  // only its parameter bytes are used
  placeable.u32(PlaceableKey).u16(0).i16(0).i16(0).i16(width).i16(height).u16(UnitsPerInch).u32(0);
  // Cutting off the record's own size and function leaves 20 bytes; the checksum, the XOR of those
  // ten words, completes the 22-byte header.
  std::string head = placeable.bytes().substr(6);
  uint16_t checksum = 0;
  for (size_t i = 0; i < head.size(); i += 2) checksum ^= u16at(head, i);
  head.push_back(char(checksum & 0xFF));
  head.push_back(char(checksum >> 8));

  // The size field counts this header and the records but not the placeable header. Stamping a
  // page later patches the size, object count and largest record at bytes 6, 10 and 12 of this
  // header.
  Record meta(0);
  meta.u16(1)  // memory metafile
      .u16(HeaderWords)
      .u16(0x0300)
      .u32(uint32_t(HeaderWords + (body.bytes.size() + tail.bytes.size()) / 2))
      .u16(objects)
      .u32(std::max(body.maxRecord, tail.maxRecord))
      .u16(0);
  std::string out;
  out.reserve(head.size() + HeaderWords * 2 + body.bytes.size() + tail.bytes.size());
  out += head;
  out += meta.bytes().substr(6);
  out += body.bytes;
  out += tail.bytes;
  return out;
}

Record createFont(const Font& font, int unitsPerInch) {
  Record r(META_CREATEFONTINDIRECT);
  // Negative height: the character height without internal leading, which
  // is what a point size means.
  r.i16(-int(std::lround(font.size * double(unitsPerInch) / 72.0)))
      .i16(0)  // width: the font's own
      .i16(0)
      .i16(0)
      .i16(font.bold ? 700 : 400)
      .u8(font.italic ? 1 : 0)  // italic
      .u8(0)   // underline
      .u8(0)   // strike-out
      .u8(0)   // ANSI_CHARSET
      .u8(0)   // OUT_DEFAULT_PRECIS
      .u8(0)   // CLIP_DEFAULT_PRECIS
      .u8(0)   // DEFAULT_QUALITY
      .u8(0);  // DEFAULT_PITCH | FF_DONTCARE
  // The face name ends at its NUL: the record is as long as the name
  // (at most 32 bytes with it), not always 32.
  std::string face = toAnsi(font.face).substr(0, 31);
  face.push_back('\0');
  r.raw(face).pad();
  return r;
}

// META_TEXTOUT: the shortest text record, the count, the bytes (padded to
// 16 bits), then y and x.
Record textOut(int x, int y, std::string_view ansi) {
  const std::string_view s = ansi.substr(0, 32767);
  Record r(META_TEXTOUT);
  r.i16(int(s.size())).raw(s).pad().i16(y).i16(x);
  return r;
}

uint32_t appendTextOut(std::string& out, int x, int y, std::string_view ansi) {
  const std::string_view s = ansi.substr(0, 32767);
  const size_t padded = s.size() + (s.size() % 2);
  const auto words = uint32_t(3 + (2 + padded + 4) / 2);
  auto i16 = [](int v) { return uint16_t(int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v)); };
  auto put = [](char* at, std::initializer_list<uint16_t> values) {
    for (uint16_t v : values) {
      *at++ = char(v & 0xFF);
      *at++ = char(v >> 8);
    }
  };
  char head[8], tail[4];
  put(head, {uint16_t(words & 0xFFFF), uint16_t(words >> 16), META_TEXTOUT, uint16_t(s.size())});
  put(tail, {i16(y), i16(x)});
  out.append(head, sizeof head);
  out.append(s);
  if (s.size() % 2) out.push_back('\0');
  out.append(tail, sizeof tail);
  return words;
}

void Body::addText(int x, int y, std::string_view ansi) {
  const uint32_t words = appendTextOut(bytes, x, y, ansi);
  ++records;
  maxRecord = std::max(maxRecord, words);
}

// Takes 0xRRGGBB and ignores the top byte: 0x336699 becomes the bytes 33 66 99 00.
Record textColor(uint32_t rgb) {
  Record r(META_SETTEXTCOLOR);
  // COLORREF is red, green, blue, 0 in memory order.
  r.u8(uint8_t(rgb >> 16)).u8(uint8_t(rgb >> 8)).u8(uint8_t(rgb)).u8(0);
  return r;
}

size_t scanHeader(const std::string& b, const std::string& what, Scanned& s) {
  auto bad = [&](const std::string& why) { return FormatError(what + ": " + why); };
  if (b.size() < PlaceableBytes + HeaderWords * 2 + 6)
    throw bad("no es un metarchivo con cabecera de ubicación (demasiado corto)");
  if (u32at(b, 0) != PlaceableKey) throw bad("no es un metarchivo con cabecera de ubicación (falta la clave 0x9AC6CDD7)");
  uint16_t checksum = 0;
  for (size_t i = 0; i < 20; i += 2) checksum ^= u16at(b, i);
  if (checksum != u16at(b, 20)) throw bad("la suma de control de la cabecera no coincide");
  s.left = i16at(b, 6);
  s.top = i16at(b, 8);
  s.right = i16at(b, 10);
  s.bottom = i16at(b, 12);
  s.inch = u16at(b, 14);
  if (s.inch == 0) throw bad("la cabecera da 0 unidades por pulgada");
  if (s.right <= s.left || s.bottom <= s.top) throw bad("rectángulo de la página vacío");

  const size_t h = PlaceableBytes;
  const uint16_t type = u16at(b, h), headerSize = u16at(b, h + 2), version = u16at(b, h + 4);
  if ((type != 1 && type != 2) || headerSize != HeaderWords || (version != 0x0100 && version != 0x0300))
    throw bad("cabecera de metarchivo no válida");
  s.objects = u16at(b, h + 10);
  return h + HeaderWords * 2;
}

void badRecord(const std::string& b, const std::string& what, size_t at) {
  if (at + 6 > b.size()) throw FormatError(what + ": truncado (sin registro de fin)");
  const uint32_t words = u32at(b, at);
  if (words < 3) throw FormatError(what + ": registro de " + std::to_string(words) + " palabras");
  throw FormatError(what + ": un registro pasa del fin del archivo");
}

Scanned scan(const std::string& b, const std::string& what) {
  Scanned s;
  size_t at = scanHeader(b, what, s);
  while (true) {
    const Span r = recordAt(b, what, at);
    s.records.push_back(r);
    at += r.words * 2;
    if (r.function == META_EOF) break;
  }
  return s;
}

std::string readFile(const std::string& path) {
  Fd f(path, O_RDONLY);
  if (f.get() < 0) throw IoError(fileFailureNow(FileAction::Read, path));
  return readAll(f.get(), path);
}

void readFile(const std::string& path, std::string& into) {
  Fd f(path, O_RDONLY);
  if (f.get() < 0) throw IoError(fileFailureNow(FileAction::Read, path));
  struct stat st{};
  if (::fstat(f.get(), &st) != 0) throw IoError(fileFailureNow(FileAction::Read, path));
  // A byte more than the file has: a regular file that fills less is read
  // whole, without a last read to find its end.
  into.resize(size_t(std::max<off_t>(st.st_size, 0)) + 1);
  size_t got = 0;
  for (;;) {
    if (got == into.size()) into.resize(into.size() + 4096);  // grew since fstat
    const size_t want = into.size() - got;
    const ssize_t n = ::pread(f.get(), into.data() + got, want, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IoError(fileFailureNow(FileAction::Read, path));
    got += size_t(n);
    if (n == 0 || (S_ISREG(st.st_mode) && size_t(n) < want)) break;
  }
  into.resize(got);
}

void writeAtomically(const std::string& path, const std::string& bytes) {
  // QSaveFile writes beside the target and renames on commit; a failed
  // write or commit removes the temporary file.
  QSaveFile f(qs(path));
  if (!f.open(QIODevice::WriteOnly))
    throw IoError(fileFailureNow(FileAction::Create, path));
  if (f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !commitWhole(f))
    throw IoError(fileFailureNow(FileAction::Write, path));
}

// Does not throw when the open fails; callers test get() for a negative value.
Fd::Fd(const std::string& path, int flags, int mode) : fd_(::open(path.c_str(), flags | O_CLOEXEC, mode)) {}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

void Fd::close(const std::string& path) {
  // The descriptor is given up before the result is checked, so the destructor cannot close it
  // again after a throw. Errors reported only at close are seen here, while the destructor ignores
  // them.
  if (::close(std::exchange(fd_, -1)) != 0) throw IoError(fileFailureNow(FileAction::Write, path));
}

std::string readAll(int fd, const std::string& path) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) throw IoError(fileFailureNow(FileAction::Read, path));
  std::string out(size_t(std::max<off_t>(st.st_size, 0)), '\0');
  size_t got = 0;
  for (;;) {
    // Also runs for a file that did not grow: after 10000 of 10000 bytes the buffer needs space,
    // since a zero-length read would return 0 whether or not more data follows. The final resize
    // trims it.
    if (got == out.size()) out.resize(out.size() + 4096);  // grew since fstat
    const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IoError(fileFailureNow(FileAction::Read, path));
    if (n == 0) break;
    got += size_t(n);
  }
  out.resize(got);
  return out;
}

void writeAt(int fd, const std::string& path, size_t at, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw IoError(fileFailureNow(FileAction::Write, path));
    // A write that makes no progress is reported as a full disk instead of being retried
    // endlessly.
    if (n == 0) throw IoError(fileFailure(FileAction::Write, path) + ": " + systemReason(ENOSPC, FileAction::Write));
    done += size_t(n);
  }
}

void writeDirect(const std::string& path, const std::string& bytes) {
  // Plain system calls: a long report writes thousands of these, and each
  // call saved is time saved on every page.
  Fd f(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (f.get() < 0) throw IoError(fileFailureNow(FileAction::Create, path));
  // The old contents went when the file was opened, so a failed write or close removes the partial
  // page. A failed open stays outside and deletes nothing.
  try {
    writeAt(f.get(), path, 0, bytes);
    f.close(path);
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
}

// Reads just the placeable header and returns thousandths of an inch, rounded down: 11906 units at
// 1440 per inch give 8268.
PageSize pageSizeOf(const std::string& path) {
  QFile f(qs(path));
  if (!f.open(QIODevice::ReadOnly))
    throw IoError(fileFailureNow(FileAction::Read, path));
  const std::string head = f.read(PlaceableBytes).toStdString();
  if (head.size() < PlaceableBytes || u32at(head, 0) != PlaceableKey)
    throw FormatError(path + ": no es un metarchivo con cabecera de ubicación");
  const int16_t left = int16_t(u16at(head, 6)), top = int16_t(u16at(head, 8));
  const int16_t right = int16_t(u16at(head, 10)), bottom = int16_t(u16at(head, 12));
  const uint16_t inch = u16at(head, 14);
  if (inch == 0) throw FormatError(path + ": la cabecera da 0 unidades por pulgada");
  return {int((right - left) * 1000L / inch), int((bottom - top) * 1000L / inch)};
}

namespace {

// The Windows-1252 byte of a character, '?' for one it cannot show.
char ansiOf(uint32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return char(c);
  const char16_t* hit = c > 0xFFFF ? nullptr : std::find(kHigh, kHigh + 32, char16_t(c));
  return hit && hit != kHigh + 32 && *hit ? char(0x80 + (hit - kHigh)) : '?';
}

// Well-formed UTF-8 decoded by hand (accented names are many, and going
// through QString for each was most of their cost); false at the first
// malformed sequence, which is left to Qt and its rules for them.
bool simpleToAnsi(std::string_view utf8, std::string& out) {
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto b = uint8_t(utf8[i]);
    size_t n;
    uint32_t c;
    if (b < 0x80) n = 1, c = b;
    else if ((b >> 5) == 0x6) n = 2, c = b & 0x1F;
    else if ((b >> 4) == 0xE) n = 3, c = b & 0x0F;
    else return false;
    if (i + n > utf8.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const auto t = uint8_t(utf8[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = c << 6 | (t & 0x3F);
    }
    // Overlong forms and surrogates are malformed; a byte-order mark is
    // Qt's to keep or drop.
    if ((n == 2 && c < 0x80) || (n == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFEFF))) return false;
    out.push_back(ansiOf(c));
    i += n;
  }
  return true;
}

}  // namespace

std::string toAnsi(std::string_view utf8) {
  // Most report texts are plain ASCII, the same bytes in both code pages.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(utf8);
  if (std::string out; simpleToAnsi(utf8, out)) return out;
  const QList<uint> ucs = QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toUcs4();
  std::string out;
  out.reserve(ucs.size());
  for (uint c : ucs) out.push_back(ansiOf(c));
  return out;
}

// Flushing first means a buffered write that fails stops here, before commit can replace the
// target.
bool commitWhole(QSaveFile& f) { return f.flush() && f.commit(); }

bool commitDurable(QSaveFile& f) {
  if (!f.flush()) return false;
  if (::fsync(f.handle()) != 0) {
    const int err = errno;
    f.cancelWriting();
    f.commit();
    errno = err;
    return false;
  }
  return f.commit();
}

OutputTarget::OutputTarget(const std::string& out) : out_(out), path_(out) {
  struct stat st{};
  if (::lstat(out.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    throw writeFailure(out, "", FileAction::Create);
  }
  if (!S_ISLNK(st.st_mode)) return;
  path_ += ".XXXXXX";
  const int fd = ::mkstemp(path_.data());
  if (fd < 0) throw writeFailure(out, "", FileAction::Create);
  ::fchmod(fd, 0644);  // the mode QSaveFile keeps, an export file's
  ::close(fd);
  reserved_ = true;
  left_ = Leftover(path_);
}

OutputTarget::~OutputTarget() {
  if (reserved_) ::unlink(path_.c_str());
}

void OutputTarget::place() {
  if (!reserved_) return;
  if (::rename(path_.c_str(), out_.c_str()) != 0) throw writeFailure(out_, "");
  reserved_ = false;
  left_.release();
}

IoError writeFailure(const std::string& path, const std::string& why, FileAction action) {
  // Saved first, since building the message may change errno. The caller's reason is used only
  // when errno is 0.
  const int err = errno;
  return IoError(fileFailure(action, path) + ": " + (err ? systemReason(err, action) : why));
}

char32_t unicodeOfAnsi(uint8_t c) {
  // Undefined bytes keep their code point, as Windows does.
  return c >= 0x80 && c < 0xA0 && kHigh[c - 0x80] ? kHigh[c - 0x80] : char32_t(c);
}

std::string fromAnsi(std::string_view ansi) {
  // Plain ASCII is the same bytes in UTF-8, and most texts of a page are.
  if (std::all_of(ansi.begin(), ansi.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(ansi);
  QString s;
  s.reserve(qsizetype(ansi.size()));
  for (char ch : ansi) s.append(QChar(char16_t(unicodeOfAnsi(uint8_t(ch)))));
  return s.toStdString();
}

}  // namespace vartu::page::wmf
