// Messages between the program and its web-process module (see platform/gtk/navigation.h).
// Each frame is a 4-byte big-endian length, then that many bytes: a kind byte and its fields.
//   hello   'H' secret                      first frame of every connection, from the module
//   ask     'Q' u64 seq, u64 page, URI       from the module, before a main-frame request leaves
//   answer  'A' u64 seq, u8 allow            from the program
// The URI is the rest of the frame, byte for byte. Integers are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::gtk::wire {

// A data: URL opened in a window can be large; anything above this is a broken peer.
inline constexpr std::size_t kMaxFrame = 64u << 20;

inline void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((v >> shift) & 0xff));
}
inline void put_u64(std::string& out, std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((v >> shift) & 0xff));
}
inline std::uint64_t get_u64(std::string_view in) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(in[i]);
  return v;
}

inline std::string frame(std::string_view payload) {
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(payload.size()));
  out.append(payload);
  return out;
}

inline std::string hello(std::string_view secret) { return frame(std::string("H") += secret); }

inline std::string ask(std::uint64_t seq, std::uint64_t page, std::string_view uri) {
  std::string payload = "Q";
  put_u64(payload, seq);
  put_u64(payload, page);
  payload.append(uri);
  return frame(payload);
}

inline std::string answer(std::uint64_t seq, bool allow) {
  std::string payload = "A";
  put_u64(payload, seq);
  payload.push_back(allow ? 1 : 0);
  return frame(payload);
}

struct Message {
  char kind = 0;
  std::uint64_t seq = 0;
  std::uint64_t page = 0;
  bool allow = false;
  std::string text;  // hello: the secret; ask: the URI
};

// A frame's payload, or nothing when it is not a well-formed message.
inline std::optional<Message> parse(std::string_view payload) {
  if (payload.empty()) return std::nullopt;
  Message m;
  m.kind = payload[0];
  std::string_view rest = payload.substr(1);
  switch (m.kind) {
    case 'H':
      m.text = std::string(rest);
      return m;
    case 'Q':
      if (rest.size() < 16) return std::nullopt;
      m.seq = get_u64(rest);
      m.page = get_u64(rest.substr(8));
      m.text = std::string(rest.substr(16));
      return m;
    case 'A':
      if (rest.size() != 9 || static_cast<unsigned char>(rest[8]) > 1) return std::nullopt;
      m.seq = get_u64(rest);
      m.allow = rest[8] == 1;
      return m;
    default:
      return std::nullopt;
  }
}

// Collects the bytes of a stream and cuts them into frame payloads.
class FrameReader {
 public:
  explicit FrameReader(std::size_t max_frame = kMaxFrame) : max_(max_frame) {}
  void feed(const char* data, std::size_t size) { buffer_.append(data, size); }
  // The next complete payload; nothing when more bytes are needed. broken() tells a peer that
  // announced a frame above the limit: its stream cannot be followed any further.
  std::optional<std::string> next() {
    if (broken_ || buffer_.size() < 4) return std::nullopt;
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(buffer_[i]);
    if (length > max_) {
      broken_ = true;
      return std::nullopt;
    }
    if (buffer_.size() < 4 + length) return std::nullopt;
    std::string payload = buffer_.substr(4, length);
    buffer_.erase(0, 4 + length);
    return payload;
  }
  bool broken() const { return broken_; }
  void set_max(std::size_t max_frame) { max_ = max_frame; }

 private:
  std::size_t max_;
  std::string buffer_;
  bool broken_ = false;
};

}  // namespace platform::gtk::wire
