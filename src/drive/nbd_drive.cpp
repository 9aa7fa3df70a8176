#include "drive/nbd_drive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/activated_server.h"
#include "res/messages.h"

namespace quillet {
namespace {

// Requests are cut to sizes every NBD server takes.
constexpr uint64_t kLargestRequest = 16u << 20;
constexpr uint64_t kLargestZeroing = 1u << 30;

// Only qcow2 gives zeroed clusters back to the file (with --discard=unmap);
// the other formats would write the zeros out and give nothing back.
bool GivesZerosBack(const std::string& format) { return format == "qcow2"; }

// libnbd's text of the last failure on this thread (kept there until its
// next failure: copied at once), or its errno's.
std::string NbdErrorText(const NbdLibrary& nbd) {
  const char* text = nbd.getError();
  const int error = nbd.getErrno();
  return text ? text : error ? std::strerror(error) : "";
}

class NbdDrive : public Drive {
 public:
  // `pageCacheFd`: the image opened for reading, when the server goes
  // through the page cache; -1 when it reads the file directly.
  NbdDrive(const NbdLibrary& nbd, nbd_handle* handle, std::unique_ptr<ActivatedServer> server, std::string format,
           uint32_t sectorSize, int64_t length, bool discards, int pageCacheFd)
      : nbd_(nbd),
        handle_(handle),
        server_(std::move(server)),
        format_(std::move(format)),
        sectorSize_(sectorSize),
        length_(length),
        discards_(discards),
        pageCacheFd_(pageCacheFd) {}

  ~NbdDrive() override {
    // qemu-nbd ends after its last client has gone, flushing the image.
    nbd_.shutdown(handle_, 0);
    nbd_.close(handle_);
    server_->Stop();
    if (pageCacheFd_ >= 0) ::close(pageCacheFd_);
  }

  bool QueryGeometry(DiskGeometry& geometry) override {
    geometry = DiskGeometry{sectorSize_};
    return true;
  }
  bool QueryLength(int64_t& lengthBytes) override {
    lengthBytes = length_;
    return true;
  }
  bool Position(uint64_t byteOffset) override {
    // As for any drive: the image's virtual disk is never grown.
    if (byteOffset > uint64_t(length_)) return Fail(EINVAL);
    position_ = byteOffset;
    return true;
  }
  bool Read(void* buffer, uint32_t bytes) override {
    if (position_ + bytes > uint64_t(length_)) return Fail(EIO);
    if (!DropPageCache()) return false;
    if (!Transfer(buffer, bytes, false)) return false;
    position_ += bytes;
    return true;
  }
  bool Write(const void* buffer, uint32_t bytes) override {
    if (position_ + bytes > uint64_t(length_)) return Fail(ENOSPC);
    if (!Transfer(const_cast<void*>(buffer), bytes, true)) return false;
    position_ += bytes;
    written_ = true;
    return true;
  }
  bool Flush() override {
    if (nbd_.flush(handle_, 0) == -1) return FailNbd();
    written_ = false;
    return true;
  }
  std::string ErrorText() const override { return error_; }
  std::string FormatName() const override { return format_; }
  // Asked of a drive opened for reading too: the plan tells the room given
  // back before the run opens the image for writing.
  bool GivesStorageBack() const override { return GivesZerosBack(format_); }
  DiscardOutcome Discard(uint64_t byteOffset, uint64_t bytes) override {
    if (!discards_) return DiscardOutcome::Unsupported;
    if (byteOffset > uint64_t(length_) || bytes > uint64_t(length_) - byteOffset) {
      Fail(EINVAL);
      return DiscardOutcome::Failed;
    }
    while (bytes > 0) {
      // Zeroes that may be holes: QEMU unmaps the whole clusters and writes
      // zeros in the rest, where a discard would keep a partial cluster's
      // data, or show a backing file through.
      const uint64_t part = std::min(bytes, kLargestZeroing);
      if (nbd_.zero(handle_, part, byteOffset, 0) == -1) {
        FailNbd();
        return DiscardOutcome::Failed;
      }
      byteOffset += part;
      bytes -= part;
    }
    written_ = true;
    return DiscardOutcome::Done;
  }

 private:
  bool Transfer(void* buffer, uint32_t bytes, bool write) {
    auto* p = static_cast<uint8_t*>(buffer);
    uint64_t offset = position_;
    while (bytes > 0) {
      const uint32_t part = uint32_t(std::min<uint64_t>(bytes, kLargestRequest));
      const int rc = write ? nbd_.pwrite(handle_, p, part, offset, 0) : nbd_.pread(handle_, p, part, offset, 0);
      if (rc == -1) return FailNbd();
      p += part;
      offset += part;
      bytes -= part;
    }
    return true;
  }

  // Where the file system refuses O_DIRECT the server reads through the
  // page cache: every read then first makes what was written durable and
  // drops the whole file's cached pages (DONTNEED leaves dirty pages), so
  // that a read-back still reads what the file holds.
  bool DropPageCache() {
    if (pageCacheFd_ < 0) return true;
    if (written_ && !Flush()) return false;
    const int rc = ::posix_fadvise(pageCacheFd_, 0, 0, POSIX_FADV_DONTNEED);
    return rc == 0 || Fail(rc);
  }

  bool Fail(int error) {
    error_ = std::strerror(error);
    return false;
  }
  bool FailNbd() {
    error_ = NbdErrorText(nbd_);
    return false;
  }

  const NbdLibrary& nbd_;
  nbd_handle* handle_;
  std::unique_ptr<ActivatedServer> server_;
  std::string format_;
  uint32_t sectorSize_;
  int64_t length_;
  bool discards_;
  int pageCacheFd_;
  uint64_t position_ = 0;
  bool written_ = false;
  std::string error_;
};

// Whether the file system under `path` takes O_DIRECT, which the server's
// --cache=none needs.
bool TakesDirectIo(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
  if (fd >= 0) ::close(fd);
  return fd >= 0 || errno != EINVAL;
}

std::vector<std::string> ServerArgs(const ServedImage& image, OpenMode mode, bool direct) {
  // --cache=none reads and writes the file with O_DIRECT, so that a
  // read-back reads what the file holds. Threads rather than the kernel's
  // native AIO: a server with an AIO context takes about a tenth of a second
  // longer to end, and a run starts several.
  std::vector<std::string> args{"-f", image.format, direct ? "--cache=none" : "--cache=writethrough", "--aio=threads"};
  args.emplace_back("--discard=unmap");
  if (mode == OpenMode::Read) args.emplace_back("--read-only");
  args.insert(args.end(), {"--", image.path});
  return args;
}

// Why the server did not serve the image, from what it said.
Failure ServerFailure(ActivatedServer& server, const ServedImage& image, const std::string& clientText) {
  server.Stop();
  const std::string said = server.FirstErrorLine();
  // QEMU's own locks: a virtual machine (or a storage daemon) has it open.
  if (said.find("\"write\" lock") != std::string::npos || said.find("Failed to get shared") != std::string::npos)
    return Failure::Because(FailureCode::InUse, text::kDriveOpenInVm, image.path);
  return Failure::Because(FailureCode::OpenFailed, text::kImageServerFailed, said.empty() ? clientText : said);
}

}  // namespace

Result<std::unique_ptr<Drive>> ServeImage(const NbdLibrary& nbd, const ServedImage& image, OpenMode mode) {
  const bool direct = TakesDirectIo(image.path);
  int error = 0;
  std::unique_ptr<ActivatedServer> server =
      ActivatedServer::Start(image.serverProgram, ServerArgs(image, mode, direct), error);
  if (!server) return Failure::Because(FailureCode::OpenFailed, text::kImageServerFailed, std::strerror(error));
  nbd_handle* handle = nbd.create();
  if (!handle) return ServerFailure(*server, image, NbdErrorText(nbd));
  auto refuse = [&](Failure failure) -> Result<std::unique_ptr<Drive>> {
    nbd.close(handle);
    server->Stop();
    return failure;
  };
  const int socket = server->Connect(error);
  if (socket < 0) {
    nbd.close(handle);
    return ServerFailure(*server, image, std::strerror(error));
  }
  // The handle owns the socket from here on, closed with it.
  if (nbd.connectSocket(handle, socket) == -1) {
    const std::string clientText = NbdErrorText(nbd);
    nbd.close(handle);
    return ServerFailure(*server, image, clientText);
  }
  const int64_t length = nbd.getSize(handle);
  if (length < 0) return refuse(Failure::Because(FailureCode::OpenFailed, text::kImageServerFailed, NbdErrorText(nbd)));
  if (mode == OpenMode::ReadWrite && nbd.isReadOnly(handle) == 1)
    return refuse(Failure::Because(FailureCode::OpenFailed, text::kOpenForWriteFailed, std::strerror(EROFS)));
  int pageCacheFd = -1;
  if (!direct) {
    pageCacheFd = ::open(image.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (pageCacheFd < 0)
      return refuse(Failure::About(FailureCode::OpenFailed, text::kImageServerFailed, image.path, errno));
  }
  const bool discards = mode == OpenMode::ReadWrite && GivesZerosBack(image.format) && nbd.canZero(handle) == 1;
  return std::unique_ptr<Drive>(std::make_unique<NbdDrive>(nbd, handle, std::move(server), image.format,
                                                           image.sectorSize, length, discards, pageCacheFd));
}

}  // namespace quillet
