// The page pictures, drawn from the page files with cairo, the texts shaped
// by HarfBuzz from the same font files as the print file's.
#include <cairo-ft.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fontconfig/fontconfig.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dib_p.h"
#include "harfbuzz_p.h"
#include "qfont_p.h"
#include "vartu/runtime/file_failure.h"
#include "vartu/runtime/leftovers.h"
#include "vartu/runtime/page.h"
#include "vartu/runtime/text.h"
#include "wmf_p.h"

namespace vartu::page {

namespace {

// Past this many different texts the shaped-text cache starts afresh, so
// memory stays flat however many different amounts a report prints.
constexpr size_t kMaxShaped = 4096;
constexpr size_t kMaxImages = 64;

struct CairoDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_scaled_font_t* f) const { cairo_scaled_font_destroy(f); }
  void operator()(cairo_font_face_t* f) const { cairo_font_face_destroy(f); }
  void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
template <class T>
using Owned = std::unique_ptr<T, CairoDeleter>;

// Fonts are told apart by everything but their colour.
struct FontKeyHash {
  size_t operator()(const page::Font& k) const {
    return std::hash<std::string>()(k.face) ^ (size_t(k.size) << 1) ^ (k.bold ? 0x9e3779b9u : 0) ^ (k.italic ? 0x7f4a7c15u : 0);
  }
};

struct ShapedKey {
  const cairo_scaled_font_t* font;
  std::string text;
  bool operator==(const ShapedKey&) const = default;
};
struct ShapedKeyHash {
  size_t operator()(const ShapedKey& k) const {
    return std::hash<std::string>()(k.text) ^ std::hash<const void*>()(k.font);
  }
};

// A page made ready for cairo: texts as runs of positioned glyphs, one run
// per stretch of one font and colour, images as surfaces.
struct Prepared {
  struct Item {
    enum Kind { Glyphs, Line, Image } kind = Glyphs;
    cairo_scaled_font_t* font = nullptr;  // Glyphs
    uint32_t color = 0;                   // Glyphs
    std::vector<cairo_glyph_t> glyphs;    // Glyphs
    int x = 0, y = 0, w = 0, h = 0;       // Line, Image
    Owned<cairo_surface_t> image;         // Image: its own reference
  };
  int width = 0, height = 0;
  std::vector<Item> items;
};

// Draws a prepared page on `cr`, whose user space is the page's
// thousandths of an inch.
void draw(cairo_t* cr, const Prepared& p) {
  for (const Prepared::Item& it : p.items) {
    switch (it.kind) {
      case Prepared::Item::Glyphs:
        cairo_set_scaled_font(cr, it.font);
        cairo_set_source_rgb(cr, ((it.color >> 16) & 0xFF) / 255.0, ((it.color >> 8) & 0xFF) / 255.0,
                             (it.color & 0xFF) / 255.0);
        cairo_show_glyphs(cr, it.glyphs.data(), int(it.glyphs.size()));
        break;
      case Prepared::Item::Line:
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, wmf::PenWidth);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
        cairo_move_to(cr, it.x, it.y);
        cairo_line_to(cr, it.x + it.w, it.y + it.h);
        cairo_stroke(cr);
        break;
      case Prepared::Item::Image: {
        cairo_surface_t* img = it.image.get();
        const int iw = cairo_image_surface_get_width(img), ih = cairo_image_surface_get_height(img);
        cairo_save(cr);
        cairo_translate(cr, it.x, it.y);
        cairo_scale(cr, double(it.w) / iw, double(it.h) / ih);
        cairo_set_source_surface(cr, img, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
        break;
      }
    }
  }
}

// What one rendering keeps from page to page: fonts, texts shaped once per
// font, images decoded once. Used by one thread at a time.
class Preparer {
 public:
  Preparer() : options_(cairo_font_options_create()) {
    // Outlines as drawn, not snapped to a device grid: the same shapes on
    // paper and on screen.
    cairo_font_options_set_hint_style(options_.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options_.get(), CAIRO_HINT_METRICS_OFF);
  }

  Prepared prepare(const Page& p) {
    Prepared out;
    out.width = p.width;
    out.height = p.height;
    texts_ = out.items.size();
    size_t image = 0;
    for (const Op& op : p.ops) {
      switch (op.kind) {
        case Op::Text:
          text(out, op);
          break;
        case Op::Line: {
          Prepared::Item it;
          it.kind = Prepared::Item::Line;
          it.x = op.x, it.y = op.y, it.w = op.w, it.h = op.h;
          out.items.push_back(std::move(it));
          texts_ = out.items.size();
          break;
        }
        case Op::Image:
          if (image < p.images.size()) {
            if (cairo_surface_t* img = surface(p.images[image]); img && op.w != 0 && op.h != 0) {
              Prepared::Item it;
              it.kind = Prepared::Item::Image;
              it.x = op.x, it.y = op.y, it.w = op.w, it.h = op.h;
              it.image.reset(cairo_surface_reference(img));
              out.items.push_back(std::move(it));
              texts_ = out.items.size();
            }
          }
          ++image;
          break;
      }
    }
    return out;
  }

 private:
  struct Font {
    Owned<cairo_scaled_font_t> scaled;
    double ascent = 0;
    detail::Hb<hb_font_t> shaper;  // the same font file, in its own units
    double unit = 0;          // page units per font unit
    bool kerns = true;        // as the layout measured the face
  };

  Font& font(const page::Font& f) {
    page::Font key = f;
    key.size = std::max(f.size, 1);
    key.color = 0;
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
    const detail::FontFile file = detail::fontFile(key);
    Owned<FcPattern> pattern(FcPatternCreate());
    if (!file.path.empty()) {
      FcPatternAddString(pattern.get(), FC_FILE, reinterpret_cast<const FcChar8*>(file.path.c_str()));
      FcPatternAddInteger(pattern.get(), FC_INDEX, file.index);
    }
    Owned<cairo_font_face_t> face(file.path.empty()
                                      ? cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL,
                                                                   CAIRO_FONT_WEIGHT_NORMAL)
                                      : cairo_ft_font_face_create_for_pattern(pattern.get()));
    // An em of size/72 inch in page units.
    cairo_matrix_t m, identity;
    cairo_matrix_init_scale(&m, key.size * wmf::UnitsPerInch / 72.0, key.size * wmf::UnitsPerInch / 72.0);
    cairo_matrix_init_identity(&identity);
    Font out;
    out.scaled.reset(cairo_scaled_font_create(face.get(), &m, &identity, options_.get()));
    cairo_font_extents_t e;
    cairo_scaled_font_extents(out.scaled.get(), &e);
    out.ascent = file.ascent > 0 ? file.ascent * key.size * wmf::UnitsPerInch / 72.0 : e.ascent;
    // Shaped by HarfBuzz, as the layout measured the texts (through Qt),
    // kerning included.
    if (!file.path.empty()) {
      hb_blob_t* blob = hb_blob_create_from_file(file.path.c_str());
      hb_face_t* hbFace = hb_face_create(blob, unsigned(file.index));
      if (hb_face_get_glyph_count(hbFace) > 0) {
        out.shaper.reset(hb_font_create(hbFace));
        out.kerns = file.kerns;
        out.unit = key.size * wmf::UnitsPerInch / 72.0 / hb_face_get_upem(hbFace);
      }
      hb_face_destroy(hbFace);
      hb_blob_destroy(blob);
    }
    return fonts_.emplace(key, std::move(out)).first->second;
  }

  // The texts between two lines or images, while their colour stays the
  // same, go out as one run of glyphs a font: a handful of calls into cairo
  // a page instead of one a text. Their order among themselves does not
  // show, since texts of one colour look the same whichever is drawn first.
  void text(Prepared& out, const Op& op) {
    Font& f = font(op.font);
    if (texts_ < out.items.size() && out.items[texts_].color != op.font.color) texts_ = out.items.size();
    auto run = std::find_if(out.items.begin() + ptrdiff_t(texts_), out.items.end(),
                            [&](const Prepared::Item& it) { return it.font == f.scaled.get(); });
    if (run == out.items.end()) {
      Prepared::Item it;
      it.font = f.scaled.get();
      it.color = op.font.color;
      out.items.push_back(std::move(it));
      run = out.items.end() - 1;
    }
    // A soft hyphen HarfBuzz leaves out itself.
    const std::vector<cairo_glyph_t>& shape = shaped(f, wmf::drawnText(op.text));
    const double y = op.y + f.ascent;
    for (cairo_glyph_t g : shape) {
      g.x += op.x;
      g.y += y;
      run->glyphs.push_back(g);
    }
  }

  const std::vector<cairo_glyph_t>& shaped(Font& f, const std::string& text) {
    ShapedKey key{f.scaled.get(), text};
    if (auto it = shaped_.find(key); it != shaped_.end()) return it->second;
    if (shaped_.size() >= kMaxShaped) shaped_.clear();
    std::vector<cairo_glyph_t> out;
    if (f.shaper) {
      if (!buffer_) buffer_.reset(hb_buffer_create());
      hb_buffer_t* b = buffer_.get();
      hb_buffer_clear_contents(b);
      hb_buffer_add_utf8(b, text.data(), int(text.size()), 0, int(text.size()));
      detail::shapeAsLaidOut(f.shaper.get(), b, f.kerns);
      unsigned n = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(b, &n);
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(b, &n);
      double x = 0;
      out.reserve(n);
      for (unsigned i = 0; i < n; ++i) {
        out.push_back({info[i].codepoint, x + pos[i].x_offset * f.unit, -pos[i].y_offset * f.unit});
        x += pos[i].x_advance * f.unit;
      }
    } else {
      cairo_glyph_t* glyphs = nullptr;
      int n = 0;
      if (cairo_scaled_font_text_to_glyphs(f.scaled.get(), 0, 0, text.data(), int(text.size()), &glyphs, &n,
                                           nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS)
        out.assign(glyphs, glyphs + n);
      cairo_glyph_free(glyphs);
    }
    return shaped_.emplace(std::move(key), std::move(out)).first->second;
  }

  // One surface per distinct image, decoded once.
  cairo_surface_t* surface(const std::vector<unsigned char>& dib) {
    std::string key(dib.begin(), dib.end());
    if (auto it = images_.find(key); it != images_.end()) return it->second.get();
    if (images_.size() >= kMaxImages) images_.clear();
    const QImage decoded = wmf::decodeDib(dib).convertToFormat(QImage::Format_RGB32);
    if (decoded.isNull()) return nullptr;
    Owned<cairo_surface_t> s(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, decoded.width(), decoded.height()));
    if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_surface_flush(s.get());
    unsigned char* data = cairo_image_surface_get_data(s.get());
    const int stride = cairo_image_surface_get_stride(s.get());
    for (int row = 0; row < decoded.height(); ++row)
      std::copy_n(decoded.constScanLine(row), size_t(decoded.width()) * 4, data + size_t(row) * size_t(stride));
    cairo_surface_mark_dirty(s.get());
    return images_.emplace(std::move(key), std::move(s)).first->second.get();
  }

  Owned<cairo_font_options_t> options_;
  std::unordered_map<page::Font, Font, FontKeyHash> fonts_;
  std::unordered_map<ShapedKey, std::vector<cairo_glyph_t>, ShapedKeyHash> shaped_;
  std::unordered_map<std::string, Owned<cairo_surface_t>> images_;
  detail::Hb<hb_buffer_t> buffer_;
  size_t texts_ = 0;  // where the page's current stretch of texts starts
};

}  // namespace

namespace {

// A run's new pictures are made in a folder of its own inside DIR, named
// so, and take their names only once all are made; the earlier pictures
// wait in its "antes" folder until the new ones stand.
constexpr const char* kPicturesPrefix = ".vartu-png-";
constexpr const char* kAside = "antes";
constexpr const char* kCount = "cuenta";  // how many new pictures, once made

QString pictureName(size_t i) { return QStringLiteral("page-%1.png").arg(i + 1, 3, 10, QLatin1Char('0')); }

std::string under(const std::string& folder, const QString& name) { return folder + "/" + name.toStdString(); }

// What a run killed while it put its pictures in place left in DIR: with a
// new picture still in its folder, the new ones that took their names go
// and the earlier ones come back; with none, the new set stood. Either
// way its folder goes. A live run's folder is locked and left alone.
void sweepKilledPictures(const std::string& dir) {
  QDir folder(QString::fromStdString(dir));
  const QStringList made = folder.entryList({QString::fromLatin1(kPicturesPrefix) + QStringLiteral("*")},
                                            QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
  for (const QString& name : made) {
    const std::string path = under(dir, name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      size_t count = 0;
      std::ifstream(path + "/" + kCount) >> count;
      bool whole = true;
      for (size_t i = 0; i < count; ++i) whole = whole && !QFile::exists(QString::fromStdString(under(path, pictureName(i))));
      if (!whole) {
        for (size_t i = 0; i < count; ++i)
          if (!QFile::exists(QString::fromStdString(under(path, pictureName(i))))) ::unlink(under(dir, pictureName(i)).c_str());
        const std::string aside = path + "/" + kAside;
        for (const QString& kept : QDir(QString::fromStdString(aside)).entryList(QDir::Files))
          ::rename(under(aside, kept).c_str(), under(dir, kept).c_str());
      }
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
    ::close(fd);
  }
}

}  // namespace

void renderPng(const std::vector<std::string>& pages, const std::string& dir, int dpi) {
  text::requireApplication();
  // The folder is the user's to make, as for every other output: a
  // mistyped one is refused with its reason, never made.
  struct stat st{};
  int err = 0;
  if (::stat(dir.c_str(), &st) != 0) err = errno;
  else if (!S_ISDIR(st.st_mode)) err = ENOTDIR;
  const std::string first = under(dir, pictureName(0));
  if (err) throw IoError(fileFailure(FileAction::Create, first) + ": " + systemReason(err, FileAction::Create));
  // The earlier run's pictures stay as they are until every new one is
  // made: a run that fails or is stopped leaves them, never a mix that
  // would read as one whole report.
  std::string made = dir + "/" + kPicturesPrefix + "XXXXXX";
  if (!::mkdtemp(made.data()))
    throw IoError(fileFailure(FileAction::Create, first) + ": " + systemReason(errno, FileAction::Create));
  const Leftover madeLeft = Leftover::removedLast(made);
  struct Made {
    const std::string& path;
    int lock;
    ~Made() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
      if (lock >= 0) ::close(lock);
    }
  } owned{made, ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (owned.lock >= 0) flock(owned.lock, LOCK_EX);
  Preparer preparer;
  for (size_t i = 0; i < pages.size(); ++i) {
    const Prepared page = preparer.prepare(readWmf(pages[i]));
    const int w = std::max(1, int(std::lround(page.width * double(dpi) / wmf::UnitsPerInch)));
    const int h = std::max(1, int(std::lround(page.height * double(dpi) / wmf::UnitsPerInch)));
    QImage img(w, h, QImage::Format_RGB32);
    img.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    img.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    img.fill(Qt::white);
    {
      // cairo draws straight into the picture's own pixels.
      Owned<cairo_surface_t> surface(cairo_image_surface_create_for_data(
          img.bits(), CAIRO_FORMAT_RGB24, w, h, int(img.bytesPerLine())));
      Owned<cairo_t> cr(cairo_create(surface.get()));
      cairo_scale(cr.get(), double(dpi) / wmf::UnitsPerInch, double(dpi) / wmf::UnitsPerInch);
      draw(cr.get(), page);
      cr.reset();
      cairo_surface_finish(surface.get());
    }
    const std::string final = under(dir, pictureName(i));
    QSaveFile f(QString::fromStdString(under(made, pictureName(i))));
    if (!f.open(QIODevice::WriteOnly) || !img.save(&f, "PNG") || !wmf::commitDurable(f))
      throw wmf::writeFailure(final, f.errorString().toStdString());
  }
  {
    std::ofstream count(made + "/" + kCount);
    count << pages.size() << "\n";
    if (!count.flush()) throw IoError(fileFailureNow(FileAction::Write, first));
  }
  // Two runs into one folder put their pictures in place one after the
  // other, never mixed; what a killed run left is mended first.
  struct FolderLock {
    int fd;
    ~FolderLock() {
      if (fd >= 0) ::close(fd);
    }
  } folderLock{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folderLock.fd >= 0) flock(folderLock.fd, LOCK_EX);
  sweepKilledPictures(dir);
  // Every earlier picture goes aside first, then every new one takes its
  // name; a failure (or a signal) on the way puts the earlier ones back.
  static const QRegularExpression ours(QStringLiteral("^page-(\\d{3,})\\.png$"));
  const std::string aside = made + "/" + kAside;
  if (::mkdir(aside.c_str(), 0700) != 0) throw IoError(fileFailureNow(FileAction::Create, first));
  Asides kept;
  std::vector<std::pair<std::string, Leftover>> published;
  auto fail = [&](FileAction action, const std::string& path) {
    const int why = errno;
    for (auto& [p, left] : published) ::unlink(p.c_str());
    kept.restore();
    throw IoError(fileFailure(action, path) + ": " + systemReason(why, action));
  };
  QDir folder(QString::fromStdString(dir));
  for (const QString& name : folder.entryList({QStringLiteral("page-*.png")}, QDir::Files | QDir::System)) {
    if (!ours.match(name).hasMatch()) continue;
    if (!kept.keepAt(under(dir, name), under(aside, name))) fail(FileAction::Remove, under(dir, name));
  }
  killPoint("pictures-aside");
  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string final = under(dir, pictureName(i));
    Leftover left(final);
    if (::rename(under(made, pictureName(i)).c_str(), final.c_str()) != 0) fail(FileAction::Write, final);
    published.emplace_back(final, std::move(left));
  }
  killPoint("pictures-renamed");
  // The new pictures stand; the earlier ones go with the folder.
  for (auto& [p, left] : published) left.release();
  kept.drop();
}

}  // namespace vartu::page
