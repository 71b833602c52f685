// Images in page files as palette DIBs: a logo stands on every page, so its
// bytes are paid thousands of times over in a long report's bundle.
#include "dib_p.h"

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <optional>

#include "wmf_p.h"

namespace vartu::page::wmf {

namespace {

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2;
// Mean distance per channel that a small palette may leave: about the
// noise a JPEG logo carries anyway. The fewest colours within it win, since
// every colour fewer makes longer runs; past 16 the image takes 256.
constexpr double kMaxMeanError = 3.0;

struct Box {
  std::vector<uint32_t> px;  // 0xRRGGBB
  int spread = 0, channel = 0;
  void measure() {
    std::array<int, 3> lo{255, 255, 255}, hi{0, 0, 0};
    for (uint32_t c : px)
      for (int k = 0; k < 3; ++k) {
        const int v = int((c >> (16 - 8 * k)) & 0xFF);
        lo[k] = std::min(lo[k], v);
        hi[k] = std::max(hi[k], v);
      }
    spread = -1;
    for (int k = 0; k < 3; ++k)
      if (hi[k] - lo[k] > spread) spread = hi[k] - lo[k], channel = k;
  }
  uint32_t mean() const {
    uint64_t s[3] = {0, 0, 0};
    for (uint32_t c : px)
      for (int k = 0; k < 3; ++k) s[k] += (c >> (16 - 8 * k)) & 0xFF;
    const uint64_t n = std::max<size_t>(px.size(), 1);
    return uint32_t((s[0] + n / 2) / n) << 16 | uint32_t((s[1] + n / 2) / n) << 8 | uint32_t((s[2] + n / 2) / n);
  }
};

// Median cut: the box with the widest channel is split at its median until
// there are `colours` boxes; each box's mean is a palette entry.
std::vector<uint32_t> medianCut(std::vector<uint32_t> pixels, size_t colours) {
  std::vector<Box> boxes(1);
  boxes[0].px = std::move(pixels);
  boxes[0].measure();
  while (boxes.size() < colours) {
    auto widest = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
      return a.px.size() < 2 || (b.px.size() >= 2 && a.spread < b.spread);
    });
    if (widest->px.size() < 2 || widest->spread <= 0) break;
    const int shift = 16 - 8 * widest->channel;
    auto key = [shift](uint32_t c) { return (c >> shift) & 0xFF; };
    auto mid = widest->px.begin() + ptrdiff_t(widest->px.size() / 2);
    std::nth_element(widest->px.begin(), mid, widest->px.end(),
                     [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    Box upper;
    upper.px.assign(mid, widest->px.end());
    widest->px.erase(mid, widest->px.end());
    widest->measure();
    upper.measure();
    boxes.push_back(std::move(upper));
  }
  std::vector<uint32_t> palette;
  for (const Box& b : boxes) palette.push_back(b.mean());
  std::sort(palette.begin(), palette.end());
  palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
  return palette;
}

int distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int k = 0; k < 3; ++k) {
    const int v = int((a >> (16 - 8 * k)) & 0xFF) - int((b >> (16 - 8 * k)) & 0xFF);
    d += v * v;
  }
  return d;
}

struct Indexed {
  std::vector<uint32_t> palette;
  std::vector<uint8_t> index;  // top row first
  double meanError = 0;       // per channel
};

Indexed quantize(const std::vector<uint32_t>& pixels, size_t colours) {
  Indexed q;
  std::vector<uint32_t> distinct = pixels;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  q.palette = distinct.size() <= colours ? distinct : medianCut(pixels, colours);
  // Nearest entry, no dithering: flat areas stay flat and so run-length encode.
  std::vector<uint8_t> nearest(distinct.size());
  for (size_t i = 0; i < distinct.size(); ++i) {
    size_t best = 0;
    for (size_t p = 1; p < q.palette.size(); ++p)
      if (distance(distinct[i], q.palette[p]) < distance(distinct[i], q.palette[best])) best = p;
    nearest[i] = uint8_t(best);
  }
  q.index.reserve(pixels.size());
  double error = 0;
  for (uint32_t c : pixels) {
    const size_t at = size_t(std::lower_bound(distinct.begin(), distinct.end(), c) - distinct.begin());
    q.index.push_back(nearest[at]);
    for (int k = 0; k < 3; ++k)
      error += std::abs(int((c >> (16 - 8 * k)) & 0xFF) - int((q.palette[nearest[at]] >> (16 - 8 * k)) & 0xFF));
  }
  q.meanError = pixels.empty() ? 0 : error / (3.0 * double(pixels.size()));
  return q;
}

// Uncompressed rows, bottom-up, each padded to 32 bits.
std::string packRows(const Indexed& q, int w, int h, int bits) {
  const size_t stride = ((size_t(w) * size_t(bits) + 31) / 32) * 4;
  std::string out(stride * size_t(h), '\0');
  for (int row = 0; row < h; ++row) {
    const uint8_t* s = q.index.data() + size_t(h - 1 - row) * size_t(w);
    char* t = out.data() + size_t(row) * stride;
    for (int col = 0; col < w; ++col) {
      if (bits == 8) t[col] = char(s[col]);
      else t[col / 2] = char(uint8_t(t[col / 2]) | (col % 2 ? s[col] : s[col] << 4));
    }
  }
  return out;
}

// BI_RLE8 / BI_RLE4, each row written in the fewest bytes: a run is two
// bytes for up to 255 pixels of one index (in BI_RLE4 of two indexes taking
// turns, as the byte's two halves are), an absolute stretch two bytes and
// its pixels, padded to 16 bits, for 3 to 255 pixels; an end of line after
// each row but the last. The choice is made by dynamic programming over the
// row, each pixel's cheapest way to the row's end; wide rows look at
// absolute stretches of at most kWideStretch pixels, which is within a few
// bytes of the best there.
constexpr int kWideStretch = 64;

std::string runLength(const Indexed& q, int w, int h, int bits) {
  std::string out;
  auto absolute = [&](const uint8_t* s, int n) {
    out.push_back('\0');
    out.push_back(char(n));
    if (bits == 8) {
      out.append(reinterpret_cast<const char*>(s), size_t(n));
      if (n % 2) out.push_back('\0');
    } else {
      const int bytes = (n + 1) / 2;
      for (int i = 0; i < bytes; ++i)
        out.push_back(char(s[2 * i] << 4 | (2 * i + 1 < n ? s[2 * i + 1] : 0)));
      if (bytes % 2) out.push_back('\0');
    }
  };
  auto absoluteBytes = [bits](int n) {
    const int bytes = bits == 8 ? n : (n + 1) / 2;
    return 2 + bytes + bytes % 2;
  };
  std::vector<int> cost(size_t(w) + 1), step(size_t(w) + 1);
  const int longest = w <= 4 * kWideStretch ? 255 : kWideStretch;
  for (int row = 0; row < h; ++row) {
    const uint8_t* s = q.index.data() + size_t(h - 1 - row) * size_t(w);
    cost[size_t(w)] = 0;
    for (int at = w - 1; at >= 0; --at) {
      // The longest run from here: one index, or in BI_RLE4 two in turn.
      int n = 1;
      if (bits == 8)
        while (at + n < w && n < 255 && s[at + n] == s[at]) ++n;
      else
        while (at + n < w && n < 255 && s[at + n] == s[at + (n % 2)]) ++n;
      int best = 2 + cost[size_t(at + n)], how = n;
      for (int k = 1; k < n; ++k)
        if (2 + cost[size_t(at + k)] < best) best = 2 + cost[size_t(at + k)], how = k;
      for (int k = 3; k <= std::min(longest, w - at); ++k) {
        const int c = absoluteBytes(k) + cost[size_t(at + k)];
        if (c < best) best = c, how = -k;
      }
      cost[size_t(at)] = best;
      step[size_t(at)] = how;
    }
    for (int at = 0; at < w;) {
      const int how = step[size_t(at)];
      if (how < 0) {
        absolute(s + at, -how);
        at += -how;
        continue;
      }
      out.push_back(char(how));
      out.push_back(char(bits == 8 ? s[at] : uint8_t(s[at] << 4 | (how > 1 ? s[at + 1] : s[at]))));
      at += how;
    }
    out.append("\0\0", 2);
  }
  // The last row ends with the end of the bitmap instead: some readers take
  // an end of line there for a row past the image.
  out.back() = '\1';
  return out;
}

// Median cut can leave two entries a shade apart between which a JPEG's
// noise scatters the pixels of one flat area, breaking every run there.
// Entries are merged two at a time, the pair whose merge adds the least
// error first, while the mean error stays within kMaxMeanError and the
// run-length encoding gets smaller.
void mergeColours(const std::vector<uint32_t>& pixels, Indexed& q, int w, int h, int bits) {
  struct Shade {
    uint32_t colour;
    uint8_t entry;
    uint32_t count;
  };
  std::vector<Shade> shades;  // each distinct colour, its entry and how often
  {
    std::vector<std::pair<uint32_t, uint8_t>> all(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) all[i] = {pixels[i], q.index[i]};
    std::sort(all.begin(), all.end());
    for (const auto& [c, e] : all) {
      if (shades.empty() || shades.back().colour != c) shades.push_back({c, e, 0});
      ++shades.back().count;
    }
  }
  auto channel = [](uint32_t c, int k) { return int((c >> (16 - 8 * k)) & 0xFF); };
  auto l1 = [&](uint32_t a, uint32_t b) {
    int d = 0;
    for (int k = 0; k < 3; ++k) d += std::abs(channel(a, k) - channel(b, k));
    return d;
  };
  double error = 0;
  for (const Shade& s : shades) error += double(s.count) * l1(s.colour, q.palette[s.entry]);
  const double bound = kMaxMeanError * 3.0 * double(pixels.size());
  size_t bytes = runLength(q, w, h, bits).size();
  while (q.palette.size() > 2) {
    double bestAdded = 0;
    int bestA = -1, bestB = -1;
    uint32_t bestColour = 0;
    for (size_t a = 0; a < q.palette.size(); ++a)
      for (size_t b = a + 1; b < q.palette.size(); ++b) {
        uint64_t sum[3] = {0, 0, 0}, n = 0;
        for (const Shade& s : shades)
          if (s.entry == a || s.entry == b) {
            for (int k = 0; k < 3; ++k) sum[k] += uint64_t(channel(s.colour, k)) * s.count;
            n += s.count;
          }
        if (n == 0) continue;
        const uint32_t m = uint32_t((sum[0] + n / 2) / n) << 16 | uint32_t((sum[1] + n / 2) / n) << 8 |
                           uint32_t((sum[2] + n / 2) / n);
        double added = 0;
        for (const Shade& s : shades)
          if (s.entry == a || s.entry == b)
            added += double(s.count) * (l1(s.colour, m) - l1(s.colour, q.palette[s.entry]));
        if (bestA < 0 || added < bestAdded) bestAdded = added, bestA = int(a), bestB = int(b), bestColour = m;
      }
    if (bestA < 0 || error + bestAdded > bound) return;
    // Entry b goes: a takes the merged colour, the entries above b move down.
    Indexed merged = q;
    merged.palette[size_t(bestA)] = bestColour;
    merged.palette.erase(merged.palette.begin() + bestB);
    auto renumber = [&](uint8_t e) { return uint8_t(e == bestB ? bestA : e > bestB ? e - 1 : e); };
    for (uint8_t& e : merged.index) e = renumber(e);
    const size_t mergedBytes = runLength(merged, w, h, bits).size();
    if (mergedBytes >= bytes) return;
    q = std::move(merged);
    for (Shade& s : shades) s.entry = renumber(s.entry);
    error += bestAdded;
    bytes = mergedBytes;
    q.meanError = error / (3.0 * double(pixels.size()));
  }
}

}  // namespace

std::string paletteDib(const QImage& source) {
  const QImage img = source.convertToFormat(QImage::Format_RGB32);
  const int w = img.width(), h = img.height();
  std::vector<uint32_t> pixels;
  pixels.reserve(size_t(w) * size_t(h));
  for (int row = 0; row < h; ++row) {
    const auto* s = reinterpret_cast<const QRgb*>(img.constScanLine(row));
    for (int col = 0; col < w; ++col) pixels.push_back(s[col] & 0xFFFFFF);
  }
  Indexed q;
  int bits = 8;
  for (size_t colours : {2, 4, 8, 16}) {
    q = quantize(pixels, colours);
    if (q.meanError <= kMaxMeanError) {
      bits = 4;
      break;
    }
  }
  if (bits == 8) q = quantize(pixels, 256);
  if (bits == 4 && w % 4 == 0 && !pixels.empty()) mergeColours(pixels, q, w, h, bits);
  std::string bitsData = packRows(q, w, h, bits);
  uint32_t compression = BI_RGB;
  // Only rows of whole 32-bit words: a common reader (libwmf's) unpacks
  // run-length rows at the image's width but reads them back at the padded
  // width, shearing any other image.
  if (std::string rle = w % 4 ? std::string() : runLength(q, w, h, bits); !rle.empty() && rle.size() < bitsData.size()) {
    bitsData = std::move(rle);
    compression = bits == 8 ? BI_RLE8 : BI_RLE4;
  }
  Record r(0);  // only its parameter bytes are used
  r.u32(40).u32(uint32_t(w)).u32(uint32_t(h)).u16(1).u16(uint16_t(bits)).u32(compression);
  r.u32(compression == BI_RGB ? 0 : uint32_t(bitsData.size()));
  r.u32(0).u32(0).u32(uint32_t(q.palette.size())).u32(0);
  for (uint32_t c : q.palette) r.u8(uint8_t(c)).u8(uint8_t(c >> 8)).u8(uint8_t(c >> 16)).u8(0);  // RGBQUAD
  std::string out = r.bytes().substr(6);
  out += bitsData;
  return out;
}

namespace {

constexpr uint32_t BI_BITFIELDS = 3;

uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// What the bitmap's header says, checked to be a picture we can read.
struct DibHead {
  uint32_t size = 0;              // header bytes
  int64_t width = 0, height = 0;  // height below 0: the top row first
  unsigned bits = 0;
  uint32_t compression = 0;
  size_t colours = 0;  // colour table entries stored
  size_t entry = 4;    // bytes of one entry
  size_t bitsAt = 0;   // where the pixels start
  int64_t rows() const { return height < 0 ? -height : height; }
};

std::optional<DibHead> readHead(const unsigned char* d, size_t n) {
  if (n < 4) return std::nullopt;
  DibHead h;
  h.size = le32(d);
  uint32_t used = 0;
  unsigned planes = 0;
  if (h.size == 12) {  // BITMAPCOREHEADER: 16-bit sizes, 3-byte colour entries
    if (n < 12) return std::nullopt;
    h.width = int16_t(le16(d + 4));
    h.height = int16_t(le16(d + 6));
    planes = le16(d + 8);
    h.bits = le16(d + 10);
    h.entry = 3;
  } else if (h.size == 40 || h.size == 52 || h.size == 56 || h.size == 64 || h.size == 108 || h.size == 124) {
    if (n < 40) return std::nullopt;
    h.width = int32_t(le32(d + 4));
    h.height = int32_t(le32(d + 8));
    planes = le16(d + 12);
    h.bits = le16(d + 14);
    h.compression = le32(d + 16);
    used = le32(d + 32);
  } else {
    return std::nullopt;
  }
  const unsigned b = h.bits;
  if (planes != 1 || !(b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32)) return std::nullopt;
  const uint32_t c = h.compression;
  if (!(c == BI_RGB || (c == BI_RLE8 && b == 8) || (c == BI_RLE4 && b == 4) ||
        (c == BI_BITFIELDS && (b == 16 || b == 32))))
    return std::nullopt;
  if (h.width <= 0 || h.height == 0 || used > 256) return std::nullopt;
  h.colours = used ? used : b <= 8 ? size_t(1) << b : 0;
  h.bitsAt = h.size + (c == BI_BITFIELDS && h.size == 40 ? 12 : 0) + h.colours * h.entry;
  return h;
}

// Past this a picture is no logo but a page file's fault: a few bytes of
// run-length data would have every page made ask for gigabytes.
constexpr int64_t kMostPixels = int64_t(1) << 26;  // 8192 by 8192

// Palette pictures, plain or run-length, as an 8-bit image. Whatever the
// data does not reach (a bitmap that ends early, a jump past rows, rows
// cut short, a record that ends inside the data) is colour entry 0; the
// table always has an entry for every index the depth holds, those the
// bitmap leaves out black.
QImage paletteImage(const DibHead& head, const unsigned char* d, size_t n) {
  const int w = int(head.width), h = int(head.rows());
  QImage img(w, h, QImage::Format_Indexed8);
  if (img.isNull()) return {};
  img.fill(0);
  QList<QRgb> table(qsizetype(1) << head.bits, qRgb(0, 0, 0));
  for (size_t i = 0; i < std::min(head.colours, size_t(table.size())); ++i) {
    const size_t at = head.size + i * head.entry;
    if (at + head.entry > n) break;
    table[qsizetype(i)] = qRgb(d[at + 2], d[at + 1], d[at]);
  }
  img.setColorTable(table);
  // Rows as the data stores them: from the bottom unless the height is negative.
  auto row = [&](int64_t y) { return img.scanLine(head.height > 0 ? int(h - 1 - y) : int(y)); };
  if (head.bitsAt >= n) return img;
  const unsigned char* p = d + head.bitsAt;
  const unsigned char* const end = d + n;
  const unsigned bits = head.bits;
  if (head.compression == BI_RGB) {
    const size_t stride = (size_t(w) * bits + 31) / 32 * 4;
    for (int64_t y = 0; y < h && size_t(end - p) > size_t(y) * stride; ++y) {
      const unsigned char* s = p + size_t(y) * stride;
      const size_t have = std::min(stride, size_t(end - s));
      const int64_t pixels = std::min<int64_t>(w, int64_t(have * 8 / bits));
      uchar* t = row(y);
      for (int64_t x = 0; x < pixels; ++x) {
        const size_t bit = size_t(x) * bits;
        t[x] = uchar((s[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1));
      }
    }
    return img;
  }
  // Run-length: a count and an index (in 4 bits two indexes taking turns);
  // 0 0 ends the row, 0 1 the bitmap, 0 2 dx dy jumps, 0 n then n indexes
  // padded to 16 bits. What falls past the row's end is dropped.
  const bool four = bits == 4;
  int64_t x = 0, y = 0;
  while (y < h && end - p >= 2) {
    const unsigned count = p[0], value = p[1];
    p += 2;
    if (count) {
      uchar* t = row(y);
      for (int64_t i = 0; i < count && x + i < w; ++i)
        t[x + i] = uchar(four ? (i % 2 ? value & 15 : value >> 4) : value);
      x += count;
    } else if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      if (end - p < 2) break;
      x += p[0];
      y += p[1];
      p += 2;
    } else {
      const size_t bytes = four ? (value + 1) / 2 : value;
      const size_t have = std::min(bytes, size_t(end - p));
      uchar* t = row(y);
      for (size_t i = 0; i < value && x + int64_t(i) < w; ++i) {
        const size_t at = four ? i / 2 : i;
        if (at >= have) break;
        t[x + int64_t(i)] = uchar(four ? (i % 2 ? p[at] & 15 : p[at] >> 4) : p[at]);
      }
      x += value;
      p += std::min(bytes + bytes % 2, size_t(end - p));
    }
  }
  return img;
}

}  // namespace

std::string dibRefusal(const unsigned char* dib, size_t bytes) {
  const auto head = readHead(dib, bytes);
  if (!head || head->width * head->rows() <= kMostPixels) return {};
  return "imagen de " + std::to_string(head->width) + " por " + std::to_string(head->rows()) +
         " puntos, más de los " + std::to_string(kMostPixels) + " que se leen";
}

QImage decodeDib(const std::vector<unsigned char>& dib) {
  const auto head = readHead(dib.data(), dib.size());
  if (!head || head->width * head->rows() > kMostPixels) return {};
  if (head->bits <= 8) return paletteImage(*head, dib.data(), dib.size());
  // True colour is Qt's BMP reader's, once it has the file header a .bmp
  // file would have and every row the header promises: those the data
  // leaves out are zeros, black. It reads only these header sizes.
  if (head->size != 40 && head->size != 64 && head->size != 108 && head->size != 124) return {};
  const size_t stride = (size_t(head->width) * head->bits + 31) / 32 * 4;
  const size_t whole = head->bitsAt + stride * size_t(head->rows());
  QByteArray file;
  file.reserve(qsizetype(14 + whole));
  const uint32_t size = uint32_t(14 + whole), offset = uint32_t(14 + head->bitsAt);
  file.append("BM", 2);
  for (int i = 0; i < 4; ++i) file.append(char((size >> (8 * i)) & 0xFF));
  file.append(4, '\0');
  for (int i = 0; i < 4; ++i) file.append(char((offset >> (8 * i)) & 0xFF));
  file.append(reinterpret_cast<const char*>(dib.data()), qsizetype(std::min(dib.size(), whole)));
  if (dib.size() < whole) file.append(qsizetype(whole - dib.size()), '\0');
  return QImage::fromData(file, "BMP");
}

}  // namespace vartu::page::wmf
