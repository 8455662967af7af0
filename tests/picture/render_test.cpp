// Pictures of a cube and of flat grids: where the model must and must not
// show, the view, the fit, the depth order and sameness of repeated renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "picture/png.h"
#include "picture/render.h"

namespace {

using picture::Image;
using picture::Mesh;
using picture::Size;
using picture::Vec3;

Mesh cube(double size = 1) {
  Mesh m;
  for (int i = 0; i < 8; ++i) m.vertices.push_back({size * (i & 1), size * ((i >> 1) & 1), size * ((i >> 2) & 1)});
  const std::uint32_t f[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                  {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
  for (const auto& t : f) m.triangles.push_back({t[0], t[1], t[2]});
  return m;
}

// A flat grid of n x n unit cells at height z; a cell is filled when `filled`
// says so.
template <class Filled>
Mesh flat_grid(int n, double z, Filled filled) {
  Mesh m;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) m.vertices.push_back({double(i), double(j), z});
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      if (!filled(i, j)) continue;
      const auto a = static_cast<std::uint32_t>(j * (n + 1) + i), b = a + 1, c = a + n + 1, d = c + 1;
      m.triangles.push_back({a, b, d});
      m.triangles.push_back({a, d, c});
    }
  return m;
}

bool background(const Image& image, int x, int y) {
  return image.index(x, y) == picture::kBackgroundIndex;
}

struct Box {
  int left = std::numeric_limits<int>::max(), top = std::numeric_limits<int>::max(), right = -1, bottom = -1;
};
// The pixels the model covers.
Box covered(const Image& image) {
  Box b;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (!background(image, x, y)) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, y);
        b.bottom = std::max(b.bottom, y);
      }
  return b;
}

TEST(Render, CubeFromTheSouthEastShowsThreeFacesFittedWithAMargin) {
  const std::vector<Mesh> meshes{cube()};
  const Image image = picture::render(meshes, picture::kPreviewSize);
  ASSERT_EQ(image.width, 256);
  ASSERT_EQ(image.height, 170);
  ASSERT_EQ(image.palette.size(), 256u);
  EXPECT_EQ(image.palette[picture::kBackgroundIndex], (picture::Rgb{255, 255, 255}));

  // The near corner (1, 0, 1) sits at the centre: the top face above it, the
  // front (y = 0) face to the lower left, the right (x = 1) face to the lower right.
  const int cx = 128, cy = 85;
  const std::uint8_t top = image.index(cx, cy - 30), front = image.index(cx - 30, cy + 20),
                     right = image.index(cx + 30, cy + 20);
  EXPECT_EQ(std::set<std::uint8_t>({top, front, right}).size(), 3u)
      << int(top) << " " << int(front) << " " << int(right);
  EXPECT_NE(top, picture::kBackgroundIndex);
  EXPECT_NE(front, picture::kBackgroundIndex);
  EXPECT_NE(right, picture::kBackgroundIndex);
  EXPECT_GT(top, front) << "the light comes from above, so the top face is the lightest";

  // Outside the hexagon the picture stays white: the corners, and beside the
  // top and bottom vertices.
  for (auto [x, y] :
       {std::pair{0, 0}, {255, 0}, {0, 169}, {255, 169}, {cx - 60, 14}, {cx + 60, 14}, {cx - 60, 156}, {cx + 60, 156}})
    EXPECT_TRUE(background(image, x, y)) << x << "," << y;

  // The cube is taller than wide in this view, so it fills the height less a
  // margin of 10 pixels (1/16 of it) at the top and bottom, centred across.
  const Box b = covered(image);
  EXPECT_NEAR(b.top, 10, 1);
  EXPECT_NEAR(b.bottom, 159, 1);
  EXPECT_NEAR(b.left + b.right, 255, 1);
  EXPECT_NEAR(b.right - b.left, 150.0 * std::sqrt(2.0) / (2 * std::sqrt(2.0 / 3.0)), 2);
}

TEST(Render, FlatGridIsSeenFromAboveWithItsHolesLeftWhite) {
  const int n = 4;
  const std::vector<Mesh> meshes{flat_grid(n, 2.5, [](int i, int j) { return (i + j) % 2 == 0; })};
  const Image image = picture::render(meshes, picture::kPreviewSize);
  ASSERT_FALSE(image.empty());
  // Plan view: the grid is a square of 150 x 150 pixels in the middle.
  const Box b = covered(image);
  EXPECT_NEAR(b.top, 10, 1);
  EXPECT_NEAR(b.bottom, 159, 1);
  EXPECT_NEAR(b.left, 53, 1);
  EXPECT_NEAR(b.right, 202, 1);
  const double cell = (b.right - b.left + 1) / double(n);
  std::set<std::uint8_t> shades;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // cell (i, j) counts from the lower left, the picture's rows from the top
      const int x = static_cast<int>(b.left + (i + 0.5) * cell);
      const int y = static_cast<int>(b.bottom + 1 - (j + 0.5) * cell);
      const bool filled = (i + j) % 2 == 0;
      EXPECT_EQ(!background(image, x, y), filled) << "cell " << i << "," << j;
      if (filled) shades.insert(image.index(x, y));
    }
  EXPECT_EQ(shades.size(), 1u) << "every cell faces the same way";
}

TEST(Render, DenseGridLeavesNoGapBetweenTriangles) {
  // 250 x 250 cells, most of them smaller than a pixel.
  const std::vector<Mesh> meshes{flat_grid(250, 0, [](int, int) { return true; })};
  const Image image = picture::render(meshes, Size{200, 200});
  const Box b = covered(image);
  ASSERT_LT(b.left, b.right);
  for (int y = b.top; y <= b.bottom; ++y)
    for (int x = b.left; x <= b.right; ++x) ASSERT_FALSE(background(image, x, y)) << x << "," << y;
}

TEST(Render, NearerFacesHideFartherOnesWhateverTheirOrder) {
  Mesh forward = cube();
  Mesh backward = forward;
  std::reverse(backward.triangles.begin(), backward.triangles.end());
  const Image a = picture::render(std::vector<Mesh>{forward}, picture::kPreviewSize);
  const Image b = picture::render(std::vector<Mesh>{backward}, picture::kPreviewSize);
  EXPECT_EQ(a.pixels, b.pixels);
  // Three faces show, not six.
  std::set<std::uint8_t> shades(a.pixels.begin(), a.pixels.end());
  shades.erase(picture::kBackgroundIndex);
  EXPECT_EQ(shades.size(), 3u);
}

TEST(Render, MeshesRepeatedInPlaceDrawOnce) {
  // Drawn again where it lies, a mesh changes nothing; it is left out.
  const Image once = picture::render(std::vector<Mesh>{cube()}, picture::kPreviewSize);
  EXPECT_EQ(picture::render(std::vector<Mesh>{cube(), cube(), cube()}, picture::kPreviewSize).pixels, once.pixels);
  // A mesh that differs only where the quick comparison does not look is still drawn.
  Mesh changed = cube();
  changed.vertices[2].z = 3;
  EXPECT_NE(picture::render(std::vector<Mesh>{cube(), changed}, picture::kPreviewSize).pixels, once.pixels);
}

TEST(Render, SameMeshGivesTheSameBytes) {
  Mesh m = flat_grid(30, 0, [](int i, int j) { return (i * 7 + j * 3) % 5 != 0; });
  for (Vec3& v : m.vertices) v.z = std::sin(v.x * 0.3) * std::cos(v.y * 0.2) * 3;
  const std::vector<Mesh> meshes{m, cube(10)};
  const Image first = picture::render(meshes, picture::kPreviewSize);
  const Image second = picture::render(meshes, picture::kPreviewSize);
  EXPECT_EQ(first.pixels, second.pixels);
  EXPECT_EQ(first.palette, second.palette);
  EXPECT_EQ(picture::encode_png(first), picture::encode_png(second));
}

TEST(Render, WhatCannotBeDrawn) {
  // Nothing to draw: no meshes, meshes without triangles, a bad size.
  EXPECT_TRUE(picture::render(std::vector<Mesh>{}, picture::kPreviewSize).empty());
  Mesh points;
  points.vertices = {{0, 0, 0}, {1, 1, 1}};
  EXPECT_TRUE(picture::render(std::vector<Mesh>{points}, picture::kPreviewSize).empty());
  EXPECT_TRUE(picture::render(std::vector<Mesh>{cube()}, Size{0, 10}).empty());
  EXPECT_TRUE(picture::render(std::vector<Mesh>{cube()}, Size{picture::kMaxSide + 1, 10}).empty());

  // A mesh without triangles does not take part in the fit, and triangles
  // naming missing or non-finite vertices are skipped.
  Mesh damaged = cube();
  damaged.vertices.push_back({std::nan(""), 0, 0});
  damaged.triangles.push_back({0, 1, 8});
  damaged.triangles.push_back({0, 1, 9});
  Mesh far_points;
  far_points.vertices = {{1000, 1000, 1000}};
  const Image clean = picture::render(std::vector<Mesh>{cube()}, picture::kPreviewSize);
  const Image other = picture::render(std::vector<Mesh>{damaged, far_points}, picture::kPreviewSize);
  EXPECT_EQ(clean.pixels, other.pixels);

  // All triangles collapsed onto one point: a white picture.
  Mesh collapsed;
  collapsed.vertices = {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}};
  collapsed.triangles = {{0, 1, 2}};
  const Image blank = picture::render(std::vector<Mesh>{collapsed}, picture::kPreviewSize);
  ASSERT_FALSE(blank.empty());
  EXPECT_EQ(covered(blank).right, -1);
}

// Pixels of two pictures that differ by more than a rounding of the shade.
std::size_t differing(const Image& a, const Image& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const int x = a.pixels[i], y = b.pixels[i];
    const bool model = x != picture::kBackgroundIndex, other = y != picture::kBackgroundIndex;
    n += model != other || std::abs(x - y) > 1;
  }
  return n;
}

TEST(Render, HugeAndTinyCoordinatesFitTheSame) {
  // Scaling and moving the model changes nothing in its picture but rounding
  // along the edges, also for a small model far from the origin.
  const Image unit = picture::render(std::vector<Mesh>{cube()}, picture::kPreviewSize);
  for (double scale : {1e-9, 1e9, 1e300}) {
    Mesh m = cube();
    for (Vec3& v : m.vertices) v = {v.x * scale + 3 * scale, v.y * scale - 7 * scale, v.z * scale};
    const Image scaled = picture::render(std::vector<Mesh>{m}, picture::kPreviewSize);
    ASSERT_FALSE(scaled.empty()) << scale;
    EXPECT_LT(differing(unit, scaled), 100u) << scale;
  }
  Mesh far = cube();
  for (Vec3& v : far.vertices) v = {v.x + 1e13, v.y + 1e13, v.z + 1e13};
  EXPECT_LT(differing(unit, picture::render(std::vector<Mesh>{far}, picture::kPreviewSize)), 100u);
}

}  // namespace
