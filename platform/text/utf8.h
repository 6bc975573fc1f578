// UTF-8 checks shared by the protocol reader, the language file and the texts shown to users.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// `bytes` as displayable text: each maximal ill-formed subpart becomes one U+FFFD.
std::string valid_utf8(std::string_view bytes);

}  // namespace platform
