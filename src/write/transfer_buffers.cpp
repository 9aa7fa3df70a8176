/*
 * Allocates the four ring buffers, each kTransferBytes long, when the object is made.
 */
#include "write/transfer_buffers.h"

namespace quillet {

TransferBuffers::TransferBuffers()
    : ring{AllocateAligned(kTransferBytes), AllocateAligned(kTransferBytes), AllocateAligned(kTransferBytes),
           AllocateAligned(kTransferBytes)} {}

}  // namespace quillet
