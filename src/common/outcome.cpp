/*
 * Composes a failure's text, with the system's reason either in place of the message's "%s" or on
 * a line of its own.
 */
#include "common/outcome.h"

#include <cstring>

#include "common/text.h"

namespace quillet {

Failure Failure::About(FailureCode code, const char* message, std::string path, int error) {
  // The path takes the "%s" place, so the error text follows as a further line.
  return {code, message, std::move(path), std::strerror(error)};
}

std::string Failure::Text() const {
  if (!message) return moreLines;
  std::string text =
      std::string(message).find("%s") != std::string::npos ? Format(message, systemText.c_str()) : std::string(message);
  if (!moreLines.empty()) text += "\n" + moreLines;
  return text;
}

std::string Failure::TextWithReason() const {
  std::string text = Text();
  const bool reasonInText = message && std::strstr(message, "%s");
  if (reasonInText || systemText.empty()) return text;
  const size_t firstLineEnd = text.find('\n');
  if (firstLineEnd == std::string::npos) return text + "\n" + systemText;
  // With reason R, "A\nB" becomes "A\nR\nB".
  return text.insert(firstLineEnd, "\n" + systemText);
}

}  // namespace quillet
