// The backend's output as protocol lines: an 8 KiB buffered reader over the pipe, the UTF-8 rule
// and the keyword/payload split.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/utf8.h"

namespace backend {

inline constexpr std::size_t kReaderBufferSize = 8 * 1024;

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd), buffer_(kReaderBufferSize) {}

  enum class Status { line, end, error };
  // The next line's bytes, its line feed included when it has one. `end` when no byte came before
  // the end of the output; `error` on a read error (the bytes read so far are dropped).
  Status next(std::string& line);

 private:
  bool fill();  // false at the end of the output or on error (error_ tells which)

  int fd_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool error_ = false;
};

struct ProtocolLine {
  std::string_view keyword;
  std::string_view payload;
};

enum class Command {
  none,
  pret,
  ouvrir,
  etape,
  erreur,
  redemarrer,
  maj_fichier,
  sauvegarde_ok,
  sauvegarde_echec,
};
// Keywords are compared exactly, byte for byte.
Command classify(std::string_view keyword);

// Removes the line feed and then one carriage return; a last line without a line feed keeps its
// carriage return. The keyword is what stands before the first space, the payload all after it.
ProtocolLine split_protocol_line(std::string_view raw);

}  // namespace backend
