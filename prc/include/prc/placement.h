#pragma once

// Placements and boxes shared by the assembly tree and exact geometry.

#include <array>
#include <cstdint>

namespace prc {

namespace type {
inline constexpr std::uint32_t kCartesianTransformation = 202;
inline constexpr std::uint32_t kGeneralTransformation = 207;
}  // namespace type

// A placement as stored: a Cartesian transformation (202) or a general one
// (207). Parts a Cartesian transformation does not store keep the defaults
// below (identity).
struct Transformation {
  // Cartesian behaviour bits: which parts are stored, and the mirror bit.
  static constexpr std::uint8_t kTranslate = 0x01;
  static constexpr std::uint8_t kRotate = 0x02;
  static constexpr std::uint8_t kMirror = 0x04;
  static constexpr std::uint8_t kScale = 0x08;
  static constexpr std::uint8_t kNonUniformScale = 0x10;
  static constexpr std::uint8_t kNonOrthogonal = 0x20;
  static constexpr std::uint8_t kHomogeneous = 0x40;

  std::uint32_t type = type::kCartesianTransformation;
  // 202
  std::uint8_t behaviour = 0;
  std::array<double, 3> origin{0, 0, 0};
  std::array<double, 3> x_axis{1, 0, 0};
  std::array<double, 3> y_axis{0, 1, 0};
  std::array<double, 3> z_axis{0, 0, 1};          // stored only with kNonOrthogonal
  std::array<double, 3> scale{1, 1, 1};           // kNonUniformScale
  double uniform_scale = 1;                       // kScale
  std::array<double, 4> homogeneous{0, 0, 0, 1};  // kHomogeneous: the bottom row
  // 207: the 4x4 matrix, column by column (translation in 12, 13, 14).
  std::array<double, 16> coefficients{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  // The 4x4 matrix, column by column. Cartesian: columns X, Y and Z scaled
  // by the non-uniform and the uniform scale, then the origin; Z is stored
  // (non-orthogonal) or X x Y, reversed by the mirror bit; the homogeneous
  // part is the bottom row.
  std::array<double, 16> matrix() const noexcept;
};

struct BoundingBox {
  std::array<double, 3> min{};
  std::array<double, 3> max{};
};

}  // namespace prc
