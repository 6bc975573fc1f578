/*
 * Resizes an RGBA image by area averaging. For each target pixel, cover finds the source pixels it
 * overlaps on each axis and their fractional coverage, and weight reads those fractions back.
 * scale_rgba then sums the overlapped source pixels, weighting each by its coverage area.
 */
#include "platform/icon.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// For one axis: which source pixels cover target pixel `t`, and by how much.
struct Span {
  std::uint32_t first = 0, last = 0;  // inclusive
  double first_weight = 0, last_weight = 0;
};

// Maps target pixel t onto the source axis as the interval [a, b). For example, src 3, dst 2 and t
// 0 give a 0 and b 1.5, so pixel 0 counts fully and pixel 1 counts by 0.5. When upscaling, a
// single source pixel holds the whole interval and both weights are the same fraction.
Span cover(std::uint32_t t, std::uint32_t src, std::uint32_t dst) {
  const double scale = double(src) / dst;
  const double a = t * scale, b = (t + 1) * scale;
  Span s;
  s.first = static_cast<std::uint32_t>(a);
  // The clamp keeps last on the final source pixel even when floating-point b lands slightly above
  // src.
  s.last = std::min(src - 1, static_cast<std::uint32_t>(std::ceil(b)) - 1);
  s.first_weight = std::min(b, double(s.first + 1)) - a;
  s.last_weight = s.last == s.first ? s.first_weight : b - s.last;
  return s;
}

double weight(const Span& s, std::uint32_t i) {
  if (i == s.first) return s.first_weight;
  if (i == s.last) return s.last_weight;
  return 1.0;
}

}  // namespace

Image scale_rgba(std::span<const std::uint8_t> rgba, std::uint32_t src_width,
                 std::uint32_t src_height, std::uint32_t width, std::uint32_t height) {
  Image out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0)};
  // A zero source dimension or too few bytes gives an all-transparent image of the requested size.
  if (src_width == 0 || src_height == 0 || rgba.size() < std::size_t(src_width) * src_height * 4)
    return out;
  for (std::uint32_t y = 0; y < height; ++y) {
    const Span sy = cover(y, src_height, height);
    for (std::uint32_t x = 0; x < width; ++x) {
      const Span sx = cover(x, src_width, width);
      double r = 0, g = 0, b = 0, a = 0, area = 0;
      for (std::uint32_t j = sy.first; j <= sy.last; ++j) {
        for (std::uint32_t i = sx.first; i <= sx.last; ++i) {
          const double w = weight(sy, j) * weight(sx, i);
          const std::uint8_t* p = &rgba[(std::size_t(j) * src_width + i) * 4];
          // Colour is weighted by coverage times alpha, so fully transparent source pixels add
          // nothing to the colour.
          const double wa = w * p[3];
          r += wa * p[0];
          g += wa * p[1];
          b += wa * p[2];
          a += wa;
          area += w;
        }
      }
      std::uint8_t* q = &out.rgba[(std::size_t(y) * width + x) * 4];
      // When every covered pixel is transparent, the colour stays zero, which avoids dividing by
      // zero.
      if (a > 0) {
        q[0] = static_cast<std::uint8_t>(std::lround(r / a));
        q[1] = static_cast<std::uint8_t>(std::lround(g / a));
        q[2] = static_cast<std::uint8_t>(std::lround(b / a));
      }
      // Alpha is the coverage-weighted mean of the source alphas.
      q[3] = static_cast<std::uint8_t>(std::lround(a / area));
    }
  }
  return out;
}

}  // namespace platform
