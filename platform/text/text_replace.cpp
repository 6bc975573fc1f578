/*
 * Copies the text between matches and appends the value at each match, resuming after the match so
 * that inserted values are never searched.
 */
#include "platform/text/text_replace.h"

namespace platform {

std::string replace_all(std::string_view text, std::string_view placeholder,
                        std::string_view value) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(placeholder, start)) != std::string_view::npos;
       start = at + placeholder.size()) {
    out.append(text.substr(start, at - start));
    out.append(value);
  }
  out.append(text.substr(start));
  return out;
}

}  // namespace platform
