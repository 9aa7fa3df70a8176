#pragma once
// What a run moves data through: a ring of 2 MiB buffers aligned for direct
// I/O and the queue that reads ahead into them. A run makes them once,
// before its first write, so that a copy allocates nothing.
#include <array>

#include "common/aligned_buffer.h"
#include "drive/read_queue.h"

namespace quillet {

struct TransferBuffers {
  TransferBuffers();
  TransferBuffers(const TransferBuffers&) = delete;
  TransferBuffers& operator=(const TransferBuffers&) = delete;

  // In the order a copy fills them: the chunk written and the next ones read
  // meanwhile; in the verification pass neighbours form the source and
  // destination of a pair. A copy onto its own sectors uses the first two.
  std::array<AlignedBuffer, 4> ring;
  ReadQueue readQueue;  // the reads a copy keeps in flight
};

}  // namespace quillet
