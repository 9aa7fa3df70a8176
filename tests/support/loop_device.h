#pragma once
// A loop device over an image file, attached with losetup and detached when
// the object goes away, on every path out of a test.
#include <cstdint>
#include <string>

namespace quillet::test {

class LoopDevice {
 public:
  // Why loop devices can't be used here; empty when they can.
  static std::string WhyUnavailable();

  // Attaches `image` with the given logical sector size, reading and writing
  // it past the page cache when `directIo`; throws on failure.
  LoopDevice(const std::string& image, uint32_t sectorSize = 512, bool directIo = false);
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
