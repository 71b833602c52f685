#pragma once
// HarfBuzz objects owned by unique_ptr, for the print file and the page
// pictures.
#include <hb-subset.h>
#include <hb.h>

#include <memory>

namespace vartu::page::detail {

struct HbDeleter {
  void operator()(hb_font_t* f) const { hb_font_destroy(f); }
  void operator()(hb_face_t* f) const { hb_face_destroy(f); }
  void operator()(hb_blob_t* b) const { hb_blob_destroy(b); }
  void operator()(hb_buffer_t* b) const { hb_buffer_destroy(b); }
  void operator()(hb_subset_input_t* i) const { hb_subset_input_destroy(i); }
};
template <class T>
using Hb = std::unique_ptr<T, HbDeleter>;

// Shapes what `buffer` holds as the layout measured it: kerning on where
// the layout kerns the face (FontFile::kerns), ligatures off (their widths
// are the letters' own anyway, and each letter stays a glyph of its own).
inline void shapeAsLaidOut(hb_font_t* font, hb_buffer_t* buffer, bool kerns) {
  hb_buffer_guess_segment_properties(buffer);
  static const hb_feature_t features[] = {{HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u},
                                          {HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u},
                                          {HB_TAG('k', 'e', 'r', 'n'), 0, 0, ~0u}};
  hb_shape(font, buffer, features, kerns ? 2 : 3);
}

}  // namespace vartu::page::detail
