#pragma once
// Message boxes for the runtime's and the module's messages, shown over the
// caller's windows; the caller's thread waits for the button.
#include "vartu/desk/export.h"
#include "vartu/runtime/errors.h"

class QMessageBox;
class QWidget;

namespace vartu::desk {

class VARTU_DESK_API DeskMessages : public MessageSink {
 public:
  unsigned message(const std::string& text, const std::string& caption, Icon icon, unsigned buttons,
                   unsigned defaultButton) override;
};

// The box for one message, not yet shown: "|" starts a new line; the
// runtime's stop message (Abort and Cancel) offers to end the application
// or to go on.
VARTU_DESK_API QMessageBox* messageBox(QWidget* parent, const std::string& text, const std::string& caption,
                                       Icon icon, unsigned buttons, unsigned defaultButton);
// Tells the user something on the GUI thread and waits for "Aceptar"; the
// desktop's own boxes, in the same words as the system's.
VARTU_DESK_API void tellUser(QWidget* parent, const std::string& caption, const std::string& text,
                             Icon icon = Icon::Exclamation);
// The button of the system's set that a box's answer stands for.
VARTU_DESK_API unsigned answerOf(QMessageBox* box, int result);

}  // namespace vartu::desk
