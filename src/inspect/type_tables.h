#pragma once
// Names of partition types for the report. Row order matters: the first
// matching row wins.
#include <cstdint>
#include <optional>
#include <span>

#include "common/guid.h"

namespace quillet {

struct MbrTypeName {
  uint8_t type;
  const char* name;
};

struct GptTypeName {
  const char* name;
  Guid type;
};

std::span<const MbrTypeName> MbrTypeNames();     // 38 rows
std::span<const GptTypeName> GptWindowsTypes();  // 6 rows; rows 0 and 1: ESP and OEM
std::span<const GptTypeName> GptKnownTypes();    // 40 rows

// nullptr when no row matches.
const char* LookupMbrTypeName(uint8_t type);
// The matching row's index, or nullopt.
std::optional<int> LookupGptType(std::span<const GptTypeName> table, const uint8_t* typeGuid16);

}  // namespace quillet
