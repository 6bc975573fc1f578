/*
 * Tests WindowStateStore, which keeps window geometry and flags per label in one JSON file, and
 * the helpers that record reported geometry into a WindowState. Each test works in a fresh
 * TempFolder. A store takes the file path and a list of denied labels; restore returns an optional
 * state, and save rewrites the file. Several tests open a second store on the same path to show
 * that a later store reads back what an earlier one saved. Others parse the file directly with
 * nlohmann::json to check its format, permissions and leftovers.
 */
#include "platform/window_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::WindowState;
using platform::WindowStateStore;
using test_support::TempFolder;

// Binary mode keeps the bytes exactly as given, so the malformed inputs below reach the store
// unchanged.
void write_file(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool same(const WindowState& a, const WindowState& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
         a.maximized == b.maximized && a.visible == b.visible && a.decorated == b.decorated &&
         a.fullscreen == b.fullscreen;
}

// One valid entry with a negative x and no flags, spliced into the files of several tests.
constexpr const char* kGood = R"({"x": -10, "y": 20, "width": 800, "height": 600})";

TEST(WindowStateStore, UnreadableFilesMeanNoState) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Every case must make restore report nothing for the label, whether the whole file fails to
  // parse or only the entry's shape or types are wrong.
  const Case cases[] = {
      {"empty file", ""},
      {"truncated JSON", R"({"popup-1": {"x": 1, "y")"},
      {"not JSON", "\x89PNG\r\n\x1a\n"},
      {"array at the top", R"([1, 2, 3])"},
      {"string entry", R"({"popup-1": "800x600"})"},
      {"width as text", R"({"popup-1": {"x": 1, "y": 2, "width": "800", "height": 600}})"},
      {"fractional x", R"({"popup-1": {"x": 1.5, "y": 2, "width": 800, "height": 600}})"},
      {"missing height", R"({"popup-1": {"x": 1, "y": 2, "width": 800}})"},
      {"flag as number",
       R"({"popup-1": {"x": 1, "y": 2, "width": 800, "height": 600, "maximized": 1}})"},
      {"too large for int", R"({"popup-1": {"x": 1, "y": 2, "width": 4294967296, "height": 6}})"},
      {"null entry", R"({"popup-1": null})"},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    write_file(dir.path() / "state.json", c.text);
    WindowStateStore store(dir.path() / "state.json", {});
    EXPECT_FALSE(store.restore("popup-1").has_value()) << c.name;
  }
}

TEST(WindowStateStore, MissingFileAndFolderMeanNoState) {
  TempFolder dir;
  WindowStateStore store(dir.path() / "absent" / "state.json", {});
  EXPECT_FALSE(store.restore("popup-1").has_value());
}

TEST(WindowStateStore, BadEntryDoesNotSpoilTheOthers) {
  TempFolder dir;
  // Only the good entry is valid; the bad one has a string x and no other fields.
  write_file(dir.path() / "state.json",
             std::string(R"({"bad": {"x": "1"}, "good": )") + kGood + "}");
  WindowStateStore store(dir.path() / "state.json", {});
  EXPECT_FALSE(store.restore("bad").has_value());
  auto good = store.restore("good");
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->x, -10);
  EXPECT_EQ(good->height, 600);
  EXPECT_FALSE(good->maximized);  // absent flags take their defaults
  EXPECT_TRUE(good->visible);
}

TEST(WindowStateStore, RoundTripThroughANewStore) {
  TempFolder dir;
  const fs::path file = dir.path() / "nested" / "folder" / "state.json";
  const WindowState a{-5, 7, 1024, 700, true, false, false, true};
  const WindowState b{100, 200, 300, 400, false, true, true, false};
  {
    // The block ends this store before the rereading one opens the file. The path's folders do not
    // exist yet, so save must create them.
    WindowStateStore store(file, {});
    store.save("popup-1", a);
    store.save("popup-2", b);
    store.save("popup-1", a);  // saving again replaces, never duplicates
  }
  WindowStateStore reread(file, {});
  auto ra = reread.restore("popup-1");
  auto rb = reread.restore("popup-2");
  ASSERT_TRUE(ra && rb);
  EXPECT_TRUE(same(*ra, a));
  EXPECT_TRUE(same(*rb, b));
  EXPECT_FALSE(reread.restore("popup-3").has_value());
}

TEST(WindowStateStore, SavingMakesItsFoldersForTheUserAlone) {
  TempFolder dir;
  // With umask 022, a folder made with default bits would get 0755, so the expected 0700 shows the
  // store sets the folders' permissions itself. The old mask is put back after the block.
  const mode_t old_mask = ::umask(022);
  {
    WindowStateStore store(dir.path() / "config" / "app" / "state.json", {});
    store.save("popup-1", WindowState{1, 2, 3, 4});
  }
  ::umask(old_mask);
  for (const auto& folder : {dir.path() / "config", dir.path() / "config" / "app"}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  }
}

TEST(WindowStateStore, SavingKeepsLabelsAlreadyInTheFile) {
  TempFolder dir;
  write_file(dir.path() / "state.json", std::string(R"({"older": )") + kGood + "}");
  {
    WindowStateStore store(dir.path() / "state.json", {});
    store.save("newer", WindowState{1, 2, 3, 4});
  }
  WindowStateStore reread(dir.path() / "state.json", {});
  EXPECT_TRUE(reread.restore("older").has_value());
  EXPECT_TRUE(reread.restore("newer").has_value());
}

TEST(WindowStateStore, DenyListIsNeitherRestoredNorSaved) {
  TempFolder dir;
  const fs::path file = dir.path() / "state.json";
  // A file written before the label was denied still holds it.
  write_file(file, std::string(R"({"principale": )") + kGood + "}");
  // The second argument is the deny list: the label is refused on restore even though the file
  // holds it.
  WindowStateStore store(file, {"principale"});
  EXPECT_TRUE(store.denied("principale"));
  EXPECT_FALSE(store.restore("principale").has_value());

  // Saving a denied label is dropped, and the save of another label rewrites the file without the
  // denied entry that was already there.
  store.save("principale", WindowState{1, 2, 3, 4});
  store.save("popup-1", WindowState{1, 2, 3, 4});
  auto doc = nlohmann::json::parse(read_file(file));
  EXPECT_FALSE(doc.contains("principale"));
  EXPECT_TRUE(doc.contains("popup-1"));

  // A store with no deny list still finds nothing, which shows the earlier entry was removed from
  // the file and not just hidden.
  WindowStateStore lenient(file, {});
  EXPECT_FALSE(lenient.restore("principale").has_value());
}

TEST(WindowStateStore, SaveOverwritesACorruptFileAndLeavesNoTemporaryFile) {
  TempFolder dir;
  const fs::path file = dir.path() / ".window-state.json";
  write_file(file, "{ torn");
  {
    WindowStateStore store(file, {});
    for (int i = 0; i < 5; ++i) store.save("popup-" + std::to_string(i), WindowState{i, i, 10, 10});
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  // Only the state file may remain, so any file used on the way to writing it is gone. The file
  // itself must end up readable and writable by its owner only.
  EXPECT_EQ(names, std::vector<std::string>{".window-state.json"});
  EXPECT_NO_THROW(nlohmann::json::parse(read_file(file)));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(WindowStateStore, ConcurrentSavesAllLand) {
  TempFolder dir;
  const fs::path file = dir.path() / "state.json";
  {
    WindowStateStore store(file, {});
    std::vector<std::thread> threads;
    // Eight threads each save ten distinct labels while also restoring, so 8 x 10 = 80 entries
    // must be in the file if no save was lost.
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&store, t] {
        for (int i = 0; i < 10; ++i) {
          store.save("w" + std::to_string(t) + "-" + std::to_string(i), WindowState{t, i, 1, 1});
          store.restore("w0-0");
        }
      });
    }
    for (auto& th : threads) th.join();
  }
  auto doc = nlohmann::json::parse(read_file(file));
  EXPECT_EQ(doc.size(), 80u);
}

}  // namespace

namespace {

using platform::ReportedPosition;

// A pop-up's life as the window system reports it, then the file a later run reads. Wayland
// reports sizes but no position: the file keeps the position it had, or none, never one made up.
TEST(WindowStateStore, PositionIsWrittenOnlyWhereThePlatformReportsOne) {
  struct Case {
    const char* name;
    std::optional<WindowState> earlier_run;  // what the file held for the label
    std::optional<ReportedPosition> reported;
    int x, y;  // in the file afterwards
  };
  // With no earlier run and no reported position, the coordinates come from the 0,0 default used
  // when restore finds nothing.
  const Case cases[] = {
      {"reported, first run", std::nullopt, ReportedPosition{200, 150}, 200, 150},
      {"reported, moved since", WindowState{40, 30, 500, 400}, ReportedPosition{200, 150}, 200,
       150},
      {"not reported, first run", std::nullopt, std::nullopt, 0, 0},
      {"not reported, kept from a run that had one", WindowState{40, 30, 500, 400}, std::nullopt,
       40, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    const fs::path file = dir.path() / ".window-state.json";
    // A temporary store writes the earlier run's entry and is gone before the store under test
    // opens the file.
    if (c.earlier_run) WindowStateStore(file, {}).save("popup-1", *c.earlier_run);
    {
      WindowStateStore store(file, {});
      // A label with no entry starts at 0,0 with a 1100x800 size.
      WindowState state = store.restore("popup-1").value_or(WindowState{0, 0, 1100, 800});
      // Two reports, as a window gets while it is mapped and then resized.
      platform::record_normal_geometry(state, 1100, 800, c.reported, true);
      // The second report sets the size the file must hold, 640x420.
      platform::record_normal_geometry(state, 640, 420, c.reported, true);
      store.save("popup-1", state);
    }
    // The format stays: both numbers are there, as integers, with the size.
    auto entry = nlohmann::json::parse(read_file(file)).at("popup-1");
    EXPECT_EQ(entry.at("x"), c.x);
    EXPECT_EQ(entry.at("y"), c.y);
    EXPECT_EQ(entry.at("width"), 640);
    EXPECT_EQ(entry.at("height"), 420);
    auto reread = WindowStateStore(file, {}).restore("popup-1");
    ASSERT_TRUE(reread.has_value());
    // A stored 0,0 reads back as no position: in the first-run case with no report, x and y are
    // both 0, so has_position must be false.
    EXPECT_EQ(platform::has_position(*reread), c.x != 0 || c.y != 0);
  }
}

}  // namespace
