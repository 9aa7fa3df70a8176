#pragma once
// Heap buffers aligned for direct I/O.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "common/limits.h"

namespace quillet {

struct AlignedDeleter {
  void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(kBufferAlign)); }
};
using AlignedBuffer = std::unique_ptr<uint8_t[], AlignedDeleter>;

// `bytes` aligned for direct I/O. Its allocation fails as every other one of
// the program does: the process ends, so callers allocate before their run's
// first write.
inline AlignedBuffer AllocateAligned(size_t bytes) {
  return AlignedBuffer(static_cast<uint8_t*>(::operator new[](bytes, std::align_val_t(kBufferAlign))));
}

}  // namespace quillet
