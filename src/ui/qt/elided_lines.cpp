#include "ui/qt/elided_lines.h"

#include <QStringList>

namespace quillet {

QString ElidedLines(const QFontMetrics& fm, const QString& lines, int width) {
  QStringList shown;
  for (const QString& line : lines.split(QLatin1Char('\n'))) shown << fm.elidedText(line, Qt::ElideMiddle, width);
  return shown.join(QLatin1Char('\n'));
}

}  // namespace quillet
