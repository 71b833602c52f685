#pragma once
// What the guide says of each parameter window: what it is for and what
// its reports show, and what each of its controls means, by the text the
// window shows on it.
#include <vector>

namespace vartu::desk {

struct GuideTerm {
  const char* term;     // the control's text, blanks at its ends and doubled inside left out
  const char* meaning;  // HTML
};

struct WindowGuide {
  const char* entry;    // "WNDNRPCOSTOS"
  const char* purpose;  // HTML paragraphs
  std::vector<GuideTerm> terms;
};

// The thirteen windows, in no particular order.
const std::vector<WindowGuide>& windowGuides();

}  // namespace vartu::desk
