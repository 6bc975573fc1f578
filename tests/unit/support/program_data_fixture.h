// A temporary machine-wide program-data folder for tests of the language file: PROGRAMDATA
// points at it while the fixture lives.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/temp_folder.h"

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
  void SetUp() override { env_.emplace("PROGRAMDATA", root_.string()); }
  void TearDown() override { env_.reset(); }

  std::filesystem::path language_file() const { return root_ / "Ombelune" / "langue.txt"; }

  void write_language_file(const std::string& content) {
    std::filesystem::create_directories(language_file().parent_path());
    std::ofstream out(language_file(), std::ios::binary | std::ios::trunc);
    out << content;
  }

  test_support::TempFolder folder_{"omb-programdata"};
  const std::filesystem::path root_ = folder_.path();
  std::optional<ScopedEnv> env_;
};

}  // namespace fake
