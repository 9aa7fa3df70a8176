#include "cli/drive_report.h"

#include <iostream>
#include <string>

#include "cli/terminal_text.h"
#include "common/text.h"
#include "inspect/gpt_report.h"
#include "res/messages.h"

namespace quillet {

void PrintReport(const DriveState& s) {
  // Only an image says so: a device's and a raw file's report stays as it was.
  if (!s.format.empty()) std::cout << Format(text::kReportImageFormat, s.format.c_str()) << "\n";
  if (s.SizeKnown()) std::cout << "全セクタ数 " << s.totalSectors << "\n";
  // Partition names are text from the disk: escaped, so that none drives the terminal.
  std::string report =
      s.load == LoadState::Gpt ? ListGpt(s.gptEntries.data(), s.sectorSize, TerminalSafe).report : s.statusText;
  // The report's lines end in CR LF; a terminal's in LF.
  for (size_t at; (at = report.find("\r\n")) != std::string::npos;) report.erase(at, 1);
  std::cout << report << std::flush;
}

}  // namespace quillet
