/*
 * Finds used GPT entries that repeat the unique GUID of an earlier one, and builds a refusal from
 * the lines that describe them. The caller of DuplicateGuidLines supplies the wording, and
 * DuplicateGuidRefusal calls it with the tidy's own.
 */
#include "plan/duplicate_guids.h"

#include <cstring>

#include "common/guid.h"
#include "common/text.h"
#include "gpt/disk_layout.h"
#include "inspect/gpt_report.h"
#include "res/messages.h"

namespace quillet {

std::vector<std::string> DuplicateGuidLines(const uint8_t* entries, const char* format) {
  std::vector<std::string> lines;
  for (int later = 0; later < gpt::kEntries; ++later) {
    const uint8_t* b = gpt::Entry(entries, later);
    if (gpt::IsEmpty(b)) continue;
    // Searching from slot 0 ties every repeat to the first holder of the GUID: if slots 1, 4 and 6
    // share one, the lines pair 1 with 4 and 1 with 6, but not 4 with 6.
    for (int first = 0; first < later; ++first) {
      const uint8_t* a = gpt::Entry(entries, first);
      if (gpt::IsEmpty(a) || std::memcmp(a + gpt::kUniqueGuidOffset, b + gpt::kUniqueGuidOffset, 16) != 0) continue;
      lines.push_back(Format(format, first, ControlsEscaped(GptEntryName(a)).c_str(), later,
                             ControlsEscaped(GptEntryName(b)).c_str(), GuidText(b + gpt::kUniqueGuidOffset).c_str()));
      break;  // one line names each later entry once
    }
  }
  return lines;
}

std::optional<Failure> DuplicateGuidRefusal(const uint8_t* entries) {
  const std::vector<std::string> lines = DuplicateGuidLines(entries, text::kDuplicateUniqueGuid);
  if (lines.empty()) return std::nullopt;
  Failure refused{FailureCode::Refused, text::kTidyDuplicateGuids, {}, {}};
  for (const std::string& line : lines) refused.moreLines += (refused.moreLines.empty() ? "" : "\n") + line;
  return refused;
}

}  // namespace quillet
