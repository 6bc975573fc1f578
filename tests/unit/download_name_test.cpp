/*
 * Tests free_download_path, which picks a free file name in a downloads folder from a suggested
 * name, an existence callback and a byte limit. The `chosen` helper turns a set of taken names
 * into that callback, and each probed path must stay directly in kFolder. The first test covers
 * the " (n)" suffix placed before the last extension, stripped path components and the "download"
 * fallback. The second refills the taken set name after name to check that long names are cut on
 * UTF-8 boundaries through twelve successive suffixes.
 */
#include "platform/gtk/portable/download_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/text/utf8.h"

namespace {

namespace fs = std::filesystem;
using platform::free_download_path;

const fs::path kFolder = "/home/u/Téléchargements";
// The limit counts bytes, not characters, so multi-byte letters reach it sooner.
constexpr std::size_t kLimit = 244;  // 255 less the engine's ".wkdownload"

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The name chosen when the names in `taken` exist already.
std::string chosen(const std::string& suggested, const std::set<std::string>& taken,
                   std::size_t limit = kLimit) {
  fs::path path = free_download_path(
      kFolder, suggested,
      [&](const fs::path& p) {
        // Each probe must have kFolder as its parent, so "../../etc/passwd" can only be tried as
        // kFolder/"passwd".
        EXPECT_EQ(p.parent_path(), kFolder);
        return taken.count(p.filename().string()) > 0;
      },
      limit);
  return path.filename().string();
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(DownloadName, ShortNamesAsUsersKnowThem) {
  struct Case {
    std::string suggested;
    std::set<std::string> taken;
    std::string expected;
  };
  // The suffix goes before the last extension only, so "archive.tar.gz" becomes "archive.tar
  // (1).gz". A leading dot is not an extension, so ".bashrc" becomes ".bashrc (1)". Both "" and
  // ".." fall back to "download", which becomes "download (1)" once it is taken.
  const std::vector<Case> cases = {
      {"facture.pdf", {}, "facture.pdf"},
      {"facture.pdf", {"facture.pdf", "facture (1).pdf"}, "facture (2).pdf"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
      {"LISEZMOI", {"LISEZMOI"}, "LISEZMOI (1)"},
      {".bashrc", {".bashrc"}, ".bashrc (1)"},
      {"../../etc/passwd", {}, "passwd"},
      {"", {}, "download"},
      {"..", {"download"}, "download (1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suggested);
    EXPECT_EQ(chosen(c.suggested, c.taken), c.expected);
  }
}

// A name longer than the file system takes loses the end of its stem: every candidate fits, is
// still UTF-8, keeps the extension and the start of the name.
TEST(DownloadName, LongNamesAreCutToFitOnACharacterBoundary) {
  // "ف" takes two bytes in UTF-8, so 120 × 2 + 4 = 244 bytes, exactly kLimit.
  const std::string arabic = repeat("ف", 120) + ".pdf";  // 244 bytes
  struct Case {
    std::string name;
    std::string suggested;
    std::size_t limit;
    std::string extension;   // kept at the end
    std::string stem_piece;  // what the stem is made of, to check what is left of it
  };
  const std::vector<Case> cases = {
      {"arabic, fits exactly", arabic, kLimit, ".pdf", "ف"},
      {"arabic, one letter too long", "ف" + arabic, kLimit, ".pdf", "ف"},
      {"arabic, cut inside a letter", repeat("ف", 130) + ".pdf", kLimit - 1, ".pdf", "ف"},
      {"chinese, three bytes a letter", repeat("書", 100) + ".docx", kLimit, ".docx", "書"},
      {"emoji, four bytes a letter", repeat("📄", 70) + ".txt", 250, ".txt", "📄"},
      {"ascii", repeat("a", 300) + ".pdf", kLimit, ".pdf", "a"},
      {"no extension", repeat("é", 200), kLimit, "", "é"},
      {"an extension too long to keep", "x." + repeat("y", 300), kLimit, "", ""},
      {"a limit below the floor", repeat("b", 100) + ".csv", 3, ".csv", "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A limit under kMinFileNameBytes is raised to it, so the "limit below the floor" case is
    // checked against the raised value.
    const std::size_t limit = std::max(c.limit, platform::kMinFileNameBytes);
    std::set<std::string> taken;
    std::string previous;
    // Twelve attempts reach the five-byte suffixes " (10)" and " (11)", which need one byte more
    // of cutting than " (9)".
    for (int attempt = 0; attempt < 12; ++attempt) {
      SCOPED_TRACE(attempt);
      std::string name = chosen(c.suggested, taken, c.limit);
      EXPECT_LE(name.size(), limit);
      EXPECT_TRUE(platform::is_valid_utf8(name)) << name;
      const std::string suffix = attempt == 0 ? "" : " (" + std::to_string(attempt) + ")";
      ASSERT_TRUE(ends_with(name, suffix + c.extension)) << name;
      // The stem is what remains after taking off the expected suffix and extension; it must be a
      // prefix of the suggested name.
      const std::string stem = name.substr(0, name.size() - suffix.size() - c.extension.size());
      EXPECT_EQ(c.suggested.compare(0, stem.size(), stem), 0) << "the name keeps its start";
      if (!c.stem_piece.empty()) {
        // A stem length that is a whole multiple of the piece's size (2 for "ف", 3 for "書", 4 for
        // "📄") proves that no character was split.
        EXPECT_EQ(stem.size() % c.stem_piece.size(), 0u) << stem;
        // Cut no more than one character short of the limit.
        if (c.suggested.size() + suffix.size() > limit) {
          // The name may be cut at most one character short of the limit. For example, with limit
          // 243 and ".pdf", the stem can take at most 239 bytes, which is cut to 238 (119
          // letters). The name is then 242 bytes, and 242 + 2 > 243.
          EXPECT_GT(name.size() + c.stem_piece.size(), limit) << name;
        }
      }
      if (c.suggested.size() <= limit && attempt == 0) {
        EXPECT_EQ(name, c.suggested);
      }
      // Each name is added to `taken` before the next call, so a repeat would mean the taken set
      // was ignored.
      EXPECT_NE(name, previous);
      taken.insert(name);
      previous = name;
    }
  }
}

}  // namespace
