// Build step: copies one image out of the application's .ico file, where every size is stored as
// PNG, so that an icon size the packaging needs comes from the same artwork.
//
//   ico_image ICON.ico SIZE OUTPUT.png
//
// Fails, writing nothing, when the file holds no PNG image of SIZE × SIZE pixels.
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "ico_image: " << message << "\n";
  std::exit(1);
}

unsigned little_endian(const std::vector<unsigned char>& bytes, std::size_t at, int count) {
  unsigned value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[at + i];
  return value;
}

std::vector<unsigned char> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(std::string("cannot read ") + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The PNG image of `size` pixels square that the directory lists; its bytes are checked by
// decoding their header, so that a directory that lies is caught here and not by a desktop.
std::vector<unsigned char> find_image(const std::vector<unsigned char>& ico, unsigned size,
                                      const char* path) {
  const std::string where(path);
  if (ico.size() < 6 || little_endian(ico, 0, 2) != 0 || little_endian(ico, 2, 2) != 1)
    fail(where + ": not an icon file");
  const unsigned count = little_endian(ico, 4, 2);
  if (ico.size() < 6 + 16 * std::size_t{count}) fail(where + ": directory cut short");
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * std::size_t{i};
    const unsigned width = ico[entry] == 0 ? 256 : ico[entry];
    const unsigned height = ico[entry + 1] == 0 ? 256 : ico[entry + 1];
    if (width != size || height != size) continue;
    const std::size_t length = little_endian(ico, entry + 8, 4);
    const std::size_t offset = little_endian(ico, entry + 12, 4);
    if (offset > ico.size() || length > ico.size() - offset)
      fail(where + ": image " + std::to_string(size) + " lies outside the file");
    std::vector<unsigned char> png(ico.begin() + offset, ico.begin() + offset + length);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
      fail(where + ": image " + std::to_string(size) + " is not a PNG: " + image.message);
    png_image_free(&image);
    if (image.width != size || image.height != size)
      fail(where + ": image listed as " + std::to_string(size) + " is " +
           std::to_string(image.width) + "x" + std::to_string(image.height));
    return png;
  }
  fail(where + ": no image of " + std::to_string(size) + "x" + std::to_string(size));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) fail("usage: ico_image ICON.ico SIZE OUTPUT.png");
  char* end = nullptr;
  const unsigned long size = std::strtoul(argv[2], &end, 10);
  if (*argv[2] == '\0' || *end != '\0' || size == 0 || size > 256)
    fail("bad size " + std::string(argv[2]));
  const std::vector<unsigned char> png =
      find_image(read_file(argv[1]), static_cast<unsigned>(size), argv[1]);
  const std::string temp = std::string(argv[3]) + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!out) fail("cannot write " + temp);
  }
  std::filesystem::rename(temp, argv[3]);
  return 0;
}
