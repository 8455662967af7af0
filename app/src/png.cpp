#include "png.h"

#include <zlib.h>

#include <cstring>

namespace vxapp {
namespace {

std::uint32_t le32(std::span<const std::uint8_t> d, std::size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<std::uint32_t>(d[at + 3]) << 24);
}
std::uint16_t le16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

void putBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  putBe32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
  putBe32(out, static_cast<std::uint32_t>(crc));
}

PngResult fail(std::string error) {
  PngResult r;
  r.error = std::move(error);
  return r;
}

}  // namespace

PngResult DibToPng(std::span<const std::uint8_t> dib) {
  constexpr std::size_t kHeader = 40;
  if (dib.size() < kHeader || le32(dib, 0) < kHeader) return fail("the bitmap has no valid header");
  const std::uint32_t headerSize = le32(dib, 0);
  const auto width = static_cast<std::int32_t>(le32(dib, 4));
  const auto rawHeight = static_cast<std::int32_t>(le32(dib, 8));
  const std::uint16_t bits = le16(dib, 14);
  const std::uint32_t compression = le32(dib, 16);
  std::uint32_t colours = le32(dib, 32);
  if (compression != 0) return fail("compressed bitmaps are not supported");
  if (width <= 0 || rawHeight == 0 || width > 4096 || rawHeight > 4096 || rawHeight < -4096)
    return fail("the bitmap's size is out of range");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    return fail("bitmaps of " + std::to_string(bits) + " bits per pixel are not supported");
  const bool bottomUp = rawHeight > 0;
  const int height = bottomUp ? rawHeight : -rawHeight;
  if (bits <= 8 && colours == 0) colours = 1u << bits;
  if (bits > 8) colours = 0;
  if (colours > 256) return fail("the bitmap's colour table is too large");
  const std::size_t tableAt = headerSize;
  const std::size_t pixelsAt = tableAt + colours * 4u;
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  if (pixelsAt > dib.size() || stride * static_cast<std::size_t>(height) > dib.size() - pixelsAt)
    return fail("the bitmap's data is shorter than its header says");

  std::vector<std::uint8_t> raw;
  raw.reserve(static_cast<std::size_t>(height) * (1 + static_cast<std::size_t>(width) * 3));
  for (int y = 0; y < height; ++y) {
    const std::size_t row = pixelsAt + stride * static_cast<std::size_t>(bottomUp ? height - 1 - y : y);
    raw.push_back(0);  // filter: none
    for (int x = 0; x < width; ++x) {
      std::uint8_t r = 0, g = 0, b = 0;
      if (bits <= 8) {
        const std::size_t bitAt = static_cast<std::size_t>(x) * bits;
        const std::uint8_t byte = dib[row + bitAt / 8];
        const unsigned shift = 8 - bits - (bitAt % 8);
        const unsigned index = (byte >> shift) & ((1u << bits) - 1);
        if (index >= colours) return fail("a pixel names a colour outside the bitmap's colour table");
        const std::size_t entry = tableAt + index * 4u;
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

  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
    return fail("the image cannot be compressed");
  packed.resize(packedSize);

  PngResult result;
  result.width = width;
  result.height = height;
  result.bitsPerPixel = bits;
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  result.bytes.assign(std::begin(kSignature), std::end(kSignature));
  std::vector<std::uint8_t> header;
  putBe32(header, static_cast<std::uint32_t>(width));
  putBe32(header, static_cast<std::uint32_t>(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, adaptive filters, no interlace
  chunk(result.bytes, "IHDR", header);
  chunk(result.bytes, "IDAT", packed);
  chunk(result.bytes, "IEND", {});
  return result;
}

}  // namespace vxapp
