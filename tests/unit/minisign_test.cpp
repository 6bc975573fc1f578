// Minisign verification against signatures made by the real minisign tool with the test keys.
#include "platform/minisign/minisign.h"

#include <gtest/gtest.h>

#include "support/update_support.h"

namespace {

using namespace update_support;
namespace ms = platform::minisign;

// Views the string's bytes without a copy. The span stays valid only as long as the string does,
// which holds for the temporaries below since each is used within one full expression.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class MinisignTest : public ::testing::Test {
 protected:
  // Writes `data` to a file and signs it; the Base64 signature text.
  std::string sign(const std::string& data, SignOptions options = {}) {
    // The counter gives each call its own file name, so signatures made within one test never
    // overwrite each other's data.
    auto file = dir_ / ("data-" + std::to_string(counter_++));
    write_file(file, data);
    return sign_file(file, options);
  }

  // Decodes a signature text, lets `edit` change the file's bytes, encodes it again.
  static std::string edited(const std::string& signature, void (*edit)(std::string&)) {
    // A signature text is the Base64 of the whole signature file, so edits are made on the decoded
    // file and the result is encoded again.
    std::string file = unbase64(signature);
    edit(file);
    return base64(file);
  }

  TempDir dir_;
  int counter_ = 0;
  const std::string key_ = public_key("test-minisign");
  const std::string data_ = "installer bytes\n\x00\x01\xff and more";
};

TEST_F(MinisignTest, AcceptsPrehashedAndLegacySignatures) {
  struct Case {
    const char* name;
    bool legacy;
    ms::Signature::Algorithm algorithm;
  } cases[] = {
      {"prehashed (minisign's default)", false, ms::Signature::Algorithm::prehashed},
      {"legacy", true, ms::Signature::Algorithm::legacy},
  };
  for (const auto& c : cases) {
    // The empty string checks that zero bytes of data sign and verify like any other input.
    for (const std::string& data : {data_, std::string()}) {
      auto signature = sign(data, {.legacy = c.legacy, .trusted_comment = "release 1.4.17"});
      auto parsed = ms::parse_signature(signature);
      ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error();
      EXPECT_EQ(parsed->algorithm, c.algorithm) << c.name;
      EXPECT_EQ(parsed->trusted_comment, "release 1.4.17") << c.name;
      auto status = ms::verify(key_, signature, bytes_of(data));
      EXPECT_TRUE(status.ok()) << c.name << " (" << data.size() << " bytes): " << status.error();
    }
  }
}

TEST_F(MinisignTest, AcceptsCarriageReturnLineEnds) {
  auto signature = sign(data_);
  std::string crlf;
  // Puts a CR before each LF of the decoded file, turning every line end into CRLF while leaving
  // the line contents unchanged.
  for (char ch : unbase64(signature)) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  EXPECT_TRUE(ms::verify(key_, base64(crlf), bytes_of(data_)).ok());
}

TEST_F(MinisignTest, RejectsAnotherKey) {
  auto signature =
      sign(data_, {.key_name = "test-other", .legacy = false, .trusted_comment = std::nullopt});
  auto status = ms::verify(key_, signature, bytes_of(data_));
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.error().find("another key"), std::string::npos) << status.error();

  // The other key's signature relabelled with our key id still fails on the signature itself.
  auto parsed = ms::parse_signature(signature);
  auto ours = ms::parse_public_key(key_);
  ASSERT_TRUE(parsed.ok() && ours.ok());
  // With the key id copied over, the id check can no longer reject this signature, so only the
  // signature bytes themselves can make verify fail.
  parsed->key_id = ours->key_id;
  EXPECT_FALSE(ms::verify(*ours, *parsed, bytes_of(data_)).ok());
}

TEST_F(MinisignTest, RejectsAnyAlteredByte) {
  for (bool legacy : {false, true}) {
    auto signature = sign(data_, {.legacy = legacy, .trusted_comment = "release 1.4.17"});
    auto parsed = ms::parse_signature(signature);
    ASSERT_TRUE(parsed.ok());
    auto key = ms::parse_public_key(key_);
    ASSERT_TRUE(key.ok());
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");

    std::string data = data_;
    data[3] ^= 0x01;
    EXPECT_FALSE(ms::verify(*key, *parsed, bytes_of(data)).ok()) << "data";
    // Appending a single byte also fails, so the signature binds the data's length as well as its
    // bytes.
    EXPECT_FALSE(ms::verify(*key, *parsed, bytes_of(data_ + "x")).ok()) << "appended data";

    auto s = *parsed;
    s.signature[10] ^= 0x01;
    EXPECT_FALSE(ms::verify(*key, s, bytes_of(data_)).ok()) << "signature";

    s = *parsed;
    s.trusted_comment[0] ^= 0x01;
    auto status = ms::verify(*key, s, bytes_of(data_));
    EXPECT_FALSE(status.ok()) << "trusted comment";
    // A changed trusted comment is caught and named as such in the error, even though the data and
    // the data signature are unchanged.
    EXPECT_NE(status.error().find("trusted comment"), std::string::npos) << status.error();

    s = *parsed;
    s.global_signature[63] ^= 0x80;
    EXPECT_FALSE(ms::verify(*key, s, bytes_of(data_)).ok()) << "global signature";

    // Switching the algorithm tag makes the signature cover something else.
    s = *parsed;
    s.algorithm = legacy ? ms::Signature::Algorithm::prehashed : ms::Signature::Algorithm::legacy;
    EXPECT_FALSE(ms::verify(*key, s, bytes_of(data_)).ok()) << "algorithm";
  }
}

// Each case must fail both when parsed alone and when passed as text to verify, together with the
// good key and data.
TEST_F(MinisignTest, MalformedSignatureTextsAreErrors) {
  const std::string good = sign(data_);
  const std::string file = unbase64(good);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"truncated Base64", good.substr(0, good.size() - 7)},
      {"truncated file", base64(file.substr(0, file.size() / 2))},
      {"not Base64", "***" + good.substr(3)},
      {"Base64 with a space", good.substr(0, 20) + " " + good.substr(20)},
      {"the file itself rather than its Base64", file},
      {"public key in place of a signature", key_},
      {"no trusted comment prefix", edited(good,
                                           [](std::string& f) {
                                             // The search starts at 20 so it skips the first line,
                                             // whose "untrusted comment: " already contains
                                             // "trusted comment: " at offset 2. 17 is that
                                             // prefix's length, and the replacement has the same
                                             // length.
                                             auto at = f.find("trusted comment: ", 20);
                                             f.replace(at, 17, "trusted-comment: ");
                                           })},
      {"no untrusted comment", edited(good, [](std::string& f) { f.erase(0, f.find('\n') + 1); })},
      {"extra line", edited(good, [](std::string& f) { f += "more\n"; })},
      {"unknown algorithm", edited(good,
                                   [](std::string& f) {
                                     // The second line of the file is the Base64 signature line.
                                     // It is decoded, byte 1 of it is changed, and it is encoded
                                     // back in place, so the text stays well-formed Base64 while
                                     // carrying an unknown algorithm tag.
                                     auto start = f.find('\n') + 1;
                                     auto end = f.find('\n', start);
                                     std::string line = unbase64(f.substr(start, end - start));
                                     line[1] = 'X';
                                     f.replace(start, end - start, base64(line));
                                   })},
      {"short signature line", edited(good,
                                      [](std::string& f) {
                                        auto start = f.find('\n') + 1;
                                        auto end = f.find('\n', start);
                                        std::string line = unbase64(f.substr(start, end - start));
                                        // Keeping only the first 73 decoded bytes makes the line
                                        // too short while its Base64 stays valid.
                                        f.replace(start, end - start, base64(line.substr(0, 73)));
                                      })},
      {"signature line not Base64",
       edited(good, [](std::string& f) { f[f.find('\n') + 5] = '#'; })},
      {"short global signature",
       edited(good,
              [](std::string& f) {
                // Searching back from size() - 2 skips the file's final LF, so start lands on the
                // first byte of the last line. That line is decoded, cut to 60 bytes and encoded
                // back.
                auto start = f.rfind('\n', f.size() - 2) + 1;
                std::string line = unbase64(f.substr(start, f.size() - 1 - start));
                f.replace(start, f.size() - 1 - start, base64(line.substr(0, 60)));
              })},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ms::parse_signature(c.text).ok()) << c.name;
    EXPECT_FALSE(ms::verify(key_, c.text, bytes_of(data_)).ok()) << c.name;
  }
}

TEST_F(MinisignTest, MalformedPublicKeysAreErrors) {
  const std::string good_file = unbase64(key_);
  // Edits the decoded key line, which is the second line of the public key file, and returns the
  // whole file encoded again.
  auto key_line_edit = [&](auto edit) {
    std::string f = good_file;
    auto start = f.find('\n') + 1;
    auto end = f.find('\n', start);
    std::string line = unbase64(f.substr(start, end - start));
    edit(line);
    f.replace(start, end - start, base64(line));
    return base64(f);
  };
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"not Base64", key_.substr(0, 10) + "!" + key_.substr(11)},
      {"only the key line", base64(good_file.substr(good_file.find('\n') + 1))},
      {"key too short", key_line_edit([](std::string& l) { l.pop_back(); })},
      {"key too long", key_line_edit([](std::string& l) { l.push_back('\0'); })},
      {"wrong algorithm", key_line_edit([](std::string& l) { l[1] = 'D'; })},
      {"a signature in place of a key", sign(data_)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ms::parse_public_key(c.text).ok()) << c.name;
    // A fresh good signature is paired with each bad key, so only the key can make verify fail.
    EXPECT_FALSE(ms::verify(c.text, sign(data_), bytes_of(data_)).ok()) << c.name;
  }
  // The unedited key parses, so each failure above comes from its edit.
  EXPECT_TRUE(ms::parse_public_key(key_).ok());
}

}  // namespace
