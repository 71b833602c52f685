// The print file's writer: numbers, strings and compressed streams as PDF
// writes them, and the file's objects with their cross-reference table.
#include <QDateTime>
#include <QTimeZone>

#include <cerrno>
#include <cstdio>
#include <new>

#include "pdf_p.h"

namespace vartu::page::pdf {

// A name as PDF writes it: characters outside the printable ASCII ones and
// the delimiters as #XX.
std::string pdfName(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || std::string_view("()<>[]{}/%#").find(ch) != std::string_view::npos) {
      out.push_back('#');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::string ref(int number) {
  std::string s;
  appendInt(s, number);
  s.append(" 0 R");
  return s;
}

Deflater::Deflater() : c_(libdeflate_alloc_compressor(1)) {
  if (!c_) throw std::bad_alloc();
}

Deflater::~Deflater() { libdeflate_free_compressor(c_); }

std::string Deflater::operator()(std::string_view raw) {
  buffer_.resize(libdeflate_zlib_compress_bound(c_, raw.size()));
  const size_t n = libdeflate_zlib_compress(c_, raw.data(), raw.size(), buffer_.data(), buffer_.size());
  if (n == 0) throw std::bad_alloc();
  return std::string(buffer_.data(), n);
}

std::string deflate(std::string_view raw, int level) {
  z_stream z{};
  if (deflateInit(&z, level) != Z_OK) throw std::bad_alloc();
  std::string out(deflateBound(&z, uLong(raw.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = uInt(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int rc = ::deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::bad_alloc();
  return out;
}

void PdfFile::put(std::string_view s) {
  if (!ok_) return;
  crc_ = libdeflate_crc32(crc_, s.data(), s.size());
  adler_ = libdeflate_adler32(adler_, s.data(), s.size());
  if (file_.write(s.data(), qint64(s.size())) != qint64(s.size())) {
    ok_ = false;
    failure_ = errno ? errno : EIO;
  }
  at_ += s.size();
}

void PdfFile::object(int number, std::string_view body) {
  begin(number);
  put(body);
  put("\nendobj\n");
}

void PdfFile::stream(int number, std::string dict, std::string_view data) {
  begin(number);
  dict.append("/Length ");
  appendInt(dict, (long long)data.size());
  dict.append(">>\nstream\n");
  put(dict);
  put(data);
  put("\nendstream\nendobj\n");
}

void PdfFile::finish(int root, int info) {
  const uint64_t xref = at_;
  std::string t = "xref\n0 ";
  appendInt(t, (long long)offsets_.size() + 1);
  t.append("\n0000000000 65535 f \n");
  for (uint64_t o : offsets_) {
    char line[21];
    std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(o));
    t.append(line, 20);
  }
  // The file's identifier: a digest of its two checksums and its length
  // (a digest of every byte cost as much as compressing a tenth of them).
  QCryptographicHash digest(QCryptographicHash::Md5);
  for (const uint64_t v : {uint64_t(crc_), uint64_t(adler_), at_}) {
    char le[8];
    for (int i = 0; i < 8; ++i) le[i] = char(v >> (8 * i));
    digest.addData(QByteArrayView(le, 8));
  }
  const QByteArray id = digest.result().toHex().toUpper();
  t.append("trailer\n<</Size ");
  appendInt(t, (long long)offsets_.size() + 1);
  t.append("/Root ");
  appendInt(t, root);
  t.append(" 0 R/Info ");
  appendInt(t, info);
  t.append(" 0 R/ID[<" + id.toStdString() + "><" + id.toStdString() + ">]>>\nstartxref\n");
  appendInt(t, (long long)xref);
  t.append("\n%%EOF\n");
  put(t);
}

void PdfFile::begin(int number) {
  offsets_[size_t(number) - 1] = at_;
  std::string head;
  appendInt(head, number);
  head.append(" 0 obj\n");
  put(head);
}

// SOURCE_DATE_EPOCH when set, so that two runs on the same data give the
// same file.
std::string documentDate() {
  bool set = false;
  const qint64 epoch = qEnvironmentVariableIntValue("SOURCE_DATE_EPOCH", &set);
  const QDateTime when =
      set ? QDateTime::fromSecsSinceEpoch(epoch, QTimeZone::utc()) : QDateTime::currentDateTimeUtc();
  return "(D:" + when.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() + "Z)";
}

}  // namespace vartu::page::pdf
