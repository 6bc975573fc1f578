#include "backend/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace backend {

bool LineReader::fill() {
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n > 0) {
      start_ = 0;
      end_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // The writer's end closed under us counts as the end of the output.
    if (errno != EPIPE) error_ = true;
    return false;
  }
}

LineReader::Status LineReader::next(std::string& line) {
  line.clear();
  for (;;) {
    if (start_ == end_ && !fill()) {
      if (error_) return Status::error;
      return line.empty() ? Status::end : Status::line;
    }
    const char* begin = buffer_.data() + start_;
    std::size_t available = end_ - start_;
    const void* lf = std::memchr(begin, '\n', available);
    if (lf) {
      std::size_t take = static_cast<const char*>(lf) - begin + 1;
      line.append(begin, take);
      start_ += take;
      return Status::line;
    }
    line.append(begin, available);
    start_ = end_;
  }
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;       // no overlong forms
      if (c == 0xED) hi = 0x9F;       // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;       // nothing above U+10FFFF
    } else {
      return false;
    }
    if (i + len > n) return false;
    const auto c1 = static_cast<unsigned char>(bytes[i + 1]);
    if (c1 < lo || c1 > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      const auto ck = static_cast<unsigned char>(bytes[i + k]);
      if (ck < 0x80 || ck > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

Command classify(std::string_view keyword) {
  static constexpr std::pair<std::string_view, Command> kKeywords[] = {
      {"PRET", Command::pret},
      {"OUVRIR", Command::ouvrir},
      {"ETAPE", Command::etape},
      {"ERREUR", Command::erreur},
      {"REDEMARRER", Command::redemarrer},
      {"MAJ_FICHIER", Command::maj_fichier},
      {"SAUVEGARDE_OK", Command::sauvegarde_ok},
      {"SAUVEGARDE_ECHEC", Command::sauvegarde_echec},
  };
  for (const auto& [text, command] : kKeywords)
    if (keyword == text) return command;
  return Command::none;
}

ProtocolLine split_protocol_line(std::string_view raw) {
  if (!raw.empty() && raw.back() == '\n') {
    raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  }
  const auto space = raw.find(' ');
  if (space == std::string_view::npos) return {raw, {}};
  return {raw.substr(0, space), raw.substr(space + 1)};
}

}  // namespace backend
