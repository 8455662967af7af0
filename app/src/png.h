// Turns a device-independent bitmap (as resources hold them) into PNG bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vxapp {

struct PngResult {
  std::vector<std::uint8_t> bytes;  // empty on failure
  std::string error;
  int width = 0;
  int height = 0;
  int bits_per_pixel = 0;
};

// Accepts an uncompressed DIB with a 40-byte header at 1, 4, 8, 24 or 32 bits
// per pixel, bottom-up or top-down; writes an 8-bit RGB PNG.
PngResult dib_to_png(std::span<const std::uint8_t> dib);

}  // namespace vxapp
