// Re-serialises an HTML document the way a parse and a serialisation of its tree would write it,
// and finds its inline scripts, for the asset-table generator.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace asset_gen {

// CR LF and lone CR become LF, as the HTML parser and the CSP hash of a script expect.
std::string normalise_newlines(std::string_view text);

struct HtmlDocument {
  std::string text;                         // re-serialised, LF line ends
  std::vector<std::string> inline_scripts;  // contents of non-empty <script> without src
};

// The doctype, <html> and <head> come out on one line (the whitespace the parser drops between
// them is dropped), whitespace after </body> moves into the body, attribute values are
// double-quoted (a boolean attribute gets an empty value), names are lower case, repeated
// attributes keep their first value, "/>" loses its slash. Text, comments and raw text stay as
// written.
HtmlDocument reserialise_html(std::string_view source);

}  // namespace asset_gen
