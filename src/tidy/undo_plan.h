#pragma once
// The undo's plan made from the drive: the data at each partition's current
// and saved place compared by reading both.
#include <memory>

#include "drive/drive.h"
#include "gpt/saved_table.h"
#include "inspect/drive_state.h"
#include "plan/undo_plan.h"
#include "write/transfer_buffers.h"

namespace quillet {

// Works out the undo of `state`'s drive to `saved`, reading `drive` into
// `buffers` to compare the data at the current and the saved places.
[[nodiscard]] std::unique_ptr<UndoPreview> PreviewUndo(const DriveState& state, Drive& drive, const SavedTable& saved,
                                                       TransferBuffers& buffers);

}  // namespace quillet
