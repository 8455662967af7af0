#pragma once

// Reader of the compressed B-rep encoding (entity type 156): shells of
// compressed faces, each an analytic surface stored by kind (plane, cylinder,
// cone, sphere, torus, NURBS, generic) either bounded by loops of compressed
// curves ("analytic" faces) or by four boundary curves in its parameter
// directions ("iso" faces). Vertices and curves are stored once per body and
// referred to afterwards by their number.

#include "section_reader.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace prc {

using Point3 = std::array<double, 3>;

namespace compressed {

inline constexpr std::uint32_t kBrepDataCompressType = 156;

// Kinds of compressed faces, numbered as stored (4 bits).
enum class FaceKind : std::uint8_t {
  IsoPlane = 2,
  IsoCylinder = 3,
  IsoTorus = 4,
  IsoSphere = 5,
  IsoCone = 6,
  IsoNurbs = 7,
  AnaPlane = 8,
  AnaCylinder = 9,
  AnaTorus = 10,
  AnaSphere = 11,
  AnaCone = 12,
  AnaNurbs = 13,
  AnaGeneric = 14,
};

// "plane", "iso cylinder", ...: for messages and counts of faces not meshed.
std::string_view face_kind_name(FaceKind kind);

enum class CurveKind : std::uint8_t { Line, Circle, HermiteSpline, Composite, Implicit };

// A compressed curve in 3D. Lines and circles run from start to end; a
// circle is full (start == end, centre and normal stored), an arc through
// `through` (its middle), or an arc around `centre` (`over_half_turn` when it
// spans more than half a turn). Hermite splines pass through `points` (start
// and end included) with a tangent at each. Composites chain `parts`.
// Implicit curves are the third and fourth boundaries of an iso face that the
// file leaves to be derived from the first two.
struct Curve {
  CurveKind kind = CurveKind::Line;
  Point3 start{};
  Point3 end{};
  bool full_circle = false;
  bool has_centre = false;
  bool has_through = false;
  bool over_half_turn = false;
  Point3 centre{};
  Point3 normal{};
  Point3 through{};
  std::vector<Point3> points;
  std::vector<Point3> tangents;
  bool closed = false;
  std::vector<Curve> parts;
  // The face whose boundary stored the curve: the curve runs the way that
  // face's loop runs.
  std::uint32_t owner_face = 0;
};

struct Loop {
  bool same_sense_as_surface = true;
  std::vector<std::uint32_t> curves;  // numbers into CompressedBrep::curves
};

// A NURBS surface as decoded: control points row by row (u major), knots
// with their multiplicities expanded, weights when rational.
struct NurbsSurface {
  std::uint32_t degree_u = 0;
  std::uint32_t degree_v = 0;
  std::uint32_t count_u = 0;
  std::uint32_t count_v = 0;
  bool closed_u = false;
  bool closed_v = false;
  std::vector<Point3> control_points;  // count_u * count_v, index u * count_v + v
  std::vector<double> knots_u;         // count_u + degree_u + 1
  std::vector<double> knots_v;         // count_v + degree_v + 1
  std::vector<double> weights;         // empty unless rational
};

struct Face {
  FaceKind kind = FaceKind::AnaPlane;
  bool same_sense_as_shell = true;
  bool trimmed = false;  // analytic faces: false means the whole surface
  std::vector<Loop> loops;
  // Surface data by kind. Planes: `normal`. Cylinders: `point` on the axis,
  // `direction` of the axis. Cones: `point` on the axis, `apex`. Spheres and
  // tori: `centre`; tori also `x_axis`, `y_axis` (iso tori: whether the
  // first curve runs along the major circle). Iso faces: the boundary curves
  // in `loops[0]` (four of them). NURBS faces: `nurbs`.
  Point3 normal{};
  Point3 point{};
  Point3 direction{};
  Point3 apex{};
  Point3 centre{};
  Point3 x_axis{};
  Point3 y_axis{};
  bool major_radius_first = false;
  // Iso faces whose third and fourth boundaries are both implicit: the
  // corner where they meet.
  bool has_corner = false;
  Point3 corner{};
  bool has_point_on_torus = false;
  Point3 point_on_torus{};
  NurbsSurface nurbs;
  // Generic faces: the plain surface, as numbered by the surface reader.
  std::uint32_t generic_surface = 0;
  // Iso NURBS faces: the senses of the boundary curves as stored.
  std::array<bool, 3> boundary_senses{};
  bool is_iso_face = false;
};

struct Shell {
  std::vector<std::uint32_t> faces;  // numbers into CompressedBrep::faces
};

struct Connex {
  std::vector<Shell> shells;
};

struct CompressedBrep {
  double tolerance = 0;
  std::vector<Connex> connexes;
  std::vector<Face> faces;
  std::vector<Curve> curves;
  std::vector<Point3> vertices;
};

// Reads one compressed B-rep body after its type code (156). Throws
// ParseError on malformed data; every count is checked against the bits
// left before anything is allocated. `read_surface` is called for the plain
// surface a generic face carries (type code first), must read it in full and
// returns its number; without one, generic faces are malformed data.
using SurfaceReader = std::function<std::uint32_t()>;
CompressedBrep read_compressed_brep(SectionReader& reader, SurfaceReader read_surface);

}  // namespace compressed
}  // namespace prc
