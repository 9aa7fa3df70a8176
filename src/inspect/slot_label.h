#pragma once
// How a GPT slot is named in the plan and in the JSON report: the
// name stored in the entry and the type name the text report uses.
#include <cstdint>
#include <string>

namespace quillet {

struct SlotLabel {
  std::string name;
  const char* typeName;  // nullptr for a type no table knows
};

// The label of `slot` in `entries` (128 entries of 128 bytes).
[[nodiscard]] SlotLabel LabelOf(const uint8_t* entries, int slot);

}  // namespace quillet
