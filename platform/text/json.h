// JSON string literals (RFC 8259): the only encoding the shell uses for texts it puts into scripts.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Quotes `text`: escapes '"', '\\', \b \t \n \f \r, other controls below U+0020 as \u00xx
// (lower-case hex). "/", U+007F and non-ASCII characters are written unchanged.
std::string json_string_literal(std::string_view text);

}  // namespace platform
