// Reads PNG files with libpng, an independent reader of what the project
// writes, for any test.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace veloxa::pngread {

struct Picture {
  bool ok = false;
  std::string error;
  int width = 0, height = 0;
  int colour_type = -1;  // as stored: 2 RGB, 3 palette, ...
  int bit_depth = 0;
  std::vector<std::uint8_t> rgb;  // three bytes per pixel, rows from the top

  std::array<int, 3> at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

Picture read(std::span<const std::uint8_t> bytes);
Picture read_file(const std::string& path);

}  // namespace veloxa::pngread
