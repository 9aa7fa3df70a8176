#pragma once
// The dialog's message box on Qt: an icon by the box's kind, texts the user
// can select and copy, a question's short text (the drive, the undo's file)
// shortened in the middle where a line is wider than the box allows, and
// details (the plan) that Tab reaches and a screen reader names, with Enter
// the default button's whether they are open or not. Other boxes keep their
// short text whole, as it holds paths to copy (the saved table's).
#include <QMessageBox>
#include <string>

#include "ui/dialog_services.h"

namespace quillet {

class MessageBox : public QMessageBox {
  Q_OBJECT

 public:
  MessageBox(QWidget& owner, const std::string& text, const std::string& caption, MessageButtons buttons,
             MessageIcon icon, const std::string& informative, const std::string& details);

  // The short text as given, whatever the box shows of it.
  const QString& WholeInformativeText() const { return informative_; }
  // The answer of a box of `buttons` that ended with `result`.
  static MessageAnswer AnswerOf(MessageButtons buttons, int result);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetButtons(MessageButtons buttons);
  void OpenDetailsToTheKeyboard();
  void FitInformativeLines();

  QString informative_;
};

// The icon of a box: a question's, or by its caption the error's, the
// warning's or the information's of a box that tells what was done.
QMessageBox::Icon IconOf(MessageIcon icon, const std::string& caption);

}  // namespace quillet
