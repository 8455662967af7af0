#pragma once

// Exact geometry of a file structure: topological contexts holding bodies
// (B-rep data: connexes, shells, faces, loops, co-edges, edges, vertices) and
// the curves and surfaces their faces and edges lie on. Both encodings of a
// body, the plain one and the compressed one, are read into these structs.
//
// Every entity of a body lives in one of the body's pools and is named by its
// position there; kNone marks an absent reference. Pools are never resized
// after loading.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "prc/placement.h"

namespace prc::brep {

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Entity type codes of exact geometry.
namespace type {
// Curves.
inline constexpr std::uint32_t kCurveBlend02Boundary = 12;
inline constexpr std::uint32_t kCurveNurbs = 13;
inline constexpr std::uint32_t kCurveCircle = 14;
inline constexpr std::uint32_t kCurveComposite = 15;
inline constexpr std::uint32_t kCurveOnSurface = 16;
inline constexpr std::uint32_t kCurveEllipse = 17;
inline constexpr std::uint32_t kCurveEquation = 18;
inline constexpr std::uint32_t kCurveHelix = 19;
inline constexpr std::uint32_t kCurveHyperbola = 20;
inline constexpr std::uint32_t kCurveIntersection = 21;
inline constexpr std::uint32_t kCurveLine = 22;
inline constexpr std::uint32_t kCurveOffset = 23;
inline constexpr std::uint32_t kCurveParabola = 24;
inline constexpr std::uint32_t kCurvePolyLine = 25;
inline constexpr std::uint32_t kCurveTransform = 26;
// Surfaces.
inline constexpr std::uint32_t kSurfaceBlend01 = 77;
inline constexpr std::uint32_t kSurfaceBlend02 = 78;
inline constexpr std::uint32_t kSurfaceBlend03 = 79;
inline constexpr std::uint32_t kSurfaceNurbs = 80;
inline constexpr std::uint32_t kSurfaceCone = 81;
inline constexpr std::uint32_t kSurfaceCylinder = 82;
inline constexpr std::uint32_t kSurfaceCylindrical = 83;
inline constexpr std::uint32_t kSurfaceOffset = 84;
inline constexpr std::uint32_t kSurfacePipe = 85;
inline constexpr std::uint32_t kSurfacePlane = 86;
inline constexpr std::uint32_t kSurfaceRuled = 87;
inline constexpr std::uint32_t kSurfaceSphere = 88;
inline constexpr std::uint32_t kSurfaceRevolution = 89;
inline constexpr std::uint32_t kSurfaceExtrusion = 90;
inline constexpr std::uint32_t kSurfaceFromCurves = 91;
inline constexpr std::uint32_t kSurfaceTorus = 92;
inline constexpr std::uint32_t kSurfaceTransform = 93;
inline constexpr std::uint32_t kSurfaceBlend04 = 94;
// Topology.
inline constexpr std::uint32_t kContext = 141;
inline constexpr std::uint32_t kMultipleVertex = 143;
inline constexpr std::uint32_t kUniqueVertex = 144;
inline constexpr std::uint32_t kWireEdge = 145;
inline constexpr std::uint32_t kEdge = 146;
inline constexpr std::uint32_t kCoEdge = 147;
inline constexpr std::uint32_t kLoop = 148;
inline constexpr std::uint32_t kFace = 149;
inline constexpr std::uint32_t kShell = 150;
inline constexpr std::uint32_t kConnex = 151;
inline constexpr std::uint32_t kSingleWireBody = 153;
inline constexpr std::uint32_t kBrepData = 154;
inline constexpr std::uint32_t kSingleWireBodyCompressed = 155;
inline constexpr std::uint32_t kBrepDataCompressed = 156;
// Math functions (laws of equation curves, helices, transforms).
inline constexpr std::uint32_t kFunction1DPolynom = 902;
inline constexpr std::uint32_t kFunction1DTrigonometric = 903;
inline constexpr std::uint32_t kFunction1DFraction = 904;
inline constexpr std::uint32_t kFunction1DArctanCos = 905;
inline constexpr std::uint32_t kFunction1DCombination = 906;
inline constexpr std::uint32_t kFunction3DLinear = 911;
inline constexpr std::uint32_t kFunction3DNonLinear = 912;
}  // namespace type

// Short lower-case name of a curve or surface kind for messages and counts,
// e.g. "plane", "nurbs", "blend02"; "unknown kind" for a code it does not know.
const char* kind_name(std::uint32_t type_code) noexcept;

using Point2 = std::array<double, 2>;
using Point3 = std::array<double, 3>;

struct Interval {
  double min = 0;
  double max = 0;
};

// A rectangle of parameter space.
struct Domain {
  Point2 min{0, 0};
  Point2 max{0, 0};
};

// A curve's parametrisation: the stored parameter t runs over `interval`;
// the parameter of the curve's own definition is coeff_a * t + coeff_b.
struct Parameterization {
  Interval interval;
  double coeff_a = 1;
  double coeff_b = 0;
};

// A surface's parametrisation: (u, v) run over `domain` (after swapping the
// two when swap_uv is set); the parameters of the surface's own definition
// are u_coeff_a * u + u_coeff_b and v_coeff_a * v + v_coeff_b.
struct UVParameterization {
  bool swap_uv = false;
  Domain domain;
  double u_coeff_a = 1;
  double v_coeff_a = 1;
  double u_coeff_b = 0;
  double v_coeff_b = 0;
};

// A placement of a plane curve: the 2D counterpart of a Cartesian
// transformation. Parts not stored keep the identity defaults.
struct Transformation2D {
  std::uint8_t behaviour = 0;  // Transformation bits (kTranslate, ...)
  Point2 origin{0, 0};
  Point2 x_axis{1, 0};
  Point2 y_axis{0, 1};  // stored only when non-orthogonal; else X turned by 90 degrees
  Point2 scale{1, 1};   // non-uniform scale
  double uniform_scale = 1;
  std::array<double, 3> homogeneous{0, 0, 1};
};

// A function of one or three variables, as stored for equation curves,
// helices and transformed curves and surfaces. Kept as read, not evaluated.
struct MathFunction {
  std::uint32_t type = 0;                               // type::kFunction*
  std::vector<double> values;                           // the function's numbers in stored order
  std::vector<std::unique_ptr<MathFunction>> operands;  // nested functions in stored order
};

// ---------------------------------------------------------------- curves --

// Straight line: point at t is origin + t * X of the transformation.
struct LineData {};
// Circle of `radius` in the transformation's XY plane, t in radians from X.
struct CircleData {
  double radius = 0;
};
struct EllipseData {
  double radius_x = 0;
  double radius_y = 0;
};
struct ParabolaData {
  double focal_length = 0;
  std::int8_t form = 0;  // stored parametrisation type (0 or 1)
};
struct HyperbolaData {
  double semi_axis = 0;
  double semi_image_axis = 0;
  std::int8_t form = 0;  // stored parametrisation type (0 or 1)
};
// Rational or not; dimension 2 or 3 follows Curve::is_3d.
struct NurbsCurveData {
  std::uint32_t degree = 0;
  bool rational = false;
  // x y z w per control point; z is 0 for plane curves, w is 1 unless rational.
  std::vector<std::array<double, 4>> poles;
  std::vector<double> knots;  // poles.size() + degree + 1 values
  std::uint32_t knot_type = 0;
  std::uint32_t form = 0;
};
struct PolyLineData {
  std::vector<Point3> points;  // z is 0 for plane curves
};
struct CompositeCurveData {
  struct Segment {
    std::uint32_t curve = kNone;
    bool reversed = false;  // the segment runs against its curve's direction
  };
  std::vector<Segment> segments;
  bool closed = false;
};
// A 3D curve given as a parameter-space curve on a surface.
struct OnSurfaceCurveData {
  double tolerance = 0;
  std::uint32_t uv_curve = kNone;
  std::uint32_t surface = kNone;
  Domain uv_domain;
};
struct OffsetCurveData {
  std::uint32_t base_curve = kNone;
  Point3 plane_normal{0, 0, 0};
  double distance = 0;
};
struct TransformCurveData {
  std::uint32_t base_curve = kNone;
  MathFunction function;  // 3D function
};
struct EquationCurveData {
  Interval interval;
  MathFunction x, y, z;  // z only for 3D curves
};
struct HelixData {
  std::int8_t form = 0;  // 0: constant pitch and radius; 1: laws
  bool orientation = false;
  Point3 start{0, 0, 0};
  std::vector<double> values;                 // the stored numbers of the form in order
  MathFunction radius_law, z_law, theta_law;  // form 1 only
};
struct IntersectionCurveData {
  std::uint32_t surface_1 = kNone;
  std::uint32_t surface_2 = kNone;
  bool sense_1 = false;
  bool sense_2 = false;
  bool sense_cross = false;
  std::vector<Point3> crossing_points;
  Point3 start_limit{0, 0, 0};
  Point3 end_limit{0, 0, 0};
  double chord_error = 0;
  double angle_error = 0;
};
struct Blend02BoundaryData {
  std::uint32_t surface = kNone;
  std::uint32_t bound_surface = kNone;
  std::vector<Point3> crossing_points;
  Point3 start_limit{0, 0, 0};
  Point3 end_limit{0, 0, 0};
};

struct Curve {
  std::uint32_t type = 0;  // type::kCurve*
  bool is_3d = true;       // false: a curve of parameter space (x = u, y = v)
  // Placement: `transformation` for 3D curves, `transformation_2d` for
  // plane curves; identity when the curve stores none.
  bool has_transformation = false;
  Transformation transformation;
  Transformation2D transformation_2d;
  Parameterization parameterization;
  std::variant<LineData, CircleData, EllipseData, ParabolaData, HyperbolaData, NurbsCurveData, PolyLineData,
               CompositeCurveData, OnSurfaceCurveData, OffsetCurveData, TransformCurveData, EquationCurveData,
               HelixData, IntersectionCurveData, Blend02BoundaryData>
      data;
};

// -------------------------------------------------------------- surfaces --

// The transformation's XY plane; (u, v) = coordinates along X and Y.
struct PlaneData {};
// Axis along Z; u angle from X, v height.
struct CylinderData {
  double radius = 0;
};
// Apex side along -Z; radius at v = 0 is `radius`; u angle, v along the generator.
struct ConeData {
  double radius = 0;
  double semi_angle = 0;
};
// u longitude from X, v latitude from the XY plane.
struct SphereData {
  double radius = 0;
};
// Axis along Z; u angle around the axis, v angle around the tube.
struct TorusData {
  double major_radius = 0;
  double minor_radius = 0;
};
struct NurbsSurfaceData {
  std::uint32_t degree_u = 0;
  std::uint32_t degree_v = 0;
  bool rational = false;
  std::uint32_t count_u = 0;  // control points along u
  std::uint32_t count_v = 0;  // control points along v
  // x y z w per control point, pole (i, j) at i * count_v + j; w is 1 unless rational.
  std::vector<std::array<double, 4>> poles;
  std::vector<double> knots_u;  // count_u + degree_u + 1 values
  std::vector<double> knots_v;  // count_v + degree_v + 1 values
  std::uint32_t knot_type = 0;
  std::uint32_t form = 0;
};
// The base curve swept along `sweep`; u curve parameter, v along the sweep.
struct ExtrusionData {
  Point3 sweep{0, 0, 0};
  std::uint32_t base_curve = kNone;
};
// The base curve turned around the axis through `origin` along X of the
// frame (x_axis, y_axis); u angle, v curve parameter.
struct RevolutionData {
  double tolerance = 0;
  Point3 origin{0, 0, 0};
  Point3 x_axis{1, 0, 0};
  Point3 y_axis{0, 1, 0};
  std::uint32_t base_curve = kNone;
};
struct OffsetSurfaceData {
  std::uint32_t base_surface = kNone;
  double distance = 0;
};
struct CylindricalSurfaceData {
  std::uint32_t base_surface = kNone;
  double tolerance = 0;
};
struct RuledSurfaceData {
  std::uint32_t first_curve = kNone;
  std::uint32_t second_curve = kNone;
};
struct FromCurvesSurfaceData {
  Point3 origin{0, 0, 0};
  std::uint32_t first_curve = kNone;
  std::uint32_t second_curve = kNone;
};
struct PipeSurfaceData {
  std::uint32_t center_curve = kNone;
  std::uint32_t origin_curve = kNone;
  double radius = 0;
};
struct TransformSurfaceData {
  std::uint32_t base_surface = kNone;
  MathFunction function;  // 3D function
};
// Blend surfaces (01 to 04): read, kept by kind only; no exact form is given
// for them here.
struct BlendSurfaceData {};

struct Surface {
  std::uint32_t type = 0;    // type::kSurface*
  std::uint32_t extend = 0;  // how the surface extends beyond its domain, as stored
  bool has_transformation = false;
  Transformation transformation;  // identity when none is stored
  UVParameterization parameterization;
  std::variant<PlaneData, CylinderData, ConeData, SphereData, TorusData, NurbsSurfaceData, ExtrusionData,
               RevolutionData, OffsetSurfaceData, CylindricalSurfaceData, RuledSurfaceData, FromCurvesSurfaceData,
               PipeSurfaceData, TransformSurfaceData, BlendSurfaceData>
      data;
};

// -------------------------------------------------------------- topology --

struct Vertex {
  Point3 point{0, 0, 0};
  // A multiple vertex stores several positions; `point` is the first.
  std::vector<Point3> other_points;
  double tolerance = 0;  // 0 when none is stored
};

// An edge, or a wire edge (no vertices).
struct Edge {
  std::uint32_t curve = kNone;  // 3D curve
  bool trimmed = false;
  Interval interval;  // parameter range of the curve when trimmed
  std::uint32_t start_vertex = kNone;
  std::uint32_t end_vertex = kNone;
  double tolerance = 0;  // 0 when none is stored
};

struct CoEdge {
  std::uint32_t edge = kNone;
  std::uint32_t uv_curve = kNone;  // curve in the face's parameter space, or none
  bool reversed = false;           // the co-edge runs against its edge
  bool uv_reversed = false;        // the parameter-space curve runs against the co-edge
};

struct Loop {
  bool reversed = false;               // the loop runs against the face's sense of inside
  std::vector<std::uint32_t> coedges;  // in loop order
};

struct Face {
  std::uint32_t surface = kNone;
  bool trimmed = false;
  Domain domain;         // parameter-space bounds when trimmed
  double tolerance = 0;  // 0 when none is stored
  std::vector<std::uint32_t> loops;
  std::uint32_t outer_loop = kNone;  // position in `loops`, or none
};

struct Shell {
  bool closed = false;
  struct FaceUse {
    std::uint32_t face = kNone;
    bool reversed = false;  // the face's normal points against the shell's outside
  };
  std::vector<FaceUse> faces;
};

struct Connex {
  std::vector<std::uint32_t> shells;
};

// One body of a context: B-rep data (plain or compressed) or a wire body.
struct Body {
  std::uint32_t type = 0;  // type::kBrepData, kBrepDataCompressed, kSingleWireBody...
  std::uint8_t bounding_box_behaviour = 0;
  bool has_bounding_box = false;
  BoundingBox bounding_box;
  // Compressed bodies: the tolerance their coordinates were quantised to.
  double compressed_tolerance = 0;
  // Compressed bodies: faces that could not be built, left out of `faces`,
  // one entry each, saying why in words that follow "faces" (e.g. "of kind
  // iso sphere", "with an edge of kind Hermite spline").
  std::vector<std::string> unconverted_faces;

  std::vector<std::uint32_t> connexes;  // B-rep data: positions in `connex_pool`
  std::uint32_t wire_edge = kNone;      // wire bodies: the edge

  std::vector<Connex> connex_pool;
  std::vector<Shell> shells;
  std::vector<Face> faces;
  std::vector<Loop> loops;
  std::vector<CoEdge> coedges;
  std::vector<Edge> edges;
  std::vector<Vertex> vertices;
  std::vector<Curve> curves;
  std::vector<Surface> surfaces;
};

struct Context {
  std::uint8_t behaviour = 0;
  double granularity = 0;
  double tolerance = 0;
  bool has_face_thickness = false;
  double face_thickness = 0;
  bool has_scale = false;
  double scale = 1;
  std::vector<Body> bodies;
};

}  // namespace prc::brep
