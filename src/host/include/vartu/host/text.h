#pragma once
// Small text rules the host's commands and windows share: ASCII case and
// the blanks around a value as a user types or a file stores it.
#include <cctype>
#include <string>

namespace vartu::host {

// ASCII letters in lower case; every other byte (UTF-8 included) as it is.
inline std::string lowerText(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Without the blanks, tabs and line ends at either end.
inline std::string trimText(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace vartu::host
