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
// content is compressed with libdeflate. Pages are made ready (read, shaped,
// written out and compressed) on several threads at once, a bounded number
// ahead of the one writing them in order.
#include <sys/stat.h>
#include <unistd.h>

#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "pdf_p.h"
#include "vartu/runtime/leftovers.h"
#include "vartu/runtime/page.h"
#include "vartu/runtime/text.h"
#include "wmf_p.h"

namespace vartu::page {

using namespace pdf;

namespace {

// Kids of one node of the page tree.
constexpr size_t kPagesPerNode = 256;

}  // namespace

void renderPdf(const std::vector<std::string>& pages, const std::string& out, int copies) {
  text::requireApplication();
  if (pages.empty()) return;
  copies = std::max(copies, 1);
  const size_t total = pages.size() * size_t(copies);
  wmf::OutputTarget target(out);
  QSaveFile file(QString::fromStdString(target.path()));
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
    // On one processor a second thread would only take turns with this one,
    // a hand-off and two switches a page: the pages are made here, in order.
    const size_t threads = size_t(makerThreads());
    MadeAhead<Made> ahead(kAheadPerThread * threads, threads > 1 ? threads : 0,
                          pageMakers(pages, total, fonts, images));
    std::string dict;
    for (size_t i = 0; i < total && pdf.ok(); ++i) {
      const std::optional<Made> taken = ahead.take();
      if (!taken) break;
      const Made& made = *taken;
      for (int number : made.images) images.write(pdf, number);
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
    r.append("/" + f->resource + " " + ref(number));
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
  if (!wmf::commitDurable(file)) throw wmf::writeFailure(out, file.errorString().toStdString());
  target.place();
}

}  // namespace vartu::page
