// Arbitrary backend output through the real line reader: no crash, no hang, and exactly the
// complete lines before the first invalid one are handed on, each once and unchanged.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend/line_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  int fd = memfd_create("backend-output", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) std::abort();
  lseek(fd, 0, SEEK_SET);

  std::vector<std::string> handled;
  backend::LineReader reader(fd);
  std::string raw;
  while (reader.next(raw) == backend::LineReader::Status::line) {
    if (!platform::is_valid_utf8(raw)) break;
    auto line = backend::split_protocol_line(raw);
    backend::classify(line.keyword);
    if (line.keyword.size() + (line.payload.data() ? line.payload.size() + 1 : 0) > raw.size())
      std::abort();
    handled.push_back(raw);
  }
  close(fd);

  // The same lines, cut by hand.
  std::vector<std::string> expected;
  std::size_t pos = 0;
  while (pos < input.size()) {
    std::size_t lf = input.find('\n', pos);
    std::size_t end = lf == std::string::npos ? input.size() : lf + 1;
    std::string line = input.substr(pos, end - pos);
    if (!platform::is_valid_utf8(line)) break;
    expected.push_back(line);
    pos = end;
  }
  if (handled != expected) std::abort();
  return 0;
}
