// Build step: compiles a folder of files into the constant data of an EmbeddedAssetTable.
//
//   asset_gen FOLDER OUTPUT.cpp FUNCTION
//
// Every file of FOLDER (sub-folders included) becomes a row "/" + its relative path, stored as a
// Brotli stream. HTML files are stored re-serialised and their inline scripts' hash sources are
// recorded per page; the hash source of every script file applies to every page. OUTPUT.cpp
// defines `config::EmbeddedAssetTable config::FUNCTION()` over that data.
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/html_reserialise.h"
#include "tools/phf_build.h"

namespace fs = std::filesystem;
using namespace asset_gen;

namespace {

struct Row {
  std::string path;
  std::size_t file_bytes = 0;
  std::vector<std::uint8_t> stored;
};

struct Page {
  std::string path;
  std::vector<std::string> hashes;
};

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "asset_gen: " << message << "\n";
  std::exit(1);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) fail("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool has_extension(const std::string& path, std::initializer_list<const char*> exts) {
  std::string lower = fs::path(path).extension().string();
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::any_of(exts.begin(), exts.end(), [&](const char* e) { return lower == e; });
}

// "'sha256-" + Base64(SHA-256(text)) + "'"
std::string hash_source(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

std::vector<std::uint8_t> brotli(std::string_view data) {
  std::size_t size = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(data.size()), 64);
  std::vector<std::uint8_t> out(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC,
                             data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             out.data()))
    fail("Brotli compression failed");
  out.resize(size);
  return out;
}

// A C++ string literal for arbitrary bytes; octal escapes always take three digits, so the next
// character can never be read as part of one.
std::string literal(std::string_view bytes, std::size_t line = 96) {
  std::string out = "\"";
  std::size_t col = 0;
  for (unsigned char c : bytes) {
    if (col >= line) {
      out += "\"\n    \"";
      col = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      ++col;
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
      col += 4;
    }
  }
  return out + "\"";
}

std::string displacement_array(const std::string& name, const std::vector<std::uint32_t>& d) {
  if (d.empty()) return "";
  std::string out = "constexpr std::uint32_t " + name + "[] = {";
  for (std::size_t i = 0; i < d.size(); ++i) out += (i ? ", " : "") + std::to_string(d[i]);
  return out + "};\n";
}

std::string span_of(const std::string& type, const std::string& name, std::size_t count) {
  return count ? "std::span<const " + type + ">(" + name + ")" : "std::span<const " + type + ">()";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) fail("usage: asset_gen FOLDER OUTPUT.cpp FUNCTION");
  if (sodium_init() < 0) fail("libsodium did not initialise");
  const fs::path folder = argv[1];
  const fs::path output = argv[2];
  const std::string function = argv[3];

  std::vector<std::string> relative;
  if (fs::is_directory(folder)) {
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) relative.push_back(fs::relative(e.path(), folder).generic_string());
  } else {
    std::cerr << "asset_gen: warning: " << folder.string() << " is not a folder; empty table\n";
  }
  std::sort(relative.begin(), relative.end());

  std::vector<Row> rows;
  std::vector<Page> pages;
  std::vector<std::string> global_hashes;
  for (const auto& rel : relative) {
    Row row{"/" + rel, 0, {}};
    std::string content = read_file(folder / rel);
    if (has_extension(rel, {".html", ".htm"})) {
      HtmlDocument doc = reserialise_html(content);
      Page page{row.path, {}};
      for (const auto& script : doc.inline_scripts) page.hashes.push_back(hash_source(script));
      pages.push_back(std::move(page));
      content = std::move(doc.text);
    } else if (has_extension(rel, {".js", ".mjs"})) {
      global_hashes.push_back(hash_source(normalise_newlines(content)));
    }
    row.file_bytes = content.size();
    row.stored = brotli(content);
    rows.push_back(std::move(row));
  }

  std::vector<std::string> file_keys, page_keys;
  for (const auto& r : rows) file_keys.push_back(r.path);
  for (const auto& p : pages) page_keys.push_back(p.path);
  std::uint64_t key = 0;
  std::optional<PerfectHash> files_phf, pages_phf;
  for (unsigned attempt = 0; attempt < 10000 && !(files_phf && pages_phf); ++attempt) {
    key = candidate_key(attempt);
    files_phf = build_perfect_hash(file_keys, key);
    pages_phf = files_phf ? build_perfect_hash(page_keys, key) : std::nullopt;
  }
  if (!files_phf || !pages_phf) fail("no perfect hash found");

  std::ostringstream o;
  o << "// Generated by tools/asset_gen from " << folder.filename().string() << "/. Do not edit.\n"
    << "#include <cstdint>\n#include <span>\n\n#include \"config/asset_table.h\"\n\n"
    << "namespace config {\nnamespace {\n\n"
    << "constexpr std::uint64_t kKey = 0x" << std::hex << key << std::dec << "ULL;\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[files_phf->order[i]];
    o << "// " << r.path << ": " << r.file_bytes << " bytes, stored in " << r.stored.size()
      << "\nconstexpr unsigned char kRow" << i << "[] =\n    "
      << literal(std::string_view(reinterpret_cast<const char*>(r.stored.data()), r.stored.size()))
      << ";\n";
  }
  if (!rows.empty()) {
    o << "constexpr AssetEntry kFiles[] = {\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Row& r = rows[files_phf->order[i]];
      o << "    {" << literal(r.path) << ", std::span<const std::uint8_t>(kRow" << i << ", "
        << r.stored.size() << ")},\n";
    }
    o << "};\n";
  }
  o << displacement_array("kFileDisplacements", files_phf->displacements);
  if (!global_hashes.empty()) {
    o << "constexpr CspHash kGlobalHashes[] = {\n";
    for (const auto& h : global_hashes) o << "    {CspHash::Kind::script, " << literal(h) << "},\n";
    o << "};\n";
  }
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const Page& p = pages[pages_phf->order[i]];
    if (p.hashes.empty()) continue;
    o << "constexpr CspHash kPage" << i << "Hashes[] = {\n";
    for (const auto& h : p.hashes) o << "    {CspHash::Kind::script, " << literal(h) << "},\n";
    o << "};\n";
  }
  if (!pages.empty()) {
    o << "constexpr PageHashes kPages[] = {\n";
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const Page& p = pages[pages_phf->order[i]];
      o << "    {" << literal(p.path) << ", "
        << span_of("CspHash", "kPage" + std::to_string(i) + "Hashes", p.hashes.size()) << "},\n";
    }
    o << "};\n";
  }
  o << displacement_array("kPageDisplacements", pages_phf->displacements);
  o << "\n}  // namespace\n\n"
    << "EmbeddedAssetTable " << function << "() {\n"
    << "  return EmbeddedAssetTable(\n"
    << "      {kKey, "
    << span_of("std::uint32_t", "kFileDisplacements", files_phf->displacements.size()) << "}, "
    << span_of("AssetEntry", "kFiles", rows.size()) << ",\n"
    << "      " << span_of("CspHash", "kGlobalHashes", global_hashes.size()) << ",\n"
    << "      {kKey, "
    << span_of("std::uint32_t", "kPageDisplacements", pages_phf->displacements.size()) << "}, "
    << span_of("PageHashes", "kPages", pages.size()) << ");\n"
    << "}\n\n}  // namespace config\n";

  const fs::path temp = output.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary);
    out << o.str();
    if (!out) fail("cannot write " + temp.string());
  }
  fs::rename(temp, output);
  return 0;
}
