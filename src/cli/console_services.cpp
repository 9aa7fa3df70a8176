/*
 * Writes message boxes and progress to standard error and reads answers from standard input. A
 * plain message is printed and answered Ok at once; other button sets become a y/N question,
 * settled by the policy, by the user or, without a terminal, as Cancel. lastPercent_ ties the
 * progress calls together: it holds the percentage last drawn until EndProgress resets it.
 */
#include "cli/console_services.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "res/messages.h"

namespace quillet {

MessageAnswer ConsoleServices::ShowMessage(const std::string& text, const std::string& caption, MessageButtons buttons,
                                           MessageIcon) {
  captions_.push_back(caption);
  if (buttons == MessageButtons::Ok) {
    // After an open failure the system's reason is the second line, before
    // anything else the message goes on to say.
    const bool openFailed = text.rfind(text::kOpenDriveFailed, 0) == 0 || text == text::kOpenForWriteFailed;
    // npos for a text of one line, which substr then prints whole.
    const size_t firstLineEnd = text.find('\n');
    std::cerr << caption << ": " << text.substr(0, firstLineEnd) << "\n";
    if (openFailed) {
      if (const std::string why = opener_.LastOpenError(); !why.empty()) std::cerr << why << "\n";
    }
    if (firstLineEnd != std::string::npos) std::cerr << text.substr(firstLineEnd + 1) << "\n";
    return MessageAnswer::Ok;
  }
  std::cerr << caption << ": " << text << " [y/N] " << std::flush;
  bool ok = false;
  if (policy_ == ConfirmPolicy::AlwaysOk) {
    std::cerr << "y\n";
    ok = true;
  } else if (::isatty(STDIN_FILENO)) {
    std::string answer;
    // At end of input the answer stays empty, which counts as Cancel.
    std::getline(std::cin, answer);
    ok = answer == "y" || answer == "Y" || answer == "yes";
  } else {
    std::cerr << "\n";  // nobody to ask: the answer is Cancel
  }
  // Only a question sets this; a plain message leaves the last answer standing.
  cancelled_ = !ok;
  return ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
}

void ConsoleServices::ReportProgress(uint64_t done, uint64_t total) {
  if (!::isatty(STDERR_FILENO) || total == 0) return;
  const int percent = int(done * 100 / total);
  // Redraws only when the whole percentage changes; the initial -1 lets 0% be drawn too.
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  std::fprintf(stderr, "\r%3d%% (%llu / %llu)", percent, static_cast<unsigned long long>(done),
               static_cast<unsigned long long>(total));
  std::fflush(stderr);
}

void ConsoleServices::EndProgress() {
  if (lastPercent_ >= 0) std::fputc('\n', stderr);
  lastPercent_ = -1;
}

}  // namespace quillet
