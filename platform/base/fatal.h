// The one way a broken invariant ends the process: a short message on stderr, then abort.
#pragma once

#include <string_view>

namespace platform {

[[noreturn]] void fatal(std::string_view message);

}  // namespace platform
