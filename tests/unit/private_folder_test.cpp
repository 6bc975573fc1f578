/*
 * Exercises make_private_folder and make_exclusive_folder on real folders under a temporary root,
 * with umask 022. The private variant must create every missing level as 0700, tighten an existing
 * folder but leave its parents and a symlink's target alone, and fail on a file or an empty path.
 * The exclusive variant must also refuse links, folders others can write to, another owner,
 * relative paths and the root, and name the reason in its error text.
 */
#include "platform/os/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::make_exclusive_folder;
using platform::make_private_folder;

class PrivateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a mask that would leave 0755, any 0700 result must come from the functions themselves
    // and not from the process mask; TearDown restores the old mask.
    old_mask_ = ::umask(022);  // the usual one, which alone would leave folders 0755
  }
  void TearDown() override { ::umask(old_mask_); }
  // lstat reads a link itself rather than its target; a missing path yields 0, which fails every
  // mode comparison.
  static mode_t mode_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  test_support::TempFolder folder_{"omb-private"};
  const fs::path root_ = folder_.path();
  mode_t old_mask_ = 0;
};

TEST_F(PrivateFolder, MissingFoldersAreMadeForTheUserAlone) {
  const fs::path folder = root_ / "home" / ".cache" / "com.ombelune.locale";
  ASSERT_TRUE(make_private_folder(folder).ok());
  // The intermediate levels home and .cache, made on the way, must be private as well.
  for (const auto& made : {root_ / "home", root_ / "home" / ".cache", folder}) {
    SCOPED_TRACE(made);
    EXPECT_EQ(mode_of(made), 0700u);
  }
  // Making it again changes nothing and keeps what it holds.
  std::ofstream(folder / "kept") << "x";
  ASSERT_TRUE(make_private_folder(folder).ok());
  EXPECT_TRUE(fs::exists(folder / "kept"));
}

TEST_F(PrivateFolder, AnOpenFolderOfTheUsersIsClosedButNotItsParentsOrALinkedOne) {
  const fs::path parent = root_ / "share";
  const fs::path folder = parent / "app";
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  ::chmod(parent.c_str(), 0755);
  ASSERT_TRUE(make_private_folder(folder).ok());
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(parent), 0755u) << "the user's own folders above stay as they are";

  // A folder the user linked elsewhere stays as the user made it.
  const fs::path target = root_ / "elsewhere";
  fs::create_directory(target);
  ::chmod(target.c_str(), 0750);
  fs::create_directory_symlink(target, parent / "linked");
  ASSERT_TRUE(make_private_folder(parent / "linked").ok());
  EXPECT_EQ(mode_of(target), 0750u);
}

TEST_F(PrivateFolder, SomethingElseInTheWayIsAnError) {
  std::ofstream(root_ / "file") << "x";
  EXPECT_FALSE(make_private_folder(root_ / "file").ok());
  // A file as an inner part of the path fails too, as does an empty path.
  EXPECT_FALSE(make_private_folder(root_ / "file" / "below").ok());
  EXPECT_FALSE(make_private_folder("").ok());
}

// For a lock: a folder only this user can reach and nobody else can swap.
TEST_F(PrivateFolder, ExclusiveFolderRefusesWhatOthersCouldReachOrReplace) {
  const fs::path app = root_ / "cache" / "app";
  ASSERT_TRUE(make_exclusive_folder(app / "instance").ok());
  EXPECT_TRUE(make_exclusive_folder(app / "instance/").ok());
  EXPECT_EQ(mode_of(app / "instance"), 0700u);

  struct Case {
    std::string name;
    std::function<fs::path()> arrange;  // the folder asked for; empty: cannot be set up here
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a link to a folder of the user's",
       [&] {
         fs::create_directories(root_ / "target");
         fs::create_directory_symlink(root_ / "target", app / "linked");
         return app / "linked";
       },
       "a link"},
      {"in a folder others may write to",
       [&] {
         fs::create_directories(root_ / "open");
         ::chmod((root_ / "open").c_str(), 0777);
         return root_ / "open" / "instance";
       },
       "writable by other users"},
      {"in a linked folder",
       [&] {
         // app/instance already exists from the start of the test, so the refusal can only come
         // from the linked folder in the path.
         fs::create_directory_symlink(app, root_ / "cache" / "alias");
         return root_ / "cache" / "alias" / "instance";
       },
       "a link"},
      {"another user's",
       [&]() -> fs::path {
         // Handing a folder to uid and gid 65534 needs root, so the case is skipped when run as
         // any other user or when chown fails.
         if (::getuid() != 0) return {};
         fs::create_directories(app / "foreign");
         if (::chown((app / "foreign").c_str(), 65534, 65534) != 0) return {};
         return app / "foreign";
       },
       "another user"},
      {"a relative path", [] { return fs::path("cache/instance"); }, "not a folder of its own"},
      {"the root", [] { return fs::path("/"); }, "not a folder of its own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = c.arrange();
    if (folder.empty()) continue;
    auto made = make_exclusive_folder(folder);
    ASSERT_FALSE(made.ok());
    // The reason is matched as part of the error text, and the full text is printed on failure.
    EXPECT_NE(made.error().find(c.reason), std::string::npos) << made.error();
  }
  // root_/target is made by the first case, so the cases must run in this order.
  EXPECT_TRUE(fs::is_empty(root_ / "target")) << "nothing was made through the link";
}

}  // namespace
