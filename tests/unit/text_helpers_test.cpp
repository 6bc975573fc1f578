// The shared text helpers: placeholder filling and the decimal numbers that the feed's versions
// and the Content-Length header are read with.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/text/text_numbers.h"
#include "platform/text/text_replace.h"

namespace {

TEST(ReplaceAll, FillsEveryPlaceholderInOnePass) {
  struct Case {
    const char* text;
    const char* value;
    const char* want;
  } cases[] = {
      {"Fichier :\n{f}", "/tmp/a.pdf", "Fichier :\n/tmp/a.pdf"},
      {"{f}{f} and {f}", "x", "xx and x"},
      {"no placeholder", "x", "no placeholder"},
      {"", "x", ""},
      {"{f}", "", ""},
      // A value that brings in the placeholder keeps it: the text is read once.
      {"saved {f}", "/tmp/a{f}b", "saved /tmp/a{f}b"},
      {"{f{f}}", "{f}", "{f{f}}"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::replace_all(c.text, "{f}", c.value), c.want) << '"' << c.text << '"';
}

TEST(ParseDecimal, DigitsOnlyWithinSixtyFourBits) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> decimal;         // leading zeros allowed
    std::optional<std::uint64_t> version_number;  // no leading zero
  } cases[] = {
      {"0", 0, 0},
      {"1048576", 1048576, 1048576},
      {"007", 7, std::nullopt},
      {"00", 0, std::nullopt},
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
      {"+1", std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt},
      {"1a", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::parse_decimal(c.text), c.decimal) << '"' << c.text << '"';
    EXPECT_EQ(platform::parse_version_number(c.text), c.version_number) << '"' << c.text << '"';
  }
}

}  // namespace
