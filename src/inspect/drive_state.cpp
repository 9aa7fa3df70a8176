/*
 * Fills the record's copy, verify and read-ahead buffers with aligned operator new[], so releasing
 * them needs the matching aligned operator delete[].
 */
#include "inspect/drive_state.h"

namespace quillet {

AlignedBuffer AllocateTransferBuffer() {
  return AlignedBuffer(static_cast<uint8_t*>(::operator new[](kTransferBytes, std::align_val_t(kBufferAlign))));
}

DriveState::DriveState()
    : copyBuffer(AllocateTransferBuffer()),
      verifyBuffer(AllocateTransferBuffer()),
      readAheadBuffers{AllocateTransferBuffer(), AllocateTransferBuffer()},
      readQueue(std::make_unique<ReadQueue>()) {}

}  // namespace quillet
