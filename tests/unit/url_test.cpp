/*
 * Checks the URL parser against a JSON file of conformance cases and against the exact forms a
 * navigation policy compares. The conformance test parses each input against its optional base and
 * diffs every listed component through `compare`; inputs listed in known_idna_differences count as
 * skipped and must still differ. The other tests pin down normalized hosts, schemes,
 * serializations and origins, default-port handling, relative resolution and the rejection of
 * malformed input.
 */
#include "platform/url/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using platform::Url;

// Cases where ICU 72's UTS #46 answers differently from the newer Unicode version the test
// data was written for; input → reason.
const std::map<std::string, std::string>& known_idna_differences() {
  // Empty, so every case must pass; each entry would map an input to the reason ICU answers
  // differently.
  static const std::map<std::string, std::string> cases = {};
  return cases;
}

nlohmann::json load_cases() {
  // OMB_SOURCE_DIR is a compile-time string joined with the fixture path; a missing file fails the
  // test through the EXPECT.
  std::ifstream in(OMB_SOURCE_DIR "/tests/fixtures/url/urltestdata.json");
  EXPECT_TRUE(in.good());
  return nlohmann::json::parse(in);
}

// Differences between the expected record and ours, one line each; empty when they agree.
std::string compare(const nlohmann::json& c, const std::optional<Url>& url) {
  // A case marked "failure" agrees only when parsing failed; otherwise a failed parse is a
  // one-line difference.
  if (c.contains("failure")) return url ? "parsed to " + url->href() + " but should fail\n" : "";
  if (!url) return "failed but should parse to " + c["href"].get<std::string>() + "\n";
  std::string diff;
  // Fields absent from the expected record are not compared.
  auto check = [&](const char* name, const std::string& got) {
    if (!c.contains(name)) return;
    const auto want = c[name].get<std::string>();
    if (got != want) diff += std::string(name) + ": got \"" + got + "\" want \"" + want + "\"\n";
  };
  check("href", url->href());
  check("origin", url->origin());
  check("protocol", url->protocol());
  check("username", url->username());
  check("password", url->password());
  check("host", url->host());
  check("hostname", url->hostname());
  check("port", url->port());
  check("pathname", url->pathname());
  check("search", url->search());
  check("hash", url->hash());
  return diff;
}

TEST(UrlConformance, EveryCaseOfTheTestData) {
  const auto cases = load_cases();
  int passed = 0, skipped = 0, total = 0;
  for (const auto& c : cases) {
    if (!c.is_object()) continue;  // comments
    ++total;
    const auto input = c["input"].get<std::string>();
    std::optional<Url> base;
    // A null base means the input is absolute; a base that fails to parse ends the whole test.
    if (!c["base"].is_null()) {
      base = Url::parse(c["base"].get<std::string>());
      ASSERT_TRUE(base) << "base of " << input;
    }
    const auto url = Url::parse(input, base ? &*base : nullptr);
    const std::string diff = compare(c, url);
    // Known differences are counted as skipped before passes are counted, and each one must still
    // differ.
    if (const auto known = known_idna_differences().find(input);
        known != known_idna_differences().end()) {
      // Keeps the list honest: an entry that now passes must leave it.
      EXPECT_FALSE(diff.empty()) << "known difference no longer differs: " << input;
      ++skipped;
      continue;
    }
    if (diff.empty()) {
      ++passed;
    } else {
      ADD_FAILURE() << "input \"" << input << "\" base "
                    << (c["base"].is_null() ? "null" : c["base"].get<std::string>()) << "\n"
                    << diff;
    }
  }
  std::cout << "[ figures  ] " << passed << " of " << total << " cases pass, " << skipped
            << " known IDNA differences\n";
  // Every case is either passed or a known difference.
  EXPECT_EQ(passed + skipped, total);
}

// The forms the navigation policy compares, character for character.
TEST(UrlPolicyForms, HostsSchemesAndSerializations) {
  struct Case {
    const char* input;
    const char* scheme;
    const char* hostname;
    const char* href;
    const char* origin;
  };
  // Special schemes and hosts are lowercased, default ports dropped, IPv6 compressed, hex, octal
  // and single-number IPv4 normalized to dotted decimal; non-special schemes keep host case and
  // have origin "null"; a blob's origin comes from its inner URL; international names turn to
  // ASCII.
  const Case cases[] = {
      {"HTTP://LocalHost:8765/Dashboard/", "http", "localhost", "http://localhost:8765/Dashboard/",
       "http://localhost:8765"},
      {"http://localhost.:8000/", "http", "localhost.", "http://localhost.:8000/",
       "http://localhost.:8000"},
      {"http://[::1]:8000/", "http", "[::1]", "http://[::1]:8000/", "http://[::1]:8000"},
      {"http://[0:0:0:0:0:0:0:1]/", "http", "[::1]", "http://[::1]/", "http://[::1]"},
      {"http://127.0.0.2/", "http", "127.0.0.2", "http://127.0.0.2/", "http://127.0.0.2"},
      {"http://0.0.0.0/", "http", "0.0.0.0", "http://0.0.0.0/", "http://0.0.0.0"},
      {"http://0x7f.1/", "http", "127.0.0.1", "http://127.0.0.1/", "http://127.0.0.1"},
      {"http://2130706433/", "http", "127.0.0.1", "http://127.0.0.1/", "http://127.0.0.1"},
      {"http://0177.0.0.1/", "http", "127.0.0.1", "http://127.0.0.1/", "http://127.0.0.1"},
      {"https://h:443/x", "https", "h", "https://h/x", "https://h"},
      {"https://192.168.1.20:443/x", "https", "192.168.1.20", "https://192.168.1.20/x",
       "https://192.168.1.20"},
      {"http://192.168.1.20:8000/a", "http", "192.168.1.20", "http://192.168.1.20:8000/a",
       "http://192.168.1.20:8000"},
      {"https://quitter.ombelune.invalid/", "https", "quitter.ombelune.invalid",
       "https://quitter.ombelune.invalid/", "https://quitter.ombelune.invalid"},
      {"ombelune://localhost/index.html", "ombelune", "localhost",
       "ombelune://localhost/index.html", "null"},
      {"OMBELUNE://LOCALHOST/x", "ombelune", "LOCALHOST", "ombelune://LOCALHOST/x", "null"},
      {"about:blank", "about", "", "about:blank", "null"},
      {"data:text/html,<p>Hi</p>", "data", "", "data:text/html,<p>Hi</p>", "null"},
      {"blob:http://127.0.0.1:8765/0b5c", "blob", "", "blob:http://127.0.0.1:8765/0b5c",
       "http://127.0.0.1:8765"},
      {"blob:null/0b5c", "blob", "", "blob:null/0b5c", "null"},
      {"file:///C:/x", "file", "", "file:///C:/x", "null"},
      {"mailto:a@b.example", "mailto", "", "mailto:a@b.example", "null"},
      {"https://bücher.example/", "https", "xn--bcher-kva.example",
       "https://xn--bcher-kva.example/", "https://xn--bcher-kva.example"},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->scheme(), c.scheme) << c.input;
    EXPECT_EQ(url->hostname(), c.hostname) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
    EXPECT_EQ(url->origin(), c.origin) << c.input;
  }
}

TEST(UrlPolicyForms, PortNumberAndHostPresence) {
  // Port 443 is https's default, so port_number is empty, while 8443 is returned.
  const auto https = Url::parse("https://h:443/");
  ASSERT_TRUE(https);
  EXPECT_FALSE(https->port_number());
  EXPECT_TRUE(https->has_host());
  const auto other = Url::parse("https://h:8443/");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->port_number(), 8443);
  const auto about = Url::parse("about:blank");
  ASSERT_TRUE(about);
  EXPECT_FALSE(about->has_host());
}

TEST(UrlParse, RelativeToABase) {
  const auto base = Url::parse("http://127.0.0.1:8765/app/page?q#f");
  ASSERT_TRUE(base);
  const struct {
    const char* input;
    const char* href;
  } cases[] = {
      {"other", "http://127.0.0.1:8765/app/other"},
      {"../x/./y/%2e%2E/z", "http://127.0.0.1:8765/x/z"},
      {"//localhost/", "http://localhost/"},
      {"?r", "http://127.0.0.1:8765/app/page?r"},
      {"#g", "http://127.0.0.1:8765/app/page?q#g"},
      {"https:x", "https://x/"},
  };
  // A different special scheme ignores the base, so "https:x" reads as host x; "%2e%2E" counts as
  // a ".." segment.
  for (const auto& c : cases) {
    const auto url = Url::parse(c.input, &*base);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(UrlParse, RejectsInvalidUtf8AndBadHosts) {
  const std::string bad[] = {
      std::string("http://a/\xff"),          // not UTF-8
      std::string("http://a/\xc0\xaf"),      // overlong
      std::string("http://a/\xed\xa0\x80"),  // surrogate
      std::string("http://a/\xe2\x82"),      // truncated
      "http://",
      "http://a b/",
      "http://[::1/",
      "http://1.2.3.256/",
      "http://0x100000000/",
      "http://h:65536/",
      "http://%ff/",
      "relative/without/base",
  };
  // Invalid UTF-8 bytes, an empty host, a space in the host, an unclosed IPv6 bracket, octet 256,
  // a number past 32 bits, port 65536, a percent-encoded non-UTF-8 host and a relative input
  // without a base must all fail.
  for (const auto& input : bad) EXPECT_FALSE(Url::parse(input)) << input;
}

}  // namespace
