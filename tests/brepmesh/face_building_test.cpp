// Small solids built face by face from their loops, each showing something
// the building of faces must cope with: a cylinder whose two circles start at
// different angles (its seam needs a vertex on the other circle), loops
// stored the other way round, both loops of a band going the same way, a
// plate with a hole, and a hemisphere whose curved face has one loop around
// its surface (left to the repair). Each comes out closed, wound one way and
// facing outwards, with the area and volume of the exact solid. Spheres that
// store no size are meshed to the size of their geometry; bodies that reach
// beyond any size are left out, named.

#include "brepmesh/exact_tessellation.h"
#include "mesh_measures.h"
#include "prc/brep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using prc::brep::Point3;

// A body of one closed shell, built entity by entity, inside the box given
// (which sets the deflection) or without a stored box.
class SolidBuilder {
 public:
  prc::brep::Body body;

  SolidBuilder() {
    body.type = prc::brep::type::kBrepData;
    body.connexes = {0};
    body.connex_pool.push_back({{0}});
    body.shells.emplace_back().closed = true;
  }
  SolidBuilder(const Point3& box_min, const Point3& box_max) : SolidBuilder() {
    body.has_bounding_box = true;
    body.bounding_box = {box_min, box_max};
  }

  std::uint32_t vertex(const Point3& p) {
    body.vertices.push_back({p, {}, 0});
    return last(body.vertices);
  }

  // The straight edge between two vertices, made once and shared by both
  // faces that use it.
  std::uint32_t line(std::uint32_t from, std::uint32_t to) {
    const auto key = std::minmax(from, to);
    if (const auto found = lines_.find(key); found != lines_.end()) return found->second;
    const Point3 a = body.vertices[from].point, b = body.vertices[to].point;
    const Point3 d = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double length = std::hypot(d[0], d[1], d[2]);
    const Point3 x = {d[0] / length, d[1] / length, d[2] / length};
    // Any unit vector square to the line.
    const Point3 other = std::abs(x[2]) < 0.9 ? Point3{0, 0, 1} : Point3{1, 0, 0};
    Point3 y = cross(other, x);
    const double y_length = std::hypot(y[0], y[1], y[2]);
    y = {y[0] / y_length, y[1] / y_length, y[2] / y_length};
    body.curves.push_back(placed_curve(prc::brep::type::kCurveLine, prc::brep::LineData{}, a, x, y, length));
    return lines_[key] = edge(last(body.curves), from, to, length);
  }

  // A circle square to Z starting (and ending) at its own vertex, `start`
  // radians round from X.
  std::uint32_t circle(const Point3& centre, double radius, double start) {
    const Point3 x = {std::cos(start), std::sin(start), 0}, y = {-std::sin(start), std::cos(start), 0};
    body.curves.push_back(
        placed_curve(prc::brep::type::kCurveCircle, prc::brep::CircleData{radius}, centre, x, y, 2 * M_PI));
    const std::uint32_t v = vertex({centre[0] + radius * x[0], centre[1] + radius * x[1], centre[2]});
    return edge(last(body.curves), v, v, 2 * M_PI);
  }

  // An edge on the whole of the X axis: a line neither trimmed nor ended by
  // vertices.
  std::uint32_t endless_line() {
    body.curves.push_back(
        placed_curve(prc::brep::type::kCurveLine, prc::brep::LineData{}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1));
    body.edges.emplace_back().curve = last(body.curves);
    return last(body.edges);
  }

  std::uint32_t plane(const Point3& origin, const Point3& x, const Point3& y) {
    return surface(prc::brep::type::kSurfacePlane, prc::brep::PlaneData{}, origin, x, y);
  }
  // Axis along Z.
  std::uint32_t cylinder(const Point3& origin, double radius) {
    return surface(prc::brep::type::kSurfaceCylinder, prc::brep::CylinderData{radius}, origin, {1, 0, 0}, {0, 1, 0});
  }
  std::uint32_t sphere(const Point3& centre, double radius) {
    return surface(prc::brep::type::kSurfaceSphere, prc::brep::SphereData{radius}, centre, {1, 0, 0}, {0, 1, 0});
  }

  // A co-edge: the edge and whether the loop runs against it.
  using Use = std::pair<std::uint32_t, bool>;
  // The loop through the vertices in turn, back to the first.
  std::vector<Use> polygon(const std::vector<std::uint32_t>& corners) {
    std::vector<Use> loop;
    for (std::size_t k = 0; k < corners.size(); ++k) {
      const std::uint32_t from = corners[k], to = corners[(k + 1) % corners.size()];
      const std::uint32_t e = line(from, to);
      loop.push_back({e, body.edges[e].start_vertex != from});
    }
    return loop;
  }

  // A face of the shell; `reversed` when its surface's normal points into
  // the solid.
  void face(std::uint32_t surface, const std::vector<std::vector<Use>>& loops, bool reversed) {
    prc::brep::Face& f = body.faces.emplace_back();
    f.surface = surface;
    f.outer_loop = 0;
    for (const std::vector<Use>& uses : loops) {
      prc::brep::Loop& loop = body.loops.emplace_back();
      for (const auto& [edge, against] : uses) {
        body.coedges.push_back({edge, prc::brep::kNone, against, false});
        loop.coedges.push_back(last(body.coedges));
      }
      f.loops.push_back(last(body.loops));
    }
    body.shells[0].faces.push_back({last(body.faces), reversed});
  }

 private:
  template <typename T>
  static std::uint32_t last(const std::vector<T>& pool) {
    return static_cast<std::uint32_t>(pool.size() - 1);
  }

  static Point3 cross(const Point3& a, const Point3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  }

  static prc::Transformation frame(const Point3& origin, const Point3& x, const Point3& y) {
    prc::Transformation t;
    t.behaviour = prc::Transformation::kTranslate | prc::Transformation::kRotate;
    t.origin = origin;
    t.x_axis = x;
    t.y_axis = y;
    return t;
  }

  template <typename Data>
  static prc::brep::Curve placed_curve(std::uint32_t type, Data data, const Point3& origin, const Point3& x,
                                       const Point3& y, double end) {
    prc::brep::Curve c;
    c.type = type;
    c.has_transformation = true;
    c.transformation = frame(origin, x, y);
    c.parameterization.interval = {0, end};
    c.data = data;
    return c;
  }

  std::uint32_t edge(std::uint32_t curve, std::uint32_t from, std::uint32_t to, double end) {
    prc::brep::Edge& e = body.edges.emplace_back();
    e.curve = curve;
    e.trimmed = true;
    e.interval = {0, end};
    e.start_vertex = from;
    e.end_vertex = to;
    return last(body.edges);
  }

  template <typename Data>
  std::uint32_t surface(std::uint32_t type, Data data, const Point3& origin, const Point3& x, const Point3& y) {
    prc::brep::Surface& s = body.surfaces.emplace_back();
    s.type = type;
    s.has_transformation = true;
    s.transformation = frame(origin, x, y);
    s.data = data;
    return last(body.surfaces);
  }

  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> lines_;
};

std::vector<SolidBuilder::Use> reversed(std::vector<SolidBuilder::Use> loop) {
  std::reverse(loop.begin(), loop.end());
  for (auto& use : loop) use.second = !use.second;
  return loop;
}

// How a cylinder (radius 10, height 20, axis Z) is stored.
struct CylinderStorage {
  double top_start = 0;             // where the top circle starts, radians round from X
  bool loops_turned = false;        // every loop stored the other way round
  bool band_loops_one_way = false;  // both circles of the side run the same way
};

prc::brep::Body cylinder(const CylinderStorage& storage) {
  SolidBuilder b({-10, -10, 0}, {10, 10, 20});
  const std::uint32_t bottom = b.circle({0, 0, 0}, 10, 0), top = b.circle({0, 0, 20}, 10, storage.top_start);
  auto stored = [&](std::vector<SolidBuilder::Use> loop) { return storage.loops_turned ? reversed(loop) : loop; };
  b.face(b.plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {stored({{bottom, false}})}, true);
  b.face(b.plane({0, 0, 20}, {1, 0, 0}, {0, 1, 0}), {stored({{top, false}})}, false);
  b.face(b.cylinder({0, 0, 0}, 10), {stored({{bottom, false}}), stored({{top, !storage.band_loops_one_way}})}, false);
  return std::move(b.body);
}

// A 20 x 20 x 5 plate with a hole of radius 4 through its middle; the hole's
// loops in the plate's faces are stored going the same way as their outer
// loops when `holes_turned`.
prc::brep::Body plate_with_hole(bool holes_turned) {
  SolidBuilder b({0, 0, 0}, {20, 20, 5});
  std::uint32_t low[4], high[4];
  const double corners[4][2] = {{0, 0}, {20, 0}, {20, 20}, {0, 20}};
  for (int k = 0; k < 4; ++k) {
    low[k] = b.vertex({corners[k][0], corners[k][1], 0});
    high[k] = b.vertex({corners[k][0], corners[k][1], 5});
  }
  const std::uint32_t hole_low = b.circle({10, 10, 0}, 4, 0), hole_high = b.circle({10, 10, 5}, 4, 0);
  b.face(b.plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
         {b.polygon({low[0], low[1], low[2], low[3]}), {{hole_low, !holes_turned}}}, true);
  b.face(b.plane({0, 0, 5}, {1, 0, 0}, {0, 1, 0}),
         {b.polygon({high[0], high[1], high[2], high[3]}), {{hole_high, !holes_turned}}}, false);
  for (int k = 0; k < 4; ++k) {
    const int n = (k + 1) % 4;
    const Point3 origin = {corners[k][0], corners[k][1], 0};
    const Point3 along = {(corners[n][0] - corners[k][0]) / 20, (corners[n][1] - corners[k][1]) / 20, 0};
    b.face(b.plane(origin, along, {0, 0, 1}), {b.polygon({low[k], low[n], high[n], high[k]})}, false);
  }
  // The hole's side faces into the hole, against its surface's normal.
  b.face(b.cylinder({10, 10, 0}, 4), {{{hole_low, false}}, {{hole_high, true}}}, true);
  return std::move(b.body);
}

// A hemisphere above Z = 0: its faces meet at the equator, a circle through
// one vertex. Stored with its box or without.
prc::brep::Body hemisphere(double radius, bool boxed) {
  SolidBuilder b = boxed ? SolidBuilder({-radius, -radius, 0}, {radius, radius, radius}) : SolidBuilder();
  const std::uint32_t equator = b.circle({0, 0, 0}, radius, 0);
  b.face(b.plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {{{equator, false}}}, true);
  b.face(b.sphere({0, 0, 0}, radius), {{{equator, false}}}, false);
  return std::move(b.body);
}

// A whole sphere about the origin: one face without loops, no vertex, no
// stored box.
prc::brep::Body sphere(double radius) {
  SolidBuilder b;
  b.face(b.sphere({0, 0, 0}, radius), {}, false);
  return std::move(b.body);
}

struct Measures {
  std::uint64_t faces_meshed = 0;
  std::uint64_t triangles = 0;
  veloxa::test::Edges edges;
  double area = 0, volume = 0;
};

Measures meshed(const prc::brep::Body& body) {
  prc::Tessellation tessellation;
  const brepmesh::ExactTessellationReport report = brepmesh::tessellate_body(body, tessellation);
  EXPECT_EQ(report.error, "");
  EXPECT_TRUE(report.faces_left_out.empty()) << brepmesh::left_out_text(report);
  veloxa::test::Mesh mesh;
  mesh.append(tessellation.coordinates, tessellation.triangles);
  return {report.faces_meshed, tessellation.triangle_count(), veloxa::test::edges_of(mesh), veloxa::test::area_of(mesh),
          veloxa::test::volume_of(mesh)};
}

TEST(FaceBuilding, SolidsComeOutClosedWithTheirExactAreaAndVolume) {
  const double cylinder_area = 2 * M_PI * 100 + 2 * M_PI * 10 * 20, cylinder_volume = M_PI * 100 * 20;
  const double plate_area = 2 * (400 - M_PI * 16) + 4 * 20 * 5 + 2 * M_PI * 4 * 5;
  const double plate_volume = 400 * 5 - M_PI * 16 * 5;
  const struct {
    const char* name;
    prc::brep::Body body;
    std::uint64_t faces;
    double area, volume;
  } cases[] = {
      {"cylinder whose circles start at the same angle", cylinder({}), 3, cylinder_area, cylinder_volume},
      {"cylinder whose top circle starts a third of a turn on", cylinder({2 * M_PI / 3}), 3, cylinder_area,
       cylinder_volume},
      {"cylinder whose loops are all stored the other way round", cylinder({1, true}), 3, cylinder_area,
       cylinder_volume},
      {"cylinder whose side has both circles running the same way", cylinder({0.5, false, true}), 3, cylinder_area,
       cylinder_volume},
      {"plate with a hole", plate_with_hole(false), 7, plate_area, plate_volume},
      {"plate with hole loops stored the way their outer loops go", plate_with_hole(true), 7, plate_area, plate_volume},
      {"hemisphere", hemisphere(10, true), 2, 3 * M_PI * 100, 2 * M_PI * 1000 / 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Measures m = meshed(c.body);
    EXPECT_EQ(m.faces_meshed, c.faces);
    EXPECT_EQ(m.edges.open, 0u);
    EXPECT_EQ(m.edges.same_way, 0u);
    // The triangles lie inside the curved surfaces, by at most the
    // deflection (a thousandth of the diagonal): well within 1 %.
    EXPECT_NEAR(m.area, c.area, 0.01 * c.area);
    EXPECT_NEAR(m.volume, c.volume, 0.01 * c.volume);
  }
}

// Spheres whose stored points give no size (no stored box; one vertex or
// none) are meshed to the size of their geometry, as finely at every
// radius: a bounded number of triangles, every one within the deflection
// (a thousandth of the diagonal of the box around the sphere) of the
// surface, so the solid lies between the exact one and the exact one
// shrunk by the deflection.
TEST(FaceBuilding, SpheresThatStoreNoSizeAreMeshedToTheSizeOfTheirGeometry) {
  const struct {
    const char* name;
    prc::brep::Body (*body)(double radius);
    std::uint64_t faces;
    double area, volume;  // of the unit solid
  } shapes[] = {
      {"whole sphere, one face without loops", sphere, 1, 4 * M_PI, 4 * M_PI / 3},
      {"hemisphere whose faces meet at one vertex", [](double radius) { return hemisphere(radius, false); }, 2,
       3 * M_PI, 2 * M_PI / 3},
  };
  for (const auto& shape : shapes)
    for (const double radius : {1e-2, 1.0, 1e3}) {
      SCOPED_TRACE(std::string(shape.name) + ", radius " + std::to_string(radius));
      const Measures m = meshed(shape.body(radius));
      EXPECT_EQ(m.faces_meshed, shape.faces);
      EXPECT_EQ(m.edges.open, 0u);
      EXPECT_EQ(m.edges.same_way, 0u);
      // To a thousandth of the diagonal of its box, neighbouring triangles
      // at most 0.35 rad apart, a sphere takes under 3000 triangles.
      EXPECT_LT(m.triangles, 5000u);
      const double deflection = 1e-3 * 2 * std::sqrt(3.0) * radius, inner = radius - deflection;
      EXPECT_LE(m.area, shape.area * radius * radius);
      EXPECT_GE(m.area, shape.area * inner * inner);
      EXPECT_LE(m.volume, shape.volume * radius * radius * radius);
      EXPECT_GE(m.volume, shape.volume * inner * inner * inner);
    }
}

// A body whose geometry reaches beyond any size (a plane bounded by an endless
// line, a sphere of radius 1e150) is left out and named instead of meshed
// without end.
TEST(FaceBuilding, BodiesWithoutAFiniteSizeAreLeftOutAndNamed) {
  SolidBuilder bounded_by_line, huge_sphere;
  bounded_by_line.face(bounded_by_line.plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                       {{{bounded_by_line.endless_line(), false}}}, false);
  huge_sphere.face(huge_sphere.sphere({0, 0, 0}, 1e150), {}, false);
  const struct {
    const char* name;
    const prc::brep::Body& body;
  } cases[] = {{"plane bounded by an endless line", bounded_by_line.body},
               {"sphere of radius 1e150", huge_sphere.body}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prc::Tessellation tessellation;
    const brepmesh::ExactTessellationReport report = brepmesh::tessellate_body(c.body, tessellation);
    EXPECT_EQ(report.error, "");
    EXPECT_EQ(report.faces_meshed, 0u);
    EXPECT_EQ(tessellation.triangle_count(), 0u);
    EXPECT_EQ(brepmesh::left_out_text(report), "1 face of a body without a finite size not tessellated\n");
  }
}

}  // namespace
