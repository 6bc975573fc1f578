#include <gtest/gtest.h>

#include "platform/text/json.h"

namespace {

struct Case {
  const char* name;
  std::string text;
  std::string literal;
};

TEST(JsonStringLiteral, EscapesOnlyWhatJsonRequires) {
  const Case cases[] = {
      {"empty", "", "\"\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"short escapes", "\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {"other controls in lower-case hex", std::string("\x01\x1b\x1f", 3),
       "\"\\u0001\\u001b\\u001f\""},
      {"NUL", std::string("\0", 1), "\"\\u0000\""},
      {"slash and DEL unchanged", "/\x7f", "\"/\x7f\""},
      {"non-ASCII unchanged", "é… مرحبا", "\"é… مرحبا\""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::json_string_literal(c.text), c.literal) << c.name;
}

}  // namespace
