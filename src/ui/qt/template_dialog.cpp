#include "ui/qt/template_dialog.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <vector>

#include "ui/qt/dialog_units.h"
#include "ui/qt/template_widgets.h"

namespace quillet {

namespace {

// The start, length and far end (exclusive) of a box along one axis.
int Start(const QRect& r, Qt::Orientation axis) { return axis == Qt::Horizontal ? r.x() : r.y(); }
int Length(const QRect& r, Qt::Orientation axis) { return axis == Qt::Horizontal ? r.width() : r.height(); }
int End(const QRect& r, Qt::Orientation axis) { return Start(r, axis) + Length(r, axis); }

bool SpansOverlap(int start1, int end1, int start2, int end2) { return start1 < end2 && start2 < end1; }

// Whether two boxes share some stretch across `axis` (a row for Horizontal).
bool SideBySide(const QRect& a, const QRect& b, Qt::Orientation axis) {
  const Qt::Orientation across = axis == Qt::Horizontal ? Qt::Vertical : Qt::Horizontal;
  return SpansOverlap(Start(a, across), End(a, across), Start(b, across), End(b, across));
}

class TemplateLayout {
 public:
  TemplateLayout(QWidget& dialog, QSize size, const DialogBaseUnits& base)
      : size_(size), gap_(DialogUnitsToPixelsX(kTextGapUnits, base)) {
    for (QObject* child : dialog.children())
      if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) controls_.push_back(w);
  }

  void FitTexts(std::span<const WidestItem> widest) {
    for (const WidestItem& item : widest)
      if (auto* combo = qobject_cast<QComboBox*>(FindControl(item.id))) FitDropDown(*combo, item.text);
    for (QWidget* w : controls_) {
      if (auto* label = qobject_cast<QLabel*>(w); label && label->pixmap().isNull()) FitLabel(*label);
      if (auto* button = qobject_cast<QPushButton*>(w)) FitButton(*button);
    }
    SeparateOverlaps(Qt::Horizontal);
    SeparateOverlaps(Qt::Vertical);
  }

  QSize Size() const { return size_; }

 private:
  // A label's text may run into free room on its right; where the next
  // control on its row (or the window's edge) comes too close, room is made
  // behind the label's template box.
  void FitLabel(QLabel& label) {
    const QFontMetrics fm(label.font());
    const int textWidth = fm.horizontalAdvance(label.text());
    QRect box = label.geometry();
    int limit = size_.width();
    for (QWidget* other : controls_)
      if (other != &label && other->x() > box.x() && SideBySide(box, other->geometry(), Qt::Horizontal))
        limit = qMin(limit, other->x());
    if (const int need = box.x() + textWidth + gap_ - limit; need > 0)
      InsertRoom(Qt::Horizontal, End(box, Qt::Horizontal), need);
    box = label.geometry();
    box.setWidth(qMax(box.width(), textWidth));
    box.setHeight(qMax(box.height(), fm.height()));
    label.setGeometry(box);
  }

  QWidget* FindControl(int id) const {
    for (QWidget* w : controls_)
      if (w->objectName() == ControlName(id)) return w;
    return nullptr;
  }

  // A drop-down's field holds its widest item whole beside the arrow: the
  // text, the field's own margins (2 px each side, as a line edit keeps
  // them) and the cursor, in the field the style leaves.
  void FitDropDown(QComboBox& combo, const QString& text) {
    QStyleOptionComboBox opt;
    opt.initFrom(&combo);
    opt.editable = combo.isEditable();
    opt.frame = combo.hasFrame();
    opt.subControls = QStyle::SC_All;
    const QRect field = combo.style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, &combo);
    const int need = QFontMetrics(combo.font()).horizontalAdvance(text) + kFieldMargins + combo.width() - field.width();
    if (const int more = need - combo.width(); more > 0)
      InsertRoom(Qt::Horizontal, End(combo.geometry(), Qt::Horizontal), more);
  }

  // A button keeps free room on both sides of its text; it widens to the
  // right, taking what lies there along.
  void FitButton(QPushButton& button) {
    const int need = QFontMetrics(button.font()).horizontalAdvance(button.text()) + 2 * gap_;
    if (const int more = need - button.width(); more > 0)
      InsertRoom(Qt::Horizontal, End(button.geometry(), Qt::Horizontal), more);
  }

  // Any two controls that still overlap (a drop-down's own height, a taller
  // line): the later one and all behind it move on.
  void SeparateOverlaps(Qt::Orientation axis) {
    for (bool moved = true; moved;) {
      moved = false;
      for (QWidget* a : controls_) {
        for (QWidget* b : controls_) {
          const QRect ra = a->geometry(), rb = b->geometry();
          if (a == b || Start(rb, axis) <= Start(ra, axis) || !SideBySide(ra, rb, axis)) continue;
          if (const int overlap = End(ra, axis) - Start(rb, axis); overlap > 0) {
            InsertRoom(axis, Start(rb, axis), overlap, Spanning::Stays);
            moved = true;
          }
        }
      }
    }
  }

  enum class Spanning { Grows, Stays };

  // Makes `by` pixels of room at `at`: controls from there on move, and so
  // does the window's edge; a control reaching to `at` or across it grows
  // with the room, or stays as it is.
  void InsertRoom(Qt::Orientation axis, int at, int by, Spanning spanning = Spanning::Grows) {
    const QPoint shift = axis == Qt::Horizontal ? QPoint(by, 0) : QPoint(0, by);
    for (QWidget* w : controls_) {
      QRect g = w->geometry();
      if (Start(g, axis) >= at)
        g.translate(shift);
      else if (End(g, axis) >= at && spanning == Spanning::Grows)
        g.setBottomRight(g.bottomRight() + shift);
      w->setGeometry(g);
    }
    size_ += QSize(shift.x(), shift.y());
  }

  QSize size_;
  int gap_;
  std::vector<QWidget*> controls_;
};

}  // namespace

void BuildTemplateDialog(QWidget& dialog, std::span<const ControlTemplate> rows, int widthUnits, int heightUnits,
                         std::span<const WidestItem> widest) {
  const DialogBaseUnits base = BaseUnitsOf(dialog.font());
  for (const ControlTemplate& row : rows) CreateTemplateControl(row, dialog, base);
  TemplateLayout layout(dialog, QSize(DialogUnitsToPixelsX(widthUnits, base), DialogUnitsToPixelsY(heightUnits, base)),
                        base);
  layout.FitTexts(widest);
  dialog.setFixedSize(layout.Size());
}

}  // namespace quillet
