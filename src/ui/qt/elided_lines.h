#pragma once
// Text too wide for its place, shortened in the middle line by line: the
// start of a path and its file name stay, as in the drive's name above the
// report.
#include <QFontMetrics>
#include <QString>

namespace quillet {

QString ElidedLines(const QFontMetrics& fm, const QString& lines, int width);

}  // namespace quillet
