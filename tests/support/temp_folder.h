#pragma once
// A folder of the test's own, removed with everything in it: where the
// dialogs under test save their tables, so that no test writes into the
// system's backup folder.
#include <string>

namespace quillet::test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace quillet::test
