/*
 * Looks up libnbd's functions by name at run time and gathers them in one static table, whose
 * address callers get only if every lookup succeeded.
 */
#include "drive/nbd_library.h"

#include <dlfcn.h>

namespace quillet {
namespace {

// The pointer type is deduced from the field passed in; dlsym checks the name alone, so name and
// field must match.
template <typename Function>
bool Bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

const NbdLibrary* Load() {
  // Never unloaded: its handles may live until the process ends.
  void* library = ::dlopen("libnbd.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  static NbdLibrary nbd;
  // Stops at the first missing name, leaving later fields null. A field added to the struct needs
  // its own Bind here, or it stays null though loading succeeds.
  const bool bound = Bind(library, "nbd_create", nbd.create) && Bind(library, "nbd_close", nbd.close) &&
                     Bind(library, "nbd_connect_socket", nbd.connectSocket) &&
                     Bind(library, "nbd_get_error", nbd.getError) && Bind(library, "nbd_get_errno", nbd.getErrno) &&
                     Bind(library, "nbd_get_size", nbd.getSize) && Bind(library, "nbd_pread", nbd.pread) &&
                     Bind(library, "nbd_pwrite", nbd.pwrite) && Bind(library, "nbd_flush", nbd.flush) &&
                     Bind(library, "nbd_zero", nbd.zero) && Bind(library, "nbd_can_zero", nbd.canZero) &&
                     Bind(library, "nbd_is_read_only", nbd.isReadOnly) && Bind(library, "nbd_shutdown", nbd.shutdown);
  return bound ? &nbd : nullptr;
}

}  // namespace

const NbdLibrary* LoadNbdLibrary() {
  // Threads arriving together wait for a single Load, since a local static is initialised once.
  static const NbdLibrary* const loaded = Load();
  return loaded;
}

}  // namespace quillet
