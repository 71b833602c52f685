// The text dump: the readable form of the page files that golden tests compare.
#include <QSaveFile>

#include <algorithm>
#include <numeric>

#include "vartu/runtime/file_failure.h"
#include "vartu/runtime/page.h"
#include "wmf_p.h"

namespace vartu::page {

namespace {

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// The ops in the order a reader reads the page. Texts between two other
// ops and of one colour draw the same in any order, and the page files
// keep those of a font together; they are listed by lines, top to bottom,
// a line being the texts whose tops lie within half a line of its first
// one's, and each line from left to right. Rules and pictures stay where
// they are drawn, between the texts before and after them.
std::vector<size_t> readingOrder(const Page& page) {
  std::vector<size_t> order(page.ops.size());
  std::iota(order.begin(), order.end(), size_t(0));
  auto isText = [&](size_t i) { return page.ops[i].kind == Op::Text; };
  for (size_t from = 0; from < order.size();) {
    size_t to = from;
    while (to < order.size() && isText(to) && page.ops[to].font.color == page.ops[from].font.color) ++to;
    if (to - from > 1) {
      auto begin = order.begin() + ptrdiff_t(from), end = order.begin() + ptrdiff_t(to);
      std::stable_sort(begin, end, [&](size_t a, size_t b) { return page.ops[a].y < page.ops[b].y; });
      for (auto line = begin; line != end;) {
        const Op& first = page.ops[*line];
        // In 64 bits: a page file from elsewhere may give a text any size
        // and place, and a half line that overflowed to below 0 would end
        // no line, the first text not even its own.
        const long long half = std::max<long long>(first.font.size, 1) * wmf::UnitsPerInch / 72 / 2;
        auto past = std::find_if(line, end, [&](size_t i) { return (long long)page.ops[i].y - first.y > half; });
        std::stable_sort(line, past, [&](size_t a, size_t b) { return page.ops[a].x < page.ops[b].x; });
        line = past;
      }
    }
    from = std::max(to, from + 1);
  }
  return order;
}

}  // namespace

std::string dump(const Page& page, int number) {
  std::string out = "page " + std::to_string(number) + "\n";
  auto n = [](int v) { return std::to_string(v); };
  for (size_t i : readingOrder(page)) {
    const Op& op = page.ops[i];
    switch (op.kind) {
      case Op::Text:
        out += "text " + n(op.x) + " " + n(op.y) + " " + quoted(op.font.face) + " " + n(op.font.size) +
               (op.font.bold ? " bold" : "") + (op.font.italic ? " italic " : " ") + quoted(op.text) + "\n";
        break;
      case Op::Line:
        out += "line " + n(op.x) + " " + n(op.y) + " " + n(op.w) + " " + n(op.h) + "\n";
        break;
      case Op::Image:
        out += "image " + n(op.x) + " " + n(op.y) + " " + n(op.w) + " " + n(op.h) + "\n";
        break;
    }
  }
  return out;
}

void dumpFiles(const std::vector<std::string>& pages, const std::string& out, const std::string& heading) {
  // Page after page into a file beside the target, renamed once whole: the
  // dump of a long report takes no more memory than one page of it.
  wmf::OutputTarget target(out);
  QSaveFile f(QString::fromStdString(target.path()));
  if (!f.open(QIODevice::WriteOnly)) throw IoError(fileFailureNow(FileAction::Create, out));
  auto put = [&](const std::string& text) {
    if (f.write(text.data(), qint64(text.size())) != qint64(text.size()))
      throw IoError(fileFailureNow(FileAction::Write, out));
  };
  if (!heading.empty()) put(heading + "\n");
  for (size_t i = 0; i < pages.size(); ++i) put(dump(readWmf(pages[i]), int(i + 1)));
  if (!wmf::commitDurable(f)) throw IoError(fileFailureNow(FileAction::Write, out));
  target.place();
}

}  // namespace vartu::page
