// How the encoder lays out a drawing: splitting, handles, extents and view.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "drawing.h"

namespace {

using dwg::Mesh;

// Wraps the planner so tests can pass plain meshes: views_of turns the span into the views that
// plan_drawing reads.
dwg::detail::Drawing plan_drawing(std::span<const Mesh> meshes, const dwg::WriteOptions& options) {
  return dwg::detail::plan_drawing(dwg::detail::views_of(meshes), options);
}

// Builds a strip of `triangles` triangles over triangles + 2 vertices, triangle i using vertices
// i, i+1, i+2. For example, strip(3) has 5 vertices and the faces {0,1,2}, {1,2,3}, {2,3,4}. x
// rises while y alternates between 0 and 1, so no three consecutive points are collinear.
Mesh strip(std::uint32_t triangles) {
  // a triangle strip: vertex count = triangles + 2
  Mesh m;
  for (std::uint32_t i = 0; i < triangles + 2; ++i) m.vertices.push_back({i * 1.0, (i % 2) * 1.0, i * 0.01});
  for (std::uint32_t i = 0; i < triangles; ++i) m.triangles.push_back({i, i + 1, i + 2});
  return m;
}

TEST(Plan, SplitsIntoPartsThatTogetherHoldEveryTriangle) {
  // The counts straddle the vertex limit. A strip of n triangles needs n + 2 vertices, so a split
  // is required exactly when n + 2 exceeds kMaxPolyfaceVertices, and the last check asserts that.
  for (std::uint32_t n : {32765u, 32766u, 32767u, 32768u, 70000u}) {
    SCOPED_TRACE(n);
    const std::vector<Mesh> meshes = {strip(n)};
    const auto d = plan_drawing(meshes, {});
    // Parts must tile the triangle range in order. Each part begins where the previous one ended,
    // none is empty, and together they end at n.
    std::size_t next = 0;
    for (const auto& p : d.parts) {
      EXPECT_EQ(p.tri_begin, next);
      EXPECT_GT(p.tri_end, p.tri_begin);
      EXPECT_LE(p.vertex_count, dwg::kMaxPolyfaceVertices);
      EXPECT_LE(p.face_count(), dwg::kMaxPolyfaceFaces);
      next = p.tri_end;
    }
    EXPECT_EQ(next, n);
    EXPECT_EQ(d.parts.size() > 1, n + 2 > dwg::kMaxPolyfaceVertices);
  }
}

TEST(Plan, HandlesAreUniqueAndBelowTheSeed) {
  // An empty mesh sits between real ones, and the 40000-triangle strip must split, so the handle
  // chain is checked across both.
  std::vector<Mesh> meshes = {strip(10), Mesh{}, strip(40000), strip(3)};
  dwg::WriteOptions o;
  o.layer = "L";
  const auto d = plan_drawing(meshes, o);
  // Handles chain from kFirstEntity: each part starts one past the previous part's seqend handle.
  // handseed must then be the next free handle after the last part.
  std::uint64_t expect = dwg::detail::handle::kFirstEntity;
  for (const auto& p : d.parts) {
    EXPECT_EQ(p.handle, expect);
    expect = p.seqend() + 1;
  }
  EXPECT_EQ(d.handseed, expect);
  // A named layer sets has_user_layer and takes the fixed kUserLayer handle, which must lie below
  // the entity handles so the two ranges cannot meet.
  EXPECT_TRUE(d.has_user_layer);
  EXPECT_EQ(d.layer, dwg::detail::handle::kUserLayer);
  EXPECT_LT(dwg::detail::handle::kUserLayer, dwg::detail::handle::kFirstEntity);
}

TEST(Plan, ExtentsAndViewShowTheMeshes) {
  struct Case {
    const char* name;
    std::vector<dwg::Point3> points;
  };
  // The cases are a flat mesh (zero z extent), a spread in all axes, very small and very large
  // magnitudes, and three coincident points. In the last case the extents have zero size, yet the
  // view must still be finite and positive.
  const Case cases[] = {
      {"flat", {{0, 0, 2}, {100, 0, 2}, {0, 10, 2}}},
      {"solid", {{-1, -1, -1}, {3, 0, 0}, {0, 5, 7}}},
      {"tiny", {{1e-20, 0, 0}, {2e-20, 0, 1e-20}, {0, 1e-20, 0}}},
      {"huge", {{-1e38, 0, 0}, {1e38, 0, 0}, {0, 1e38, 1e38}}},
      {"one point", {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mesh m;
    m.vertices = c.points;
    m.triangles = {{0, 1, 2}};
    const auto d = plan_drawing(std::vector<Mesh>{m}, {});
    EXPECT_FALSE(d.extents.empty);
    for (const auto& p : c.points) {
      EXPECT_LE(d.extents.min.x, p.x);
      EXPECT_GE(d.extents.max.x, p.x);
      EXPECT_LE(d.extents.min.z, p.z);
      EXPECT_GE(d.extents.max.z, p.z);
    }
    EXPECT_TRUE(std::isfinite(d.view.height));
    EXPECT_GT(d.view.height, 0);
    EXPECT_GT(d.view.width, 0);
    // every point lies inside the view rectangle around the centre
    const dwg::Point3 dir = d.view.direction;
    const double n = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    const dwg::Point3 dn{dir.x / n, dir.y / n, dir.z / n};
    dwg::Point3 xa{-dn.y, dn.x, 0};
    const double xn = std::sqrt(xa.x * xa.x + xa.y * xa.y);
    if (xn == 0)
      xa = {1, 0, 0};
    else
      xa = {xa.x / xn, xa.y / xn, 0};
    const dwg::Point3 ya{dn.y * xa.z - dn.z * xa.y, dn.z * xa.x - dn.x * xa.z, dn.x * xa.y - dn.y * xa.x};
    for (const auto& p : c.points) {
      const dwg::Point3 r{p.x - d.view.target.x, p.y - d.view.target.y, p.z - d.view.target.z};
      const double u = r.x * xa.x + r.y * xa.y + r.z * xa.z - d.view.center_x;
      const double v = r.x * ya.x + r.y * ya.y + r.z * ya.z - d.view.center_y;
      EXPECT_LE(std::fabs(u), d.view.width / 2 * (1 + 1e-9));
      EXPECT_LE(std::fabs(v), d.view.height / 2 * (1 + 1e-9));
    }
  }
}

TEST(Plan, EmptyDrawingHasNoExtents) {
  // With no meshes the extents stay inverted at their empty values: min 1e20 and max -1e20.
  const auto d = plan_drawing({}, {});
  EXPECT_TRUE(d.parts.empty());
  EXPECT_TRUE(d.extents.empty);
  EXPECT_EQ(d.extents.min.x, 1e20);
  EXPECT_EQ(d.extents.max.x, -1e20);
}

}  // namespace
