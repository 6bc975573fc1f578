/*
 * Tests icon pixel conversion. icon_bgra_to_rgba swaps blue and red in place and, when every alpha
 * byte is zero, takes alpha from an optional mask. scale_rgba resizes an RGBA image, weighting
 * colour by alpha when shrinking and repeating pixels when enlarging.
 */
#include "platform/icon.h"

#include <gtest/gtest.h>

#include "platform/windows_data/icon_pixels.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(IconBgraToRgba, Cases) {
  struct Case {
    const char* name;
    Bytes pixels;  // B G R A
    std::optional<Bytes> mask;
    Bytes want;  // R G B A
  };
  // The first byte of each four-byte mask pixel decides alpha: 0 gives 255 and any other value
  // gives 0. A single nonzero alpha byte in the pixels means the mask is ignored, and pixels
  // beyond the mask keep alpha 0.
  const Case cases[] = {
      {"no alpha anywhere: the mask's first byte decides",
       {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0},
       Bytes{0, 9, 9, 9, 255, 0, 0, 0, 0, 255, 255, 255},
       {3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 255}},
      {"one alpha byte set: all alpha kept, the mask not read",
       {1, 2, 3, 0, 4, 5, 6, 7},
       Bytes{0, 0, 0, 0, 0, 0, 0, 0},
       {3, 2, 1, 0, 6, 5, 4, 7}},
      {"shorter mask: only the pixels it covers",
       {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0},
       Bytes{0, 0, 0, 0},
       {3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 0}},
      {"longer mask: extra mask pixels ignored",
       {1, 2, 3, 0},
       Bytes{255, 0, 0, 0, 0, 0, 0, 0},
       {3, 2, 1, 0}},
      {"no mask: alpha stays, bytes swapped", {1, 2, 3, 0}, std::nullopt, {3, 2, 1, 0}},
      {"empty", {}, Bytes{}, {}},
  };
  for (const Case& c : cases) {
    Bytes pixels = c.pixels;
    // An absent mask is passed as nullptr; the conversion works in place on the copy.
    platform::icon_bgra_to_rgba(pixels, c.mask ? &*c.mask : nullptr);
    EXPECT_EQ(pixels, c.want) << c.name;
  }
}

TEST(ScaleRgba, SameSizeIsUnchanged) {
  const Bytes src = {10, 20, 30, 255, 40, 50, 60, 128, 0, 0, 0, 0, 70, 80, 90, 255};
  EXPECT_EQ(platform::scale_rgba(src, 2, 2, 2, 2).rgba, src);
}

// The colour mixes only the opaque red (255) and blue (0), so red is 127.5, rounded to 128. Alpha
// averages (255 + 0 + 255 + 0) / 4 = 127.5, which also rounds to 128.
TEST(ScaleRgba, HalvingAveragesEachBlockWeightedByAlpha) {
  // Opaque red, transparent green, opaque blue, transparent black: colour from the opaque two.
  const Bytes src = {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0};
  const platform::Image out = platform::scale_rgba(src, 2, 2, 1, 1);
  EXPECT_EQ(out.rgba, (Bytes{128, 0, 128, 128}));
}

TEST(ScaleRgba, UpscalingRepeatsPixels) {
  const Bytes src = {1, 2, 3, 255, 200, 100, 50, 255};
  // 2×1 becomes 4×2, so each source pixel fills a 2×2 block.
  const platform::Image out = platform::scale_rgba(src, 2, 1, 4, 2);
  ASSERT_EQ(out.rgba.size(), 4u * 2 * 4);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      const Bytes px(out.rgba.begin() + (y * 4 + x) * 4, out.rgba.begin() + (y * 4 + x) * 4 + 4);
      EXPECT_EQ(px, (x < 2 ? Bytes{1, 2, 3, 255} : Bytes{200, 100, 50, 255})) << x << "," << y;
    }
  }
}

// The first target pixel takes source 0 and half of source 1: (0 + 90 × 0.5) / 1.5 = 30. The
// second takes (90 × 0.5 + 180) / 1.5 = 150.
TEST(ScaleRgba, ThirdsShareBorderPixels) {
  // 3 → 2: each target pixel covers 1.5 source pixels.
  const Bytes src = {0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255};
  const platform::Image out = platform::scale_rgba(src, 3, 1, 2, 1);
  EXPECT_EQ(out.rgba, (Bytes{30, 30, 30, 255, 150, 150, 150, 255}));
}

}  // namespace
