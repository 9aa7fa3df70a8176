/*
 * Builds the About box from its dialog template and lets OK close it. The button is looked up by
 * its control name, which works only after the template's controls have been created.
 */
#include "ui/qt/about_dlg.h"

#include <QPushButton>

#include "res/control_ids.h"
#include "res/dialog_template.h"
#include "res/messages.h"
#include "ui/qt/app_icon.h"
#include "ui/qt/dialog_font.h"
#include "ui/qt/template_dialog.h"
#include "ui/qt/template_widgets.h"

namespace quillet {

// CustomizeWindowHint turns off the default title bar hints, so the system menu and close button
// have to be asked for by name.
CAboutDlg::CAboutDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
  setWindowTitle(QString::fromUtf8(text::kAboutTitle));
  setWindowIcon(AppIcon());
  setFont(DialogFont());
  BuildTemplateDialog(*this, kAboutDialogControls, kAboutDialogWidth, kAboutDialogHeight);
  // "OK", Enter, Escape and the close button all just end the box.
  if (auto* ok = findChild<QPushButton*>(ControlName(kIdOk)))
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace quillet
