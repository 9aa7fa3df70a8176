#include "ui/qt/start_options.h"

#include <QMessageBox>
#include <iostream>

#include "common/command_line.h"
#include "common/text.h"
#include "res/messages.h"

namespace quillet {

std::string ParseStartOptions(const QStringList& args, StartOptions& options) {
  std::vector<std::string> utf8;
  utf8.reserve(size_t(args.size()));
  for (const QString& arg : args) utf8.push_back(arg.toStdString());
  CommandLine line;
  if (std::string problem = ParseCommandLine(utf8, kDialogOptions, line); !problem.empty()) return problem;
  options.sectorSize = line.sectorSize;
  options.paths = std::move(line.paths);
  return {};
}

void ReportStartProblem(const std::string& problem, const std::function<int(QDialog&)>& run) {
  std::cerr << "quillet: " << problem << "\n" << kStartUsage;
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(text::kCaptionError),
                  QString::fromStdString(Format(text::kStartOptionsInvalid, problem.c_str(), kStartUsage)),
                  QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  run ? run(box) : box.exec();
}

}  // namespace quillet
