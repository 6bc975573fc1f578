// Per-user folders of the program (data, cache, configuration, the single-instance lock): for
// the user alone, mode 0700.
#pragma once

#include <filesystem>

#include "platform/base/result.h"

namespace platform {

// Creates `folder` and every missing parent with mode 0700. An existing `folder` that is a real
// folder of this user loses any group and other access it had; one that is a link is left as
// the user made it. An error when `folder` cannot be had as a folder.
Status make_private_folder(const std::filesystem::path& folder);

// make_private_folder, then makes sure no other user can reach or replace what `folder` holds:
// a real folder, not a link, owned by this user, closed to group and others, in a parent that
// belongs to this user (or the system) and that nobody else may write to. For a lock that must
// not be shared: an error says why a folder is not fit.
Status make_exclusive_folder(const std::filesystem::path& folder);

}  // namespace platform
