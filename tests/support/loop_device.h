#pragma once
// A loop device over an image file (or over another block device), attached
// with losetup and detached when the object goes away, on every path out of a
// test.
#include <cstdint>
#include <string>

namespace quillet::test {

struct LoopOptions {
  uint32_t sectorSize = 512;
  uint64_t offset = 0;     // --offset, in bytes
  uint64_t sizeLimit = 0;  // --sizelimit, in bytes; 0: to the end
  bool readOnly = false;   // --read-only
  bool directIo = false;   // --direct-io=on
};

class LoopDevice {
 public:
  // Why loop devices can't be used here; empty when they can.
  static std::string WhyUnavailable();

  // Attaches `image` with the given logical sector size, reading and writing
  // it past the page cache when `directIo`; throws on failure.
  LoopDevice(const std::string& image, uint32_t sectorSize = 512, bool directIo = false);
  LoopDevice(const std::string& image, const LoopOptions& options);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  const std::string& Path() const { return path_; }
  // Whether the kernel took direct I/O for the file (it may fall back).
  bool UsesDirectIo() const;

 private:
  std::string path_;
};

}  // namespace quillet::test
