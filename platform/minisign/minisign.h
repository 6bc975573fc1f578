// Minisign signature verification (Ed25519 through libsodium).
//
// Both texts are the Base64 form (standard alphabet, padded) of a whole minisign file:
//   public key:  "untrusted comment: ...\n" + Base64("Ed" + key id (8) + Ed25519 key (32)) + "\n"
//   signature:   "untrusted comment: ...\n" + Base64(algorithm (2) + key id (8) + signature (64))
//                + "\n" + "trusted comment: ...\n" + Base64(global signature (64)) + "\n"
// The algorithm is "ED" (the signature covers the BLAKE2b-512 hash of the data) or the legacy
// "Ed" (it covers the data itself). The global signature covers the signature bytes followed by
// the trusted comment, so the comment cannot be swapped.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace platform::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  enum class Algorithm { legacy, prehashed };
  Algorithm algorithm = Algorithm::prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The Base64 text of a public-key file.
Result<PublicKey> parse_public_key(std::string_view base64_file);
// The Base64 text of a signature file.
Result<Signature> parse_signature(std::string_view base64_file);

// Success when `signature` was made by `key` over `data` and its trusted comment is intact.
Status verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data);

// Parses both texts and verifies; any malformed input is an error.
Status verify(std::string_view public_key_base64, std::string_view signature_base64,
              std::span<const std::uint8_t> data);

}  // namespace platform::minisign
