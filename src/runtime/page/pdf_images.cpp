// The print file's images: each distinct picture of the pages decoded and
// compressed once, written as one object however many pages show it.
#include <QImage>

#include <algorithm>

#include "dib_p.h"
#include "pdf_p.h"

namespace vartu::page::pdf {

// Threads making pages trade a picture's bytes for a number, its place in images_ counted from 1.
// The writing thread hands that number to write, and written then lists the images that have an
// object. One mutex guards the digest table and the list.
int ImageBook::numberOf(const std::vector<unsigned char>& dib) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(reinterpret_cast<const char*>(dib.data()), qsizetype(dib.size())), QCryptographicHash::Sha1);
  std::string key = digest.toStdString();
  // Held through decoding and compressing, so a second thread with the same picture waits and
  // finds the entry instead of adding another.
  std::lock_guard l(m_);
  if (auto it = known_.find(key); it != known_.end()) return it->second;
  int number = 0;
  const QImage decoded = wmf::decodeDib(dib).convertToFormat(QImage::Format_RGB888);
  if (!decoded.isNull() && decoded.width() > 0 && decoded.height() > 0) {
    std::string rows;
    rows.reserve(size_t(decoded.width()) * 3 * size_t(decoded.height()));
    for (int y = 0; y < decoded.height(); ++y)
      rows.append(reinterpret_cast<const char*>(decoded.constScanLine(y)), size_t(decoded.width()) * 3);
    auto image = std::make_unique<Image>();
    number = int(images_.size()) + 1;
    image->name = "Im" + digest.toHex().left(16).toStdString();
    image->width = decoded.width();
    image->height = decoded.height();
    image->pixels = deflate(rows, Z_BEST_COMPRESSION);
    images_.push_back(std::move(image));
  }
  // An unreadable picture is remembered too, as 0, and not decoded again.
  known_.emplace(std::move(key), number);
  return number;
}

void ImageBook::write(PdfFile& pdf, int number) {
  Image* image = nullptr;
  {
    std::lock_guard l(m_);
    // The pointer outlasts the lock: growing images_ moves the unique_ptrs, not the images.
    // `number` must not be 0.
    image = images_[size_t(number) - 1].get();
  }
  if (image->object) return;
  image->object = pdf.reserve();
  std::string dict = "<</Type/XObject/Subtype/Image/Width ";
  appendInt(dict, image->width);
  dict.append("/Height ");
  appendInt(dict, image->height);
  dict.append("/ColorSpace/DeviceRGB/BitsPerComponent 8/Interpolate true/Filter/FlateDecode");
  pdf.stream(image->object, dict, image->pixels);
  // Swapping frees the memory, where clear() may keep it.
  std::string().swap(image->pixels);
}

std::vector<const ImageBook::Image*> ImageBook::written() {
  std::lock_guard l(m_);
  std::vector<const Image*> out;
  for (const auto& image : images_)
    if (image->object) out.push_back(image.get());
  // The order in images_ depends on which thread came first; names do not.
  std::sort(out.begin(), out.end(), [](const Image* a, const Image* b) { return a->name < b->name; });
  return out;
}

const std::string& ImageBook::name(int number) {
  std::lock_guard l(m_);
  return images_[size_t(number) - 1]->name;
}

}  // namespace vartu::page::pdf
