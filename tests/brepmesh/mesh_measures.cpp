/*
 * Computes measures over triangle meshes stored as flat coordinate and index arrays: bounding box,
 * surface area, signed volume, edge closure and winding counts, and a sampled two-way distance
 * between two meshes. Each measure walks `triangles` three indices at a time and looks corners up
 * through `point`, so every index must be below `coordinates.size() / 3`. The distance measure
 * samples points on one mesh with `samples`, measures each to the other mesh with
 * `point_triangle`, and keeps the largest nearest distance in each direction.
 */
#include "mesh_measures.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace veloxa::test {

namespace {

using V = std::array<double, 3>;

V sub(const V& a, const V& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
double dot(const V& a, const V& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
V cross(const V& a, const V& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

V point(const Mesh& m, std::uint32_t i) {
  return {m.coordinates[3 * i], m.coordinates[3 * i + 1], m.coordinates[3 * i + 2]};
}

// Distance from p to the triangle abc (closest point by regions).
double point_triangle(const V& p, const V& a, const V& b, const V& c) {
  const V ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  auto dist = [&](const V& q) {
    const V d = sub(p, q);
    return std::sqrt(dot(d, d));
  };
  auto at = [&](double v, double w) {
    return V{a[0] + ab[0] * v + ac[0] * w, a[1] + ab[1] * v + ac[1] * w, a[2] + ab[2] * v + ac[2] * w};
  };
  if (d1 <= 0 && d2 <= 0) return dist(a);
  const V bp = sub(p, b);
  const double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return dist(b);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return dist(at(d1 / (d1 - d3), 0));
  const V cp = sub(p, c);
  const double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return dist(c);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return dist(at(0, d2 / (d2 - d6)));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
    const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return dist(V{b[0] + (c[0] - b[0]) * w, b[1] + (c[1] - b[1]) * w, b[2] + (c[2] - b[2]) * w});
  }
  const double denom = 1 / (va + vb + vc);
  return dist(at(vb * denom, vc * denom));
}

// Takes three points per triangle: the first corner, the midpoint of its first edge and the
// centroid. Nothing is sampled on the other two edges or the other corners except where
// neighbouring triangles supply them.
std::vector<V> samples(const Mesh& m) {
  std::vector<V> out;
  for (std::size_t t = 0; t < m.triangles.size(); t += 3) {
    const V a = point(m, m.triangles[t]), b = point(m, m.triangles[t + 1]), c = point(m, m.triangles[t + 2]);
    out.push_back(a);
    out.push_back({(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2});
    out.push_back({(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3});
  }
  return out;
}

// Loops over every sample but over the target triangles only while `best` exceeds `worst`. Once a
// sample is known to be no farther than `worst`, it cannot raise the maximum. Returns 0 when
// `from` has no triangles.
double one_way(const Mesh& from, const Mesh& to) {
  double worst = 0;
  for (const V& p : samples(from)) {
    double best = 1e300;
    for (std::size_t t = 0; t < to.triangles.size() && best > worst; t += 3)
      best = std::min(best, point_triangle(p, point(to, to.triangles[t]), point(to, to.triangles[t + 1]),
                                           point(to, to.triangles[t + 2])));
    worst = std::max(worst, best);
  }
  return worst;
}

}  // namespace

// Shifts the appended indices past the vertices already held, so they still name their own
// vertices. For example, with 4 existing vertices, a triangle 0,1,2 becomes 4,5,6. `c` must hold
// whole xyz triples.
void Mesh::append(const std::vector<double>& c, const std::vector<std::uint32_t>& t) {
  const auto base = static_cast<std::uint32_t>(coordinates.size() / 3);
  coordinates.insert(coordinates.end(), c.begin(), c.end());
  for (std::uint32_t v : t) triangles.push_back(base + v);
}

double Box::diagonal() const {
  return std::hypot(max[0] - min[0], max[1] - min[1], max[2] - min[2]);
}

// Only vertices referenced by a triangle count. A mesh with no triangles keeps the inverted
// sentinel bounds.
Box box_of(const Mesh& m) {
  Box box;
  for (std::uint32_t v : m.triangles)
    for (int k = 0; k < 3; ++k) {
      box.min[k] = std::min(box.min[k], m.coordinates[3 * v + k]);
      box.max[k] = std::max(box.max[k], m.coordinates[3 * v + k]);
    }
  return box;
}

// Each triangle adds half the length of the cross product of its two edges from the first corner.
double area_of(const Mesh& m) {
  double area = 0;
  for (std::size_t t = 0; t < m.triangles.size(); t += 3) {
    const V a = point(m, m.triangles[t]);
    const V n = cross(sub(point(m, m.triangles[t + 1]), a), sub(point(m, m.triangles[t + 2]), a));
    area += std::sqrt(dot(n, n)) / 2;
  }
  return area;
}

// Sums the signed volumes of tetrahedra formed by the origin and each triangle. On a closed mesh
// the choice of origin cancels out.
double volume_of(const Mesh& m) {
  double volume = 0;
  for (std::size_t t = 0; t < m.triangles.size(); t += 3)
    volume += dot(point(m, m.triangles[t]), cross(point(m, m.triangles[t + 1]), point(m, m.triangles[t + 2]))) / 6;
  return volume;
}

// Counts each directed edge. A count above 1 means two triangles run it the same way. A missing
// reverse means no neighbour shares it. A lone triangle 0,1,2 gives open=3 and same_way=0.
Edges edges_of(const Mesh& m) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
  for (std::size_t t = 0; t < m.triangles.size(); t += 3)
    for (int k = 0; k < 3; ++k) ++directed[{m.triangles[t + k], m.triangles[t + (k + 1) % 3]}];
  Edges edges;
  for (const auto& [edge, count] : directed) {
    if (count > 1) ++edges.same_way;
    if (!directed.count({edge.second, edge.first})) ++edges.open;
  }
  return edges;
}

double hausdorff(const Mesh& a, const Mesh& b) {
  return std::max(one_way(a, b), one_way(b, a));
}

}  // namespace veloxa::test
