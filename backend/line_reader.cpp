/*
 * Turns the backend's output pipe into lines through a fixed buffer that fill() refills, with
 * start_..end_ as the unread part. It then classifies each line's keyword and splits off its
 * payload.
 */
#include "backend/line_reader.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/os/files.h"

namespace backend {

bool LineReader::fill() {
  const long n = platform::read_some(fd_, buffer_.data(), buffer_.size());
  if (n > 0) {
    start_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
  }
  // Zero bytes read is the end of the output; error_ stays false.
  if (n == 0) return false;
  // The writer's end closed under us counts as the end of the output.
  if (errno != EPIPE) error_ = true;
  return false;
}

LineReader::Status LineReader::next(std::string& line) {
  line.clear();
  for (;;) {
    // Buffer empty and no more input: a partial last line without a line feed is still returned as
    // a line, and the next call gives end.
    if (start_ == end_ && !fill()) {
      if (error_) return Status::error;
      return line.empty() ? Status::end : Status::line;
    }
    const char* begin = buffer_.data() + start_;
    std::size_t available = end_ - start_;
    const void* lf = std::memchr(begin, '\n', available);
    if (lf) {
      // Example: unread bytes "OK\nX", available 4, line feed at offset 2, take 3 gives "OK\n" and
      // leaves "X" for the next call.
      std::size_t take = static_cast<const char*>(lf) - begin + 1;
      line.append(begin, take);
      start_ += take;
      return Status::line;
    }
    // No line feed yet: keep the bytes and refill, so a line longer than the buffer is joined
    // across reads.
    line.append(begin, available);
    start_ = end_;
  }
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
    // Example: "ETAPE 2\r\n" becomes keyword "ETAPE" and payload "2".
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  }
  const auto space = raw.find(' ');
  if (space == std::string_view::npos) return {raw, {}};
  return {raw.substr(0, space), raw.substr(space + 1)};
}

}  // namespace backend
