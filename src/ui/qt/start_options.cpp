#include "ui/qt/start_options.h"

#include <QMessageBox>
#include <iostream>

#include "common/text.h"
#include "drive/drive_map.h"
#include "res/messages.h"

namespace quillet {

std::string ParseStartOptions(const QStringList& args, StartOptions& options) {
  bool onlyPaths = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    if (onlyPaths || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
      options.paths.push_back(arg.toStdString());
    } else if (arg == QLatin1String("--")) {
      onlyPaths = true;
    } else if (arg == QLatin1String("--sector-size")) {
      if (++i >= args.size()) return "--sector-size needs a value";
      bool ok = false;
      const uint value = args[i].toUInt(&ok, 10);
      if (!ok || args[i].startsWith(QLatin1Char('+'))) return "bad sector size: " + args[i].toStdString();
      options.sectorSize = value;
    } else {
      return "unknown option " + arg.toStdString();
    }
  }
  if (options.paths.size() > size_t(DriveMap::kMaxDrives))
    return "at most " + std::to_string(DriveMap::kMaxDrives) + " paths";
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
