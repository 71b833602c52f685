// The text dump: the readable form of the page files that golden tests compare.
#include <QSaveFile>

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

}  // namespace

std::string dump(const Page& page, int number) {
  std::string out = "page " + std::to_string(number) + "\n";
  auto n = [](int v) { return std::to_string(v); };
  for (const Op& op : page.ops) {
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
