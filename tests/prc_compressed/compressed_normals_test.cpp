// The stored normals of compressed meshes decide which way triangles face
// exactly as the writers' arithmetic does, also where only its rounding
// decides: corners of equal angles, slivers, degenerate triangles, and
// directions almost in the plane of the normal.
#include "compressed_normals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using prc::writer_math::Vec3;

constexpr unsigned kAngleBits = 12;

struct Shape {
  const char* name;
  std::vector<double> points;  // three points
};

// Triangles whose frames the writers' rounding may decide.
const std::vector<Shape>& shapes() {
  static const std::vector<Shape> list = {
      {"right angle", {0, 0, 0, 3, 0, 0, 0, 4, 0}},
      {"equilateral", {0, 0, 0, 1, 0, 0, 0.5, std::sqrt(3.0) / 2, 0}},
      {"isosceles right", {1, 1, 1, 2, 1, 1, 1, 2, 1}},
      {"isosceles tall", {0, 0, 0, 2, 0, 0, 1, 7, 0.5}},
      {"sliver", {0, 0, 0, 1, 0, 0, 0.5, 1e-5, 0}},
      {"flatter sliver", {0, 0, 0, 1, 0, 0, 0.5, 1e-9, 0}},
      {"nearly straight", {0, 0, 0, 1, 0, 0, 2, 1e-7, 0}},
      {"two corners together", {0, 0, 0, 1e-9, 0, 0, 0, 1, 0}},
      {"a point", {5, 5, 5, 5, 5, 5, 5, 5, 5}},
      {"far from the origin", {1e6, 1e6, 1e6, 1e6 + 0.25, 1e6, 1e6, 1e6, 1e6 + 0.25, 1e6 + 1e-3}},
      {"tiny", {0, 0, 0, 1e-6, 0, 0, 0, 1e-6, 1e-7}},
  };
  return list;
}

Vec3 at(const std::vector<double>& points, std::uint32_t i) {
  return {points[3 * i], points[3 * i + 1], points[3 * i + 2]};
}

TEST(StoredNormals, EveryDecisionIsTheWritersOne) {
  std::mt19937_64 random(18);
  std::uniform_int_distribution<std::uint32_t> angle(0, (1u << kAngleBits) - 1);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const double divisor = std::ldexp(1.0, kAngleBits) - 1;
  std::vector<Shape> all = shapes();
  for (int i = 0; i < 200; ++i) {  // random triangles as well
    Shape s{"random", {}};
    for (int k = 0; k < 9; ++k) s.points.push_back(unit(random) * 10);
    all.push_back(s);
  }
  for (int i = 0; i < 200; ++i) {  // two angles equal but for the last bits, turned at random
    const double apex = 0.5 + unit(random) * 1e-7 * (i % 4);
    const double height = std::fabs(unit(random)) * 3 + 0.1;
    const Vec3 a{unit(random), unit(random), unit(random)};
    const Vec3 b = prc::writer_math::cross(a, Vec3{unit(random), unit(random), unit(random)});
    Shape s{"nearly isosceles", {}};
    const double uvs[3][2] = {{0, 0}, {1, 0}, {apex, height}};
    for (const auto& uv : uvs) {
      s.points.push_back(uv[0] * a.x + uv[1] * b.x);
      s.points.push_back(uv[0] * a.y + uv[1] * b.y);
      s.points.push_back(uv[0] * a.z + uv[1] * b.z);
    }
    all.push_back(s);
  }
  int decisions = 0;
  for (const Shape& shape : all) {
    SCOPED_TRACE(shape.name);
    prc::compressed::StoredNormals normals;
    normals.reset(kAngleBits, 128);  // two normals for each of 64 codes
    const std::uint32_t corners[3] = {0, 1, 2};
    for (int n = 0; n < 64; ++n) {
      // The extreme angles, and (stored raw, in 16 bits) angles beyond
      // their size.
      std::uint32_t theta = n < 4 ? (n % 2) * ((1u << kAngleBits) - 1) : angle(random);
      std::uint32_t phi = n < 4 ? (n / 2) * ((1u << kAngleBits) - 1) : angle(random);
      if (n == 4) theta = 0xFFFF;
      if (n == 5) phi = 0xFFFF;
      const bool flags[3] = {(n & 1) != 0, (n & 2) != 0, (n & 4) != 0};
      const std::uint32_t index = normals.add(corners, theta, phi, flags[0], flags[1], flags[2]);
      prc::writer_math::NormalCode code;
      code.theta = theta * (std::numbers::pi / 2.0) / divisor;
      code.phi = phi * (std::numbers::pi / 2.0) / divisor;
      code.triangle_reversed = flags[0];
      code.x_reversed = flags[1];
      code.y_reversed = flags[2];
      const Vec3 exact =
          prc::writer_math::writer_normal(at(shape.points, 0), at(shape.points, 1), at(shape.points, 2), code);
      // Directions at every distance from the normal's plane, down to
      // where only rounding decides.
      for (const double offset : {1.0, 1e-3, 1e-5, 1e-6, 2e-7, 1e-8, 1e-11, 1e-15, 0.0, -1e-8, -1e-6, -0.5}) {
        const Vec3 side = prc::writer_math::cross(exact, Vec3{unit(random), unit(random), unit(random)});
        const Vec3 w = side + offset * exact;
        EXPECT_EQ(normals.opposes(index, w, shape.points.data()), prc::writer_math::dot(w, exact) < 0.0)
            << "normal " << n << ", offset " << offset;
        ++decisions;
      }
      // Directions around the triangle's own normal (the neighbours of a
      // smooth surface, a planar face's other triangles), out to where
      // the normal's part in the triangle's plane decides; the same normal
      // added again, so that these are its first uses.
      const std::uint32_t again = normals.add(corners, theta, phi, flags[0], flags[1], flags[2]);
      const Vec3 p0 = at(shape.points, 0);
      const Vec3 plane = prc::writer_math::cross(at(shape.points, 1) - p0, at(shape.points, 2) - p0);
      for (const double spread : {0.0, 1e-9, 1e-3, 0.1, 0.5, 1.0, 4.0}) {
        for (const double sign : {1.0, -1.0}) {
          const double size = std::sqrt(prc::writer_math::dot(plane, plane));
          const Vec3 w = sign * plane + (spread * size) * Vec3{unit(random), unit(random), unit(random)};
          EXPECT_EQ(normals.opposes(again, w, shape.points.data()), prc::writer_math::dot(w, exact) < 0.0)
              << "normal " << n << ", spread " << spread;
          ++decisions;
        }
      }
    }
  }
  EXPECT_GT(decisions, 100000);
}

}  // namespace
