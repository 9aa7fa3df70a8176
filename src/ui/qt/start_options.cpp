/*
 * Turns Qt's argument list into start settings through the shared parser, and words a refusal for
 * a terminal or a box.
 */
#include "ui/qt/start_options.h"

#include <QMessageBox>
#include <iostream>

#include "common/command_line.h"
#include "common/text.h"
#include "res/messages.h"

namespace quillet {

Result<StartOptions> ParseStartOptions(const QStringList& args) {
  std::vector<std::string> utf8;
  utf8.reserve(size_t(args.size()));
  for (const QString& arg : args) utf8.push_back(arg.toStdString());
  Result<CommandLine> line = ParseCommandLine(utf8, kDialogOptions);
  if (!line) return line.failure();
  // The paths are moved out, so `line` cannot be const here.
  return StartOptions{line.value().sectorSize, std::move(line.value().paths)};
}

void WriteStartProblem(const std::string& problem) { std::cerr << "quillet: " << problem << "\n" << kStartUsage; }

void ShowStartProblem(const std::string& problem, const std::function<int(QDialog&)>& run) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(text::kCaptionError),
                  QString::fromStdString(Format(text::kStartOptionsInvalid, problem.c_str(), kStartUsage)),
                  QMessageBox::Ok);
  // By default the box guesses the format and could render tag-like characters in the problem as
  // rich text; this shows them as typed.
  box.setTextFormat(Qt::PlainText);
  run ? run(box) : box.exec();
}

}  // namespace quillet
