// The tool button's icon as it is compiled into the module (resource 102).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kToolButtonBitmapSize = 344;

extern const std::array<std::uint8_t, kToolButtonBitmapSize> tool_button_bitmap;
