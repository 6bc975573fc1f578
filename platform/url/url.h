// URLs parsed by the WHATWG URL Standard's basic URL parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Url {
 public:
  // Nothing where the Standard reports failure, and for input that is not valid UTF-8.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

  // The getters of the Standard's URL API.
  const std::string& href() const { return href_; }
  std::string protocol() const;  // "https:"
  std::string username() const;
  std::string password() const;
  std::string host() const;      // host and ":port" when there is a port
  std::string hostname() const;  // the serialized host alone ("" when there is none)
  std::string port() const;      // "" when none
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;

  const std::string& scheme() const { return scheme_; }  // lower case, no ":"
  bool has_host() const { return host_.has_value(); }
  std::optional<std::uint16_t> port_number() const { return port_; }
  // ASCII serialization of the origin; "null" for an opaque origin.
  std::string origin() const;

 private:
  friend class UrlParser;
  void reserialize();

  std::string href_;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialized
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::vector<std::string> path_;  // segments; one element when opaque
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace platform
