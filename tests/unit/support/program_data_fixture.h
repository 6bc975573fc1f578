// A temporary machine-wide program-data folder for tests of the language file: PROGRAMDATA
// points at it while the fixture lives.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fake {

// Sets an environment variable for the lifetime of the object, then puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_, value->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

class ProgramDataFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "omb-programdata-XXXXXX");
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    env_.emplace("PROGRAMDATA", root_.string());
  }
  void TearDown() override {
    env_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path language_file() const { return root_ / "Ombelune" / "langue.txt"; }

  void write_language_file(const std::string& content) {
    std::filesystem::create_directories(language_file().parent_path());
    std::ofstream out(language_file(), std::ios::binary | std::ios::trunc);
    out << content;
  }

  std::filesystem::path root_;
  std::optional<ScopedEnv> env_;
};

}  // namespace fake
