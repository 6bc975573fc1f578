// Filling placeholders in texts: the dialogs' "{v}", "{a}" and "{f}", the overlay's "__TITRE__".
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `text` with every `placeholder` replaced by `value`, found in one pass from the start: a
// placeholder that a value brings in stays as it is. `placeholder` is not empty.
std::string replace_all(std::string_view text, std::string_view placeholder,
                        std::string_view value);

}  // namespace platform
