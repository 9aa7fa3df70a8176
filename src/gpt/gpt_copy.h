#pragma once
// One GPT copy as read from a drive: its header sector, exactly as read, and
// the entry array where the header says. Both are aligned for reads past the
// cache.
#include <array>
#include <cstdint>

#include "common/limits.h"
#include "gpt/disk_layout.h"

namespace quillet {

struct GptCopy {
  alignas(kBufferAlign) std::array<uint8_t, kMaxSectorSize> header{};
  alignas(kBufferAlign) std::array<uint8_t, gpt::kArrayBytes> entries{};
};

}  // namespace quillet
