#pragma once
// Reading a preview dump as the texts each page shows, and the figures that
// follow a footer's label.
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace vartu::test::pages {

inline std::vector<std::vector<std::string>> texts(const std::string& dump) {
  std::vector<std::vector<std::string>> pages;
  std::istringstream in(dump);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("page ", 0) == 0) pages.emplace_back();
    else if (line.rfind("text ", 0) == 0 && !pages.empty() && line.back() == '"') {
      size_t open = line.rfind(" \"", line.size() - 2);
      pages.back().push_back(line.substr(open + 2, line.size() - open - 3));
    }
  }
  return pages;
}

// All pages' texts in one sequence.
inline std::vector<std::string> flat(const std::string& dump) {
  std::vector<std::string> all;
  for (auto& p : texts(dump)) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The texts drawn at the left edge `x` (thousandths of an inch on the
// page), in page order: one column of a report.
inline std::vector<std::string> column(const std::string& dump, int x) {
  std::vector<std::string> out;
  const std::string start = "text " + std::to_string(x) + " ";
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0 && line.back() == '"') {
      size_t open = line.rfind(" \"", line.size() - 2);
      out.push_back(line.substr(open + 2, line.size() - open - 3));
    }
  return out;
}

// The figures (texts that begin with a digit or a sign) starting within
// `width` of `x`: a column of numbers, each set where its picture's cell
// places it.
inline std::vector<std::string> figures(const std::string& dump, int x, int width) {
  std::vector<std::string> out;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("text ", 0) != 0 || line.back() != '"') continue;
    const int at = std::stoi(line.substr(5));
    if (at < x || at >= x + width) continue;
    size_t open = line.rfind(" \"", line.size() - 2);
    const std::string t = line.substr(open + 2, line.size() - open - 3);
    if (!t.empty() && (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-')) out.push_back(t);
  }
  return out;
}

// The `n` texts after each occurrence of `label`, in order.
inline std::vector<std::vector<std::string>> after(const std::vector<std::string>& texts, const std::string& label,
                                                   size_t n) {
  std::vector<std::vector<std::string>> out;
  for (size_t i = 0; i < texts.size(); ++i)
    if (texts[i] == label)
      out.emplace_back(texts.begin() + long(i) + 1, texts.begin() + long(std::min(texts.size(), i + 1 + n)));
  return out;
}

}  // namespace vartu::test::pages
