#pragma once
// The question with a long drive path, checked by the message box tests and
// by the layout run with each Japanese font.
#include <QString>

namespace quillet::test {

// Asks the tidy's question on a drive whose path is 120 characters long and
// checks its drive line: on one line, ending in the file name and the size,
// whole inside the box. Saves its picture as `screenshot`.
void ExpectTheQuestionShowsALongDrivePath(const QString& screenshot);

}  // namespace quillet::test
