/*
 * Opens a path directly through posix_ when its format is raw, and otherwise has it served over
 * NBD as a drive. Open notes in lastWasImage_ which way it went, and LastOpenError picks its
 * source by that flag. Refusals on the image way pass through Refuse, which keeps the reason for
 * later queries. LockForWriting reads the format afresh, so it does not depend on an earlier Open.
 */
#include "drive/system_drive_opener.h"

#include <climits>
#include <cstdlib>

#include "drive/image_file_format.h"
#include "drive/nbd_drive.h"
#include "drive/nbd_library.h"
#include "platform/program_path.h"
#include "platform/vm_image_lock.h"
#include "res/messages.h"

namespace quillet {
namespace {

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

std::unique_ptr<Drive> SystemDriveOpener::Refuse(Failure failure) {
  lastFailure_ = std::move(failure);
  return nullptr;
}

std::unique_ptr<Drive> SystemDriveOpener::Open(const std::string& path, OpenMode mode) {
  if (path.empty()) return nullptr;  // names no drive; the last reason stays
  // Clears the last reason, so a successful open leaves none behind.
  lastFailure_.reset();
  const ImageFormat format = ImageFormatOfFile(path);
  lastWasImage_ = !format.Raw();
  if (format.Raw()) return posix_.Open(path, mode);
  if (format.encrypted) return Refuse(Failure::Plain(FailureCode::OpenFailed, text::kImageEncrypted));
  // Refused before the lock check and the server start, so an unwritable format costs neither.
  if (mode == OpenMode::ReadWrite && !format.writable)
    return Refuse(Failure::Because(FailureCode::Refused, text::kImageFormatNotWritable, format.name));
  // A virtual machine writing the image leaves nothing consistent to read.
  if (Status free = CheckNoVmHoldsOpen({path}); !free) return Refuse(free.failure());
  const NbdLibrary* nbd = LoadNbdLibrary();
  if (!nbd) return Refuse(Failure::Plain(FailureCode::OpenFailed, text::kNbdLibraryMissing));
  ServedImage image;
  image.serverProgram = FindProgramInPath("qemu-nbd");
  if (image.serverProgram.empty()) return Refuse(Failure::Plain(FailureCode::OpenFailed, text::kQemuNbdMissing));
  image.path = RealPath(path);
  // RealPath gives an empty string when realpath fails, and errno then tells why.
  if (image.path.empty()) return Refuse(Failure::About(FailureCode::OpenFailed, text::kOpenDriveFailed, path, errno));
  image.format = format.name;
  image.sectorSize = sectorSize_;
  Result<std::unique_ptr<Drive>> served = ServeImage(*nbd, image, mode);
  if (!served) return Refuse(served.failure());
  return std::move(served.value());
}

std::string SystemDriveOpener::LastOpenError() const {
  if (!lastWasImage_) return posix_.LastOpenError();
  return lastFailure_ ? lastFailure_->systemText : std::string();
}

Result<DriveLock> SystemDriveOpener::LockForWriting(const std::vector<std::string>& paths) {
  // Only the first path decides. An empty list goes to posix_, and the image branch uses the wait
  // kept here.
  if (!paths.empty() && !ImageFormatOfFile(paths.front()).Raw()) return LockExclusive(paths, lockWait_);
  return posix_.LockForWriting(paths);
}

}  // namespace quillet
