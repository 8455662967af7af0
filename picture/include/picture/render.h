// Pictures of triangle meshes: the view a drawing opens with (plan for flat
// models, south-east isometric otherwise), fitted to the picture with a
// margin, flat shaded by one light, depth-buffered, on a white background.
// The same meshes give the same picture, pixel for pixel.
#pragma once

#include <algorithm>
#include <bit>
#include <climits>
#include <concepts>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "picture/image.h"
#include "picture/view.h"

namespace picture {

struct Size {
  int width = 0, height = 0;
};

// The size of a drawing's preview picture: the viewport's 3:2 shape at the
// width of AutoCAD's later previews.
inline constexpr Size kPreviewSize{256, 170};
// The largest side a picture may have.
inline constexpr int kMaxSide = 4096;

// Palette of every rendered picture: the background, then the model's shades
// from the darkest (facing away from the light) to the lightest.
inline constexpr std::uint8_t kBackgroundIndex = 0;
inline constexpr int kShadeCount = 255;

// A mesh for callers that have none of their own: vertex numbers count from 0.
struct Triangle {
  std::uint32_t a = 0, b = 0, c = 0;
};
struct Mesh {
  std::vector<Vec3> vertices;
  std::vector<Triangle> triangles;
};

namespace detail {

// The box of the vertices to draw, in the world's axes (0..2) and in the
// isometric view's axes (3..5: right, up, towards the viewer).
struct Bounds {
  double lo[6] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL};
  double hi[6] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  bool any = false;

  // Non-finite vertices are left out.
  void include(const ViewAxes& iso, double x, double y, double z) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
    const double q[6] = {x,
                         y,
                         z,
                         iso.right.x * x + iso.right.y * y + iso.right.z * z,
                         iso.up.x * x + iso.up.y * y + iso.up.z * z,
                         iso.towards_viewer.x * x + iso.towards_viewer.y * y + iso.towards_viewer.z * z};
    for (int k = 0; k < 6; ++k) {
      lo[k] = q[k] < lo[k] ? q[k] : lo[k];
      hi[k] = q[k] > hi[k] ? q[k] : hi[k];
    }
    any = true;
  }
};

// The picture being drawn: fitted to the bounds, then given the triangles
// with their corners projected.
class Canvas {
 public:
  // A vertex in the picture: fixed-point pixels (1/256 pixel; pixel centres
  // at +128) and the depth towards the viewer in pixels. A vertex that
  // cannot be drawn has fx = kLeftOut.
  static constexpr std::int32_t kLeftOut = INT32_MIN;
  struct Point {
    std::int32_t fx = kLeftOut, fy = 0;
    float z = 0;
  };

  explicit Canvas(Size size) : size_(size) {}

  // Chooses the view and the scale; false when there is nothing to draw.
  bool fit(const Bounds& bounds);

  Point project(double x, double y, double z) const {
    Point p;  // left out until it is known to lie in the picture
    const Vec3 &r = axes_.right, &u = axes_.up, &t = axes_.towards_viewer;
    // Measured from the model's centre, so that a small model far from the
    // origin keeps its precision.
    const double px = half_width_ + (r.x * x + r.y * y + r.z * z - centre_[0]) * scale_;
    const double py = half_height_ - (u.x * x + u.y * y + u.z * z - centre_[1]) * scale_;
    // Every included vertex lands inside the picture; anything else (a
    // vertex of a mesh that was not included, a non-finite one) is left out.
    if (!(px >= 0 && px <= size_.width && py >= 0 && py <= size_.height)) return p;
    const float depth = static_cast<float>((t.x * x + t.y * y + t.z * z - centre_[2]) * scale_);
    if (!std::isfinite(depth)) return p;
    // Non-negative, so adding a half and truncating rounds to the nearest.
    p.fx = static_cast<std::int32_t>(px * 256 + 0.5);
    p.fy = static_cast<std::int32_t>(py * 256 + 0.5);
    p.z = depth;
    return p;
  }

  void triangle(const Point& a, const Point& b, const Point& c);
  // The picture; empty when fit() found nothing to draw.
  Image finish();

 private:
  Size size_;
  ViewAxes axes_;
  double scale_ = 1, half_width_ = 0, half_height_ = 0;
  double centre_[3] = {0, 0, 0};  // of the model, in the view's axes
  std::vector<std::uint8_t> pixels_;
  std::vector<float> depth_;
};

}  // namespace detail

namespace detail {

// Meshes drawn again where they were drawn already (a part repeated without
// a placement of its own) cannot change the picture: each of their triangles
// lands on depths it does not exceed. They are found by a key of counts and
// samples, then compared whole, and left out.
template <class MeshType>
std::uint64_t mesh_key(const MeshType& m) {
  std::uint64_t h = 0x9E3779B97F4A7C15ull;
  const auto mix = [&h](std::uint64_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
  const std::size_t nv = std::size(m.vertices), nt = std::size(m.triangles);
  mix(nv);
  mix(nt);
  for (std::size_t i : {std::size_t{0}, nv / 2, nv - 1}) {
    if (i >= nv) continue;
    const auto& v = m.vertices[i];
    for (double c : {double(v.x), double(v.y), double(v.z)}) mix(std::bit_cast<std::uint64_t>(c));
  }
  for (std::size_t i : {std::size_t{0}, nt / 2, nt - 1}) {
    if (i >= nt) continue;
    const auto& t = m.triangles[i];
    mix(std::uint64_t{t.a} << 32 | t.b);
    mix(t.c);
  }
  return h;
}

// A mesh type that compares its contents itself (one that reads them where
// they are kept, say) does so with ==.
template <class MeshType>
bool same_mesh(const MeshType& a, const MeshType& b) {
  if constexpr (std::equality_comparable<MeshType>) return a == b;
  const std::size_t nv = std::size(a.vertices), nt = std::size(a.triangles);
  if (nv != std::size(b.vertices) || nt != std::size(b.triangles)) return false;
  for (std::size_t i = 0; i < nv; ++i) {
    const auto &p = a.vertices[i], &q = b.vertices[i];
    if (!(p.x == q.x && p.y == q.y && p.z == q.z)) return false;
  }
  for (std::size_t i = 0; i < nt; ++i) {
    const auto &s = a.triangles[i], &t = b.triangles[i];
    if (s.a != t.a || s.b != t.b || s.c != t.c) return false;
  }
  return true;
}

}  // namespace detail

// Renders `meshes`: a range of meshes, each with `vertices` (a random-access
// range of elements with x, y, z) and `triangles` (of elements with a, b, c,
// vertex numbers). Meshes without triangles are left out; triangles that
// name a missing or non-finite vertex are skipped. An empty picture when
// nothing is drawn.
template <class Meshes>
Image render(const Meshes& meshes, Size size) {
  using MeshType = std::remove_cvref_t<decltype(*std::begin(meshes))>;
  // The meshes to draw, each once.
  std::vector<const MeshType*> drawn;
  std::unordered_multimap<std::uint64_t, const MeshType*> seen;
  for (const auto& mesh : meshes) {
    if (std::empty(mesh.triangles)) continue;
    const std::uint64_t key = detail::mesh_key(mesh);
    const auto [first, last] = seen.equal_range(key);
    if (std::any_of(first, last, [&](const auto& entry) { return detail::same_mesh(*entry.second, mesh); })) continue;
    seen.emplace(key, &mesh);
    drawn.push_back(&mesh);
  }

  const ViewAxes iso = view_axes(Projection::SouthEastIsometric);
  detail::Bounds bounds;
  for (const MeshType* mesh : drawn)
    for (const auto& v : mesh->vertices) bounds.include(iso, v.x, v.y, v.z);
  detail::Canvas canvas(size);
  if (!canvas.fit(bounds)) return {};
  std::vector<detail::Canvas::Point> points;
  for (const MeshType* mesh : drawn) {
    points.clear();
    points.reserve(std::size(mesh->vertices));
    for (const auto& v : mesh->vertices) points.push_back(canvas.project(v.x, v.y, v.z));
    const std::size_t n = points.size();
    for (const auto& t : mesh->triangles) {
      if (t.a >= n || t.b >= n || t.c >= n) continue;
      canvas.triangle(points[t.a], points[t.b], points[t.c]);
    }
  }
  return canvas.finish();
}

}  // namespace picture
