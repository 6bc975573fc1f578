/*
 * Creates per-user folders with mode 0700 and checks that a lock folder is reachable by this user
 * alone. Both functions finish by re-reading the folder and its parent with stat or lstat.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os/private_folder.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kPrivateMode = 0700;

Error failure(const fs::path& folder, const std::string& why) {
  return Error{folder.string() + ": " + why};
}

}  // namespace

Status make_private_folder(const fs::path& folder) {
  if (folder.empty()) return Error{"no folder"};
  fs::path partial;
  // Walks the path part by part. For an absolute path the first part is the root, whose mkdir
  // fails with EEXIST and is skipped.
  for (const auto& part : folder) {
    partial /= part;
    // EEXIST is accepted even for a non-folder: the next part then fails, or the final stat below
    // reports it.
    if (::mkdir(partial.c_str(), kPrivateMode) == 0 || errno == EEXIST) continue;
    // Saved because the following stat may overwrite errno.
    const int error = errno;
    struct stat st {};
    // A folder created by someone else in the meantime, or a link to one, is accepted.
    if (::stat(partial.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return failure(partial, std::strerror(error));
  }
  struct stat st {};
  // lstat means a link is never chmodded, and only this user's own folder is tightened.
  if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
      (st.st_mode & 077) != 0)
    ::chmod(folder.c_str(), kPrivateMode);  // made by an older version, or by hand
  // stat follows links, so a link to a folder passes.
  if (::stat(folder.c_str(), &st) != 0) return failure(folder, std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return failure(folder, "not a folder");
  return {};
}

Status make_exclusive_folder(const fs::path& given) {
  fs::path folder = given.lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();  // "a/b/" -> "a/b"
  // Relative paths and the root alone are refused.
  if (folder.is_relative() || folder == folder.root_path())
    return failure(given, "not a folder of its own");
  if (auto made = make_private_folder(folder); !made) return made;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return failure(folder, std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return failure(folder, "a link, not a folder");
  if (st.st_uid != ::getuid()) return failure(folder, "belongs to another user");
  if ((st.st_mode & 077) != 0) return failure(folder, "open to other users");
  const fs::path parent = folder.parent_path();
  if (::lstat(parent.c_str(), &st) != 0) return failure(parent, std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return failure(parent, "a link, not a folder");
  // A parent owned by root is allowed, as with system folders.
  if (st.st_uid != ::getuid() && st.st_uid != 0) return failure(parent, "belongs to another user");
  // 022 covers the group and other write bits.
  if ((st.st_mode & 022) != 0) return failure(parent, "writable by other users");
  return {};
}

}  // namespace platform
