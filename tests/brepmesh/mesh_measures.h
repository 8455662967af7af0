#pragma once

// Measures of triangle meshes for comparing tessellations: boxes, areas,
// closure and winding, enclosed volume, and a sampled Hausdorff distance.

#include <array>
#include <cstdint>
#include <vector>

namespace veloxa::test {

struct Mesh {
  std::vector<double> coordinates;       // x y z per vertex
  std::vector<std::uint32_t> triangles;  // three vertex numbers per triangle
  void append(const std::vector<double>& coordinates, const std::vector<std::uint32_t>& triangles);
};

struct Box {
  std::array<double, 3> min{1e300, 1e300, 1e300}, max{-1e300, -1e300, -1e300};
  double diagonal() const;
};

Box box_of(const Mesh& mesh);
double area_of(const Mesh& mesh);
// Signed volume enclosed (positive when the triangles face outwards).
double volume_of(const Mesh& mesh);
// Edges used by one triangle only, and edges that two triangles run the same way.
struct Edges {
  std::size_t open = 0;
  std::size_t same_way = 0;
};
Edges edges_of(const Mesh& mesh);
// The largest distance from points spread over either mesh (corners, edge
// midpoints, centroids) to the other mesh, both ways.
double hausdorff(const Mesh& a, const Mesh& b);

}  // namespace veloxa::test
