/*
 * Splits a text with the report's own line breaking and shortens lines that exceed a character
 * limit. Lines are taken until one is too long; that one is cut, and its remainder joined to the
 * unread text is broken again, until a pass finds every line short enough.
 */
#include "runtime/column_lines.h"

#include <algorithm>

namespace vartu::module {

namespace {

size_t utf8Length(std::string_view s) {
  size_t n = 0;
  // Continuation bytes (10xxxxxx) are skipped, so "año" counts 3, not 4.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::vector<std::string> columnLines(const ReportRun& r, const rep::Control& column, std::string text,
                                     size_t maxChars) {
  std::vector<std::string> out;
  for (;;) {
    std::vector<std::string> lines = r.breakLines(column, text);
    size_t pos = 0;
    size_t i = 0;
    for (; i < lines.size() && utf8Length(lines[i]) <= maxChars; ++i) {
      out.push_back(lines[i]);
      // Searching from pos keeps a repeated line from matching its earlier occurrence.
      size_t at = text.find(lines[i], pos);
      if (at != std::string::npos) pos = at + lines[i].size();
    }
    if (i == lines.size()) return out;
    const std::string& line = lines[i];
    size_t cut = utf8Prefix(line, maxChars);
    size_t blank = line.rfind(' ', cut);
    // With maxChars 10, "alpha beta gamma" ends at the blank at 10; a line without a usable blank
    // is cut at the limit.
    size_t end = blank != std::string::npos && blank > 0 ? blank : cut;
    out.push_back(rtrim(line.substr(0, end)));
    size_t at = text.find(line, pos);
    // What follows the line keeps its own separator: a blank or a new line.
    std::string after;
    if (at != std::string::npos) after = text.substr(at + line.size());
    else
      for (size_t k = i + 1; k < lines.size(); ++k) after += " " + lines[k];
    std::string tail = line.substr(end);
    tail.erase(0, tail.find_first_not_of(' '));
    if (tail.empty()) {
      // The cut fell at the line's own end: its line break is spent.
      after.erase(0, std::min(after.find_first_not_of(' '), after.size()));
      if (after.rfind("\r\n", 0) == 0) after.erase(0, 2);
      else if (after.rfind('\n', 0) == 0) after.erase(0, 1);
    }
    text = tail + after;
  }
}


}  // namespace vartu::module
