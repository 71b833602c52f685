// Page files: written, read back, read by independent readers (wmf2svg,
// poppler), stamped, rendered; and the text metrics that lay pages out.
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <malloc.h>
#include <sched.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <future>
#include <map>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include "vartu/runtime/page.h"
#include "vartu/runtime/text.h"

extern char** environ;

using namespace vartu;
using page::Font;
using page::Op;

namespace {

struct Ran {
  int status;
  std::string out, err;
};

// A program run to its end, its output and errors kept in files of their
// own. Started with posix_spawn, not QProcess: Qt's start (clone with
// CLONE_VM and CLONE_VFORK) runs the child in this process's memory until
// it executes the program, through ThreadSanitizer's bookkeeping of the
// calling thread, which then loses that thread's locks and takes every
// later hand-over under them (the print file's pages) for a race;
// ThreadSanitizer follows posix_spawn.
Ran run(const QString& program, const QStringList& args) {
  QTemporaryDir dir;
  const std::string out = dir.filePath(QStringLiteral("out")).toStdString(),
                    err = dir.filePath(QStringLiteral("err")).toStdString();
  std::vector<std::string> words{program.toStdString()};
  for (const QString& a : args) words.push_back(a.toStdString());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return {-1, {}, {}};
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  auto slurpFile = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurpFile(out), slurpFile(err)};
}

// The value of a "Name:   value" line of pdfinfo.
std::string field(const std::string& info, const std::string& name) {
  std::stringstream in(info);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(name + ":", 0) == 0) {
      const size_t at = line.find_first_not_of(' ', name.size() + 1);
      return at == std::string::npos ? "" : line.substr(at);
    }
  return "<none>";
}

std::string slurp(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

uint16_t u16(const std::string& b, size_t at) {
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
uint32_t u32(const std::string& b, size_t at) { return u16(b, at) | uint32_t(u16(b, at + 2)) << 16; }

// An independent look at a metafile's structure, to check the headers
// against the records actually present.
struct Layout {
  uint32_t mtSize = 0, mtMaxRecord = 0, largest = 0;
  uint16_t objects = 0;
  size_t words = 0;  // file size after the placeable header, in words
  std::map<uint16_t, int> count;  // records by function
  std::vector<uint16_t> order;
};
Layout layoutOf(const std::string& b) {
  Layout l;
  l.mtSize = u32(b, 22 + 6);
  l.objects = u16(b, 22 + 10);
  l.mtMaxRecord = u32(b, 22 + 12);
  l.words = (b.size() - 22) / 2;
  for (size_t at = 22 + 18; at + 6 <= b.size();) {
    const uint32_t w = u32(b, at);
    const uint16_t f = u16(b, at + 4);
    l.largest = std::max(l.largest, w);
    ++l.count[f];
    l.order.push_back(f);
    if (w < 3 || f == 0) break;
    at += size_t(w) * 2;
  }
  return l;
}

void expectConsistentHeaders(const std::string& b) {
  ASSERT_GE(b.size(), 40u);
  EXPECT_EQ(u32(b, 0), 0x9AC6CDD7u);
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= u16(b, i);
  EXPECT_EQ(sum, u16(b, 20)) << "placeable checksum";
  EXPECT_EQ(u16(b, 14), 1000) << "units per inch";
  const Layout l = layoutOf(b);
  EXPECT_EQ(l.mtSize, l.words) << "mtSize is the whole metafile in words";
  EXPECT_EQ(l.mtMaxRecord, l.largest) << "mtMaxRecord is the largest record";
  EXPECT_EQ(l.order.back(), 0) << "ends with META_EOF";
}

struct TextCase {
  int x, y;
  Font font;
  std::string text;
};

const std::vector<TextCase> kTexts = {
    {917, 10, {.face = "Arial", .size = 10, .bold = true}, "Kaltro Ltda"},
    {917, 250, {.face = "Arial", .size = 8}, "ORVEN - Kaltro Ltda"},
    {7323, 21, {.face = "Arial", .size = 8}, "Página     1"},
    {365, 1300, {.face = "MS Sans Serif", .size = 9, .color = 0x0000FF}, "Descripción"},
    {365, 1500, {.face = "Arial", .size = 10}, "dijo \"sí\" a C:\\TMP"},
    {365, 1700, {.face = "Arial", .size = 10, .bold = true}, "Ñandú"},
};

// A page such as a report writes: header texts, rules, the logo.
void writeSample(const std::string& path, int width = 8500, int height = 11000,
                 const std::string& mark = "") {
  page::WmfWriter w(width, height);
  ASSERT_TRUE(w.image(31, 10, 781, 740, ":/vartu/KALTRO.JPG"));
  for (const auto& t : kTexts) w.text(t.x, t.y, t.font, t.text);
  w.line(365, 1250, 8115, 0);
  w.line(365, 1250, 0, 500);
  if (!mark.empty()) w.text(3010, 250, {.size = 9, .bold = true}, mark);
  w.save(path);
}

class PageFiles : public ::testing::Test {
 protected:
  std::string file(const char* name) const { return dir.filePath(QString::fromUtf8(name)).toStdString(); }
  QTemporaryDir dir;
};

TEST_F(PageFiles, ReadsBackWhatWasWritten) {
  const auto path = file("p001.wmf");
  writeSample(path);
  const page::Page p = page::readWmf(path);
  EXPECT_EQ(p.width, 8500);
  EXPECT_EQ(p.height, 11000);
  ASSERT_EQ(p.ops.size(), 1 + kTexts.size() + 2);

  EXPECT_EQ(p.ops[0].kind, Op::Image);
  EXPECT_EQ(std::tie(p.ops[0].x, p.ops[0].y, p.ops[0].w, p.ops[0].h), std::make_tuple(31, 10, 781, 740));
  ASSERT_EQ(p.images.size(), 1u);
  const std::string dib(p.images[0].begin(), p.images[0].end());
  ASSERT_GE(dib.size(), 40u);
  EXPECT_EQ(u32(dib, 0), 40u) << "BITMAPINFOHEADER";
  EXPECT_EQ(u16(dib, 14), 4) << "the logo takes a 16-colour palette";
  EXPECT_EQ(u32(dib, 16), 2u) << "BI_RLE4";
  EXPECT_GT(int32_t(u32(dib, 8)), 0) << "bottom-up";

  for (size_t i = 0; i < kTexts.size(); ++i) {
    SCOPED_TRACE(kTexts[i].text);
    const Op& op = p.ops[1 + i];
    EXPECT_EQ(op.kind, Op::Text);
    EXPECT_EQ(op.x, kTexts[i].x);
    EXPECT_EQ(op.y, kTexts[i].y);
    EXPECT_EQ(op.font, kTexts[i].font);
    EXPECT_EQ(op.text, kTexts[i].text);
  }
  const Op& rule = p.ops[1 + kTexts.size()];
  EXPECT_EQ(rule.kind, Op::Line);
  EXPECT_EQ(std::tie(rule.x, rule.y, rule.w, rule.h), std::make_tuple(365, 1250, 8115, 0));
}

TEST_F(PageFiles, HeadersMatchTheRecords) {
  const auto path = file("p.wmf");
  writeSample(path);
  const std::string b = slurp(QString::fromStdString(path));
  expectConsistentHeaders(b);
  EXPECT_EQ(u16(b, 10), 8500);
  EXPECT_EQ(u16(b, 12), 11000);
  Layout l = layoutOf(b);
  EXPECT_EQ(l.count[0x0F43], 1) << "one META_STRETCHDIB";
  EXPECT_EQ(l.count[0x0521], int(kTexts.size())) << "one META_TEXTOUT per text";
  // Fonts: Arial 10 bold, Arial 8, MS Sans Serif 9, Arial 10 — each once.
  EXPECT_EQ(l.count[0x02FB], 4) << "fonts are reused, not created per text";
  EXPECT_EQ(l.count[0x02FA], 1) << "one pen";
  EXPECT_EQ(l.count[0x01F0], 0) << "the objects are the player's to free when the page ends";
  EXPECT_EQ(l.objects, 5);
}

// Texts are stored in the Windows code page: what it holds comes back,
// anything else as "?", one for each character (a malformed byte is one).
TEST_F(PageFiles, TextsKeepWhatTheCodePageHolds) {
  const std::pair<std::string, std::string> cases[] = {
      {"Tetuán Ñandú", "Tetuán Ñandú"},
      {"€1.000 “así” – ok…", "€1.000 “así” – ok…"},
      {"Œuvre Šar Žaba ÿ", "Œuvre Šar Žaba ÿ"},
      {"日本 ok", "?? ok"},
      {"a😀b", "a?b"},
      {"a\x80" "b", "a?b"},
      {"ca\xC3", "ca?"},
      {"\xC3\xA1\xE2\x82", "á??"},
  };
  const auto path = file("ansi.wmf");
  {
    page::WmfWriter w(8500, 11000);
    int y = 100;
    for (const auto& [in, out] : cases) w.text(100, y += 200, Font{}, in);
    w.save(path);
  }
  const page::Page p = page::readWmf(path);
  ASSERT_EQ(p.ops.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(p.ops[i].text, cases[i].second) << cases[i].first;
}

TEST_F(PageFiles, DumpFormat) {
  const auto path = file("p.wmf");
  writeSample(path);
  EXPECT_EQ(page::dump(page::readWmf(path), 3),
            "page 3\n"
            "image 31 10 781 740\n"
            "text 917 10 \"Arial\" 10 bold \"Kaltro Ltda\"\n"
            "text 7323 21 \"Arial\" 8 \"Página     1\"\n"
            "text 917 250 \"Arial\" 8 \"ORVEN - Kaltro Ltda\"\n"
            "text 365 1300 \"MS Sans Serif\" 9 \"Descripción\"\n"
            "text 365 1500 \"Arial\" 10 \"dijo \\\"sí\\\" a C:\\\\TMP\"\n"
            "text 365 1700 \"Arial\" 10 bold \"Ñandú\"\n"
            "line 365 1250 8115 0\n"
            "line 365 1250 0 500\n");

  const auto second = file("q.wmf");
  {
    page::WmfWriter w(8500, 11000);
    w.text(100, 200, {}, "fin");
    w.save(second);
  }
  const auto out = file("dump.txt");
  page::dumpFiles({path, second}, out);
  const std::string all = slurp(QString::fromStdString(out));
  EXPECT_EQ(all.substr(0, 7), "page 1\n");
  EXPECT_NE(all.find("page 2\ntext 100 200 \"Arial\" 10 \"fin\"\n"), std::string::npos) << all;
}

// A page file from elsewhere may give its texts any size and place: the
// dump still lists every text once, by lines, and ends (a size whose half
// line overflowed an int made the first text end no line, for ever).
TEST(PageDump, TextsOfAnySizeAndPlaceAreListedOnceByLines) {
  for (const int size : {1, 0, -3, 19962360, INT32_MAX}) {
    SCOPED_TRACE(size);
    page::Page p{.width = 8500, .height = 11000};
    auto text = [&](int x, int y, const char* s) {
      p.ops.push_back({.kind = Op::Text, .x = x, .y = y, .font = {.size = size}, .text = s});
    };
    text(20, 5, "b");
    text(10, 5, "a");
    text(0, INT32_MAX, "z");
    text(0, INT32_MIN, "y");
    const std::string d = page::dump(p, 1);
    for (const char* s : {"\"a\"", "\"b\"", "\"y\"", "\"z\""}) {
      const size_t at = d.find(s);
      ASSERT_NE(at, std::string::npos) << s << "\n" << d;
      EXPECT_EQ(d.find(s, at + 1), std::string::npos) << s << " twice\n" << d;
    }
    EXPECT_LT(d.find("\"y\""), d.find("\"a\"")) << d;  // the top first
    EXPECT_LT(d.find("\"a\""), d.find("\"b\"")) << d;  // a line from the left
  }
}

// Between two records that change what texts draw over (a rule, a picture,
// a colour) a page's texts go out by font, each font selected once, the
// texts of one font in the order they were written; the page draws what
// the texts drew in that order, and the dump lists them as they read.
TEST_F(PageFiles, TextsOfARunGoOutByFontAndDrawTheSame) {
  const Font plain{.size = 8}, bold{.size = 8, .bold = true}, red{.size = 8, .color = 0xC00000};
  page::Page written{.width = 8500, .height = 11000};
  const auto path = file("runs.wmf");
  {
    page::WmfWriter w(8500, 11000);
    auto text = [&](int x, int y, const Font& f, const std::string& s) {
      w.text(x, y, f, s);
      written.ops.push_back({.kind = Op::Text, .x = x, .y = y, .font = f, .text = s});
    };
    for (int row = 0; row < 3; ++row) {
      text(400, 1000 + 200 * row, plain, "100" + std::to_string(row));
      text(1200, 1000 + 200 * row, bold, "Equipo " + std::to_string(row));
      text(3500, 1010 + 200 * row, plain, "KM");
    }
    text(1230, 1005, plain, "sobre");  // over the first bold text
    w.line(400, 1700, 7000, 0);
    written.ops.push_back({.kind = Op::Line, .x = 400, .y = 1700, .w = 7000, .h = 0});
    text(400, 1800, bold, "Total");
    text(1200, 1800, plain, "3");
    text(1600, 1800, {.size = 10}, "diez");  // a font the page has not used yet
    text(2000, 1800, red, "rojo");
    text(3000, 1800, plain, "fin");
    w.save(path);
  }
  const std::string b = slurp(QString::fromStdString(path));
  expectConsistentHeaders(b);
  Layout l = layoutOf(b);
  // Plain and bold in the first run, the pen, plain and the new font after
  // the rule (bold is still selected), plain again for the red text, whose
  // font only its colour tells from the plain one.
  EXPECT_EQ(l.count[0x012D], 6) << "selects";
  EXPECT_EQ(l.count[0x0209], 2) << "text colours: red, black again (a player starts with black)";

  const page::Page p = page::readWmf(path);
  std::vector<std::string> order;
  for (const Op& op : p.ops) order.push_back(op.kind == Op::Line ? "|" : op.text);
  EXPECT_EQ(order, (std::vector<std::string>{"1000", "KM", "1001", "KM", "1002", "KM", "sobre", "Equipo 0",
                                             "Equipo 1", "Equipo 2", "|", "Total", "3", "diez", "rojo", "fin"}));
  EXPECT_EQ(p.ops[11].font, bold);
  EXPECT_EQ(p.ops[14].font, red);

  std::vector<std::string> read;
  std::istringstream dumped(page::dump(p, 1));
  for (std::string line; std::getline(dumped, line);)
    if (line.rfind("text ", 0) == 0) read.push_back(line.substr(line.rfind(" \"") + 2, std::string::npos));
  EXPECT_EQ(read, (std::vector<std::string>{"1000\"", "Equipo 0\"", "sobre\"", "KM\"", "1001\"", "Equipo 1\"",
                                            "KM\"", "1002\"", "Equipo 2\"", "KM\"", "Total\"", "3\"", "diez\"",
                                            "rojo\"", "fin\""}));

  auto draw = [](const page::Page& page) {
    QImage img(1275, 1650, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    page::play(page, painter, 150);
    return img;
  };
  const QImage before = draw(written), after = draw(p);
  int worst = 0, inked = 0;
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x) {
      const QRgb a = before.pixel(x, y), c = after.pixel(x, y);
      inked += qGray(a) < 128;
      worst = std::max({worst, std::abs(qRed(a) - qRed(c)), std::abs(qGreen(a) - qGreen(c)),
                        std::abs(qBlue(a) - qBlue(c))});
    }
  EXPECT_GT(inked, 1000);
  // Glyphs of one colour over each other blend alike in either order, but
  // for the rounding of an 8-bit channel.
  EXPECT_LE(worst, 1);

  // An independent reader gives every text its own weight and size: a font
  // is created just before it is first selected, not among texts of the
  // font selected before it (that reader takes a new font for the selected
  // one).
  const auto svg = file("runs.svg");
  const Ran r = run(QStringLiteral("wmf2svg"),
                    {QStringLiteral("-o"), QString::fromStdString(svg), QString::fromStdString(path)});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string drawn = slurp(QString::fromStdString(svg));
  std::map<std::string, std::string> styles;  // text, its weight and size
  for (size_t at = drawn.find("<text"); at != std::string::npos; at = drawn.find("<text", at + 1)) {
    const size_t weight = drawn.find("font-weight:", at), size = drawn.find("font-size:", at);
    const size_t open = drawn.find('>', at), close = drawn.find("</text>", at);
    ASSERT_NE(close, std::string::npos);
    styles[drawn.substr(open + 1, close - open - 1)] =
        drawn.substr(weight, drawn.find(';', weight) - weight) + drawn.substr(size, drawn.find(';', size) - size);
  }
  for (const Op& op : written.ops) {
    if (op.kind != Op::Text) continue;
    SCOPED_TRACE(op.text);
    const Op& twin = op.font.size == 10 ? op : *std::find_if(written.ops.begin(), written.ops.end(), [&](const Op& o) {
      return o.kind == Op::Text && o.font.bold == op.font.bold && o.font.size == op.font.size;
    });
    ASSERT_TRUE(styles.count(op.text));
    EXPECT_EQ(styles[op.text], styles[twin.text]);
    EXPECT_EQ(styles[op.text].find(op.font.bold ? "bold" : "normal") != std::string::npos, true) << styles[op.text];
  }
  EXPECT_NE(styles["diez"], styles["3"]);

  // More fonts in a run than a page keeps alive: the run goes out before
  // a font of it is deleted, and every text keeps its own.
  const auto many = file("many.wmf");
  {
    page::WmfWriter w(8500, 11000);
    for (int i = 0; i < 40; ++i) w.text(100 + 200 * (i % 20), 1000, {.size = 6 + i % 20}, std::to_string(i));
    w.save(many);
  }
  expectConsistentHeaders(slurp(QString::fromStdString(many)));
  const page::Page m = page::readWmf(many);
  ASSERT_EQ(m.ops.size(), 40u);
  std::set<std::pair<std::string, int>> sizes;
  for (const Op& op : m.ops) sizes.insert({op.text, op.font.size});
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(sizes.count({std::to_string(i), 6 + i % 20})) << i;
}

// An italic text keeps its slant on the page file, in the dump and in the
// PDF, where it takes the italic face of its family.
TEST_F(PageFiles, ItalicTextKeepsItsSlantThroughEveryOutput) {
  const auto path = file("p001.wmf");
  {
    page::WmfWriter w(8500, 11000);
    w.text(2958, 10, {.face = "Arial", .size = 8, .bold = true, .italic = true}, "Total");
    w.text(3385, 10, {.face = "Arial", .size = 8, .bold = true}, "Aceite");
    w.save(path);
  }
  const page::Page p = page::readWmf(path);
  ASSERT_EQ(p.ops.size(), 2u);
  EXPECT_TRUE(p.ops[0].font.italic);
  EXPECT_FALSE(p.ops[1].font.italic);
  EXPECT_EQ(page::dump(p, 1),
            "page 1\n"
            "text 2958 10 \"Arial\" 8 bold italic \"Total\"\n"
            "text 3385 10 \"Arial\" 8 bold \"Aceite\"\n");

  const auto pdf = file("out.pdf");
  page::renderPdf({path}, pdf);
  const Ran fonts = run(QStringLiteral("pdffonts"), {QString::fromStdString(pdf)});
  ASSERT_EQ(fonts.status, 0);
  EXPECT_NE(fonts.out.find("LiberationSans-BoldItalic"), std::string::npos) << fonts.out;
  EXPECT_NE(fonts.out.find("LiberationSans-Bold "), std::string::npos) << fonts.out;
}

TEST_F(PageFiles, TextOutsideTheAnsiCodePageBecomesQuestionMarks) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"€ 1.000", "€ 1.000"},  // in Windows-1252 at 0x80
      {"“citas” – guion", "“citas” – guion"},
      {"año 中文 ok", "año ?? ok"},
      {"emoji 😀", "emoji ?"},
  };
  for (const auto& c : cases) {
    const auto path = file("t.wmf");
    page::WmfWriter w(8500, 11000);
    w.text(0, 0, {}, c.in);
    w.save(path);
    const auto p = page::readWmf(path);
    ASSERT_EQ(p.ops.size(), 1u);
    EXPECT_EQ(p.ops[0].text, c.out);
  }
}

TEST_F(PageFiles, IndependentReaderConvertsThePage) {
  const auto path = file("p.wmf");
  writeSample(path);
  const auto svg = file("p.svg");
  const Ran r = run(QStringLiteral("wmf2svg"),
                    {QStringLiteral("-o"), QString::fromStdString(svg), QString::fromStdString(path)});
  ASSERT_EQ(r.status, 0) << "wmf2svg failed";
  const std::string s = slurp(QString::fromStdString(svg));
  EXPECT_NE(s.find("<svg"), std::string::npos);
  EXPECT_NE(s.find("Kaltro Ltda"), std::string::npos);
  EXPECT_NE(s.find("ORVEN - Kaltro Ltda"), std::string::npos);
  EXPECT_NE(s.find("Descripci"), std::string::npos);
  EXPECT_NE(s.find("gina"), std::string::npos);
  EXPECT_NE(s.find("<image"), std::string::npos) << "the logo";
}

// Images go into page files as palette bitmaps. Each case is checked
// through our reader and through wmf2svg, whose run-length decoder shears
// rows that are not whole 32-bit words.
TEST_F(PageFiles, ImagesArePaletteBitmapsBothReadersDraw) {
  auto flat = [](int width) {
    QImage img(width, 90, QImage::Format_RGB32);
    img.fill(QColor(0x1F, 0x3A, 0x5F));
    for (int y = 20; y < 70; ++y)
      for (int x = 30 + y / 2; x < 90; ++x) img.setPixel(x, y, qRgb(0xE8, 0xA0, 0x3C));
    return img;
  };
  auto photo = [] {
    QImage img(77, 61, QImage::Format_RGB32);  // an odd width, kept as it is
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(x * 3, y * 4, (x + y) * 2));
    return img;
  };
  struct Case {
    const char* name;
    QImage image;
    int bits;
    uint32_t compression;
    int maxError;  // per channel, against the source
  } cases[] = {
      {"two flat colours", flat(120), 4, 2, 0},
      {"rows not in whole words stay unpacked", flat(118), 4, 0, 0},
      {"a gradient", photo(), 8, 0, 16},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = file("source.png"), path = file("img.wmf"), svg = file("img.svg");
    ASSERT_TRUE(c.image.save(QString::fromStdString(source)));
    {
      page::WmfWriter w(8500, 11000);
      // At its natural size, so the bitmap keeps the source's pixels.
      const int wt = c.image.width() * 10, ht = c.image.height() * 10;
      ASSERT_TRUE(w.image(0, 0, wt, ht, source));
      w.save(path);
    }
    const auto p = page::readWmf(path);
    ASSERT_EQ(p.images.size(), 1u);
    const std::string dib(p.images[0].begin(), p.images[0].end());
    EXPECT_EQ(u16(dib, 14), c.bits);
    EXPECT_EQ(u32(dib, 16), c.compression);
    EXPECT_LE(u32(dib, 32), c.bits == 4 ? 16u : 256u) << "colours used";

    const Ran r = run(QStringLiteral("wmf2svg"),
                      {QStringLiteral("-o"), QString::fromStdString(svg), QString::fromStdString(path)});
    ASSERT_EQ(r.status, 0);
    QImage drawn;
    for (const QString& f : QDir(dir.path()).entryList({QStringLiteral("img-*.png")}))
      drawn = QImage(dir.filePath(f));
    ASSERT_FALSE(drawn.isNull()) << "wmf2svg wrote no picture";
    ASSERT_EQ(drawn.size(), c.image.size());
    int worst = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) {
        const QRgb a = drawn.pixel(x, y), b = c.image.pixel(x, y);
        worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b))});
      }
    EXPECT_LE(worst, c.maxError);
    for (const QString& f : QDir(dir.path()).entryList({QStringLiteral("img*")})) QFile::remove(dir.filePath(f));
  }
}

TEST_F(PageFiles, StampingInPlaceGivesTheSameFileAsRewritingIt) {
  const auto a = file("a.wmf"), b = file("b.wmf");
  writeSample(a);
  writeSample(b);
  for (bool atomic : {true, false}) {
    const auto& path = atomic ? a : b;
    page::appendText(path, 7000, 10600, {.size = 8}, "1 / 3", atomic);
    page::appendText(path, 7000, 10750, {.size = 8, .bold = true}, "Página 1", atomic);
  }
  EXPECT_EQ(slurp(QString::fromStdString(a)), slurp(QString::fromStdString(b)));
  expectConsistentHeaders(slurp(QString::fromStdString(b)));
  const page::PageSize size = page::readPageSize(b);
  const page::Page p = page::readWmf(b);
  EXPECT_EQ(std::tie(size.width, size.height), std::tie(p.width, p.height));
}

TEST_F(PageFiles, AppendTextStampsThePageNumberLast) {
  const auto path = file("p.wmf");
  writeSample(path);
  page::appendText(path, 7000, 10600, {.size = 8}, "1 / 3");
  page::appendText(path, 7000, 10750, {.size = 8, .bold = true}, "Página 1");

  const std::string b = slurp(QString::fromStdString(path));
  expectConsistentHeaders(b);
  const auto p = page::readWmf(path);
  ASSERT_GE(p.ops.size(), 2u);
  const Op& stamp = p.ops[p.ops.size() - 2];
  EXPECT_EQ(stamp.kind, Op::Text);
  EXPECT_EQ(std::tie(stamp.x, stamp.y, stamp.text), std::make_tuple(7000, 10600, std::string("1 / 3")));
  EXPECT_EQ(stamp.font, (Font{.size = 8}));
  EXPECT_EQ(p.ops.back().text, "Página 1");
  EXPECT_TRUE(p.ops.back().font.bold);
  // Everything before the stamps is untouched.
  EXPECT_EQ(p.ops.size(), 1 + kTexts.size() + 2 + 2);

  const auto svg = file("p.svg");
  const Ran r = run(QStringLiteral("wmf2svg"),
                    {QStringLiteral("-o"), QString::fromStdString(svg), QString::fromStdString(path)});
  ASSERT_EQ(r.status, 0);
  const std::string s = slurp(QString::fromStdString(svg));
  EXPECT_NE(s.find("1 / 3"), std::string::npos);
  EXPECT_NE(s.find("Descripci"), std::string::npos);
}

// A stamp sets only what the page leaves otherwise than it needs: on the
// writer's pages its font and, when it is not the page's last, its colour;
// after a page whose window, or something not followed, differs, a saved
// context with the whole mapping. Either way it lands where it was asked.
TEST_F(PageFiles, AStampAddsOnlyWhatThePageLeavesUnset) {
  auto rec = [](uint16_t f, std::vector<uint16_t> params) {
    std::string r;
    const uint32_t words = uint32_t(3 + params.size());
    for (int i = 0; i < 4; ++i) r.push_back(char(words >> (8 * i)));
    r.push_back(char(f & 0xFF));
    r.push_back(char(f >> 8));
    for (uint16_t p : params) r.push_back(char(p & 0xFF)), r.push_back(char(p >> 8));
    return r;
  };
  const uint16_t SAVEDC = 0x001E, RESTOREDC = 0x0127, WINDOWEXT = 0x020C, VIEWPORTORG = 0x020D,
                 CREATEFONT = 0x02FB, SELECT = 0x012D, COLOR = 0x0209, TEXTOUT = 0x0521, DELETE = 0x01F0,
                 MAPMODE = 0x0103, WINDOWORG = 0x020B, BKMODE = 0x0102, ALIGN = 0x012E;
  const std::vector<uint16_t> lean = {CREATEFONT, SELECT, TEXTOUT, 0};
  const std::vector<uint16_t> whole = {SAVEDC, MAPMODE, WINDOWORG, WINDOWEXT, CREATEFONT, SELECT, COLOR,
                                       BKMODE,  ALIGN,   TEXTOUT,   RESTOREDC, DELETE,     0};
  struct Case {
    const char* name;
    std::string extra;  // records the page ends with
    uint32_t color;
    std::vector<uint16_t> added;
  } cases[] = {
      {"the writer's page", "", 0, lean},
      {"another colour", "", 0xC00000, {CREATEFONT, SELECT, COLOR, TEXTOUT, 0}},
      {"a window of its own", rec(WINDOWEXT, {5500, 4250}), 0, whole},
      {"a viewport", rec(VIEWPORTORG, {10, 10}), 0, whole},
      {"a window given back", rec(SAVEDC, {}) + rec(WINDOWEXT, {5500, 4250}) + rec(RESTOREDC, {0xFFFF}), 0, lean},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = file("s.wmf");
    {
      page::WmfWriter w(8500, 11000);
      w.text(100, 100, {.size = 10, .bold = true}, "antes");
      w.line(100, 400, 8000, 0);
      w.save(path);
    }
    std::string b = slurp(QString::fromStdString(path));
    b.insert(b.size() - 6, c.extra);
    const uint32_t size = uint32_t((b.size() - 22) / 2);
    for (int i = 0; i < 4; ++i) b[22 + 6 + i] = char(size >> (8 * i));
    std::ofstream(path, std::ios::binary) << b;
    const size_t before = layoutOf(b).order.size() - 1;  // the end moves behind the stamp

    page::appendText(path, 7000, 10600, {.size = 6, .color = c.color}, "1 / 3", false);
    const std::string stamped = slurp(QString::fromStdString(path));
    expectConsistentHeaders(stamped);
    const Layout l = layoutOf(stamped);
    EXPECT_EQ(std::vector<uint16_t>(l.order.begin() + long(before), l.order.end()), c.added);
    const page::Page p = page::readWmf(path);
    ASSERT_FALSE(p.ops.empty());
    const Op& stamp = p.ops.back();
    EXPECT_EQ(std::tie(stamp.x, stamp.y, stamp.text), std::make_tuple(7000, 10600, std::string("1 / 3")));
    EXPECT_EQ(stamp.font, (Font{.size = 6, .color = c.color}));
    const auto svg = file("s.svg");
    const Ran r = run(QStringLiteral("wmf2svg"),
                      {QStringLiteral("-o"), QString::fromStdString(svg), QString::fromStdString(path)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(slurp(QString::fromStdString(svg)).find(">1 / 3</text>"), std::string::npos) << r.err;
  }
}

// A page file from another program may set a window of its own: what it
// draws after that is scaled, on the page and in the print file alike
// (positions and sizes), and what it drew before stays where it was.
TEST_F(PageFiles, AWindowOfItsOwnScalesWhatFollowsInThePrintFileToo) {
  const auto path = file("w.wmf"), pdf = file("w.pdf");
  {
    page::WmfWriter w(8500, 11000);
    w.text(1000, 1000, {.size = 10}, "antes");
    w.save(path);
  }
  std::string b = slurp(QString::fromStdString(path));
  auto rec = [](uint16_t f, const std::string& params) {
    std::string r;
    const auto words = uint32_t(3 + params.size() / 2);
    for (int i = 0; i < 4; ++i) r.push_back(char(words >> (8 * i)));
    r += {char(f & 0xFF), char(f >> 8)};
    return r + params;
  };
  auto u16s = [](std::initializer_list<int> v) {
    std::string r;
    for (int x : v) r += {char(x & 0xFF), char((x >> 8) & 0xFF)};
    return r;
  };
  // Half the page's extent each way: a unit is two thousandths of an inch.
  const std::string window = rec(0x020C, u16s({5500, 4250}));
  const std::string text = rec(0x0521, u16s({5}) + "doble" + std::string(1, '\0') + u16s({2500, 1500}));
  b.insert(b.size() - 6, window + text);
  const auto words = uint32_t((b.size() - 22) / 2);
  for (int i = 0; i < 4; ++i) b[22 + 6 + i] = char(words >> (8 * i));
  std::ofstream(path, std::ios::binary) << b;

  const page::Page p = page::readWmf(path);
  ASSERT_EQ(p.ops.size(), 2u);
  EXPECT_EQ(std::tie(p.ops[0].x, p.ops[0].y, p.ops[0].font.size), std::make_tuple(1000, 1000, 10));
  EXPECT_EQ(std::tie(p.ops[1].x, p.ops[1].y, p.ops[1].text), std::make_tuple(3000, 5000, std::string("doble")));
  EXPECT_EQ(p.ops[1].font.size, 20);

  page::renderPdf({path}, pdf);
  const auto html = file("w.html");
  const Ran r = run(QStringLiteral("pdftotext"),
                    {QStringLiteral("-bbox"), QString::fromStdString(pdf), QString::fromStdString(html)});
  ASSERT_EQ(r.status, 0);
  const std::string boxes = slurp(QString::fromStdString(html));
  for (const auto& [word, x, size] : {std::tuple{std::string("antes"), 1000, 10}, {std::string("doble"), 3000, 20}}) {
    SCOPED_TRACE(word);
    const size_t at = boxes.find(">" + word + "<");
    ASSERT_NE(at, std::string::npos) << boxes;
    const size_t from = boxes.rfind("<word", at);
    auto attr = [&](const char* name) {
      const size_t a = boxes.find(std::string(name) + "=\"", from) + std::strlen(name) + 2;
      return std::stod(boxes.substr(a, boxes.find('"', a) - a)) * 1000 / 72;
    };
    EXPECT_NEAR(attr("xMin"), x, 2.0);
    EXPECT_NEAR(attr("xMax") - attr("xMin"), text::width({.size = size}, word), 2.0);
  }
}

// A page file from elsewhere may hold records we do not draw and objects
// we do not know; they are skipped, and object numbering still holds.
TEST_F(PageFiles, ReaderSkipsRecordsItDoesNotDraw) {
  const auto path = file("p.wmf");
  {
    page::WmfWriter w(8500, 11000);
    w.text(100, 100, {}, "antes");
    w.save(path);
  }
  std::string b = slurp(QString::fromStdString(path));
  auto rec = [](uint16_t f, std::vector<uint16_t> params) {
    std::string r;
    const uint32_t words = uint32_t(3 + params.size());
    for (int i = 0; i < 4; ++i) r.push_back(char(words >> (8 * i)));
    r.push_back(char(f & 0xFF));
    r.push_back(char(f >> 8));
    for (uint16_t p : params) r.push_back(char(p & 0xFF)), r.push_back(char(p >> 8));
    return r;
  };
  const std::string extra = rec(0x0104, {13}) +                 // SETROP2
                            rec(0x02FC, {0, 0x00FF, 0, 0}) +   // CREATEBRUSHINDIRECT, slot 0
                            rec(0x012D, {0}) +                 // SELECTOBJECT
                            rec(0x041B, {200, 300, 100, 100}) +  // RECTANGLE
                            rec(0x0201, {0xFFFF, 0x00FF});     // SETBKCOLOR
  b.insert(b.size() - 6, extra);  // before META_EOF
  const uint32_t size = uint32_t((b.size() - 22) / 2);
  for (int i = 0; i < 4; ++i) b[22 + 6 + i] = char(size >> (8 * i));
  {
    std::ofstream(path, std::ios::binary) << b;
  }
  page::appendText(path, 500, 600, {.face = "Arial", .size = 12}, "después");
  expectConsistentHeaders(slurp(QString::fromStdString(path)));
  const auto p = page::readWmf(path);
  ASSERT_EQ(p.ops.size(), 2u);
  EXPECT_EQ(p.ops[0].text, "antes");
  EXPECT_EQ(p.ops[1].text, "después");
  EXPECT_EQ(p.ops[1].font, (Font{.size = 12}));
}

TEST_F(PageFiles, InvalidFilesAreFormatErrors) {
  const auto good = file("good.wmf");
  writeSample(good);
  const std::string b = slurp(QString::fromStdString(good));
  std::string badSum = b;
  badSum[20] ^= 0x55;
  std::string badRecord = b;
  badRecord[40] = 1;  // first record claims one word
  badRecord[41] = badRecord[42] = badRecord[43] = 0;
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"text", "#REPORT,AT(365,1292,8115,7698)\n"},
      {"truncated", b.substr(0, b.size() / 2)},
      {"no end record", b.substr(0, b.size() - 6)},
      {"checksum", badSum},
      {"record size", badRecord},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const auto path = file("bad.wmf");
    {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    EXPECT_THROW(page::readWmf(path), page::FormatError);
    EXPECT_THROW(page::appendText(path, 0, 0, {}, "x"), page::FormatError);
  }
  EXPECT_THROW(page::readWmf(file("missing.wmf")), page::IoError);
}

// Damaged files are read or refused, never read out of bounds.
TEST_F(PageFiles, DamagedFilesNeverCrashTheReader) {
  const auto good = file("good.wmf");
  writeSample(good);
  const std::string b = slurp(QString::fromStdString(good));
  std::mt19937 random(7);
  const auto path = file("damaged.wmf");
  for (int i = 0; i < 300; ++i) {
    std::string d = b;
    for (int k = 0; k < 4; ++k) d[random() % 400] = char(random());
    if (i % 3 == 0) d.resize(random() % d.size());
    {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << d;
    }
    try {
      page::readWmf(path);
    } catch (const page::FormatError&) {
    }
  }
}

// A page file from elsewhere whose window is one unit over a box of 65,535
// units of an inch each: the units that fall on the page draw where they
// are, those far past it stay far past it (not wrapped round onto it), and
// every output takes the page.
TEST_F(PageFiles, AFileMappedFarPastThePageKeepsWhatFallsOffItOff) {
  std::string body;
  auto word = [](std::string& b, int v) { b.push_back(char(v & 0xFF)), b.push_back(char((v >> 8) & 0xFF)); };
  auto rec = [&](uint16_t f, const std::vector<int>& params, const std::string& tail = "") {
    const size_t words = 3 + params.size() + tail.size() / 2;
    word(body, int(words & 0xFFFF));
    word(body, int(words >> 16));
    word(body, f);
    for (int v : params) word(body, v);
    body += tail;
  };
  rec(0x020B, {0, 0});  // SETWINDOWORG
  rec(0x020C, {1, 1});  // SETWINDOWEXT: one unit is the whole box
  std::string face("Arial\0\0\0", 8);
  rec(0x02FB, {-32767, 0, 0, 0, 400, 0, 0, 0, 0}, face);  // CREATEFONTINDIRECT, 32,767 units high
  rec(0x012D, {0});                                        // SELECTOBJECT
  auto textOut = [&](int x, int y, std::string t) {
    const int len = int(t.size());
    if (t.size() % 2) t.push_back('\0');
    std::vector<int> params{len};
    std::string tail = t;
    word(tail, y);
    word(tail, x);
    rec(0x0521, params, tail);  // TEXTOUT
  };
  textOut(0, 0, "cero");
  textOut(1, 1, "uno");
  textOut(32767, -32768, "lejos");
  rec(0x0214, {-32768, -32768});  // MOVETO
  rec(0x0213, {32767, 32767});    // LINETO
  std::string dib;  // one white pixel, 24 bits
  for (int v : {40, 0, 1, 0, 1, 0, 1, 24, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}) word(dib, v);
  dib += std::string("\xFF\xFF\xFF\0", 4);
  rec(0x0F43, {0x0020, 0x00CC, 0, 1, 1, 0, 0, -32768, 32767, 0, 0}, dib);  // STRETCHDIB, SRCCOPY
  rec(0x0000, {});                                                          // EOF
  std::string b;
  for (int v : {0xCDD7, 0x9AC6, 0, -32768, -32768, 32767, 32767, 1, 0, 0}) word(b, v);
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= u16(b, i);
  word(b, sum);
  const size_t words = 9 + body.size() / 2;
  for (int v : {1, 9, 0x0300, int(words & 0xFFFF), int(words >> 16), 1, 0, 0, 0}) word(b, v);
  b += body;
  const auto path = file("lejos.wmf");
  {
    std::ofstream(path, std::ios::binary) << b;
  }

  const page::Page p = page::readWmf(path);
  const int side = 65535 * 1000;
  ASSERT_EQ(p.width, side);
  ASSERT_EQ(p.height, side);
  ASSERT_EQ(p.ops.size(), 5u);
  EXPECT_EQ(p.ops[0].text, "cero");
  EXPECT_EQ(std::pair(p.ops[0].x, p.ops[0].y), std::pair(0, 0));
  EXPECT_EQ(p.ops[1].text, "uno");
  EXPECT_EQ(std::pair(p.ops[1].x, p.ops[1].y), std::pair(side, side));
  EXPECT_EQ(p.ops[2].text, "lejos");
  EXPECT_GT(p.ops[2].x, side) << "right of the page";
  EXPECT_LT(p.ops[2].y, -side) << "above the page";
  for (const Op& op : {p.ops[0], p.ops[1], p.ops[2]}) {
    EXPECT_GT(op.font.size, 1000000) << "a text taller than the page stays very tall";
    EXPECT_LT(op.font.size, INT_MAX / 1000);
  }
  const Op& rule = p.ops[3];
  ASSERT_EQ(rule.kind, Op::Line);
  EXPECT_LT(rule.x, -side);
  EXPECT_LT(rule.y, -side);
  EXPECT_GT(rule.x + rule.w, 2 * side) << "the rule crosses the page";
  EXPECT_GT(rule.y + rule.h, 2 * side);
  const Op& image = p.ops[4];
  ASSERT_EQ(image.kind, Op::Image);
  EXPECT_EQ(std::pair(image.x, image.y), std::pair(0, 0));
  EXPECT_GT(image.w, side);
  EXPECT_LT(image.h, -side);

  const std::string d = page::dump(p, 1);
  EXPECT_NE(d.find("\"cero\""), std::string::npos) << d;
  const auto pdf = file("lejos.pdf");
  page::renderPdf({path}, pdf);
  const Ran info = run(QStringLiteral("pdfinfo"), {QString::fromStdString(pdf)});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(field(info.out, "Pages"), "1");
}

TEST_F(PageFiles, FailedSaveThrowsAndLeavesNothing) {
  const char* paths[] = {"/nonexistent-vartu-dir/sub/p001.wmf", "/proc/vartu-p001.wmf"};
  for (const char* path : paths) {
    SCOPED_TRACE(path);
    page::WmfWriter w(8500, 11000);
    w.text(0, 0, {}, "x");
    EXPECT_THROW(w.save(path), page::IoError);
    EXPECT_FALSE(QFile::exists(QString::fromUtf8(path)));
    EXPECT_THROW(page::dumpFiles({}, std::string(path) + ".txt"), page::IoError);
  }
}

// A full disk, simulated by a file-size limit: whether the write fails
// half-way or only with its last bytes (those written when the file is
// renamed into place), every output throws, says why, and neither it nor
// its temporary file remains.
TEST_F(PageFiles, WriteFailureHalfWayLeavesNothing) {
  auto writePage = [](const std::string& out, bool logo) {
    page::WmfWriter w(8500, 11000);
    w.text(1000, 1000, {}, "Hoja");
    if (logo) w.image(0, 0, 8500, 11000, ":/vartu/KALTRO.JPG");
    w.save(out);
  };
  const auto small = file("small.wmf"), large = file("large.wmf");
  writePage(small, false);
  writePage(large, true);
  struct Output {
    const char* name;
    std::function<void(const std::string&)> write;
  };
  const std::vector<Output> outputs = {
      {"pagina.wmf", [&](const std::string& out) { writePage(out, false); }},
      {"imagen.wmf", [&](const std::string& out) { writePage(out, true); }},
      {"out.pdf", [&](const std::string& out) { page::renderPdf({small, large}, out); }},
      {"out.txt", [&](const std::string& out) { page::dumpFiles({small, large}, out); }},
      {"png",
       [&](const std::string& out) {
         std::filesystem::create_directory(out);
         page::renderPng({large}, out, 40);
       }},
  };
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  for (const Output& o : outputs) {
    QTemporaryDir whole, full;
    const std::string wholePath = whole.filePath(QString::fromUtf8(o.name)).toStdString();
    o.write(wholePath);
    const QFileInfo made(QString::fromStdString(wholePath));
    const qint64 size =
        made.isDir() ? QFileInfo(made.filePath() + QStringLiteral("/page-001.png")).size() : made.size();
    ASSERT_GT(size, 100) << o.name;
    for (const qint64 limit : {size / 2, size - 1}) {
      SCOPED_TRACE(std::string(o.name) + " limited to " + std::to_string(limit) + " of " + std::to_string(size));
      const std::string path = full.filePath(QString::fromUtf8(o.name)).toStdString();
      if (made.isDir()) QDir().mkpath(QString::fromStdString(path));
      rlimit limited = old;
      limited.rlim_cur = rlim_t(limit);
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
      std::string error;
      try {
        o.write(path);
      } catch (const page::IoError& e) {
        error = e.what();
      }
      setrlimit(RLIMIT_FSIZE, &old);
      EXPECT_NE(error.find("No se pudo escribir el archivo " + path), std::string::npos) << error;
      EXPECT_NE(error.find(": el archivo supera el tamaño permitido"), std::string::npos) << error;
      QDir left(made.isDir() ? QString::fromStdString(path) : full.path());
      EXPECT_TRUE(left.entryList(QDir::Files | QDir::Hidden).isEmpty())
          << left.entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
    }
  }
  std::signal(SIGXFSZ, oldHandler);
}

TEST_F(PageFiles, ImagesThatAreNotImagesDrawNothing) {
  const auto notImage = file("logo.jpg");
  {
    std::ofstream(notImage) << "not a picture";
  }
  page::WmfWriter w(8500, 11000);
  EXPECT_FALSE(w.image(0, 0, 100, 100, notImage));
  EXPECT_FALSE(w.image(0, 0, 100, 100, file("absent.jpg")));
  EXPECT_FALSE(w.image(0, 0, 100, 100, std::vector<unsigned char>{1, 2, 3}));
  QFile logo(QStringLiteral(":/vartu/KALTRO.JPG"));
  ASSERT_TRUE(logo.open(QIODevice::ReadOnly));
  const QByteArray jpg = logo.readAll();
  EXPECT_TRUE(w.image(10, 20, 300, 200, std::vector<unsigned char>(jpg.begin(), jpg.end())));
  const auto path = file("p.wmf");
  w.save(path);
  const auto p = page::readWmf(path);
  ASSERT_EQ(p.ops.size(), 1u);
  EXPECT_EQ(page::dump(p, 1), "page 1\nimage 10 20 300 200\n");
}

namespace {

// A page file of one picture, its bitmap as given: what the writer never
// makes, as a file from elsewhere may hold it. The picture stands at one
// inch from the corner, one dot a hundredth of an inch.
std::string pageOfBitmap(const std::string& dib, int width, int height) {
  std::string out;
  auto u16 = [&out](unsigned v) { out.push_back(char(v & 0xFF)), out.push_back(char(v >> 8 & 0xFF)); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  const std::string bits = dib.size() % 2 ? dib + '\0' : dib;
  const uint32_t record = uint32_t(3 + 11 + bits.size() / 2);
  u32(0x9AC6CDD7), u16(0), u16(0), u16(0), u16(8500), u16(11000), u16(1000), u32(0);
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(uint8_t(out[i]) | uint8_t(out[i + 1]) << 8);
  u16(sum);
  u16(1), u16(9), u16(0x300), u32(9 + record + 3), u16(0), u32(record), u16(0);
  u32(record), u16(0x0F43), u32(0x00CC0020), u16(0);
  u16(unsigned(height)), u16(unsigned(width)), u16(0), u16(0);
  u16(unsigned(height * 10)), u16(unsigned(width * 10)), u16(1000), u16(1000);
  out += bits;
  u32(3), u16(0);
  return out;
}

// BITMAPINFOHEADER, colour table (BGR0 each) and bits.
std::string bitmap(int width, int height, int bits, uint32_t compression, uint32_t used,
                   const std::vector<QRgb>& colours, const std::vector<uint8_t>& data) {
  std::string out;
  auto u32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i) & 0xFF));
  };
  u32(40), u32(uint32_t(width)), u32(uint32_t(height));
  out += std::string{1, 0, char(bits), 0};
  u32(compression), u32(0), u32(0), u32(0), u32(used), u32(0);
  for (QRgb c : colours) out += std::string{char(qBlue(c)), char(qGreen(c)), char(qRed(c)), 0};
  out.append(data.begin(), data.end());
  return out;
}

}  // namespace

// Every pixel of a picture that its bitmap leaves out is a colour the
// bitmap chose (its first colour entry; black past the table and in true
// colour), never what the memory under it held before: in the print file's
// image, the page pictures and the preview alike. The heap is filled with
// another byte for every allocation while they are made.
TEST_F(PageFiles, PixelsABitmapLeavesOutAreItsFirstColourInEveryOutput) {
  const QRgb ground = qRgb(0x20, 0x40, 0x60), ink = qRgb(0xF0, 0xE0, 0xD0), red = qRgb(0xC0, 0x10, 0x10);
  const std::vector<QRgb> palette{ground, ink, red};
  struct Case {
    const char* name;
    std::string dib;
    std::vector<std::string> rows;  // top first: 0 ground, 1 ink, 2 red, k black
  } cases[] = {
      {"run-length 8 ends the bitmap after a row",
       bitmap(8, 4, 8, 1, 3, palette, {8, 1, 0, 0, 0, 1}),
       {"00000000", "00000000", "00000000", "11111111"}},
      {"run-length 8 jumps past rows and columns",
       bitmap(8, 4, 8, 1, 3, palette, {4, 1, 0, 2, 2, 2, 2, 2, 0, 1}),
       {"00000000", "00000022", "00000000", "11110000"}},
      {"run-length 8 cut inside a stretch of indexes",
       bitmap(8, 4, 8, 1, 3, palette, {2, 2, 0, 0, 0, 5, 1, 2, 1}),
       {"00000000", "00000000", "12100000", "22000000"}},
      {"run-length 8 cut inside a jump", bitmap(8, 4, 8, 1, 3, palette, {3, 1, 0, 2, 5}),
       {"00000000", "00000000", "00000000", "11100000"}},
      {"run-length 8 runs past the row's end", bitmap(8, 4, 8, 1, 3, palette, {12, 2, 0, 0, 1, 1, 0, 1}),
       {"00000000", "00000000", "10000000", "22222222"}},
      {"run-length 4 ends the bitmap early", bitmap(8, 4, 4, 2, 3, palette, {5, 0x12, 0, 1}),
       {"00000000", "00000000", "00000000", "12121000"}},
      {"run-length 4 without its end", bitmap(8, 4, 4, 2, 3, palette, {0, 0, 0, 3, 0x21, 0x20}),
       {"00000000", "00000000", "21200000", "00000000"}},
      {"rows of 8 bits cut short", bitmap(8, 4, 8, 0, 3, palette, std::vector<uint8_t>(12, 1)),
       {"00000000", "00000000", "11110000", "11111111"}},
      {"rows of 4 bits cut short", bitmap(8, 4, 4, 0, 3, palette, {0x12, 0x12, 0x12, 0x12, 0x21, 0x21}),
       {"00000000", "00000000", "21210000", "12121212"}},
      {"rows of 1 bit cut short", bitmap(8, 4, 1, 0, 2, {ground, ink}, {0xF0, 0, 0, 0, 0x0F}),
       {"00000000", "00000000", "00001111", "11110000"}},
      {"indexes past the colour table", bitmap(8, 2, 8, 0, 3, palette, {0, 1, 2, 3, 200, 255, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2}),
       {"22222222", "012kkk10"}},
      {"a colour table the record cuts", bitmap(8, 2, 8, 0, 3, {ground, ink}, {}),
       {"00000000", "00000000"}},
      {"true colour cut short", [] {
         std::vector<uint8_t> data(24 * 2, 0xFF);  // two white rows of the bottom
         return bitmap(8, 4, 24, 0, 0, {}, data);
       }(),
       {"kkkkkkkk", "kkkkkkkk", "wwwwwwww", "wwwwwwww"}},
  };
  auto colour = [&](char c) {
    switch (c) {
      case '0': return ground;
      case '1': return ink;
      case '2': return red;
      case 'w': return qRgb(255, 255, 255);
      default: return qRgb(0, 0, 0);
    }
  };
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(file("png"))));
  mallopt(M_PERTURB, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = int(c.rows[0].size()), h = int(c.rows.size());
    const auto path = file("000001.wmf");
    {
      std::ofstream out(path, std::ios::binary);
      out << pageOfBitmap(c.dib, w, h);
    }
    auto expectPicture = [&](const QImage& img, int x0, int y0, const char* where) {
      ASSERT_FALSE(img.isNull()) << where;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          EXPECT_EQ(img.pixel(x0 + x, y0 + y) & 0xFFFFFF, colour(c.rows[size_t(y)][size_t(x)]) & 0xFFFFFF)
              << where << " at " << x << "," << y;
    };
    // The print file's image, as its bytes decode.
    const auto pdf = file("out.pdf");
    page::renderPdf({path}, pdf);
    const auto prefix = file("im");
    ASSERT_EQ(run(QStringLiteral("pdfimages"), {QStringLiteral("-png"), QString::fromStdString(pdf),
                                                QString::fromStdString(prefix)}).status, 0);
    const QImage image(QString::fromStdString(prefix + "-000.png"));
    ASSERT_EQ(image.size(), QSize(w, h));
    expectPicture(image, 0, 0, "print file");
    // The page picture at 100 dots per inch, the picture dot for dot.
    page::renderPng({path}, file("png"), 100);
    expectPicture(QImage(QString::fromStdString(file("png/page-001.png"))), 100, 100, "page picture");
    // The preview's player.
    QImage shown(400, 400, QImage::Format_RGB32);
    shown.fill(Qt::white);
    {
      QPainter painter(&shown);
      page::play(page::readWmf(path), painter, 100);
    }
    expectPicture(shown, 100, 100, "preview");
    QFile::remove(QString::fromStdString(prefix + "-000.png"));
  }
  mallopt(M_PERTURB, 0);
}

// A bitmap of more dots than any page shows, in a few bytes of runs, makes
// its page file a FormatError in every reader, not gigabytes asked for.
TEST_F(PageFiles, ABitmapTooLargeToMakeIsAFormatError) {
  const auto path = file("000001.wmf");
  {
    std::ofstream out(path, std::ios::binary);
    out << pageOfBitmap(bitmap(100000, 100000, 8, 1, 2, {0, 0xFFFFFF}, {0, 1}), 100, 100);
  }
  for (auto read : std::initializer_list<std::function<void()>>{
           [&] { page::readWmf(path); }, [&] { page::renderPdf({path}, file("out.pdf")); }}) {
    try {
      read();
      ADD_FAILURE() << "read";
    } catch (const page::FormatError& e) {
      EXPECT_NE(std::string(e.what()).find("imagen de 100000 por 100000 puntos"), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(file("out.pdf"))));
}

// Collated copies; past 256 pages the page tree has a level of nodes, and
// an independent checker reads every object, stream and cross-reference.
TEST_F(PageFiles, PdfHasCollatedCopies) {
  const auto p1 = file("p001.wmf"), p2 = file("p002.wmf");
  writeSample(p1, 8500, 11000, "Hoja uno");
  writeSample(p2, 11000, 8500, "Hoja dos");
  const auto pdf = file("out.pdf");
  page::renderPdf({p1, p2}, pdf, 150);
  const Ran check = run(QStringLiteral("qpdf"), {QStringLiteral("--check"), QString::fromStdString(pdf)});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("No syntax or stream encoding errors"), std::string::npos) << check.out;
  const Ran info = run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("299"), QStringLiteral("-l"),
                                                   QStringLiteral("300"), QString::fromStdString(pdf)});
  ASSERT_EQ(info.status, 0);
  EXPECT_EQ(field(info.out, "Pages"), "300");
  EXPECT_EQ(field(info.out, "Page  299 size").substr(0, 13), "612 x 792 pts");
  EXPECT_EQ(field(info.out, "Page  300 size").substr(0, 13), "792 x 612 pts");

  const Ran text = run(QStringLiteral("pdftotext"),
                       {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QString::fromStdString(pdf),
                        QStringLiteral("-")});
  ASSERT_EQ(text.status, 0);
  std::vector<std::string> order, expected;
  std::stringstream pages(text.out);
  for (std::string one; std::getline(pages, one, '\f');)
    if (one.find("Hoja") != std::string::npos) order.push_back(one.find("uno") != std::string::npos ? "1" : "2");
  for (int i = 0; i < 150; ++i) expected.insert(expected.end(), {"1", "2"});
  EXPECT_EQ(order, expected);
  EXPECT_NE(text.out.find("Descripción"), std::string::npos);
  EXPECT_NE(text.out.find("Página"), std::string::npos);
}

// The logo stands on every page but is one object of the file; the fonts
// go in as subsets of the glyphs the pages use, and the texts still read
// back as the page files hold them.
TEST_F(PageFiles, PdfHoldsEachImageOnceAndFontSubsets) {
  std::vector<std::string> pages;
  for (int i = 1; i <= 5; ++i) {
    pages.push_back(file(("p00" + std::to_string(i) + ".wmf").c_str()));
    writeSample(pages.back(), 8500, 11000, "Hoja " + std::to_string(i));
  }
  const auto pdf = file("out.pdf");
  page::renderPdf(pages, pdf);
  const Ran images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), QString::fromStdString(pdf)});
  ASSERT_EQ(images.status, 0);
  std::stringstream rows(images.out);
  std::set<std::string> objects;
  int shown = 0;
  for (std::string line; std::getline(rows, line);) {
    std::stringstream cols(line);
    std::vector<std::string> c{std::istream_iterator<std::string>(cols), {}};
    if (c.size() < 12 || c[2] != "image") continue;
    ++shown;
    objects.insert(c[10]);
  }
  EXPECT_EQ(shown, 5) << images.out;
  EXPECT_EQ(objects.size(), 1u) << images.out;

  const Ran fonts = run(QStringLiteral("pdffonts"), {QString::fromStdString(pdf)});
  ASSERT_EQ(fonts.status, 0);
  std::stringstream lines(fonts.out);
  int embedded = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Liberation") == std::string::npos) continue;
    ++embedded;
    EXPECT_NE(line.find("yes yes yes"), std::string::npos) << "embedded, subset, with a Unicode map: " << line;
    EXPECT_EQ(line[6], '+') << "a subset's tagged name: " << line;
  }
  EXPECT_EQ(embedded, 2) << "regular and bold, once each: " << fonts.out;

  const Ran text = run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QStringLiteral("-enc"),
                                                      QStringLiteral("UTF-8"), QString::fromStdString(pdf),
                                                      QStringLiteral("-")});
  std::stringstream each(text.out);
  int number = 0;
  for (std::string one; std::getline(each, one, '\f') && number < 5;) {
    ++number;
    SCOPED_TRACE(number);
    // pdftotext gives a run of spaces as one.
    auto squeezed = [](std::string t) {
      t.erase(std::unique(t.begin(), t.end(), [](char a, char b) { return a == ' ' && b == ' '; }), t.end());
      return t;
    };
    for (const auto& t : kTexts)
      EXPECT_NE(squeezed(one).find(squeezed(t.text)), std::string::npos) << t.text << "\n" << one;
    EXPECT_NE(one.find("Hoja " + std::to_string(number)), std::string::npos) << one;
  }
  EXPECT_EQ(number, 5);
}

// Texts are set in the PDF as the layout measured them: kerned pairs
// ("AV", "Te") close up, so a text ends where its measured width says;
// figures go out unshaped, and parentheses and the euro sign read back.
// A face the layout measures without kerning (Helvetica: Qt takes the
// Type 1 copy of the URW font, the PDF the OpenType one) is set unkerned.
TEST_F(PageFiles, PdfTextsAreAsWideAsTheLayoutMeasuredThem) {
  const auto path = file("p.wmf"), pdf = file("out.pdf");
  const std::vector<std::string> words = {"AVATAR", "Tetuán", "WAVY", "1.234,50", "(AVA)", "€1.000"};
  const Font fonts[] = {{.face = "Arial", .size = 10}, {.face = "Helvetica", .size = 10}};
  {
    page::WmfWriter w(8500, 11000);
    int y = 1000;
    for (const Font& font : fonts)
      for (const auto& word : words) w.text(1000, y += 400, font, word);
    w.save(path);
  }
  page::renderPdf({path}, pdf);
  const auto html = file("words.html");
  const Ran r = run(QStringLiteral("pdftotext"),
                    {QStringLiteral("-bbox"), QString::fromStdString(pdf), QString::fromStdString(html)});
  ASSERT_EQ(r.status, 0);
  const std::string boxes = slurp(QString::fromStdString(html));
  size_t line = 0;
  for (const Font& font : fonts)
    for (const auto& word : words) {
      SCOPED_TRACE(font.face + " " + word);
      const size_t at = boxes.find(">" + word + "<", line);
      ASSERT_NE(at, std::string::npos) << boxes;
      line = boxes.rfind("<word", at);
      auto attr = [&](const char* name) {
        const size_t a = boxes.find(std::string(name) + "=\"", line) + std::strlen(name) + 2;
        return std::stod(boxes.substr(a, boxes.find('"', a) - a));
      };
      const double width = (attr("xMax") - attr("xMin")) * 1000 / 72;
      EXPECT_NEAR(width, text::width(font, word), 2.0);
      EXPECT_NEAR(attr("xMin") * 1000 / 72, 1000, 2.0);
      line = at;
    }
}

// A text stands in the print file and the page pictures where the preview
// draws it: its baseline as far below the top of its cell as the layout's
// font says, also for faces whose files with PostScript outlines put the
// ascent elsewhere for HarfBuzz than for Qt.
TEST_F(PageFiles, PrintFileAndPicturesSetTextsOnThePreviewsBaseline) {
  const auto path = file("p.wmf"), pdf = file("out.pdf");
  const std::vector<std::string> faces = {"Arial", "Helvetica", "Courier", "Times"};
  {
    page::WmfWriter w(8500, 11000);
    for (size_t i = 0; i < faces.size(); ++i)
      w.text(1000, 1000 + 2000 * int(i), {.face = faces[i], .size = 40}, "HHHH");
    w.save(path);
  }
  page::renderPdf({path}, pdf);
  const Ran r = run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-gray"),
                                                 QString::fromStdString(pdf), QString::fromStdString(file("pdf"))});
  ASSERT_EQ(r.status, 0);
  const QImage printed(QString::fromStdString(file("pdf-1.pgm")));
  ASSERT_EQ(printed.size(), QSize(850, 1100));
  std::filesystem::create_directory(file("png"));
  page::renderPng({path}, file("png"), 100);
  const QImage pictured(QString::fromStdString(file("png") + "/page-001.png"));
  ASSERT_EQ(pictured.size(), printed.size());
  QImage shown(printed.size(), QImage::Format_RGB32);
  shown.fill(Qt::white);
  {
    QPainter painter(&shown);
    page::play(page::readWmf(path), painter, 100);
  }
  // The lowest row with ink in the text's band: the foot of the H's.
  auto baseline = [](const QImage& image, int top) {
    int last = -1;
    for (int y = top; y < top + 200; ++y)
      for (int x = 90; x < 500; ++x)
        if (qGray(image.pixel(x, y)) < 128) last = y;
    return last;
  };
  for (size_t i = 0; i < faces.size(); ++i) {
    SCOPED_TRACE(faces[i]);
    const int top = 100 + 200 * int(i);
    ASSERT_GT(baseline(shown, top), top);
    // Within what two rasterizers (and the Type 1 and OpenType copies of a
    // font) make of one outline: a few hundredths of an em at 40 points.
    EXPECT_NEAR(baseline(printed, top), baseline(shown, top), 3);
    EXPECT_NEAR(baseline(pictured, top), baseline(shown, top), 3);
  }
}

// Pages are made ready on as many threads as the process may run on, and
// these reach a font or an image first in whatever order: the file is the
// same on one processor as on several. The first page starts with a large
// picture, so that on several threads the second page's bold face comes
// before the first page's italic one.
TEST_F(PageFiles, PdfIsReproducibleUnderSourceDateEpoch) {
  const auto p1 = file("p001.wmf"), p2 = file("p002.wmf");
  writeSample(p1);
  {
    page::WmfWriter w(8500, 11000);
    QImage noise(1200, 1200, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < noise.height(); ++y)
      for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, random());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    ASSERT_TRUE(w.image(10, 500, 4000, 4000, std::vector<unsigned char>(png.begin(), png.end())));
    w.text(100, 100, {.face = "Arial", .size = 8, .italic = true}, "Primero en cursiva");
    // A family with only an italic file, asked for upright here and italic
    // on the other page: the two faces share the font.
    w.text(100, 9000, {.face = "Comic Sans MS", .size = 8}, "Recta");
    w.save(p2);
  }
  page::appendText(p1, 100, 9000, {.face = "Comic Sans MS", .size = 8, .italic = true}, "Cursiva");
  const std::vector<std::string> pages = {p2, p1, p2, p1};
  qputenv("SOURCE_DATE_EPOCH", "1766361600");  // 2025-12-22 00:00:00 UTC
  const auto a = file("a.pdf"), b = file("b.pdf");
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  page::renderPdf(pages, a);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  QThread::sleep(1);
  page::renderPdf(pages, b);
  EXPECT_EQ(slurp(QString::fromStdString(a)), slurp(QString::fromStdString(b)));
  const Ran info = run(QStringLiteral("pdfinfo"), {QString::fromStdString(a)});
  const QString expected = QDateTime::fromSecsSinceEpoch(1766361600).toString(QStringLiteral("yyyy"));
  EXPECT_NE(field(info.out, "CreationDate").find(expected.toStdString()), std::string::npos) << info.out;
  EXPECT_NE(field(info.out, "CreationDate").find("Dec 22"), std::string::npos) << info.out;
}

// A face whose file has PostScript outlines (OpenType with a 'CFF ' table,
// as the Helvetica, Times and Courier of the URW fonts are) goes in as a
// Type 1 font with the bare table: a TrueType font over such a file is one
// strict viewers refuse and poppler warns about.
TEST_F(PageFiles, PdfEmbedsPostScriptOutlinesAsType1) {
  const auto path = file("p.wmf"), pdf = file("out.pdf");
  {
    page::WmfWriter w(8500, 11000);
    w.text(1000, 1000, {.face = "Helvetica", .size = 10}, "Año €1.234 AVATAR");
    w.text(1000, 1400, {.face = "Helvetica", .size = 10, .bold = true, .italic = true}, "Última");
    w.text(1000, 1800, {.size = 10}, "Arial");
    w.save(path);
  }
  page::renderPdf({path}, pdf);
  const Ran fonts = run(QStringLiteral("pdffonts"), {QString::fromStdString(pdf)});
  ASSERT_EQ(fonts.status, 0);
  auto typeOf = [&](const std::string& name) {
    const size_t at = fonts.out.find("+" + name + " ");
    if (at == std::string::npos) return std::string("<none>");
    const size_t from = fonts.out.find_first_not_of(' ', at + name.size() + 1);
    return fonts.out.substr(from, fonts.out.find("  ", from) - from);
  };
  EXPECT_EQ(typeOf("NimbusSans-Regular"), "Type 1C") << fonts.out;
  EXPECT_EQ(typeOf("NimbusSans-BoldItalic"), "Type 1C") << fonts.out;
  EXPECT_EQ(typeOf("LiberationSans"), "TrueType") << fonts.out;
  const Ran text = run(QStringLiteral("pdftotext"),
                       {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QString::fromStdString(pdf),
                        QStringLiteral("-")});
  ASSERT_EQ(text.status, 0);
  EXPECT_EQ(text.err, "");
  EXPECT_NE(text.out.find("Año €1.234 AVATAR\nÚltima\nArial"), std::string::npos) << text.out;
}

// What draws nothing is left out: an empty text names no font that the
// file then lacks (the only text in its face), and a soft hyphen is not
// drawn as a hyphen over the next letter, as some readers did.
// A line break that came with a text from the database draws nothing in
// the page pictures either, and a tab is a space (not the box of a glyph
// the font lacks).
TEST_F(PageFiles, PngsLeaveOutLineBreaksAndSpaceTabsInTexts) {
  const std::pair<const char*, const char*> cases[] = {{"Ins\r\npecci\u00F3n", "Inspecci\u00F3n"},
                                                       {"Orden\t12", "Orden 12"}};
  for (const auto& [raw, plain] : cases) {
    SCOPED_TRACE(raw);
    const auto broken = file("p001.wmf"), whole = file("p002.wmf");
    for (const auto& [path, text] : {std::pair{broken, raw}, std::pair{whole, plain}}) {
      page::WmfWriter w(2000, 1000);
      w.text(100, 100, {.size = 20}, text);
      w.save(path);
    }
    const auto out = file("png");
    std::filesystem::create_directory(out);
    page::renderPng({broken, whole}, out, 100);
    EXPECT_EQ(QImage(QString::fromStdString(out + "/page-001.png")),
              QImage(QString::fromStdString(out + "/page-002.png")));
  }
}

TEST_F(PageFiles, PdfLeavesOutWhatDrawsNothing) {
  const auto path = file("p.wmf"), pdf = file("out.pdf");
  {
    page::WmfWriter w(8500, 11000);
    w.text(1000, 1000, {.face = "Times New Roman", .bold = true}, "");
    w.text(1000, 1400, {}, "Man\u00ADtenimiento");
    w.text(1000, 1800, {}, "Ins\r\npecci\u00F3n");
    w.text(1000, 2200, {}, "Orden\t12");
    w.save(path);
  }
  page::renderPdf({path}, pdf);
  const Ran text = run(QStringLiteral("pdftotext"),
                       {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QString::fromStdString(pdf),
                        QStringLiteral("-")});
  ASSERT_EQ(text.status, 0);
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out, "Mantenimiento\nInspección\nOrden 12\n\n\f");
}

TEST_F(PageFiles, LandscapePageGivesLandscapePdfPage) {
  const auto portrait = file("p001.wmf"), landscape = file("p002.wmf");
  writeSample(portrait);
  writeSample(landscape, 11000, 8500);
  const auto pdf = file("out.pdf");
  page::renderPdf({landscape, portrait}, pdf);
  const Ran info = run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"),
                                                   QStringLiteral("-l"), QStringLiteral("2"),
                                                   QString::fromStdString(pdf)});
  ASSERT_EQ(info.status, 0);
  EXPECT_EQ(field(info.out, "Page    1 size").substr(0, 13), "792 x 612 pts");
  EXPECT_EQ(field(info.out, "Page    2 size").substr(0, 13), "612 x 792 pts");
}

TEST_F(PageFiles, FailedPdfThrowsAndLeavesNothing) {
  const auto p1 = file("p001.wmf");
  writeSample(p1);
  EXPECT_THROW(page::renderPdf({p1}, "/nonexistent-vartu-dir/out.pdf"), page::IoError);
  EXPECT_FALSE(QFile::exists(QStringLiteral("/nonexistent-vartu-dir/out.pdf")));
  // A page that cannot be read part-way through: pages are read ahead of
  // the drawing, and its failure still stops the file.
  const auto damaged = file("p002.wmf"), out = file("out.pdf");
  {
    std::ofstream(damaged, std::ios::binary) << "no es una página";
  }
  std::vector<std::string> pages(40, p1);
  pages[25] = damaged;
  EXPECT_THROW(page::renderPdf(pages, out), page::FormatError);
  pages[25] = file("missing.wmf");
  EXPECT_THROW(page::renderPdf(pages, out, 2), page::IoError);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(out)));
}

TEST_F(PageFiles, PngsOnePerPage) {
  const auto p1 = file("p001.wmf"), p2 = file("p002.wmf");
  writeSample(p1);
  writeSample(p2, 11000, 8500);
  const auto out = file("png");
  // The folder is the caller's to make: a missing one is refused.
  try {
    page::renderPng({p1, p2}, out, 50);
    ADD_FAILURE() << "wrote into a folder that was not there";
  } catch (const page::IoError& e) {
    EXPECT_EQ(std::string(e.what()), "No se pudo crear el archivo " + out + "/page-001.png: no existe la carpeta");
  }
  EXPECT_FALSE(std::filesystem::exists(out));
  std::filesystem::create_directory(out);
  page::renderPng({p1, p2}, out, 50);
  const QImage first(QString::fromStdString(out + "/page-001.png"));
  const QImage second(QString::fromStdString(out + "/page-002.png"));
  EXPECT_EQ(first.size(), QSize(425, 550));
  EXPECT_EQ(second.size(), QSize(550, 425));
  // The rule across the page is drawn dark on white.
  EXPECT_LT(qGray(first.pixel(200, int(1250 * 0.05))), 128);
  EXPECT_EQ(qGray(first.pixel(200, 500)), 255);
  // A shorter report into the same folder leaves only its own pages there;
  // files that are not page pictures stay.
  std::ofstream(out + "/notas.txt") << "mías";
  page::renderPng({p2}, out, 50);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(out)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"notas.txt", "page-001.png"}));
  EXPECT_EQ(QImage(QString::fromStdString(out + "/page-001.png")).size(), QSize(550, 425));
  // A run that fails half-way leaves the earlier run's pictures as they
  // were, none of its own (together they would read as one whole report).
  page::renderPng({p1, p2, p1}, out, 50);
  auto bytes = [&](const std::string& name) {
    std::ifstream in(out + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string earlier[] = {bytes("page-001.png"), bytes("page-002.png"), bytes("page-003.png")};
  EXPECT_THROW(page::renderPng({p2, file("missing.wmf"), p2}, out, 50), page::IoError);
  left.clear();
  for (const auto& e : std::filesystem::directory_iterator(out)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"notas.txt", "page-001.png", "page-002.png", "page-003.png"}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(bytes("page-00" + std::to_string(i + 1) + ".png"), earlier[i]) << i;
}

TEST(Text, WidthGrowsWithTheTextAndBoldIsWider) {
  const Font arial{.face = "Arial", .size = 10};
  const Font bold{.face = "Arial", .size = 10, .bold = true};
  int last = 0;
  for (const char* s : {"", "M", "MM", "MM Descripción", "MM Descripción del equipo"}) {
    const int w = text::width(arial, s);
    EXPECT_GT(w, last - (last == 0 ? 1 : 0)) << s;
    last = w;
  }
  EXPECT_EQ(text::width(arial, ""), 0);
  EXPECT_GT(text::width(bold, "Descripción"), text::width(arial, "Descripción"));
  // Liberation Sans has Arial's metrics: "M" is 0.833 em, 10 pt = 138.9.
  EXPECT_NEAR(text::width(arial, "M"), 116, 2);
  EXPECT_EQ(text::width({.face = "MS Sans Serif", .size = 10}, "Descripción"),
            text::width(arial, "Descripción"));
  EXPECT_GT(text::height(arial), 139);
  EXPECT_LT(text::height(arial), 180);
  EXPECT_GT(text::height({.size = 12}), text::height(arial));
}

TEST(Text, BreakLinesFitsTheColumn) {
  const Font font{.size = 10};
  const std::string words =
      "Revisar el nivel de aceite del motor, cambiar el filtro de aire y comprobar la tensión "
      "de las correas; anotar la lectura del horómetro en la orden de trabajo.";
  struct Case {
    std::string text;
    int width;
    size_t minLines;
  } cases[] = {
      {words, 4469, 2},
      {words, 1500, 5},
      {"corto", 4469, 1},
      {"Supercalifragilisticoespialidosoextraordinariamente", 800, 2},
      {"uno\ndos", 4469, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto lines = text::breakLines(font, c.text, c.width);
    EXPECT_GE(lines.size(), c.minLines);
    std::string joined;
    for (const auto& l : lines) {
      EXPECT_LE(text::width(font, l), c.width) << l;
      EXPECT_FALSE(l.empty());
      joined += l;
    }
    std::string compact = c.text;
    std::erase_if(compact, [](char ch) { return ch == ' ' || ch == '\n'; });
    std::erase_if(joined, [](char ch) { return ch == ' '; });
    EXPECT_EQ(joined, compact) << "nothing lost";
  }
  EXPECT_TRUE(text::breakLines(font, "", 4469).empty());
  EXPECT_TRUE(text::breakLines(font, "      ", 4469).empty()) << "a blank-padded text prints no line";
}

TEST(Text, SameMetricsOnReportThreads) {
  const Font font{.size = 8, .bold = true};
  const std::string s = "Mantenimiento preventivo por periodicidad y unidad operativa";
  const int w = text::width(font, s);
  const auto lines = text::breakLines(font, s, 2000);
  std::vector<std::future<bool>> runs;
  for (int i = 0; i < 8; ++i)
    runs.push_back(std::async(std::launch::async, [&] {
      bool same = true;
      for (int k = 0; k < 50; ++k)
        same = same && text::width(font, s) == w && text::breakLines(font, s, 2000) == lines;
      return same;
    }));
  for (auto& r : runs) EXPECT_TRUE(r.get());
}

TEST(Text, RequiresTheApplicationObject) { EXPECT_NO_THROW(text::requireApplication()); }

}  // namespace

// Amounts, dates and times are measured by adding up their characters'
// advances where a font sets figures without kerning: the widths must be
// those of the whole text as shaped, in every font, kerned or not.
TEST(Text, FiguresMeasureAsTheWholeShapedText) {
  QImage device(1, 1, QImage::Format_RGB32);
  device.setDotsPerMeterX(39370);  // 1000 dpi, the unit of page coordinates
  device.setDotsPerMeterY(39370);
  const Font fonts[] = {{.face = "Arial", .size = 8},         {.face = "Arial", .size = 10, .bold = true},
                        {.face = "MS Sans Serif", .size = 8}, {.face = "Times New Roman", .size = 12},
                        {.face = "Courier New", .size = 9},   {.face = "Liberation Serif", .size = 7, .bold = true}};
  for (const Font& f : fonts) {
    text::width(f, "x");  // the face substitutions are in place from here on
    QFont q(QString::fromStdString(f.face));
    q.setPointSizeF(f.size);
    q.setBold(f.bold);
    q.setHintingPreference(QFont::PreferNoHinting);
    q.setKerning(true);
    const QFontMetricsF fm(q, &device);
    for (const char* s : {"0", "1,234,567.89", "-0.50", "12/10/2025", "23:59:58", "$ 1.000", "100%", "11111",
                          "7-7", "1 / 28"})
      EXPECT_EQ(text::width(f, s), qRound(fm.horizontalAdvance(QString::fromLatin1(s)))) << f.face << " " << s;
  }
}

// Whether a text fits a room is settled by a bound from its characters'
// advances where it can be: the answer must be the measured width's, a
// unit either side of it too, for kerned pairs, accents and figures.
TEST(Text, FitsAgreesWithTheMeasuredWidth) {
  const Font fonts[] = {{.face = "Arial", .size = 8, .bold = true}, {.face = "Times New Roman", .size = 12},
                        {.face = "Courier New", .size = 9}};
  for (const Font& f : fonts)
    for (const char* s : {"", "A", "AVATAR Wo Te", "Volqueta Kenworth T800 #03", "Camión Articulado",
                          "  To  ", "LT. AV ff fi", "1,234.50", "Retroexcavadora CAT 420 #01"}) {
      const int w = text::width(f, s);
      for (int room : {w - 1, w, w + 1, w + 200, w + 5000})
        EXPECT_EQ(text::fits(f, s, room), w <= room) << f.face << " \"" << s << "\" " << room;
    }
}
