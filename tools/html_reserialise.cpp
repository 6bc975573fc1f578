/*
 * Rewrites an HTML source into a fixed serialised form and collects the bodies of its inline
 * scripts. `Tokenizer` splits the newline-normalised text into doctype, tag, comment and text
 * tokens; after a raw-text start tag its next call returns everything up to the matching end tag
 * as one text token. `reserialise_html` walks those tokens with a small phase machine, writing
 * each one back in canonical form. It drops whitespace before the document starts, holds back
 * `</body>` and later comments, and writes `</body>`, the held comments and `</html>` at the very
 * end.
 */
#include "tools/html_reserialise.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace asset_gen {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool all_space(std::string_view s) { return std::all_of(s.begin(), s.end(), is_space); }

// `prefix` must already be lower case, because only the characters of `s` are folded; for example
// `starts_with_ci("<!DOCTYPE", 0, "<!doctype")` is true.
bool starts_with_ci(std::string_view s, std::size_t at, std::string_view prefix) {
  if (s.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(s[at + i]) != prefix[i]) return false;
  return true;
}

// Elements whose content the tokenizer reads as text up to their own end tag.
bool is_raw_text(std::string_view name) {
  return name == "script" || name == "style" || name == "textarea" || name == "title" ||
         name == "xmp" || name == "iframe" || name == "noembed" || name == "noframes" ||
         name == "noscript";
}

struct Token {
  enum class Kind { doctype, start_tag, end_tag, comment, text };
  Kind kind = Kind::text;
  std::string name;  // tags and doctype: lower case
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string data;  // text and comments
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view s) : s_(s) {}

  // The tests run in a fixed order: pending raw text first, then comment, doctype, `<!`/`<?` bogus
  // comment, start tag and end tag; any other `<`, as in "a < b", falls through to text.
  std::optional<Token> next() {
    if (!raw_end_.empty()) return raw_text();
    if (pos_ >= s_.size()) return std::nullopt;
    if (s_[pos_] == '<') {
      if (starts_with_ci(s_, pos_, "<!--")) return comment();
      if (starts_with_ci(s_, pos_, "<!doctype")) return doctype();
      if (pos_ + 1 < s_.size() && (s_[pos_ + 1] == '!' || s_[pos_ + 1] == '?'))
        return bogus_comment(pos_ + (s_[pos_ + 1] == '!' ? 2 : 1));
      if (pos_ + 1 < s_.size() && is_alpha(s_[pos_ + 1])) return tag(false);
      if (pos_ + 2 < s_.size() && s_[pos_ + 1] == '/' && is_alpha(s_[pos_ + 2])) return tag(true);
    }
    // Text up to the next '<' that is not its first character.
    const std::size_t end = s_.find('<', pos_ + 1);
    Token t;
    // A length of npos takes the rest of the input, so unterminated text runs to the end.
    t.data = std::string(s_.substr(pos_, end == std::string_view::npos ? end : end - pos_));
    pos_ = end == std::string_view::npos ? s_.size() : end;
    return t;
  }

 private:
  // A `</` counts as the end only when the element name follows it case-insensitively and is then
  // followed by whitespace, `/`, `>` or the end of input. So inside a script "</scripts>" is
  // skipped and "</SCRIPT>" ends it. The token may be empty.
  Token raw_text() {
    std::size_t at = pos_;
    for (;;) {
      at = s_.find("</", at);
      if (at == std::string_view::npos) {
        at = s_.size();
        break;
      }
      const std::size_t after = at + 2 + raw_end_.size();
      if (starts_with_ci(s_, at + 2, raw_end_) &&
          (after >= s_.size() || is_space(s_[after]) || s_[after] == '/' || s_[after] == '>'))
        break;
      at += 2;
    }
    Token t;
    t.data = std::string(s_.substr(pos_, at - pos_));
    pos_ = at;
    // Clearing this lets the next call read the end tag itself as an ordinary `end_tag` token.
    raw_end_.clear();
    return t;
  }

  Token comment() {
    const std::size_t start = pos_ + 4;
    const std::size_t end = s_.find("-->", start);
    Token t;
    t.kind = Token::Kind::comment;
    // An unterminated comment swallows the rest of the input.
    t.data = std::string(s_.substr(start, end == std::string_view::npos ? end : end - start));
    pos_ = end == std::string_view::npos ? s_.size() : end + 3;
    return t;
  }

  Token bogus_comment(std::size_t start) {
    const std::size_t end = s_.find('>', start);
    Token t;
    t.kind = Token::Kind::comment;
    t.data = std::string(s_.substr(start, end == std::string_view::npos ? end : end - start));
    pos_ = end == std::string_view::npos ? s_.size() : end + 1;
    return t;
  }

  // Skips the nine characters of "<!doctype" and keeps only the first word, lower-cased. Any
  // public or system identifiers up to `>` are discarded.
  Token doctype() {
    std::size_t at = pos_ + 9;
    while (at < s_.size() && is_space(s_[at])) ++at;
    Token t;
    t.kind = Token::Kind::doctype;
    while (at < s_.size() && !is_space(s_[at]) && s_[at] != '>') t.name += lower(s_[at++]);
    const std::size_t end = s_.find('>', at);
    pos_ = end == std::string_view::npos ? s_.size() : end + 1;
    return t;
  }

  Token tag(bool end_tag) {
    Token t;
    t.kind = end_tag ? Token::Kind::end_tag : Token::Kind::start_tag;
    std::size_t at = pos_ + (end_tag ? 2 : 1);
    while (at < s_.size() && !is_space(s_[at]) && s_[at] != '/' && s_[at] != '>')
      t.name += lower(s_[at++]);
    for (;;) {
      while (at < s_.size() && (is_space(s_[at]) || s_[at] == '/')) ++at;
      if (at >= s_.size()) break;
      if (s_[at] == '>') {
        ++at;
        break;
      }
      std::string name(1, lower(s_[at++]));  // a first '=' belongs to the name
      while (at < s_.size() && !is_space(s_[at]) && s_[at] != '/' && s_[at] != '>' && s_[at] != '=')
        name += lower(s_[at++]);
      std::size_t look = at;
      while (look < s_.size() && is_space(s_[look])) ++look;
      std::string value;
      // Whitespace is allowed on both sides of `=`. A name with no `=` keeps an empty value, so
      // `disabled` is written back as `disabled=""`.
      if (look < s_.size() && s_[look] == '=') {
        at = look + 1;
        while (at < s_.size() && is_space(s_[at])) ++at;
        if (at < s_.size() && (s_[at] == '"' || s_[at] == '\'')) {
          const char quote = s_[at++];
          const std::size_t close = s_.find(quote, at);
          const std::size_t stop = close == std::string_view::npos ? s_.size() : close;
          value = std::string(s_.substr(at, stop - at));
          at = close == std::string_view::npos ? s_.size() : close + 1;
        } else {
          while (at < s_.size() && !is_space(s_[at]) && s_[at] != '>') value += s_[at++];
        }
      }
      const bool seen = std::any_of(t.attributes.begin(), t.attributes.end(),
                                    [&](const auto& a) { return a.first == name; });
      // Duplicate names keep the first value. End tags never keep attributes.
      if (!seen && !end_tag) t.attributes.emplace_back(std::move(name), std::move(value));
    }
    pos_ = at;
    // This is also set for "<script/>", so the following input is still read as script content.
    if (!end_tag && is_raw_text(t.name)) raw_end_ = t.name;
    return t;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string raw_end_;  // set after a raw-text start tag
};

// Only `"` needs escaping because `serialise_tag` always double-quotes values; `a"b` becomes
// `a&quot;b`.
std::string quote_attribute(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

std::string serialise_tag(const Token& t) {
  if (t.kind == Token::Kind::end_tag) return "</" + t.name + ">";
  std::string out = "<" + t.name;
  for (const auto& [name, value] : t.attributes)
    out += " " + name + "=\"" + quote_attribute(value) + "\"";
  return out + ">";
}

}  // namespace

// Both CR LF and a lone CR become one LF; "a\r\r\nb" gives "a\n\nb".
std::string normalise_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

HtmlDocument reserialise_html(std::string_view source) {
  const std::string normalised = normalise_newlines(source);
  Tokenizer tokenizer(normalised);
  HtmlDocument doc;

  // Where the parser would be: before <html>, between <html> and <head>, inside the document, or
  // after </body> (whose end tag is held back so that what follows lands inside the body).
  enum class Phase { before_html, before_head, in_document, after_body };
  Phase phase = Phase::before_html;
  bool html_open = false, body_open = false;
  bool script_open = false, script_inline = false;
  // Text after `</body>` is written straight into `doc.text`, so it ends up inside the body.
  // Comments wait here.
  std::string held_after_body;  // comments after </body>: children of <html>, after the body

  while (auto token = tokenizer.next()) {
    Token& t = *token;
    // The token after a script start tag is always the raw-text token from `raw_text`, even when
    // it is empty. Its content is hashed exactly as it is written out.
    if (script_open) {
      script_open = false;
      if (t.kind == Token::Kind::text) {
        if (script_inline && !t.data.empty()) doc.inline_scripts.push_back(t.data);
        doc.text += t.data;
        continue;
      }
    }
    switch (t.kind) {
      case Token::Kind::doctype:
        // Every doctype comes out as "<!DOCTYPE " plus its lower-cased name.
        doc.text += "<!DOCTYPE " + t.name + ">";
        continue;
      case Token::Kind::comment:
        if (phase == Phase::after_body)
          held_after_body += "<!--" + t.data + "-->";
        else
          doc.text += "<!--" + t.data + "-->";
        continue;
      case Token::Kind::text:
        // Non-space text in `before_html` does not change the phase. Only `before_head` moves on
        // to `in_document`.
        if ((phase == Phase::before_html || phase == Phase::before_head) && all_space(t.data))
          continue;
        if (phase == Phase::before_head) phase = Phase::in_document;
        doc.text += t.data;
        continue;
      case Token::Kind::start_tag:
        if (t.name == "html") {
          // The second tag is dropped entirely, attributes included.
          if (html_open) continue;  // a second <html> only adds attributes in a parser
          html_open = true;
          phase = Phase::before_head;
        } else if (phase != Phase::after_body) {
          phase = Phase::in_document;
        }
        if (t.name == "body") body_open = true;
        if (t.name == "script") {
          script_open = true;
          // A script counts as inline only when it has no `src` attribute. Its content is still
          // copied out either way.
          script_inline = std::none_of(t.attributes.begin(), t.attributes.end(),
                                       [](const auto& a) { return a.first == "src"; });
        }
        doc.text += serialise_tag(t);
        continue;
      case Token::Kind::end_tag:
        // Every `</body>` seen after a `<body>` is swallowed, repeats included. Without a `<body>`
        // start tag it is written in place.
        if (t.name == "body" && body_open) {
          phase = Phase::after_body;
          continue;
        }
        if (t.name == "html") continue;  // written at the end
        if (phase == Phase::before_head) phase = Phase::in_document;
        doc.text += serialise_tag(t);
        continue;
    }
  }
  // For example, "<body>x</body><!--c-->\n" ends as "<body>x\n</body><!--c-->". `</html>` is added
  // only if an `<html>` start tag appeared.
  if (body_open) doc.text += "</body>";
  doc.text += held_after_body;
  if (html_open) doc.text += "</html>";
  return doc;
}

}  // namespace asset_gen
