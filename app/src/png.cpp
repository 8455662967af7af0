#include "png.h"

#include "picture/png.h"

namespace vxapp {
namespace {

std::uint32_t le32(std::span<const std::uint8_t> d, std::size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<std::uint32_t>(d[at + 3]) << 24);
}
std::uint16_t le16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

PngResult fail(std::string error) {
  PngResult r;
  r.error = std::move(error);
  return r;
}

}  // namespace

PngResult dib_to_png(std::span<const std::uint8_t> dib) {
  constexpr std::size_t kHeader = 40;
  if (dib.size() < kHeader || le32(dib, 0) < kHeader) return fail("the bitmap has no valid header");
  const std::uint32_t header_size = le32(dib, 0);
  const auto width = static_cast<std::int32_t>(le32(dib, 4));
  const auto raw_height = static_cast<std::int32_t>(le32(dib, 8));
  const std::uint16_t bits = le16(dib, 14);
  const std::uint32_t compression = le32(dib, 16);
  std::uint32_t colours = le32(dib, 32);
  if (compression != 0) return fail("compressed bitmaps are not supported");
  if (width <= 0 || raw_height == 0 || width > 4096 || raw_height > 4096 || raw_height < -4096)
    return fail("the bitmap's size is out of range");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    return fail("bitmaps of " + std::to_string(bits) + " bits per pixel are not supported");
  const bool bottom_up = raw_height > 0;
  const int height = bottom_up ? raw_height : -raw_height;
  if (bits <= 8 && colours == 0) colours = 1u << bits;
  if (bits > 8) colours = 0;
  if (colours > 256) return fail("the bitmap's colour table is too large");
  const std::size_t table_at = header_size;
  const std::size_t pixels_at = table_at + colours * 4u;
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  if (pixels_at > dib.size() || stride * static_cast<std::size_t>(height) > dib.size() - pixels_at)
    return fail("the bitmap's data is shorter than its header says");

  std::vector<std::uint8_t> raw;
  raw.reserve(static_cast<std::size_t>(height) * static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    const std::size_t row = pixels_at + stride * static_cast<std::size_t>(bottom_up ? height - 1 - y : y);
    for (int x = 0; x < width; ++x) {
      std::uint8_t r = 0, g = 0, b = 0;
      if (bits <= 8) {
        const std::size_t bit_at = static_cast<std::size_t>(x) * bits;
        const std::uint8_t byte = dib[row + bit_at / 8];
        const unsigned shift = 8 - bits - (bit_at % 8);
        const unsigned index = (byte >> shift) & ((1u << bits) - 1);
        if (index >= colours) return fail("a pixel names a colour outside the bitmap's colour table");
        const std::size_t entry = table_at + index * 4u;
        b = dib[entry];
        g = dib[entry + 1];
        r = dib[entry + 2];
      } else {
        const std::size_t at = row + static_cast<std::size_t>(x) * (bits / 8);
        b = dib[at];
        g = dib[at + 1];
        r = dib[at + 2];
      }
      raw.push_back(r);
      raw.push_back(g);
      raw.push_back(b);
    }
  }

  PngResult result;
  result.bytes = picture::encode_png_rgb(width, height, raw);
  if (result.bytes.empty()) return fail("the image cannot be compressed");
  result.width = width;
  result.height = height;
  result.bits_per_pixel = bits;
  return result;
}

}  // namespace vxapp
