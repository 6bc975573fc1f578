#include <gtest/gtest.h>

#include "platform/utf8.h"

namespace {

TEST(Utf8, WellFormedAndReplacedText) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
    std::string shown;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"ASCII and accents", "facture é…", true, "facture é…"},
      {"Arabic", "تنزيل", true, "تنزيل"},
      {"lone continuation byte", "a\x80" "b", false, "a" + fffd + "b"},
      {"overlong slash", "\xC0\xAF", false, fffd + fffd},
      {"surrogate", "\xED\xA0\x80", false, fffd + fffd + fffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},
      {"truncated sequence is one subpart", "x\xE2\x80", false, "x" + fffd},
      {"empty", "", true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::is_valid_utf8(c.bytes), c.valid) << c.name;
    EXPECT_EQ(platform::valid_utf8(c.bytes), c.shown) << c.name;
  }
}

}  // namespace
