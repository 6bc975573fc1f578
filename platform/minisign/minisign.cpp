/*
 * Verifies minisign signatures. The Base64 file text is decoded, split into lines and each line is
 * checked. Key and signature lines are decoded again, and fixed offsets are copied into the
 * header's arrays. verify then checks the key id, the data signature (direct, or over a
 * BLAKE2b-512 hash) and the global signature over the trusted comment, all with the public key.
 * The string-based verify chains both parsers before the struct-based one.
 */
#include "platform/minisign/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace platform::minisign {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kKeyAlgorithm = "Ed";
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr std::string_view kPrehashedAlgorithm = "ED";
// 2 algorithm bytes, 8 key-id bytes and 32 key bytes make 42.
constexpr std::size_t kPublicKeyBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
// 2 + 8 + 64 = 74 bytes.
constexpr std::size_t kSignatureBytes = 2 + 8 + crypto_sign_BYTES;
constexpr std::size_t kPrehashBytes = crypto_generichash_BYTES_MAX;  // BLAKE2b-512

// Ties the libsodium sizes to the fixed 32- and 64-byte arrays in the header, so copy_bytes cannot
// overrun them.
static_assert(crypto_sign_PUBLICKEYBYTES == 32 && crypto_sign_BYTES == 64 && kPrehashBytes == 64);

bool sodium_ready() {
  // The function-local static runs sodium_init once, and C++ makes that initialisation
  // thread-safe.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict Base64 (standard alphabet, padding required, no stray characters or bits).
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // Each 4 characters decode to at most 3 bytes; the extra 3 bytes are slack, and the vector is
  // trimmed to the decoded length below.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // No characters are listed as ignorable, so whitespace or any character outside the alphabet
  // fails the decode.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

// The lines of a text file; a final line feed is optional and one carriage return before each
// line feed is dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Stopping on empty text means a final line feed adds no empty line. "a\r\nb\n" gives "a" and
  // "b", while "a\n\n" gives "a" and "".
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::vector<std::string_view>> file_lines(std::string_view base64_file,
                                                        std::string& storage) {
  auto bytes = decode_base64(base64_file);
  if (!bytes) return std::nullopt;
  // The returned views point into storage, so the caller's string must outlive them.
  storage.assign(bytes->begin(), bytes->end());
  return split_lines(storage);
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

template <std::size_t N>
void copy_bytes(const std::vector<std::uint8_t>& from, std::size_t offset,
                std::array<std::uint8_t, N>& to) {
  // Callers must have checked that from holds at least offset + N bytes; the parsers check the
  // exact line sizes first.
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), N, to.begin());
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view base64_file) {
  std::string storage;
  auto lines = file_lines(base64_file, storage);
  if (!lines) return Error{"public key: not Base64"};
  // A blank line after the key line makes three lines and fails.
  if (lines->size() != 2) return Error{"public key: expected two lines"};
  if (!starts_with((*lines)[0], kUntrustedPrefix)) return Error{"public key: no comment line"};
  auto key_line = decode_base64((*lines)[1]);
  if (!key_line || key_line->size() != kPublicKeyBytes)
    return Error{"public key: malformed key line"};
  if (std::string_view(reinterpret_cast<const char*>(key_line->data()), 2) != kKeyAlgorithm)
    return Error{"public key: unsupported algorithm"};
  PublicKey key;
  // Bytes 2 to 9 are the key id and bytes 10 to 41 are the key.
  copy_bytes(*key_line, 2, key.key_id);
  copy_bytes(*key_line, 10, key.key);
  return key;
}

Result<Signature> parse_signature(std::string_view base64_file) {
  std::string storage;
  auto lines = file_lines(base64_file, storage);
  if (!lines) return Error{"signature: not Base64"};
  if (lines->size() != 4) return Error{"signature: expected four lines"};
  if (!starts_with((*lines)[0], kUntrustedPrefix)) return Error{"signature: no comment line"};
  auto signature_line = decode_base64((*lines)[1]);
  if (!signature_line || signature_line->size() != kSignatureBytes)
    return Error{"signature: malformed signature line"};
  if (!starts_with((*lines)[2], kTrustedPrefix)) return Error{"signature: no trusted comment line"};
  auto global_line = decode_base64((*lines)[3]);
  // The global line is the bare 64-byte signature, with no algorithm or key-id prefix.
  if (!global_line || global_line->size() != crypto_sign_BYTES)
    return Error{"signature: malformed global signature line"};

  Signature signature;
  std::string_view algorithm(reinterpret_cast<const char*>(signature_line->data()), 2);
  if (algorithm == kPrehashedAlgorithm) {
    signature.algorithm = Signature::Algorithm::prehashed;
  } else if (algorithm == kLegacyAlgorithm) {
    signature.algorithm = Signature::Algorithm::legacy;
  } else {
    return Error{"signature: unsupported algorithm"};
  }
  copy_bytes(*signature_line, 2, signature.key_id);
  copy_bytes(*signature_line, 10, signature.signature);
  // The comment is kept as it follows the prefix, without its carriage return, because the global
  // signature covers exactly these bytes.
  signature.trusted_comment = std::string((*lines)[2].substr(kTrustedPrefix.size()));
  copy_bytes(*global_line, 0, signature.global_signature);
  return signature;
}

Status verify(const PublicKey& key, const Signature& signature,
              std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return Error{"signature: cryptography library unavailable"};
  // A key-id mismatch is rejected before any cryptography runs.
  if (signature.key_id != key.key_id) return Error{"signature: made with another key"};

  static const std::uint8_t kNothing = 0;
  // An empty span may hold a null pointer, so a static byte gives libsodium a valid address for a
  // zero-length message.
  const std::uint8_t* bytes = data.empty() ? &kNothing : data.data();
  bool valid = false;
  if (signature.algorithm == Signature::Algorithm::prehashed) {
    std::array<std::uint8_t, kPrehashBytes> hash{};
    // Unkeyed BLAKE2b with a 64-byte output.
    crypto_generichash(hash.data(), hash.size(), bytes, data.size(), nullptr, 0);
    valid = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                        key.key.data()) == 0;
  } else {
    valid = crypto_sign_verify_detached(signature.signature.data(), bytes, data.size(),
                                        key.key.data()) == 0;
  }
  if (!valid) return Error{"signature: does not match the data"};

  // The global message is the 64 signature bytes followed by the trusted comment text.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                  global_message.size(), key.key.data()) != 0)
    return Error{"signature: trusted comment altered"};
  return Status::success();
}

Status verify(std::string_view public_key_base64, std::string_view signature_base64,
              std::span<const std::uint8_t> data) {
  auto key = parse_public_key(public_key_base64);
  // Parse errors are passed on unchanged.
  if (!key) return Error{key.error()};
  auto signature = parse_signature(signature_base64);
  if (!signature) return Error{signature.error()};
  return verify(*key, *signature, data);
}

}  // namespace platform::minisign
