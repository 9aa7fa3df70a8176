#pragma once
// Finds out whether one copy of a GPT on an image is usable, as firmware
// judges it: signature, HeaderSize, both CRCs, MyLBA and the entry geometry.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quillet::test {

// Reads `bytes` at `offset` of the image; nullopt when that lies beyond it.
using ReadAt = std::function<std::optional<std::vector<uint8_t>>(uint64_t offset, size_t bytes)>;

// The entry array of the copy whose header is at `lba`, when it checks out.
std::optional<std::vector<uint8_t>> ValidGptCopy(const ReadAt& read, uint32_t sectorSize, uint64_t lba);

}  // namespace quillet::test
