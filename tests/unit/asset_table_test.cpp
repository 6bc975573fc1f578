/*
 * Tests the embedded asset table the build makes: the fixture table's rows against the fixture
 * folder on disk, exact-path lookup, byte-for-byte content, re-serialised HTML and script hashes.
 * It also covers the HTML re-serialiser and the perfect-hash builder used to make tables, and a
 * hand-built table whose compressed streams are good or broken. Finally it checks an empty table,
 * and the program's own table against its startup_page folder.
 */
#include "config/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "config/perfect_hash.h"
#include "tools/html_reserialise.h"
#include "tools/phf_build.h"

namespace config {
// Generated at build time from tests/fixtures/assets by the same step as the program's table.
EmbeddedAssetTable fixture_asset_table();
}  // namespace config

namespace {

using config::AssetEntry;
using config::EmbeddedAssetTable;

// OMB_SOURCE_DIR comes from the build, so fixtures are read from the source tree whatever the
// working directory is.
const std::filesystem::path kFixtures =
    std::filesystem::path(OMB_SOURCE_DIR) / "tests/fixtures/assets";

// Reads in binary so CR LF line ends survive for comparison; a missing file reads as an empty
// string.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Absence is shown as "<nothing>", so a failed lookup reads clearly in a failure message.
std::string text(const std::optional<std::vector<std::uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<nothing>");
}

// Computed once with: tr -d '\r' < demarrage.js | openssl dgst -sha256 -binary | base64
const std::string kScriptHash = "'sha256-tt40Hn0XMmBo+hQ1M5HWTVl3Np6lxxbBkwqkwMLDDWI='";
// printf 'document.title = "inline ran";\n' | openssl dgst -sha256 -binary | base64
const std::string kInlineHash = "'sha256-3haFi4Jrr4v0HXxfmJ4GFJBQMEY5gk5rtNDs4hcXoDQ='";

TEST(FixtureAssetTable, EveryFileIsARowFoundByItsPath) {
  const EmbeddedAssetTable table = config::fixture_asset_table();
  std::set<std::string> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(kFixtures))
    if (e.is_regular_file())
      paths.insert("/" + std::filesystem::relative(e.path(), kFixtures).generic_string());
  ASSERT_EQ(table.entries().size(), paths.size());
  for (std::size_t i = 0; i < table.entries().size(); ++i) {
    const AssetEntry& row = table.entries()[i];
    EXPECT_TRUE(paths.count(std::string(row.path))) << row.path;
    // find must return the address of that very row, which shows the hash lookup lands on it and
    // not on a copy or another row.
    EXPECT_EQ(table.find(row.path), &row) << "row " << i << " " << row.path;
    EXPECT_TRUE(table.get(row.path)) << row.path;
  }
}

TEST(FixtureAssetTable, NonHtmlFilesComeBackByteForByte) {
  const EmbeddedAssetTable table = config::fixture_asset_table();
  for (const char* path : {"/demarrage.js", "/style.css", "/logo.png", "/sub/licence.txt"})
    EXPECT_EQ(text(table.get(path)), read(kFixtures / (path + 1))) << path;
  // The script keeps its CR LF line ends; only its hash is taken over LF.
  EXPECT_NE(text(table.get("/demarrage.js")).find("\r\n"), std::string::npos);
}

TEST(FixtureAssetTable, OnlyExactPathsMatch) {
  const EmbeddedAssetTable table = config::fixture_asset_table();
  // Lookup is on the exact bytes: no case folding, no slash trimming or doubling, no extension
  // guessing and no folder index.
  for (const char* path : {"/INDEX.html", "/Index.html", "index.html", "/index.html/", "/index.htm",
                           "/index.html ", "//index.html", "/sub", "/sub/", "/sub/licence",
                           "/licence.txt", "", "/", "/index.html.br"}) {
    EXPECT_EQ(table.find(path), nullptr) << '"' << path << '"';
    EXPECT_FALSE(table.get(path)) << '"' << path << '"';
  }
  // A 12-character view with a NUL after the path must not match "/index.html", so lengths count,
  // not C-string ends.
  EXPECT_FALSE(table.get(std::string_view("/index.html\0", 12)));
}

TEST(FixtureAssetTable, ScriptHashesAreGlobalThenPerPage) {
  const EmbeddedAssetTable table = config::fixture_asset_table();
  using V = std::vector<std::string>;
  // The script file's hash applies to every path, including missing and differently cased ones;
  // the inline script's hash applies only to /page.html.
  EXPECT_EQ(table.csp_script_hashes("/index.html"), V{kScriptHash});  // no inline script
  EXPECT_EQ(table.csp_script_hashes("/page.html"), (V{kScriptHash, kInlineHash}));
  EXPECT_EQ(table.csp_script_hashes("/missing.html"), V{kScriptHash});
  EXPECT_EQ(table.csp_script_hashes("/PAGE.html"), V{kScriptHash});
  for (const auto& h : table.csp_hashes("/page.html"))
    EXPECT_EQ(h.kind, config::CspHash::Kind::script);
}

TEST(FixtureAssetTable, HtmlIsStoredReserialised) {
  const EmbeddedAssetTable table = config::fixture_asset_table();
  // The stored bytes are compared whole: attributes are quoted, boolean attributes get empty
  // values, and text after the body end moves inside the body before the end tags are written.
  EXPECT_EQ(text(table.get("/index.html")),
            "<!DOCTYPE html><html lang=\"fr\"><head>\n"
            "  <meta charset=\"utf-8\">\n"
            "  <title>Fixture</title>\n"
            "  <link rel=\"stylesheet\" href=\"style.css\">\n"
            "</head>\n"
            "<body>\n"
            "  <p id=\"erreur\" hidden=\"\">Erreur</p>\n"
            "  <input type=\"checkbox\" checked=\"\" disabled=\"\">\n"
            "  <script src=\"demarrage.js\"></script>\n"
            "\n\n</body></html>");
  EXPECT_EQ(text(table.get("/page.html")),
            "<!DOCTYPE html><html><head><title>Inline</title></head>\n"
            "<body data-x=\"a&quot;b\">\n"
            "<script>document.title = \"inline ran\";\n</script>\n"
            "<script></script>\n"
            "<script src=\"demarrage.js\"></script>\n"
            "<style>p { color: red }</style>\n"
            "\n\n</body></html>");
}

TEST(HtmlReserialise, Cases) {
  struct Case {
    const char* name;
    std::string source;
    std::string text;
    std::vector<std::string> scripts;
  };
  // Each case gives the source, the expected re-serialised text and the bodies of the inline
  // scripts found, which are what get hashed.
  const Case cases[] = {
      {"no html or head: nothing is invented", "<p>x</p>", "<p>x</p>", {}},
      {"comment before the root kept, whitespace dropped",
       "<!-- c -->\n<html>\n<head></head></html>",
       "<!-- c --><html><head></head></html>",
       {}},
      {"lone CR and CR LF become LF", "<p>a\rb\r\nc</p>", "<p>a\nb\nc</p>", {}},
      {"unquoted, single-quoted, repeated and upper-case attributes",
       "<div ID=a class='b c' id=z data-v = \"1\">",
       "<div id=\"a\" class=\"b c\" data-v=\"1\">",
       {}},
      {"self-closing slash dropped", "<br/><img src=x />", "<br><img src=\"x\">", {}},
      {"inline script found, text before its end tag kept as written",
       "<script>if (a < b && c) x('</p>');</script>",
       "<script>if (a < b && c) x('</p>');</script>",
       {"if (a < b && c) x('</p>');"}},
      {"script end tag is case-insensitive, </scriptx> is not one",
       "<script>a</scriptx>b</SCRIPT>",
       "<script>a</scriptx>b</script>",
       {"a</scriptx>b"}},
      {"script with src or empty is not inline",
       "<script src=a.js>ignored</script><script></script>",
       "<script src=\"a.js\">ignored</script><script></script>",
       {}},
      {"whitespace-only inline script still counts",
       "<script> </script>",
       "<script> </script>",
       {" "}},
      {"markup inside style is text", "<style><b></style>", "<style><b></style>", {}},
      {"stray < is text", "a < b <3 </ c", "a < b <3 </ c", {}},
      {"content after </body> moves into the body",
       "<body>a</body>b<!--c--></html>",
       "<body>ab</body><!--c-->",
       {}},
      {"missing end tags written",
       "<html><head></head><body>x",
       "<html><head></head><body>x</body></html>",
       {}},
  };
  for (const Case& c : cases) {
    const asset_gen::HtmlDocument doc = asset_gen::reserialise_html(c.source);
    EXPECT_EQ(doc.text, c.text) << c.name;
    EXPECT_EQ(doc.inline_scripts, c.scripts) << c.name;
  }
}

TEST(PerfectHash, EveryKeyGetsItsOwnRowAndLookupsFindOnlyIt) {
  // Key counts from 1 to 1000; up to 100 candidate keys are tried until one builds.
  for (std::size_t n : {1u, 2u, 11u, 100u, 1000u}) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i)
      keys.push_back("/folder/file-" + std::to_string(i) + ".txt");
    std::optional<asset_gen::PerfectHash> phf;
    std::uint64_t key = 0;
    for (unsigned attempt = 0; !phf && attempt < 100; ++attempt)
      phf = asset_gen::build_perfect_hash(keys, key = asset_gen::candidate_key(attempt));
    ASSERT_TRUE(phf) << n;
    // Two displacement values per bucket.
    EXPECT_EQ(phf->displacements.size(), 2 * config::phf::bucket_count(n));
    std::vector<std::size_t> sorted = phf->order;
    std::sort(sorted.begin(), sorted.end());
    // The sorted order must be exactly 0..n-1, a permutation, so each key gets exactly one row.
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(sorted[i], i) << n;
    for (std::size_t row = 0; row < n; ++row) {
      const std::string& k = keys[phf->order[row]];
      // Looking up each key's hash with the displacements must give back the row that key was
      // placed in.
      EXPECT_EQ(config::phf::row_of(config::phf::hash(k, key), phf->displacements.data(),
                                    phf->displacements.size() / 2, n),
                row);
    }
  }
}

std::vector<std::uint8_t> compress(std::string_view data) {
  // Slack above the encoder's bound; size is updated to the real compressed length. Quality 5 and
  // a 22-bit window are used in generic mode.
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 64;
  std::vector<std::uint8_t> out(size);
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const std::uint8_t*>(data.data()), &size, out.data());
  out.resize(size);
  return out;
}

TEST(EmbeddedAssetTable, ARowWhoseStreamDoesNotDecodeIsNoFile) {
  // 100000 identical bytes compress to a short stream, so decoding must handle output far larger
  // than the stored bytes.
  const std::string content(100000, 'x');  // decodes to many times its stored length
  const std::vector<std::uint8_t> good = compress(content);
  // A half stream, a complete stream with one extra byte, random bytes and an empty stream must
  // each give no file.
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  std::vector<std::uint8_t> trailing = good;
  trailing.push_back(0);
  const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x12, 0x34};
  const std::vector<std::uint8_t> empty;
  const std::uint32_t displacements[2] = {0, 0};

  struct Case {
    const char* name;
    const std::vector<std::uint8_t>& stream;
    bool decodes;
  };
  for (const Case& c : {Case{"good", good, true}, Case{"truncated", truncated, false},
                        Case{"trailing byte", trailing, false}, Case{"garbage", garbage, false},
                        Case{"empty", empty, false}}) {
    const AssetEntry rows[] = {{"/f", c.stream}};
    const EmbeddedAssetTable table({0, displacements}, rows, {}, {0, {}}, {});
    const auto got = table.get("/f");
    EXPECT_EQ(got.has_value(), c.decodes) << c.name;
    // The content is compared only when a decode was expected.
    if (got && c.decodes) {
      EXPECT_EQ(text(got), content) << c.name;
    }
  }
}

TEST(EmbeddedAssetTable, EmptyTableHasNothing) {
  // A default table has no rows and no hashes, so every lookup finds nothing.
  const EmbeddedAssetTable table;
  EXPECT_FALSE(table.get("/index.html"));
  EXPECT_TRUE(table.csp_script_hashes("/index.html").empty());
  EXPECT_TRUE(table.entries().empty());
}

// The program's own table, from startup_page/: every file is there and comes back as it is in
// the source tree (HTML re-serialised).
TEST(ProgramAssetTable, HoldsTheStartupPageFolder) {
  const EmbeddedAssetTable table = config::embedded_asset_table();
  const std::filesystem::path folder = std::filesystem::path(OMB_SOURCE_DIR) / "startup_page";
  std::size_t files = 0;
  // If the folder is missing, files stays 0 and the table must then be empty.
  if (std::filesystem::is_directory(folder)) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
      if (!e.is_regular_file()) continue;
      ++files;
      const std::string path = "/" + std::filesystem::relative(e.path(), folder).generic_string();
      const auto bytes = table.get(path);
      ASSERT_TRUE(bytes) << path;
      if (e.path().extension() == ".html")
        EXPECT_EQ(text(bytes), asset_gen::reserialise_html(read(e.path())).text) << path;
      else
        EXPECT_EQ(text(bytes), read(e.path())) << path;
    }
  }
  EXPECT_EQ(table.entries().size(), files);
  // With the startup script present, the start page gets exactly one script hash.
  if (table.get("/demarrage.js")) {
    EXPECT_EQ(table.csp_script_hashes("/index.html").size(), 1u);
  }
}

}  // namespace
