#pragma once
// What the in-use check answered, as a text a test compares: "in use",
// "free", or the failure's text when it could not look. A Result converts to
// bool by its success alone, which must never pass for "in use".
#include <string>

#include "common/outcome.h"

namespace quillet::test {

inline std::string UseAnswer(const Result<bool>& answer) {
  if (!answer) return answer.failure().TextWithReason();
  return answer.value() ? "in use" : "free";
}

}  // namespace quillet::test
