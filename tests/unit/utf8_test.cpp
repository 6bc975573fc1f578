#include "platform/text/utf8.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstddef>

namespace {

TEST(Utf8, WellFormedAndReplacedText) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
    std::string shown;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"ASCII and accents", "facture é…", true, "facture é…"},
      {"Arabic", "تنزيل", true, "تنزيل"},
      {"lone continuation byte",
       "a\x80"
       "b",
       false, "a" + fffd + "b"},
      {"overlong slash", "\xC0\xAF", false, fffd + fffd},
      {"surrogate", "\xED\xA0\x80", false, fffd + fffd + fffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},
      {"truncated sequence is one subpart", "x\xE2\x80", false, "x" + fffd},
      {"empty", "", true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::is_valid_utf8(c.bytes), c.valid) << c.name;
    EXPECT_EQ(platform::valid_utf8(c.bytes), c.shown) << c.name;
  }
}

// A region that is never written except for one byte, so that it costs address space, not
// memory.
class HugeRegion {
 public:
  explicit HugeRegion(std::size_t size) : size_(size) {
    void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    data_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
  }
  ~HugeRegion() {
    if (data_) ::munmap(data_, size_);
  }
  HugeRegion(const HugeRegion&) = delete;
  HugeRegion& operator=(const HugeRegion&) = delete;
  char* data() const { return data_; }

 private:
  std::size_t size_;
  char* data_ = nullptr;
};

TEST(Utf8, LengthsPastThirtyTwoBitsAreNotCut) {
  // A length cut to 32 bits, signed or unsigned, ends the check before the bad byte.
  struct Case {
    std::size_t size;
    std::size_t bad_at;
  };
  const Case cases[] = {
      {(std::size_t{1} << 31) + 1, 0},  // a signed 32-bit length is negative
      {(std::size_t{1} << 32) + 1, 1},  // a 32-bit length is 1
  };
  for (const auto& c : cases) {
    HugeRegion region(c.size);
    ASSERT_NE(region.data(), nullptr) << "cannot map " << c.size << " bytes of address space";
    region.data()[c.bad_at] = '\xFF';
    EXPECT_FALSE(platform::is_valid_utf8(std::string_view(region.data(), c.size)))
        << c.size << " bytes, 0xFF at " << c.bad_at;
  }
}

}  // namespace
