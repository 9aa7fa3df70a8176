#pragma once
// Text too wide for its place, shortened line by line: in the middle of the
// folders where a line names a path, so that the file name and what follows
// it (a drive's size) stay whole, else in the middle of the line, as the
// drive's name above the report is.
#include <QFontMetrics>
#include <QString>

namespace quillet {

QString ElidedLines(const QFontMetrics& fm, const QString& lines, int width);

}  // namespace quillet
