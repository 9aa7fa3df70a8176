#include "ui/qt/elided_lines.h"

#include <QStringList>

namespace quillet {

namespace {

QString ElidedKeepingFileName(const QFontMetrics& fm, const QString& line, int width) {
  if (fm.horizontalAdvance(line) <= width) return line;
  const qsizetype slash = line.lastIndexOf(QLatin1Char('/'));
  if (slash > 0) {
    const QString tail = line.mid(slash);
    // A pixel to spare: the two parts drawn as one may kern.
    const int room = width - fm.horizontalAdvance(tail) - 1;
    // Enough of the folders left to tell where the file lies.
    if (room >= fm.horizontalAdvance(line.left(qMin<qsizetype>(slash, 8))))
      return fm.elidedText(line.left(slash), Qt::ElideMiddle, room) + tail;
  }
  return fm.elidedText(line, Qt::ElideMiddle, width);
}

}  // namespace

QString ElidedLines(const QFontMetrics& fm, const QString& lines, int width) {
  QStringList shown;
  for (const QString& line : lines.split(QLatin1Char('\n'))) shown << ElidedKeepingFileName(fm, line, width);
  return shown.join(QLatin1Char('\n'));
}

}  // namespace quillet
