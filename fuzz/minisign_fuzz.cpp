// Arbitrary public-key texts, signature texts and data through the minisign parsers and the
// verification: no crash, and nothing verifies that the test key did not sign.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/minisign/minisign.h"

namespace {

// tests/fixtures/keys/test-minisign.pub, Base64 as the settings carry it. Its secret key signs
// nothing here, so no input may verify against it.
constexpr const char* kTestKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjk5QzhFQUFBNTM3QTg5QwpSV1NjcURlbHFv"
    "NmMrZXVCRHlQbTArRDJCSG1jUG1qTC9qMXJqRzlHL0htaFgwSkREQm14T25Kago=";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace ms = platform::minisign;
  const std::string whole(reinterpret_cast<const char*>(data), size);
  // The whole input as either text.
  ms::parse_public_key(whole);
  auto signature = ms::parse_signature(whole);

  FuzzedDataProvider provider(data, size);
  const std::string key_text = provider.ConsumeRandomLengthString();
  const std::string signature_text = provider.ConsumeRandomLengthString();
  const std::string message = provider.ConsumeRemainingBytesAsString();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(message.data()),
                                            message.size());
  ms::verify(key_text, signature_text, bytes);

  static const auto test_key = ms::parse_public_key(kTestKey);
  if (!test_key.ok()) std::abort();
  if (signature.ok() && ms::verify(test_key.value(), *signature, bytes).ok()) std::abort();
  if (ms::verify(kTestKey, signature_text, bytes).ok()) std::abort();
  return 0;
}
