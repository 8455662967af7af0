#include "picture/png.h"

#include <zlib.h>

#include <algorithm>

namespace picture {
namespace {

constexpr int kMaxDimension = 1 << 16;

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  put_be32(out, static_cast<std::uint32_t>(crc));
}

// Rows of `bytes_per_row` bytes, each prefixed with filter type 0 (none),
// deflated; with the header and `palette` (when not empty) around them.
std::vector<std::uint8_t> assemble(int width, int height, std::uint8_t colour_type, std::size_t bytes_per_row,
                                   std::span<const std::uint8_t> rows, const std::vector<std::uint8_t>& palette) {
  std::vector<std::uint8_t> raw;
  raw.reserve(static_cast<std::size_t>(height) * (bytes_per_row + 1));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    const auto row = rows.subspan(static_cast<std::size_t>(y) * bytes_per_row, bytes_per_row);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
    return {};
  packed.resize(packed_size);

  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> out(std::begin(kSignature), std::end(kSignature));
  std::vector<std::uint8_t> header;
  put_be32(header, static_cast<std::uint32_t>(width));
  put_be32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, colour_type, 0, 0, 0});  // 8 bits, deflate, adaptive filters, no interlace
  chunk(out, "IHDR", header);
  if (!palette.empty()) chunk(out, "PLTE", palette);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return out;
}

bool dimensions_ok(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension;
}

}  // namespace

std::vector<std::uint8_t> encode_png(const Image& image) {
  if (image.empty() || !dimensions_ok(image.width, image.height) || image.palette.empty() ||
      image.palette.size() > 256 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
    return {};
  const std::uint8_t highest = *std::max_element(image.pixels.begin(), image.pixels.end());
  if (highest >= image.palette.size()) return {};
  std::vector<std::uint8_t> palette;
  for (std::size_t i = 0; i <= highest; ++i)
    palette.insert(palette.end(), {image.palette[i].r, image.palette[i].g, image.palette[i].b});
  return assemble(image.width, image.height, 3, static_cast<std::size_t>(image.width), image.pixels, palette);
}

std::vector<std::uint8_t> encode_png_rgb(int width, int height, std::span<const std::uint8_t> rgb) {
  if (!dimensions_ok(width, height) ||
      rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)
    return {};
  return assemble(width, height, 2, static_cast<std::size_t>(width) * 3, rgb, {});
}

}  // namespace picture
