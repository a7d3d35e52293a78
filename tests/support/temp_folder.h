// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
#pragma once

#include <string>

namespace zv::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes a file, making missing parents; fails the test on error.
void writeFile(const std::string& path, const std::string& content, unsigned mode = 0644);
std::string readFile(const std::string& path);
// Whether anything is at `path`, a dangling link included.
bool present(const std::string& path);
// The mode bits (07777) of `path` itself, not following a link; all bits set
// when nothing is there.
unsigned modeOf(const std::string& path);

}  // namespace zv::testing
