#include "inspect/drive_state.h"

#include <new>

namespace quillet {

AlignedBuffer AllocateTransferBuffer() {
  void* p = nullptr;
  if (posix_memalign(&p, kBufferAlign, kTransferBytes) != 0) throw std::bad_alloc();
  return AlignedBuffer(static_cast<uint8_t*>(p));
}

DriveState::DriveState()
    : copyBuffer(AllocateTransferBuffer()),
      verifyBuffer(AllocateTransferBuffer()),
      readAheadBuffers{AllocateTransferBuffer(), AllocateTransferBuffer()},
      readQueue(std::make_unique<ReadQueue>()) {}

}  // namespace quillet
