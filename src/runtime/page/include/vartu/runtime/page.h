#pragma once
// Page files: one placeable Windows Metafile per page, 1000 units per inch,
// texts in the ANSI code page (Windows-1252). Preview, print file, PNGs and
// the text dump are all drawn from these files.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vartu/runtime/export.h"

class QPainter;

namespace vartu::page {

struct Font {
  std::string face = "Arial";
  int size = 10;          // points
  bool bold = false;
  uint32_t color = 0;     // 0xRRGGBB
  bool italic = false;
  bool operator==(const Font&) const = default;
};

struct IoError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes one page. Coordinates are thousandths of an inch on the page;
// (x, y) of a text is the top-left corner of its cell.
class VARTU_RUNTIME_API WmfWriter {
 public:
  WmfWriter(int width, int height);
  ~WmfWriter();
  WmfWriter(const WmfWriter&) = delete;
  WmfWriter& operator=(const WmfWriter&) = delete;

  void text(int x, int y, const Font& font, std::string_view utf8);
  void line(int x, int y, int dx, int dy);
  // The image file is decoded and embedded; a file that is not an image
  // draws nothing and returns false. `file` may be a Qt resource
  // (":/vartu/KALTRO.JPG", the built-in logo). A width or height of 0 is the
  // image's natural size.
  bool image(int x, int y, int w, int h, const std::string& file);
  bool image(int x, int y, int w, int h, const std::vector<unsigned char>& encoded);

  // Writes the page to `path` in one go (temporary file, then rename), so
  // that a page file is either complete or absent; `atomic` false writes in
  // place, for a folder of the run's own. Throws IoError.
  void save(const std::string& path, bool atomic = true);
  // The page file's bytes, as save writes them.
  std::string bytes() const;
  // Records the saved file holds (headers aside, META_EOF included).
  size_t records() const;

 private:
  struct Impl;
  Impl* d;
};

// What a page file draws, read back from the file.
struct Op {
  enum Kind { Text, Line, Image } kind = Text;
  int x = 0, y = 0, w = 0, h = 0;  // line: w, h are the lengths along x and y
  Font font;                       // text only
  std::string text;                // UTF-8
};
struct Page {
  int width = 0, height = 0;
  std::vector<Op> ops;
  std::vector<std::vector<unsigned char>> images;  // DIBs as stored, by Image op order
};

VARTU_RUNTIME_API Page readWmf(const std::string& path);  // throws FormatError, IoError
// The same from the file's bytes; `name` only names it in errors.
VARTU_RUNTIME_API Page parseWmf(const std::string& bytes, const std::string& name);  // throws FormatError

// "page N" then one line per operation:
//   text X Y "FACE" SIZE [bold] "content"
//   line X Y DX DY
//   image X Y W H
VARTU_RUNTIME_API std::string dump(const Page& page, int number);
// `heading`, when given, is the dump's first line.
VARTU_RUNTIME_API void dumpFiles(const std::vector<std::string>& pages, const std::string& out,
                                 const std::string& heading = {});

// Plays a page on a painter whose device is `dpi` dots per inch.
VARTU_RUNTIME_API void play(const Page& page, QPainter& painter, double dpi);

// One PDF of all pages, `copies` collated copies; landscape pages stay as
// their files are. Written to a temporary file and renamed. Throws IoError.
// No pages, no file. Under SOURCE_DATE_EPOCH the document date comes from it.
VARTU_RUNTIME_API void renderPdf(const std::vector<std::string>& pages, const std::string& out,
                                 int copies = 1);
// DIR/page-001.png … at `dpi`, made aside and put in place once all are
// made; the earlier run's pictures there (page-NNN.png, nothing else) are
// replaced then, and stay as they were when this one fails. Throws IoError.
VARTU_RUNTIME_API void renderPng(const std::vector<std::string>& pages, const std::string& dir,
                                 int dpi = 96);

// Adds a text at the end of an existing page file, keeping it a valid
// metafile (header sizes updated). Used to stamp page numbers.
struct PageSize {
  int width = 0, height = 0;  // thousandths of an inch
};
// The page's size from its placeable header alone. Throws IoError, FormatError.
VARTU_RUNTIME_API PageSize readPageSize(const std::string& path);

// `atomic` false rewrites in place: for page files in a run's own folder.
VARTU_RUNTIME_API void appendText(const std::string& path, int x, int y, const Font& font,
                                  std::string_view utf8, bool atomic = true);
// The same, placed from the page's lower right corner, which the file's own
// header gives: one read of the page serves both.
VARTU_RUNTIME_API void appendTextFromCorner(const std::string& path, int fromRight, int fromBottom,
                                            const Font& font, std::string_view utf8, bool atomic = true);

}  // namespace vartu::page
