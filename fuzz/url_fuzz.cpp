// Parses arbitrary bytes as a URL, alone and against a few bases, and checks that the
// serialization parses back to itself: a URL that reads differently the second time could
// slip past the navigation policy.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/url.h"

namespace {

using platform::Url;

// Bases live for the whole run.
const Url& base(const char* text) { return *new Url(*Url::parse(text)); }

void check(std::string_view input, const Url* base) {
  const auto url = Url::parse(input, base);
  if (!url) return;
  const auto again = Url::parse(url->href());
  if (!again || again->href() != url->href()) {
    std::fprintf(stderr, "not idempotent:\n  input %.*s\n  base  %s\n  first %s\n  again %s\n",
                 static_cast<int>(input.size()), input.data(), base ? base->href().c_str() : "-",
                 url->href().c_str(), again ? again->href().c_str() : "(failure)");
    std::abort();
  }
  // The getters must agree with the record behind the serialization.
  if (again->origin() != url->origin() || again->hostname() != url->hostname() ||
      again->pathname() != url->pathname() || again->port_number() != url->port_number()) {
    std::fprintf(stderr, "components differ after re-parsing %s\n", url->href().c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Url* const bases[] = {
      nullptr,
      &base("http://example.org/foo/bar"),
      &base("sc://host/a/b?q"),
      &base("file:///C:/dir/file"),
      &base("about:blank"),
  };
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const Url* b : bases) check(input, b);
  return 0;
}
