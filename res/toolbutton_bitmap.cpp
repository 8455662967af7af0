// Bitmap 102, the tool button's icon, compiled into the module. The picture is
// drawn below as text and turned into a 20 x 20, 4-bit, uncompressed
// device-independent bitmap when the module is compiled: a 40-byte header, a
// 16-entry colour table (the standard 16 colours) and 20 rows of 12 bytes
// (10 bytes of pixels padded to a multiple of 4), stored bottom row first.
#include <array>
#include <cstdint>

#include "res/resource.h"
#include "res/toolbutton_bitmap.h"
#include "vx_resource.h"

namespace {

constexpr int kSide = 20;
constexpr int kRowBytes = 12;
constexpr int kHeaderBytes = 40;
constexpr int kPaletteBytes = 16 * 4;
constexpr int kPixelBytes = kRowBytes * kSide;
static_assert(kHeaderBytes + kPaletteBytes + kPixelBytes == kToolButtonBitmapSize);

// g: light grey frame, w: white, b: blue. The emblem is a white "V".
constexpr const char* kPicture[kSide] = {
    "gggggggggggggggggggg", "gggggggggggggggggggg", "ggwwwwwwwwwwwwwwwwgg", "ggwbbbbbbbbbbbbbbwgg",
    "ggwbwwbbbbbbbbwwbwgg", "ggwbwwbbbbbbbbwwbwgg", "ggwbbwwbbbbbbwwbbwgg", "ggwbbwwbbbbbbwwbbwgg",
    "ggwbbbwwbbbbwwbbbwgg", "ggwbbbwwbbbbwwbbbwgg", "ggwbbbbwwbbwwbbbbwgg", "ggwbbbbwwbbwwbbbbwgg",
    "ggwbbbbbwwwwbbbbbwgg", "ggwbbbbbwwwwbbbbbwgg", "ggwbbbbbbwwbbbbbbwgg", "ggwbbbbbbwwbbbbbbwgg",
    "ggwbbbbbbbbbbbbbbwgg", "ggwwwwwwwwwwwwwwwwgg", "gggggggggggggggggggg", "gggggggggggggggggggg",
};

// The standard 16-colour palette, as red, green, blue.
constexpr std::uint32_t kPalette[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};
constexpr std::uint8_t kLightGrey = 7;
constexpr std::uint8_t kBlue = 12;
constexpr std::uint8_t kWhite = 15;

// Every row is 20 pixels of the three colours.
constexpr bool picture_is_valid() {
  for (const char* line : kPicture) {
    int n = 0;
    for (; line[n] != '\0'; ++n)
      if (line[n] != 'g' && line[n] != 'w' && line[n] != 'b') return false;
    if (n != kSide) return false;
  }
  return true;
}
static_assert(picture_is_valid());

constexpr std::uint8_t colour_index(char c) {
  return c == 'g' ? kLightGrey : c == 'b' ? kBlue : kWhite;
}

constexpr void put32(std::array<std::uint8_t, kToolButtonBitmapSize>& out, int at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

constexpr void put16(std::array<std::uint8_t, kToolButtonBitmapSize>& out, int at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

constexpr std::array<std::uint8_t, kToolButtonBitmapSize> build_dib() {
  std::array<std::uint8_t, kToolButtonBitmapSize> dib{};
  // Header: size, width, height (positive: bottom-up), planes, bits per pixel,
  // compression (none), image size, resolution (unspecified), colours used and
  // important (all 16).
  put32(dib, 0, kHeaderBytes);
  put32(dib, 4, kSide);
  put32(dib, 8, kSide);
  put16(dib, 12, 1);
  put16(dib, 14, 4);
  put32(dib, 16, 0);
  put32(dib, 20, kPixelBytes);
  put32(dib, 24, 0);
  put32(dib, 28, 0);
  put32(dib, 32, 16);
  put32(dib, 36, 16);
  // Colour table entries are blue, green, red, reserved.
  for (int i = 0; i < 16; ++i) {
    const int at = kHeaderBytes + 4 * i;
    dib[at] = static_cast<std::uint8_t>(kPalette[i]);
    dib[at + 1] = static_cast<std::uint8_t>(kPalette[i] >> 8);
    dib[at + 2] = static_cast<std::uint8_t>(kPalette[i] >> 16);
    dib[at + 3] = 0;
  }
  // Two pixels per byte, the left one in the high nibble; the bottom row first.
  for (int row = 0; row < kSide; ++row) {
    const char* line = kPicture[kSide - 1 - row];
    const int at = kHeaderBytes + kPaletteBytes + row * kRowBytes;
    for (int x = 0; x < kSide; x += 2)
      dib[at + x / 2] = static_cast<std::uint8_t>(colour_index(line[x]) << 4 | colour_index(line[x + 1]));
  }
  return dib;
}

}  // namespace

constinit const std::array<std::uint8_t, kToolButtonBitmapSize> tool_button_bitmap = build_dib();

namespace {
const vx::ResourceRegistration tool_button_resource(vx::ResourceKind::Bitmap, IDB_TOOLBUTTON, tool_button_bitmap.data(),
                                                    tool_button_bitmap.size());
}  // namespace
