#include "preview.h"

#include <array>
#include <new>

#include "dwg/bit_writer.h"
#include "picture/png.h"
#include "picture/render.h"

namespace dwg::detail {
namespace {

constexpr std::array<std::uint8_t, 16> kPreviewStart = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                                                        0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};

std::array<std::uint8_t, 16> complement(const std::array<std::uint8_t, 16>& s) {
  std::array<std::uint8_t, 16> r{};
  for (std::size_t i = 0; i < s.size(); ++i) r[i] = static_cast<std::uint8_t>(~s[i]);
  return r;
}

// Codes of the preview's entries.
constexpr std::uint8_t kHeaderEntry = 1, kBitmapEntry = 2, kPngEntry = 6;
// AutoCAD's header entry: 80 bytes, all zero.
constexpr std::uint32_t kHeaderEntrySize = 80;
constexpr std::uint32_t kEntrySize = 9;  // RC code, RL start, RL size
constexpr std::uint32_t kBitmapInfoSize = 40;
constexpr std::uint32_t kPaletteEntries = 256;

}  // namespace

picture::Image preview_picture(std::span<const MeshView> meshes, const Drawing& d) {
  if (!d.preview) return {};
  return picture::render(meshes, picture::kPreviewSize);
}

std::vector<std::uint8_t> preview_bitmap(const picture::Image& image) {
  const auto width = static_cast<std::uint32_t>(image.width), height = static_cast<std::uint32_t>(image.height);
  const std::uint32_t stride = (width + 3) & ~3u;  // rows padded to four bytes
  BitWriter w;
  w.reserve_bytes(kBitmapInfoSize + 4 * kPaletteEntries + stride * height);
  w.RL(kBitmapInfoSize);
  w.RL(width);
  w.RL(height);  // positive: rows from the bottom
  w.RS(1);       // planes
  w.RS(8);       // bits per pixel
  w.RL(0);       // uncompressed
  w.RL(stride * height);
  w.RL(1);  // pixels per metre across and down, as AutoCAD writes them
  w.RL(1);
  w.RL(kPaletteEntries);
  w.RL(0);  // every colour is important
  for (std::uint32_t i = 0; i < kPaletteEntries; ++i) {
    const picture::Rgb c = i < image.palette.size() ? image.palette[i] : picture::Rgb{};
    for (std::uint8_t byte : {c.b, c.g, c.r, std::uint8_t{0}}) w.RC(byte);
  }
  for (std::uint32_t y = height; y-- > 0;) {
    w.raw_bytes(std::span(image.pixels).subspan(static_cast<std::size_t>(y) * width, width));
    for (std::uint32_t pad = width; pad < stride; ++pad) w.RC(0);
  }
  return {w.bytes().begin(), w.bytes().end()};
}

std::vector<std::uint8_t> preview_section(const picture::Image& image, Version v, std::uint32_t address) {
  BitWriter w;
  w.raw_bytes(kPreviewStart);
  if (image.empty()) {
    w.RL(1);  // just the entry count
    w.RC(0);
  } else {
    const bool png = since(v, Version::R2013);
    const std::vector<std::uint8_t> data = png ? picture::encode_png(image) : preview_bitmap(image);
    if (data.empty()) throw std::bad_alloc();  // the encoder's only failure on a rendered picture
    const auto data_size = static_cast<std::uint32_t>(data.size());
    const std::uint32_t entries = 2;
    const std::uint32_t header_at = address + 16 + 4 + 1 + entries * kEntrySize;
    w.RL(1 + entries * kEntrySize + kHeaderEntrySize + data_size);
    w.RC(entries);
    w.RC(kHeaderEntry);
    w.RL(header_at);
    w.RL(kHeaderEntrySize);
    w.RC(png ? kPngEntry : kBitmapEntry);
    w.RL(header_at + kHeaderEntrySize);
    w.RL(data_size);
    for (std::uint32_t i = 0; i < kHeaderEntrySize; ++i) w.RC(0);
    w.raw_bytes(data);
  }
  w.raw_bytes(complement(kPreviewStart));
  return {w.bytes().begin(), w.bytes().end()};
}

}  // namespace dwg::detail
