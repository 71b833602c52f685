#pragma once
// Error managers. ErrorStatusClass is each thread's own; an ErrorClass
// reports through the message sink that the host installs (a message box on
// the desktop, stderr in batch).
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "vartu/runtime/export.h"

namespace vartu {

class VARTU_RUNTIME_API ErrorStatusClass {
 public:
  int code = 0;
  std::string text;
  std::string fileError;
  void clear() { code = 0, text.clear(), fileError.clear(); }
};

// The calling thread's error status object, built when the thread first
// needs it and destroyed when the thread ends.
VARTU_RUNTIME_API ErrorStatusClass& threadErrorStatus();

enum class Icon { None, Information, Exclamation, Question, Hand };
enum Button : unsigned { Ok = 1, Yes = 2, No = 4, Cancel = 8, Abort = 16 };

// Where messages go. The host installs one; the default writes to stderr.
class VARTU_RUNTIME_API MessageSink {
 public:
  virtual ~MessageSink();
  // Shows a message and answers the button chosen.
  virtual unsigned message(const std::string& text, const std::string& caption, Icon icon,
                           unsigned buttons, unsigned defaultButton) = 0;
};
VARTU_RUNTIME_API std::shared_ptr<MessageSink> messages();
VARTU_RUNTIME_API void installMessages(std::shared_ptr<MessageSink> sink);

class VARTU_RUNTIME_API ErrorClass {
 public:
  virtual ~ErrorClass();
  void Init(ErrorStatusClass* status);
  // The procedure name is kept per thread: two procedures on two threads
  // each see their own.
  void SetProcedureName(const std::string& name = {});
  std::string GetProcedureName() const;

  // A file or data error: recorded in the thread's status and shown.
  virtual void ThrowFile(const std::string& text, const std::string& fileError);
  virtual void ThrowMessage(const std::string& text);
  // The runtime's stop message: the user ends the application or goes on.
  // Answers true when the user chose to go on.
  virtual bool Stop(const std::string& text);

 private:
  ErrorStatusClass* status_ = nullptr;
  mutable std::mutex m_;
  std::map<std::thread::id, std::string> procedure_;
};

}  // namespace vartu
