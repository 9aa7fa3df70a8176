#include "cli/console.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "res/messages.h"

namespace quillet {

void Console::Message(const char* caption, const std::string& text) { std::cerr << caption << ": " << text << "\n"; }

void Console::Error(const Failure& failure) {
  const std::string text = failure.Text();
  const size_t firstLineEnd = text.find('\n');
  std::cerr << text::kCaptionError << ": " << text.substr(0, firstLineEnd) << "\n";
  const bool reasonInText = failure.message && std::strstr(failure.message, "%s");
  if (!reasonInText && !failure.systemText.empty()) std::cerr << failure.systemText << "\n";
  if (firstLineEnd != std::string::npos) std::cerr << text.substr(firstLineEnd + 1) << "\n";
}

bool Console::Ask(const char* caption, const char* question) {
  std::cerr << caption << ": " << question << " [y/N] " << std::flush;
  if (policy_ == ConfirmPolicy::AlwaysOk) {
    std::cerr << "y\n";
    return true;
  }
  if (!::isatty(STDIN_FILENO)) {
    std::cerr << "\n";  // nobody to ask: the answer is Cancel
    return false;
  }
  std::string answer;
  std::getline(std::cin, answer);
  return answer == "y" || answer == "Y" || answer == "yes";
}

void Console::Advance(uint64_t done, uint64_t total) {
  if (!::isatty(STDERR_FILENO) || total == 0) return;
  const int percent = int(done * 100 / total);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  std::fprintf(stderr, "\r%3d%% (%llu / %llu)", percent, static_cast<unsigned long long>(done),
               static_cast<unsigned long long>(total));
  std::fflush(stderr);
}

void Console::End() {
  if (lastPercent_ >= 0) std::fputc('\n', stderr);
  lastPercent_ = -1;
}

}  // namespace quillet
