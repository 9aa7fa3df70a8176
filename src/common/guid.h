#pragma once
// GUIDs are held as the 16 bytes stored on disk (UEFI layout: a 32-bit and two
// 16-bit fields little-endian, then 8 bytes in order).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillet {

using Guid = std::array<uint8_t, 16>;

// The constexpr form, for the constant tables.
constexpr Guid GuidFromText(std::string_view t) {
  auto hex = [](char c) -> int {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10;
  };
  auto byteAt = [&](size_t pos) { return uint8_t(hex(t[pos]) * 16 + hex(t[pos + 1])); };
  // Positions of each stored byte's two hex digits in the registry form.
  constexpr size_t kPos[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
  Guid g{};
  for (size_t i = 0; i < 16; ++i) g[i] = byteAt(kPos[i]);
  return g;
}

bool IsZeroGuid(const uint8_t* bytes16);

// The registry form of the 16 stored bytes, upper case:
// "C12A7328-F81F-11D2-BA4B-00A0C93EC93B".
std::string GuidText(const uint8_t* bytes16);

}  // namespace quillet
