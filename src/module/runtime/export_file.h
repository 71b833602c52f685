#pragma once
// The export file structure: a text file whose record is one text of 5000
// characters, each record added as one UTF-8 line ended by "\n". The file
// is written under a temporary name and takes its real name when it is
// closed, so an export file on disk is always complete; a run that fails
// leaves none.
#include <cstdio>
#include <string>

namespace vartu::module {

class ExportFile {
 public:
  static constexpr size_t kRecordLength = 5000;
  ~ExportFile();

  // Creates the file afresh under `name` (any earlier file of that name is
  // removed first) and leaves it open. Throws RunError.
  void create(const std::string& name);
  bool isOpen() const { return f_ != nullptr; }
  const std::string& name() const { return name_; }
  // Adds one record: trailing blanks dropped, cut at 5000 characters.
  void add(const std::string& record);
  // Closes and publishes the file. Throws RunError when the data could not
  // be written (full disk).
  void close();
  // Closes and removes what was written.
  void abandon();

 private:
  std::FILE* f_ = nullptr;
  std::string name_, temp_;
};

// Copies a file completely or not at all. Throws RunError.
void copyFile(const std::string& from, const std::string& to);

}  // namespace vartu::module
