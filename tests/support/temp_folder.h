// A folder of a test's own under the system's temporary folder, removed with all it holds when
// the object ends. One that cannot be made stops the test with the reason: a test must never
// go on in a folder that is not its own.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace test_support {

class TempFolder {
 public:
  // Named "<prefix>-XXXXXX", the last six characters unique.
  explicit TempFolder(const std::string& prefix = "omb-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(),
                              "cannot make the temporary folder " + pattern);
    path_ = pattern;
  }
  // Only by the process that made it: a forked child that ends leaves it to its parent.
  ~TempFolder() {
    if (::getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
  pid_t owner_ = ::getpid();
};

}  // namespace test_support
