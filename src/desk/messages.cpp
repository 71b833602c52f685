/*
 * Builds message boxes with Spanish button texts and turns the way one is closed back into a
 * Button bit. messageBox prepares the box for both entry points: tellUser runs it at once and
 * drops the answer, while DeskMessages::message shows it through awaitGui and passes answerOf's
 * result on when the box finishes. The table kChoices drives both the adding of buttons and the
 * reading of the answer, so a button missing from it can be neither shown nor reported.
 */
#include "vartu/desk/messages.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <memory>
#include <thread>

#include "vartu/desk/gui.h"
#include "vartu/desk/qt_toolkit.h"

namespace vartu::desk {

namespace {

struct Choice {
  Button button;
  QMessageBox::StandardButton standard;
};
const Choice kChoices[] = {{Button::Ok, QMessageBox::Ok},
                           {Button::Yes, QMessageBox::Yes},
                           {Button::No, QMessageBox::No},
                           {Button::Abort, QMessageBox::Abort},
                           {Button::Cancel, QMessageBox::Cancel}};

}  // namespace

QMessageBox* messageBox(QWidget* parent, const std::string& text, const std::string& caption, Icon icon,
                        unsigned buttons, unsigned defaultButton) {
  QString t = QString::fromStdString(text);
  t.replace(QLatin1Char('|'), QLatin1Char('\n'));
  auto* box = new QMessageBox(parent);
  box->setObjectName(QStringLiteral("message"));
  box->setWindowTitle(QString::fromStdString(caption));
  box->setText(t);
  switch (icon) {
    case Icon::None: box->setIcon(QMessageBox::NoIcon); break;
    case Icon::Information: box->setIcon(QMessageBox::Information); break;
    case Icon::Exclamation: box->setIcon(QMessageBox::Warning); break;
    case Icon::Question: box->setIcon(QMessageBox::Question); break;
    case Icon::Hand: box->setIcon(QMessageBox::Critical); break;
  }
  // An empty mask would leave a box without a button of ours, so it counts as Ok.
  if (buttons == 0) buttons = Button::Ok;
  // Only the exact pair Abort and Cancel renames Cancel to "Continuar"; with Yes added to them it
  // reads "Cancelar".
  const bool stop = buttons == (Button::Abort | Button::Cancel);
  for (const Choice& c : kChoices) {
    if (!(buttons & c.button)) continue;
    // Added as a standard button and only then given its text, so answerOf can still recognise it
    // by its standard value.
    QPushButton* b = box->addButton(c.standard);
    if (c.button == Button::Ok) b->setText(QStringLiteral("Aceptar"));
    if (c.button == Button::Yes) b->setText(QStringLiteral("Sí"));
    if (c.button == Button::No) b->setText(QStringLiteral("No"));
    if (c.button == Button::Cancel) b->setText(stop ? QStringLiteral("Continuar") : QStringLiteral("Cancelar"));
    if (c.button == Button::Abort) b->setText(QStringLiteral("Terminar la aplicación"));
    if (c.button == defaultButton) box->setDefaultButton(b);
    if (c.button == Button::Cancel) box->setEscapeButton(b);
  }
  return box;
}

void tellUser(QWidget* parent, const std::string& caption, const std::string& text, Icon icon) {
  // exec() returns once the box is closed and does not delete it, so the pointer owns it here.
  std::unique_ptr<QMessageBox> box(messageBox(parent, text, caption, icon, Button::Ok, Button::Ok));
  box->exec();
}

unsigned answerOf(QMessageBox* box, int result) {
  QAbstractButton* clicked = box->clickedButton();
  for (const Choice& c : kChoices)
    if ((clicked && box->standardButton(clicked) == c.standard) || (!clicked && result == c.standard)) return c.button;
  // Closed without a button: the escape answer, else the only one.
  if (auto* esc = box->escapeButton())
    for (const Choice& c : kChoices)
      if (box->standardButton(esc) == c.standard) return c.button;
  return Button::Ok;
}

unsigned DeskMessages::message(const std::string& text, const std::string& caption, Icon icon, unsigned buttons,
                               unsigned defaultButton) {
  QtToolkit* t = QtToolkit::instance();
  // Taken before the lambda runs: topWindow looks for windows by the thread that opened them, and
  // inside the lambda the id could be the GUI thread's.
  auto thread = std::this_thread::get_id();
  return awaitGui<unsigned>([=](std::function<void(unsigned)> done) {
    QWidget* parent = t ? t->topWindow(thread) : nullptr;
    QMessageBox* box = messageBox(parent, text, caption, icon, buttons, defaultButton);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // The answer is sent from the finished signal because show() returns at once.
    QObject::connect(box, &QMessageBox::finished, box, [box, done](int r) { done(answerOf(box, r)); });
    box->show();
  });
}

}  // namespace vartu::desk
