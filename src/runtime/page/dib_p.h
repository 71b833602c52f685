#pragma once
// How page files store images.
#include <cstddef>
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
// Every pixel is defined whatever the bytes: those the data leaves out are
// the first colour entry (black in true colour), indexes past the colour
// table black.
QImage decodeDib(const std::vector<unsigned char>& dib);

// Why a page file holding this DIB is refused (a picture too large to be
// made), or empty when it is not.
std::string dibRefusal(const unsigned char* dib, size_t bytes);

}  // namespace vartu::page::wmf
