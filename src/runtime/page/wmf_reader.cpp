#include "vartu/runtime/page.h"
#include "wmf_p.h"
#include "wmf_player_p.h"

namespace vartu::page {

using namespace wmf;

namespace {

// Builds the page object: each text, rule and image as an operation.
struct PageBuilder {
  Page page;

  void begin(int width, int height) {
    page.width = width;
    page.height = height;
  }
  void text(int x, int y, const Font& face, int size, uint32_t color, unsigned, std::string_view bytes) {
    // Built in place in the page: a long report reads a million of these.
    Op& op = page.ops.emplace_back();
    op.kind = Op::Text;
    op.x = x;
    op.y = y;
    op.font = face;
    op.font.size = size;
    op.font.color = color;
    op.text = fromAnsi(bytes);
  }
  void line(int x, int y, int dx, int dy) {
    Op& op = page.ops.emplace_back();
    op.kind = Op::Line;
    op.x = x;
    op.y = y;
    op.w = dx;
    op.h = dy;
  }
  void image(int x, int y, int w, int h, const unsigned char* dib, size_t bytes) {
    Op& op = page.ops.emplace_back();
    op.kind = Op::Image;
    op.x = x;
    op.y = y;
    op.w = w;
    op.h = h;
    page.images.emplace_back(dib, dib + bytes);
  }
};

Page build(const std::string& bytes, const std::string& name) {
  PageBuilder b;
  Player<PageBuilder>(bytes, name, b).run();
  return std::move(b.page);
}

}  // namespace

Page readWmf(const std::string& path) { return build(readFile(path), path); }

Page parseWmf(const std::string& bytes, const std::string& name) { return build(bytes, name); }

}  // namespace vartu::page
