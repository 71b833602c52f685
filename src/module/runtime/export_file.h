#pragma once
// The export file structure: a text file whose record is one text of 5000
// characters, each record added as one UTF-8 line ended by "\n". The file
// is written under a temporary name and takes its real name when it is
// closed, so an export file on disk is always complete; a run that fails
// leaves none of its own, and an earlier file of that name as it was.
#include <cstdio>
#include <string>
#include <vector>

#include "vartu/runtime/leftovers.h"

namespace vartu::module {

class ExportFile {
 public:
  static constexpr size_t kRecordLength = 5000;
  ~ExportFile();

  // Creates the file afresh for `name` and leaves it open; an earlier file
  // of that name is replaced only by close(). Throws RunError.
  void create(const std::string& name);
  bool isOpen() const { return f_ != nullptr; }
  const std::string& name() const { return name_; }
  // Adds one record: trailing blanks dropped, cut at 5000 characters.
  void add(const std::string& record);
  // Closes and publishes the file. Throws RunError when the data could not
  // be written (full disk).
  void close();
  // close() in two steps: seal() writes the file whole under its temporary
  // name (which it answers) and throws RunError if it cannot; publish()
  // then gives it its name.
  const std::string& seal();
  void publish();
  // Closes and removes what was written.
  void abandon();

 private:
  std::FILE* f_ = nullptr;
  std::string name_, temp_;
  std::string line_;  // the line being written, kept from one to the next
  bool sealed_ = false;
  Leftover tempLeft_;
};

// Publishes a page bundle as a whole or not at all: the pages that are not
// empty, numbered BASE001.wmf … in order, and last the manifest (its first
// line, then one page name a line). The copies are made under temporary
// names first, then the manifest; the earlier manifest and the pages being
// replaced are moved aside (the manifest first, so no manifest ever lists
// a mix) and go back if anything fails or the process is ended: a failed
// run removes its own files and leaves the earlier bundle as it was. Once
// the new bundle stands, the earlier manifest's pages past its last go.
// The pages are the run's own files, not written again: one on the base's
// file system is published as a hard link to it (and given a copy's mode).
// The caller holds the base's lock. Answers the number of pages published
// (0: nothing written, an earlier bundle left as it was). Throws RunError.
int publishBundle(const std::string& base, const std::vector<std::string>& pages, const std::string& manifestName,
                  const std::string& firstLine);

}  // namespace vartu::module
