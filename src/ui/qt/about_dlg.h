#pragma once
// The About box (template 100): the application icon, the version line and
// OK. Nothing is read from it.
#include <QDialog>

namespace quillet {

class CAboutDlg : public QDialog {
 public:
  explicit CAboutDlg(QWidget* owner = nullptr);
};

}  // namespace quillet
