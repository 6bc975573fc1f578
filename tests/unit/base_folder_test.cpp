/*
 * Checks that without_verbatim_prefix strips the leading verbatim marker from a path, keeps it
 * whole only for capital-UNC share paths, and returns paths without the marker unchanged.
 */
#include <gtest/gtest.h>

#include "platform/windows_data/verbatim_path.h"

namespace {

TEST(BackendBaseFolder, DropsTheVerbatimPrefixExceptForShares) {
  struct Case {
    const char* resource;
    const char* base;
  };
  // The truncated inputs show the marker being stripped even when nothing, or only part of "UNC",
  // follows it.
  const Case cases[] = {
      {"\\\\?\\C:\\Programmes\\App", "C:\\Programmes\\App"},
      {"\\\\?\\UNC\\server\\share\\App", "\\\\?\\UNC\\server\\share\\App"},
      {"\\\\?\\unc\\server\\share", "unc\\server\\share"},  // only capital UNC keeps the prefix
      {"\\\\?\\UN", "UN"},
      {"\\\\?\\", ""},
      {"C:\\Programmes\\App", "C:\\Programmes\\App"},
      {"/opt/ombelune", "/opt/ombelune"},
      {"\\\\server\\share", "\\\\server\\share"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::without_verbatim_prefix(c.resource), c.base) << c.resource;
}

}  // namespace
