#pragma once
// libnbd, loaded when the first image is opened rather than linked, so that
// the program runs without it on every drive that is no image.
#include <libnbd.h>

namespace quillet {

// The functions of libnbd that are used, typed from its header.
struct NbdLibrary {
  decltype(&nbd_create) create;
  decltype(&nbd_close) close;
  decltype(&nbd_connect_socket) connectSocket;
  decltype(&nbd_get_error) getError;
  decltype(&nbd_get_errno) getErrno;
  decltype(&nbd_get_size) getSize;
  decltype(&nbd_pread) pread;
  decltype(&nbd_pwrite) pwrite;
  decltype(&nbd_flush) flush;
  decltype(&nbd_zero) zero;
  decltype(&nbd_can_zero) canZero;
  decltype(&nbd_is_read_only) isReadOnly;
  decltype(&nbd_shutdown) shutdown;
};

// The library, loaded once for the whole process; nullptr when it is not
// installed (or lacks a function), for good.
[[nodiscard]] const NbdLibrary* LoadNbdLibrary();

}  // namespace quillet
