/*
 * Gives each thread its own error status and routes messages to the installed sink, or to stderr
 * when there is none. ErrorClass composes the text and caption, using the procedure name
 * registered for the calling thread, and Stop acts on the button the sink answers.
 */
#include "vartu/runtime/errors.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "vartu/runtime/slot.h"

namespace vartu {

ErrorStatusClass& threadErrorStatus() {
  thread_local ErrorStatusClass status;
  return status;
}

MessageSink::~MessageSink() = default;

namespace {

// Batch default: the message goes to stderr and takes its default button.
class StderrSink : public MessageSink {
 public:
  unsigned message(const std::string& text, const std::string& caption, Icon, unsigned,
                   unsigned defaultButton) override {
    std::string t = text;
    // A bar marks a line break in message texts, so "a||b" prints with an empty line between a and
    // b.
    for (char& c : t)
      if (c == '|') c = '\n';
    std::fprintf(stderr, "%s%s%s\n", caption.c_str(), caption.empty() ? "" : ": ", t.c_str());
    return defaultButton;
  }
};

Slot<MessageSink> g_sink;

}  // namespace

std::shared_ptr<MessageSink> messages() {
  static const std::shared_ptr<MessageSink> fallback = std::make_shared<StderrSink>();
  std::shared_ptr<MessageSink> s = g_sink.get();
  // The caller gets shared ownership, so a sink replaced while it shows a message lives until that
  // call is done.
  return s ? s : fallback;
}

void installMessages(std::shared_ptr<MessageSink> sink) { g_sink.exchange(std::move(sink)); }

ErrorClass::~ErrorClass() = default;

void ErrorClass::Init(ErrorStatusClass* status) { status_ = status; }

void ErrorClass::SetProcedureName(const std::string& name) {
  std::lock_guard l(m_);
  // An empty name removes the thread's entry. Thread ids can be reused, so a name left behind
  // could show up under a later thread.
  if (name.empty()) procedure_.erase(std::this_thread::get_id());
  else procedure_[std::this_thread::get_id()] = name;
}

std::string ErrorClass::GetProcedureName() const {
  std::lock_guard l(m_);
  auto it = procedure_.find(std::this_thread::get_id());
  return it == procedure_.end() ? std::string() : it->second;
}

void ErrorClass::ThrowFile(const std::string& text, const std::string& fileError) {
  // The status is filled before the sink is called, so it is already readable while the message
  // shows.
  ErrorStatusClass& st = threadErrorStatus();
  st.code = 1;
  st.text = text;
  st.fileError = fileError;
  std::string proc = GetProcedureName();
  messages()->message(text + (fileError.empty() ? "" : ": " + fileError),
                     proc.empty() ? "Error" : "Error en " + proc, Icon::Hand, Button::Ok, Button::Ok);
}

void ErrorClass::ThrowMessage(const std::string& text) {
  std::string proc = GetProcedureName();
  messages()->message(text, proc.empty() ? "Aviso" : proc, Icon::Exclamation, Button::Ok, Button::Ok);
}

bool ErrorClass::Stop(const std::string& text) {
  std::string proc = GetProcedureName();
  unsigned b = messages()->message(text + "||¿Terminar la aplicación?", proc.empty() ? "Error" : proc,
                                  Icon::Hand, Button::Abort | Button::Cancel, Button::Cancel);
  // Only Abort ends the process, with exit code 3; every other answer goes on. In batch the stderr
  // sink returns the default, Cancel, so the run continues.
  if (b == Button::Abort) std::exit(3);
  return true;
}

}  // namespace vartu
