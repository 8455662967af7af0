/*
 * Decodes one compressed B-rep body from a PRC bit stream into a CompressedBrep of connexes,
 * shells, faces, curves and vertices. A private Decoder reads, in order: an optional base-topology
 * block, the tolerance, the width of references and the counts of iso vertices and curves, then
 * the shells and their faces, and last one more base-topology block per face read. While faces are
 * read, new vertices and curves are appended to body-wide vectors and numbered in an iso or an
 * analytic range, depending on the face being read. Later entities name earlier ones by those
 * numbers. Every failure throws ParseError with the current bit position.
 */
#include "compressed_brep.h"

#include "huffman_arrays.h"

#include <cmath>
#include <string>

namespace prc::compressed {

// Maps each FaceKind to a short name by a plain switch over the enumerators.
std::string_view face_kind_name(FaceKind kind) {
  switch (kind) {
    case FaceKind::IsoPlane:
      return "iso plane";
    case FaceKind::IsoCylinder:
      return "iso cylinder";
    case FaceKind::IsoTorus:
      return "iso torus";
    case FaceKind::IsoSphere:
      return "iso sphere";
    case FaceKind::IsoCone:
      return "iso cone";
    case FaceKind::IsoNurbs:
      return "iso NURBS";
    case FaceKind::AnaPlane:
      return "plane";
    case FaceKind::AnaCylinder:
      return "cylinder";
    case FaceKind::AnaTorus:
      return "torus";
    case FaceKind::AnaSphere:
      return "sphere";
    case FaceKind::AnaCone:
      return "cone";
    case FaceKind::AnaNurbs:
      return "NURBS";
    case FaceKind::AnaGeneric:
      return "generic";
  }
  // Reached only for a value outside the enumerators, such as one cast from raw bits.
  return "unknown";
}

namespace {

// Stored type of a compressed entity: a curve kind or a face kind (including
// the loop markers 0 = next loop, 1 = last loop).
struct EntityType {
  bool is_curve = false;
  // Curves: 0 to 2, or 12 to 13 after the escape value 3. Faces: 0 to 14, where 0 and 1 are the
  // loop markers.
  std::uint8_t value = 0;
};

// The loop markers share values with kLine and kCircle; EntityType::is_curve tells them apart.
constexpr std::uint8_t kNewLoop = 0;
constexpr std::uint8_t kEndLoop = 1;
constexpr std::uint8_t kLine = 0;
constexpr std::uint8_t kCircle = 1;
constexpr std::uint8_t kHermite = 2;
// Reached through the escape: the 2-bit value 3, then 12 plus two more bits, so 12 is an ellipse,
// 13 a composite, and 14 or 15 fail.
constexpr std::uint8_t kEllipse = 12;
constexpr std::uint8_t kComposite = 13;

// Composite curves inside composite curves.
constexpr unsigned kMaxCurveNesting = 16;

Point3 operator+(const Point3& a, const Point3& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Point3 operator-(const Point3& a, const Point3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Point3 operator*(double s, const Point3& a) {
  return {s * a[0], s * a[1], s * a[2]};
}
Point3 cross(const Point3& a, const Point3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double length(const Point3& a) {
  return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

// Iso kinds are the stored values 2 through 7, IsoPlane to IsoNurbs.
bool is_iso_kind(std::uint8_t kind) {
  return kind >= static_cast<std::uint8_t>(FaceKind::IsoPlane) && kind <= static_cast<std::uint8_t>(FaceKind::IsoNurbs);
}

// Used once per body: run() moves brep_ out, and the numberings and counts live only in this
// object.
class Decoder {
 public:
  Decoder(SectionReader& reader, SurfaceReader read_surface)
      : reader_(reader), bits_(reader.bits), read_surface_(read_surface) {}

  // The order of reads below is the order of the stream; reading any field early would shift every
  // later bit.
  CompressedBrep run() {
    read_base_topology();
    bits_.read_character();  // bounding box behaviour: no box follows in this encoding
    brep_.tolerance = read_finite_double("compressed B-rep tolerance");
    // Non-finite values are already refused by read_finite_double, so this catches zero and
    // negative tolerances.
    if (!(brep_.tolerance > 0))
      fail("compressed B-rep tolerance " + std::to_string(brep_.tolerance) + " is not positive");
    // Compressed points are stepped in hundredths of the body tolerance: a tolerance of 0.01 gives
    // steps of 0.0001.
    point_tolerance_ = brep_.tolerance / 100;
    // A 5-bit width, then the reference width itself as a value of that many bits; read_bits is
    // never asked for more than 32.
    reference_bits_ = read_number_of_bits_then_unsigned();
    if (reference_bits_ > 32) fail("references of " + std::to_string(reference_bits_) + " bits");
    // References below these counts name entries of the iso range; see look_up.
    iso_vertex_count_ = bits_.read_bits(reference_bits_);
    iso_curve_count_ = bits_.read_bits(reference_bits_);
    // A set flag stands for the common case of one connex holding one shell.
    if (bits_.read_boolean()) {
      brep_.connexes.emplace_back().shells.push_back(read_shell());
    } else {
      // The minimum bit costs (5 per connex, 2 per shell) only bound counts before any allocation.
      const std::uint32_t connexes = read_count(read_number_of_bits_then_unsigned(), 5, "connexes");
      brep_.connexes.resize(connexes);
      for (Connex& connex : brep_.connexes) {
        const std::uint32_t shells = read_count(read_number_of_bits_then_unsigned(), 2, "shells");
        connex.shells.reserve(shells);
        for (std::uint32_t i = 0; i < shells; ++i) connex.shells.push_back(read_shell());
      }
    }
    // One trailing base-topology block per face, read after every shell.
    for (std::size_t i = 0; i < brep_.faces.size(); ++i) read_base_topology();
    return std::move(brep_);
  }

 private:
  [[noreturn]] void fail(const std::string& what) const { throw ParseError(what, bits_.bit_position()); }

  // Refuses a count whose minimum encoding exceeds the bits left. The product is taken in size_t,
  // so 32-bit counts do not wrap: 1000 faces at 6 bits need 6000 bits.
  std::uint32_t read_count(std::uint32_t count, std::size_t min_bits, const char* what) const {
    if (std::size_t{count} * min_bits > bits_.bits_left())
      fail(std::string("compressed B-rep: ") + std::to_string(count) + " " + what + " exceed the data left");
    return count;
  }

  double read_finite_double(const char* what) {
    const double value = bits_.read_double();
    if (!std::isfinite(value)) fail(std::string(what) + " is not a finite number");
    return value;
  }

  Point3 read_vector_3d(const char* what) {
    return {read_finite_double(what), read_finite_double(what), read_finite_double(what)};
  }

  // A 5-bit width followed by a value of that width, so the value has at most 31 bits.
  std::uint32_t read_number_of_bits_then_unsigned() { return bits_.read_bits(bits_.read_bits(5)); }

  double read_scaled(unsigned bits, double tolerance) {
    // The stored integer counts steps of `tolerance`: 250 steps of 0.001 give 0.25.
    return read_integer_with_variable_bit_number(bits_, bits) * tolerance;
  }

  Point3 read_scaled_point(unsigned bits, double tolerance) {
    // Separate statements keep the x, y, z order of reads.
    const double x = read_scaled(bits, tolerance);
    const double y = read_scaled(bits, tolerance);
    return {x, y, read_scaled(bits, tolerance)};
  }

  // Number of bits, then three sign-magnitude numbers of that width scaled
  // by the tolerance (wider than 30 bits: three Doubles; 0: the origin).
  Point3 read_compressed_point() {
    // Six bits, so widths 0 to 63; every width above 30 switches to full doubles.
    const unsigned width = bits_.read_bits(6);
    if (width == 0) return {0, 0, 0};
    if (width > 30) return read_vector_3d("compressed point");
    return read_scaled_point(width, point_tolerance_);
  }

  // A flag, then attribute data, name and an unsigned integer, read only to move past them.
  void read_base_topology() {
    if (!bits_.read_boolean()) return;
    reader_.read_attribute_data();
    reader_.read_name();
    bits_.read_unsigned_integer();
  }

  // A leading flag selects curve or face. For example, curve bits 11 then 01 give 12 + 1, a
  // composite.
  EntityType read_entity_type() {
    EntityType type;
    type.is_curve = bits_.read_boolean();
    if (type.is_curve) {
      type.value = static_cast<std::uint8_t>(bits_.read_bits(2));
      if (type.value == 3) {
        type.value = static_cast<std::uint8_t>(12 + bits_.read_bits(2));
        if (type.value != kEllipse && type.value != kComposite)
          fail("unknown compressed curve type " + std::to_string(type.value));
      }
    } else {
      type.value = static_cast<std::uint8_t>(bits_.read_bits(4));
      // Only 15 fails here; the loop markers 0 and 1 pass, and callers decide where they are
      // allowed.
      if (type.value > static_cast<std::uint8_t>(FaceKind::AnaGeneric))
        fail("unknown compressed face type " + std::to_string(type.value));
    }
    return type;
  }

  // Vertices and curves are numbered in two ranges: those of iso faces
  // first (as many as the body declares), then those of analytic faces.
  struct Numbering {
    std::vector<std::uint32_t> iso;
    std::vector<std::uint32_t> analytic;
  };

  // Maps a stored number to an index in the body vectors. With iso_count 5, the number 7 gives
  // analytic[2]. A number below iso_count that is not yet stored fails and never falls back to the
  // analytic range.
  std::uint32_t look_up(const Numbering& numbering, std::uint32_t iso_count, const char* what) {
    const std::uint32_t number = bits_.read_bits(reference_bits_);
    if (number < iso_count) {
      if (number < numbering.iso.size()) return numbering.iso[number];
    } else if (number - iso_count < numbering.analytic.size()) {
      return numbering.analytic[number - iso_count];
    }
    fail(std::string("reference to ") + what + " " + std::to_string(number) + " not stored before");
  }

  // The range is chosen by in_iso_face_, so read_face must set it before the face's first vertex
  // or curve.
  void number(Numbering& numbering, std::uint32_t index) {
    (in_iso_face_ ? numbering.iso : numbering.analytic).push_back(index);
  }

  Point3 read_vertex() {
    // A clear flag means a reference to an earlier vertex; a set flag means a new point, appended
    // and numbered.
    if (!bits_.read_boolean()) return brep_.vertices[look_up(vertex_numbers_, iso_vertex_count_, "vertex")];
    const Point3 point = read_compressed_point();
    number(vertex_numbers_, static_cast<std::uint32_t>(brep_.vertices.size()));
    brep_.vertices.push_back(point);
    return point;
  }

  void read_start_end(Curve& curve) {
    curve.start = read_vertex();
    curve.end = read_vertex();
  }

  // The body of a circle after its type (inside iso NURBS faces neither
  // type nor end points are stored for a particular circle).
  void read_circle(Curve& curve, bool in_iso_nurbs) {
    curve.kind = CurveKind::Circle;
    // Set: a full circle or an arc through a middle point. Clear: an arc about a centre, with its
    // ends.
    if (bits_.read_boolean()) {
      curve.full_circle = bits_.read_boolean();
      // read_curve always passes false, so end points are read on this path.
      if (!in_iso_nurbs) read_start_end(curve);
      if (curve.full_circle) {
        curve.has_centre = true;
        curve.centre = read_compressed_point();
        curve.normal = read_compressed_point();
      } else {
        curve.has_through = true;
        curve.through = read_compressed_point();
      }
    } else {
      read_start_end(curve);
      curve.has_centre = true;
      curve.centre = read_compressed_point();
      curve.over_half_turn = bits_.read_boolean();
    }
  }

  void read_hermite(Curve& curve) {
    curve.kind = CurveKind::HermiteSpline;
    read_start_end(curve);
    // A 4-bit width, then the number of points including both ends.
    const std::uint32_t points = bits_.read_bits(bits_.read_bits(4));
    if (points < 2) fail("Hermite spline of " + std::to_string(points) + " points");
    const unsigned point_bits = bits_.read_bits(6);
    // Only the points - 2 inner points are stored. Widths are capped at 31 bits per coordinate, so
    // for double coordinates the check is a lower bound.
    read_count(points - 2, 3 * std::min(point_bits, 31u), "spline points");
    curve.points.reserve(points);
    // The curve's start and end become the first and last points, with the stored inner points
    // between them.
    curve.points.push_back(curve.start);
    for (std::uint32_t i = 2; i < points; ++i)
      curve.points.push_back(point_bits > 30 ? read_vector_3d("spline point")
                                             : read_scaled_point(point_bits, brep_.tolerance));
    curve.points.push_back(curve.end);
    const unsigned tangent_bits = bits_.read_bits(6);
    // One tangent per point, ends included, each with its own width.
    read_count(points, 3 * std::min(tangent_bits, 31u), "spline tangents");
    curve.tangents.reserve(points);
    for (std::uint32_t i = 0; i < points; ++i)
      curve.tangents.push_back(tangent_bits > 30 ? read_vector_3d("spline tangent")
                                                 : read_scaled_point(tangent_bits, brep_.tolerance));
  }

  Curve read_curve(EntityType type, unsigned depth) {
    if (!type.is_curve) fail("compressed face type " + std::to_string(type.value) + " where a curve belongs");
    Curve curve;
    switch (type.value) {
      case kLine:
        read_start_end(curve);
        break;
      case kCircle:
        read_circle(curve, false);
        break;
      case kHermite:
        read_hermite(curve);
        break;
      case kComposite: {
        // Bounds the recursion on nested composites to 16 levels.
        if (depth >= kMaxCurveNesting) fail("compressed composite curves nest too deeply");
        curve.kind = CurveKind::Composite;
        read_start_end(curve);
        bits_.read_unsigned_integer();  // dimension
        curve.closed = bits_.read_boolean();
        // Each part costs at least 3 bits, its type and one flag, which bounds the reserve.
        const std::uint32_t parts = read_count(bits_.read_unsigned_integer(), 3, "composite curve parts");
        curve.parts.reserve(parts);
        for (std::uint32_t i = 0; i < parts; ++i) curve.parts.push_back(read_curve(read_entity_type(), depth + 1));
        break;
      }
      default:
        // read_entity_type lets through only 0, 1, 2, 12 and 13, so only an ellipse lands here.
        fail("compressed ellipse curves are reserved and not supported");
    }
    return curve;
  }

  // Appends the curve and numbers it in the current face's range. Its owner is the last face
  // appended, the one read_shell is reading.
  std::uint32_t store_curve(Curve&& curve) {
    const auto index = static_cast<std::uint32_t>(brep_.curves.size());
    number(curve_numbers_, index);
    curve.owner_face = static_cast<std::uint32_t>(brep_.faces.size() - 1);
    brep_.curves.push_back(std::move(curve));
    return index;
  }

  // A curve stored here or referred to by number.
  std::uint32_t read_curve_or_reference() {
    if (!bits_.read_boolean()) return look_up(curve_numbers_, iso_curve_count_, "curve");
    return store_curve(read_curve(read_entity_type(), 0));
  }

  // The first two boundaries may be new curves or references; the third and fourth are each either
  // implicit or a reference, never a new curve.
  void read_iso_boundary(Face& face) {
    Loop& loop = face.loops.emplace_back();
    loop.same_sense_as_surface = bits_.read_boolean();
    loop.curves.push_back(read_curve_or_reference());
    loop.curves.push_back(read_curve_or_reference());
    const bool third_implicit = bits_.read_boolean();
    loop.curves.push_back(third_implicit ? store_curve(implicit_curve())
                                         : look_up(curve_numbers_, iso_curve_count_, "curve"));
    const bool fourth_implicit = bits_.read_boolean();
    loop.curves.push_back(fourth_implicit ? store_curve(implicit_curve())
                                          : look_up(curve_numbers_, iso_curve_count_, "curve"));
    // A corner vertex is stored only when both of the last two boundaries are implicit.
    if (third_implicit && fourth_implicit) {
      face.has_corner = true;
      face.corner = read_vertex();
    }
  }

  static Curve implicit_curve() {
    Curve curve;
    curve.kind = CurveKind::Implicit;
    return curve;
  }

  // A loop of one line whose ends lie within the tolerance, so it is a single point.
  bool is_vertex_loop(const Loop& loop) const {
    if (loop.curves.size() != 1) return false;
    const Curve& curve = brep_.curves[loop.curves[0]];
    return curve.kind == CurveKind::Line && length(curve.end - curve.start) <= brep_.tolerance;
  }

  void read_analytic_boundary(Face& face) {
    face.trimmed = bits_.read_boolean();
    // An untrimmed analytic face has no loops.
    if (!face.trimmed) return;
    bool more_loops = true;
    while (more_loops) {
      Loop& loop = face.loops.emplace_back();
      loop.same_sense_as_surface = bits_.read_boolean();
      for (;;) {
        if (!bits_.read_boolean()) {
          // Checks that one more reference fits, so a run of clear flags fails once the data runs
          // out.
          read_count(1, reference_bits_, "curve references");
          loop.curves.push_back(look_up(curve_numbers_, iso_curve_count_, "curve"));
          continue;
        }
        const EntityType type = read_entity_type();
        // A face-typed 0 ends this loop and starts another; 1 ends the last loop.
        if (!type.is_curve && (type.value == kNewLoop || type.value == kEndLoop)) {
          more_loops = type.value == kNewLoop;
          break;
        }
        loop.curves.push_back(store_curve(read_curve(type, 0)));
      }
    }
    bool vertex_loops_only = true;
    for (const Loop& loop : face.loops) vertex_loops_only = vertex_loops_only && is_vertex_loop(loop);
    // Only trimmed torus faces whose every loop is a vertex loop store an extra point on the
    // surface.
    if (face.kind == FaceKind::AnaTorus && vertex_loops_only) {
      face.has_point_on_torus = true;
      face.point_on_torus = read_compressed_point();
    }
  }

  // Orientation, then the boundary of an iso face or of an analytic face.
  void read_face_content(Face& face) {
    face.same_sense_as_shell = bits_.read_boolean();
    if (is_iso_kind(static_cast<std::uint8_t>(face.kind)))
      read_iso_boundary(face);
    else
      read_analytic_boundary(face);
  }

  Point3 read_plane_normal() {
    const double x = read_finite_double("plane normal");
    const double y = read_finite_double("plane normal");
    // Only x and y are stored; z completes a unit vector, clamped at zero against rounding, with
    // its sign from a flag. For example, x 0.6 and y 0 give z of ±0.8.
    const double z = std::sqrt(std::max(0.0, 1 - x * x - y * y));
    return {x, y, bits_.read_boolean() ? z : -z};
  }

  std::vector<std::uint32_t> read_multiplicities(std::uint32_t degree) {
    // Wide enough for multiplicities up to degree + 1: degree 3 gives ceil(log2 5) = 3 bits, and
    // degree 0 gives 2 bits.
    const unsigned width = degree ? static_cast<unsigned>(std::ceil(std::log2(degree + 2.0))) : 2;
    const std::uint32_t count = read_count(bits_.read_bits(16), 1, "knots");
    if (count == 0) fail("NURBS surface without knots");
    std::vector<std::uint32_t> multiplicities(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const bool same_as_before = bits_.read_boolean();
      // A set flag repeats the multiplicity before it; on the first knot it means 1.
      multiplicities[i] = same_as_before ? (i ? multiplicities[i - 1] : 1) : bits_.read_bits(width);
    }
    return multiplicities;
  }

  std::vector<double> read_knots(const std::vector<std::uint32_t>& multiplicities) {
    std::vector<double> distinct(multiplicities.size());
    if (bits_.read_boolean()) {  // uniform
      // Uniform knots are simply 0, 1, 2, and so on.
      for (std::size_t i = 0; i < distinct.size(); ++i) distinct[i] = static_cast<double>(i);
    } else {
      // Form flags are read only to stay in step with the stream.
      if (!bits_.read_boolean()) bits_.read_boolean();  // form: unknown, else pseudo-uniform or not
      // The first and last knots are 0 and 1; the others are stored as
      // steps from the knot before.
      const unsigned width = bits_.read_bits(6);
      // The step unit is 2^(1 - width), so width 10 gives 2^-9; each step is read with width + 1
      // bits.
      const double tolerance = std::ldexp(1.0, 1 - static_cast<int>(width));
      if (distinct.size() < 2) fail("non-uniform NURBS knot vector of one knot");
      read_count(static_cast<std::uint32_t>(distinct.size() - 2), std::min(width, 31u) + 1, "knots");
      distinct.front() = 0;
      for (std::size_t i = 1; i + 1 < distinct.size(); ++i) {
        const double step = width > 30 ? read_finite_double("knot") : read_scaled(width + 1, tolerance);
        if (step < 0) fail("NURBS knots decrease");
        distinct[i] = distinct[i - 1] + step;
      }
      distinct.back() = 1;
      // The back knot is forced to 1, so the last step may not pass it.
      if (distinct[distinct.size() - 2] > 1) fail("NURBS knots decrease");
    }
    std::vector<double> knots;
    // Expands multiplicities: {4,1,4} over {0,0.5,1} gives 0,0,0,0,0.5,1,1,1,1.
    for (std::size_t i = 0; i < distinct.size(); ++i) knots.insert(knots.end(), multiplicities[i], distinct[i]);
    return knots;
  }

  std::uint32_t control_point_count(const std::vector<std::uint32_t>& multiplicities, std::uint32_t degree) const {
    std::uint64_t sum = 0;
    for (std::uint32_t m : multiplicities) sum += m;
    // Control points equal knots - degree - 1: 9 knots at degree 3 give 5. Zero or fewer fails, as
    // does a count above the bits left.
    if (sum <= std::uint64_t{degree} + 1 || sum - degree - 1 > bits_.bits_left())
      fail("NURBS surface of degree " + std::to_string(degree) + " with " + std::to_string(sum) + " knots");
    return static_cast<std::uint32_t>(sum - degree - 1);
  }

  void read_nurbs(NurbsSurface& nurbs) {
    nurbs.degree_u = bits_.read_bits(5);
    nurbs.degree_v = bits_.read_bits(5);
    const std::vector<std::uint32_t> multiplicities_u = read_multiplicities(nurbs.degree_u);
    const std::vector<std::uint32_t> multiplicities_v = read_multiplicities(nurbs.degree_v);
    nurbs.count_u = control_point_count(multiplicities_u, nurbs.degree_u);
    nurbs.count_v = control_point_count(multiplicities_v, nurbs.degree_v);
    nurbs.closed_u = bits_.read_boolean();
    nurbs.closed_v = bits_.read_boolean();
    // Stored minus one in 20 bits; anything wider than 32 fails below.
    const unsigned edge_bits = bits_.read_bits(20) + 1;
    const unsigned inner_bits = bits_.read_bits(20) + 1;
    if (edge_bits > 32 || inner_bits > 32) fail("NURBS control points of more than 32 bits");
    const std::uint64_t count = std::uint64_t{nurbs.count_u} * nurbs.count_v;
    // Each control point costs at least its 2-bit correction type.
    if (count * 2 > bits_.bits_left())
      fail("NURBS surface of " + std::to_string(count) + " control points exceeds the data left");
    const double tolerance = brep_.tolerance / 5;
    auto& p = nurbs.control_points;
    p.resize(count);
    const std::uint32_t nv = nurbs.count_v;
    // The first point is stored as doubles. The first row along v and the first column along u
    // follow as scaled steps from the point before.
    p[0] = read_vector_3d("control point");
    for (std::uint32_t j = 1; j < nv; ++j) p[j] = p[j - 1] + read_scaled_point(edge_bits, tolerance);
    for (std::uint32_t i = 1; i < nurbs.count_u; ++i)
      p[i * nv] = p[(i - 1) * nv] + read_scaled_point(edge_bits, tolerance);
    for (std::uint32_t i = 1; i < nurbs.count_u; ++i)
      for (std::uint32_t j = 1; j < nv; ++j) {
        // Predicted from the parallelogram of its three earlier
        // neighbours, then corrected in the frame of that parallelogram.
        const Point3& corner = p[(i - 1) * nv + j - 1];
        const Point3 along_v = p[(i - 1) * nv + j] - corner;
        const Point3 along_u = p[i * nv + j - 1] - corner;
        Point3 point = corner + along_u + along_v;
        // Type 0 keeps the prediction, 1 moves it along the unit normal, 2 moves it within the
        // parallelogram's plane, and 3 adds a full 3D step.
        const unsigned type = bits_.read_bits(2);
        if (type == 1 || type == 2) {
          const Point3 n = cross(along_u, along_v);
          const double lu = length(along_u), ln = length(n);
          // A zero-length edge or a zero normal leaves no frame to correct in.
          if (!(lu > 0) || !(ln > 0)) fail("NURBS control point correction in a degenerate frame");
          const Point3 ue = (1 / lu) * along_u, ne = (1 / ln) * n;
          if (type == 1) {
            point = point + read_scaled(inner_bits, tolerance) * ne;
          } else {
            const double x = read_scaled(inner_bits, tolerance);
            const double y = read_scaled(inner_bits, tolerance);
            // cross(ne, ue) completes the in-plane basis orthogonal to ue.
            point = point + x * ue + y * cross(ne, ue);
          }
        } else if (type == 3) {
          point = point + read_scaled_point(inner_bits, tolerance);
        }
        p[i * nv + j] = point;
      }
    nurbs.knots_u = read_knots(multiplicities_u);
    nurbs.knots_v = read_knots(multiplicities_v);
    // A set flag marks a rational surface with one weight per control point.
    if (bits_.read_boolean()) {
      const unsigned width = bits_.read_bits(6);
      nurbs.weights.resize(count);
      if (width > 30) {
        for (double& w : nurbs.weights) w = read_finite_double("NURBS weight");
      } else {
        const double weight_tolerance = read_finite_double("NURBS weight tolerance");
        // Narrow weights are steps of a stored tolerance, read with width + 1 bits.
        for (double& w : nurbs.weights) w = read_scaled(width + 1, weight_tolerance);
      }
      for (double w : nurbs.weights)
        if (!(w > 0)) fail("NURBS weight " + std::to_string(w) + " is not positive");
    }
  }

  // Iso NURBS faces: orientations, the senses of the boundaries, the
  // surface, then four boundaries. How the boundaries after the first two
  // are stored is not established, so the face (and the rest of its body)
  // is refused rather than guessed.
  void read_iso_nurbs(Face& face) {
    face.same_sense_as_shell = bits_.read_boolean();
    face.loops.emplace_back().same_sense_as_surface = bits_.read_boolean();
    for (bool& sense : face.boundary_senses) sense = bits_.read_boolean();
    read_nurbs(face.nurbs);
    fail("compressed B-rep: iso NURBS faces are not supported");
  }

  void read_face(Face& face) {
    // Set before anything of the face is read, so its vertices and curves land in the right
    // numbering range.
    in_iso_face_ = is_iso_kind(static_cast<std::uint8_t>(face.kind));
    switch (face.kind) {
      case FaceKind::IsoPlane:
      case FaceKind::AnaPlane:
        // Planes store their normal before the boundary.
        face.normal = read_plane_normal();
        read_face_content(face);
        break;
      case FaceKind::IsoTorus:
        face.major_radius_first = bits_.read_boolean();
        read_face_content(face);
        break;
      case FaceKind::IsoCylinder:
      case FaceKind::IsoSphere:
      case FaceKind::IsoCone:
        read_face_content(face);
        break;
      case FaceKind::IsoNurbs:
        read_iso_nurbs(face);
        break;
      // Analytic kinds other than planes store their geometry after the boundary.
      case FaceKind::AnaCylinder:
        read_face_content(face);
        face.point = read_compressed_point();
        face.direction = read_compressed_point();
        break;
      case FaceKind::AnaTorus:
        read_face_content(face);
        face.centre = read_compressed_point();
        face.x_axis = read_compressed_point();
        // The y axis is always three doubles, unlike the compressed x axis.
        face.y_axis = read_vector_3d("torus axis");
        break;
      case FaceKind::AnaSphere:
        read_face_content(face);
        face.centre = read_compressed_point();
        break;
      case FaceKind::AnaCone:
        read_face_content(face);
        face.point = read_compressed_point();
        face.apex = read_compressed_point();
        break;
      case FaceKind::AnaNurbs:
        read_face_content(face);
        read_nurbs(face.nurbs);
        break;
      case FaceKind::AnaGeneric:
        read_face_content(face);
        // An empty std::function tests false, so a body with a generic face needs a reader.
        if (!read_surface_) fail("compressed face with a plain surface: no surface reader");
        face.generic_surface = read_surface_();
        break;
    }
  }

  Shell read_shell() {
    // A set flag means one face; otherwise a count, bounded at 6 bits per face.
    const std::uint32_t count = bits_.read_boolean() ? 1 : read_count(read_number_of_bits_then_unsigned(), 6, "faces");
    Shell shell;
    shell.faces.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const EntityType type = read_entity_type();
      // Only face types 2 to 14 may start a face; curves and loop markers fail.
      if (type.is_curve || type.value < static_cast<std::uint8_t>(FaceKind::IsoPlane))
        fail("compressed shell holds a " + std::string(type.is_curve ? "curve" : "loop marker") +
             " where a face belongs");
      // The face is appended before read_face, so store_curve records it as the owner of the
      // curves it stores.
      shell.faces.push_back(static_cast<std::uint32_t>(brep_.faces.size()));
      Face& face = brep_.faces.emplace_back();
      face.kind = static_cast<FaceKind>(type.value);
      read_face(face);
    }
    // One is-iso flag per face, all read after the shell's faces.
    for (std::uint32_t index : shell.faces) brep_.faces[index].is_iso_face = bits_.read_boolean();
    return shell;
  }

  SectionReader& reader_;
  BitReader& bits_;
  SurfaceReader read_surface_;
  CompressedBrep brep_;
  // Unit of compressed points; set in run() before any point is read.
  double point_tolerance_ = 0;
  // Width of each vertex or curve reference, at most 32.
  unsigned reference_bits_ = 0;
  std::uint32_t iso_vertex_count_ = 0;
  std::uint32_t iso_curve_count_ = 0;
  // Whether the face being read is an iso face; picks the numbering range.
  bool in_iso_face_ = false;
  // Stored vertices and curves by range, as indices into brep_.
  Numbering vertex_numbers_;
  Numbering curve_numbers_;
};

}  // namespace

// A fresh Decoder per body, so numberings never carry over from one body to the next.
CompressedBrep read_compressed_brep(SectionReader& reader, SurfaceReader read_surface) {
  return Decoder(reader, read_surface).run();
}

}  // namespace prc::compressed
