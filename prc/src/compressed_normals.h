// The normals stored in a highly compressed mesh. The reader keeps no
// normals: they only decide which way each triangle of the mesh faces, by
// the sign of a dot product. Most signs follow from the plane of the
// triangle a normal is given in alone (for directions close to that plane's
// normal). Otherwise a normal is kept as an approximation with a known
// error bound, built in the exact frame the writers use but without their
// costly rounding; the writers' own arithmetic is repeated only where the
// bound does not settle a decision (a corner choice between nearly equal
// angles, a nearly degenerate triangle, a normal nearly in the plane of a
// triangle). Every decision is the one the writers' arithmetic makes.
#pragma once

#include "writer_arithmetic.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace prc::compressed {

// The writers' series cosine and sine of every angle of a given size.
struct SeriesTable {
  std::vector<double> cosines;
  std::vector<double> sines;
};

class StoredNormals {
 public:
  // Forgets the normals of the previous mesh, keeping the memory, and makes
  // room for `capacity` normals: no more are added. Angles are stored in
  // `angle_bits` bits.
  void reset(unsigned angle_bits, std::size_t capacity);

  // Adds the normal stored with angles (theta, phi) and flags in the
  // triangle `corners`; returns its number. Nothing is computed until the
  // normal is first used (many never are).
  std::uint32_t add(const std::uint32_t corners[3], std::uint32_t theta, std::uint32_t phi, bool triangle_reversed,
                    bool x_reversed, bool y_reversed) {
    Normal& normal = normals_[size_];
    normal.corners[0] = corners[0];
    normal.corners[1] = corners[1];
    normal.corners[2] = corners[2];
    normal.theta = static_cast<std::uint16_t>(theta);
    normal.phi = static_cast<std::uint16_t>(phi);
    normal.flags = static_cast<std::uint8_t>((triangle_reversed ? kTriangleReversed : 0) |
                                             (x_reversed ? kXReversed : 0) | (y_reversed ? kYReversed : 0));
    return static_cast<std::uint32_t>(size_++);
  }

  // Whether dot(w, normal) < 0, as the writers' arithmetic decides it;
  // `points` holds x y z per point. Inline as far as the plane of the
  // normal's triangle settles it, which is nearly always.
  bool opposes(std::uint32_t index, writer_math::Vec3 w, const double* points) {
    Normal& normal = normals_[index];
    if (!(normal.flags & kComputed)) set_triangle_plane(normal, points);
    if (normal.flags & kTrianglePlane) {
      if (const int side = side_of_triangle_plane(normal, w); side >= 0) return side == 1;
    }
    return opposes_off_plane(normal, w, points);
  }

  std::size_t size() const noexcept { return size_; }

 private:
  static constexpr std::uint8_t kTriangleReversed = 1;
  static constexpr std::uint8_t kXReversed = 2;
  static constexpr std::uint8_t kYReversed = 4;
  static constexpr std::uint8_t kExactOnly = 8;  // the approximation is not to be trusted
  static constexpr std::uint8_t kComputed = 16;  // the approximation (or kExactOnly) is set
  // Set with kComputed: `approximate` holds the unit normal of the triangle
  // the normal is given in, not the approximation.
  static constexpr std::uint8_t kTrianglePlane = 32;
  // A side taken from the triangle's plane is trusted when the writers'
  // normal lies more than this (times |w|) on that side.
  static constexpr double kPlaneMargin = 1e-6;

  struct Normal {
    // The approximation, or the unit normal of the triangle it is given in
    // (see kTrianglePlane in the source).
    float approximate[3];
    std::uint32_t corners[3];  // the triangle it is given in
    std::uint16_t theta, phi;
    std::uint8_t flags;
  };

  writer_math::NormalCode code(const Normal& normal) const;
  writer_math::Vec3 exact(const Normal& normal, const double* points) const;
  void approximate(Normal& normal, const double* points);
  bool set_triangle_plane(Normal& normal, const double* points) const;
  bool opposes_off_plane(Normal& normal, writer_math::Vec3 w, const double* points);

  // 1 when dot(w, normal) < 0 as the writers decide it, 0 when it is not,
  // -1 when the triangle's plane does not settle it. The stored unit normal
  // is within 1e-7 of the true one, well inside the margin. Without square
  // roots: c |w.z| > |cos(phi)| |w * z| + margin |w| |z| holds when its
  // square does with the right side's square bounded by (cos^2 + margin^2)
  // (|w * z|^2 + |w|^2 |z|^2).
  int side_of_triangle_plane(const Normal& normal, writer_math::Vec3 w) const {
    using writer_math::dot;
    const writer_math::Vec3 z{normal.approximate[0], normal.approximate[1], normal.approximate[2]};
    const double along = dot(w, z);
    const double w_squared_z_squared = dot(w, w) * dot(z, z);
    const double across_squared = std::max(0.0, w_squared_z_squared - along * along);
    const double out_of_plane = series_->sines[normal.phi];
    const double in_plane = series_->cosines[normal.phi];
    const double settled = out_of_plane * out_of_plane * along * along;
    const double unsettled =
        (in_plane * in_plane + kPlaneMargin * kPlaneMargin) * (across_squared + w_squared_z_squared);
    if (!(out_of_plane > 0.0 && settled > unsettled)) return -1;
    const bool reversed = (normal.flags & kTriangleReversed) != 0;
    return (along < 0.0) != reversed ? 1 : 0;
  }
  double cosine(std::uint16_t angle) const;
  double sine(std::uint16_t angle) const;

  std::unique_ptr<Normal[]> normals_;  // not initialised: only the part added is read
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  double angle_divisor_ = 1.0;           // 2^bits - 1
  const SeriesTable* series_ = nullptr;  // for the usual angle sizes
};

}  // namespace prc::compressed
