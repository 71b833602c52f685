#pragma once
// How page files store images.
#include <string>
#include <vector>

#include <QImage>

namespace vartu::page::wmf {

// The image as a device-independent bitmap with its own palette
// (BITMAPINFOHEADER, colour table, bits): 4-bit where 16 colours hold the
// image, else 8-bit; run-length encoded when that is smaller and the
// width is a multiple of 4.
std::string paletteDib(const QImage& image);

// A DIB as stored in a page file; a null image when it cannot be read.
QImage decodeDib(const std::vector<unsigned char>& dib);

}  // namespace vartu::page::wmf
