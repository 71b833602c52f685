#pragma once
// What vartu says of itself: its verbs, their options and the notes that
// follow. `vartu --help`, the manual page vartu(1) and the bash completion
// are all written from this one description, so they cannot differ.
#include <string>
#include <vector>

namespace vartu::app {

struct Option {
  const char* name;   // "--db"
  const char* value;  // "RUTA|postgresql://…", "" for a flag
  const char* text;   // one paragraph
};

struct Verb {
  const char* name;  // "run"
  const char* args;  // "ENTRADA", "" when none
  const char* summary;
  std::vector<Option> options;
};

struct Note {
  const char* title;               // the manual's section ("ESTADO DE SALIDA")
  std::vector<const char*> lines;  // paragraphs; one starting "  " is a case of a list
};

const std::vector<Verb>& verbs();
const std::vector<Note>& notes();

// Whether `arg` is one of the options some verb takes ("--db"): an
// option's value that is one means the value was left out.
bool isOption(const std::string& arg);

// The synopsis that a usage error repeats.
std::string usageText();
// One verb's part of it, for `vartu VERB --help`.
std::string verbHelp(const std::string& name);
// All of it, for `vartu --help`.
std::string helpText();
// The manual page in roff.
std::string manPage(const std::string& version);
// The bash completion: verbs, options, their values, entry names and, for
// --set, the variables the entry reads (both asked of vartu itself).
std::string bashCompletion();

}  // namespace vartu::app
