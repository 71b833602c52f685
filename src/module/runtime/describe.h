#pragma once
// Help on an entry point, from what the entry itself is made of: a report's
// procedure (what it reads from its caller, what its layout prints of the
// context) or a window's description (its controls, as --events names
// them). The entry is called while describing; runReport and runWindow then
// record their description and return before anything else happens.
#include <string>

namespace vartu::rep {
struct Report;
}

namespace vartu::module {

struct ReportProcedure;
struct WindowDescription;

// Whether the calling thread is describing; if so, records `p` (or `d`).
bool describing(const ReportProcedure& p);
bool describing(const WindowDescription& d);

// The help text of an entry function, or "" when it is neither a report nor
// a window built on the frames.
std::string describe(const char* name, const char* title, void (*entry)());

// The layout of a report entry, found the same way; nothing for an entry
// that is no report built on the frame.
const rep::Report* layoutOf(void (*entry)());

}  // namespace vartu::module
