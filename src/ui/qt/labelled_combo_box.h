#pragma once
// An editable drop-down that screen readers name by its label. Qt's own
// accessible drop-down gives its current text as its name on Linux, leaving
// the label to the labelled-by relation, so a reader announces "phy0" or
// "0" for what is the drive list or the margin. This one keeps the name the
// dialog gives it and reports the text as its value.
#include <QComboBox>

namespace quillet {

class LabelledComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit LabelledComboBox(QWidget* parent);
};

}  // namespace quillet
