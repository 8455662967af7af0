// Curves, surfaces and math functions of the geometry section's plain
// encoding.

#include "brep_reader.h"

#include <cmath>

namespace prc {

namespace {
constexpr std::uint32_t kNullEntity = 0;

// Reads `count` elements of at least `min_bits` bits each only if the section
// can hold them, so a hostile count cannot make the reader allocate.
std::size_t checked_count(SectionReader& r, std::uint64_t count, std::size_t min_bits, const char* what) {
  if (count * min_bits > r.bits.bits_left())
    throw ParseError(std::string(what) + ": count " + std::to_string(count) + " exceeds the data left",
                     r.bits.bit_position());
  return static_cast<std::size_t>(count);
}
}  // namespace

// Reads the two bounds in stream order, minimum first, each as a compressed Double.
brep::Interval BrepReader::read_interval() {
  brep::Interval interval;
  interval.min = r_.bits.read_double();
  interval.max = r_.bits.read_double();
  return interval;
}

// A domain is two 2D points, the lower corner before the upper one, so it takes four Doubles in
// total.
brep::Domain BrepReader::read_domain() {
  brep::Domain domain;
  domain.min = read_point2();
  domain.max = read_point2();
  return domain;
}

// Fills the three coordinates in array order (x, y, z), each from one compressed Double.
brep::Point3 BrepReader::read_point3() {
  brep::Point3 p;
  for (double& v : p) v = r_.bits.read_double();
  return p;
}

brep::Point2 BrepReader::read_point2() {
  brep::Point2 p;
  for (double& v : p) v = r_.bits.read_double();
  return p;
}

// The order here (interval, then coefficient a, then coefficient b) is the order in the stream, so
// reordering these reads would shift every field that follows.
void BrepReader::read_parameterization(brep::Parameterization& p) {
  p.interval = read_interval();
  p.coeff_a = r_.bits.read_double();
  p.coeff_b = r_.bits.read_double();
}

// The swap flag comes first, then the domain, then the coefficients interleaved u, v, u, v; planes
// use the same fields but without the swap flag, which is why read_surface reads them by hand for
// that type.
void BrepReader::read_uv_parameterization(brep::UVParameterization& p) {
  p.swap_uv = r_.bits.read_boolean();
  p.domain = read_domain();
  p.u_coeff_a = r_.bits.read_double();
  p.v_coeff_a = r_.bits.read_double();
  p.u_coeff_b = r_.bits.read_double();
  p.v_coeff_b = r_.bits.read_double();
}

// The behaviour byte is a set of flags, and only the parts whose flag is set are present in the
// stream, in the order tested here.
void BrepReader::read_transformation_2d(brep::Transformation2D& t) {
  auto& bits = r_.bits;
  t.behaviour = bits.read_character();
  if (t.behaviour & Transformation::kTranslate) t.origin = read_point2();
  if (t.behaviour & Transformation::kNonOrthogonal) {
    t.x_axis = read_point2();
    t.y_axis = read_point2();
  } else if (t.behaviour & Transformation::kRotate) {
    t.x_axis = read_point2();
    t.y_axis = {-t.x_axis[1], t.x_axis[0]};
  }
  if (t.behaviour & Transformation::kNonUniformScale) t.scale = read_point2();
  if (t.behaviour & Transformation::kScale) t.uniform_scale = bits.read_double();
  if (t.behaviour & Transformation::kHomogeneous)
    for (double& c : t.homogeneous) c = bits.read_double();
}

// Reads one function node and, for fractions, combinations and non-linear 3D maps, its operands by
// recursion, each operand being a new node owned by function.operands; `three_d` is the dimension
// the caller expects.
void BrepReader::read_math_function(brep::MathFunction& function, bool three_d) {
  SectionReader::Nesting nesting(r_);
  auto& bits = r_.bits;
  // The position before the type is kept so that a type error points at the type itself rather
  // than at whatever follows it.
  const std::size_t at = bits.bit_position();
  function.type = bits.read_unsigned_integer();
  auto values = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) function.values.push_back(bits.read_double());
  };
  auto operand = [&](bool operand_3d) {
    function.operands.push_back(std::make_unique<brep::MathFunction>());
    read_math_function(*function.operands.back(), operand_3d);
  };
  // Only the two 3D kinds are valid where a 3D function is expected, and only the others where a
  // 1D one is; a mismatch is reported before any of the function's fields are read.
  const bool is_3d_type =
      function.type == brep::type::kFunction3DLinear || function.type == brep::type::kFunction3DNonLinear;
  if (is_3d_type != three_d) r_.unknown_type(function.type, three_d ? "3D function" : "1D function", at);
  switch (function.type) {
    case brep::type::kFunction1DPolynom:
      values(r_.read_count(2, "polynomial coefficients"));
      break;
    case brep::type::kFunction1DTrigonometric:
      values(4);
      break;
    case brep::type::kFunction1DFraction:
      operand(false);
      operand(false);
      break;
    case brep::type::kFunction1DArctanCos:
      values(5);
      break;
    // Each element of the combination is a coefficient followed by one 1D function, so values and
    // operands grow in step, one of each per element.
    case brep::type::kFunction1DCombination: {
      const std::uint32_t count = r_.read_count(3, "combined functions");
      for (std::uint32_t i = 0; i < count; ++i) {
        values(1);
        operand(false);
      }
      break;
    }
    case brep::type::kFunction3DLinear:
      values(12);
      break;
    // Two 3D operands, then two Doubles, then three Integers that are stored in values as doubles
    // after the two Doubles.
    case brep::type::kFunction3DNonLinear:
      operand(true);
      operand(true);
      values(2);
      for (int i = 0; i < 3; ++i) function.values.push_back(bits.read_integer());
      break;
    default:
      r_.unknown_type(function.type, "math function", at);
  }
}

// A pointer to a curve: stored here in full, or the identifier of a curve
// stored before in this body. Null curves give kNone.
std::uint32_t BrepReader::read_curve_reference() {
  auto& bits = r_.bits;
  const std::size_t at = bits.bit_position();
  if (bits.read_boolean()) {
    const std::uint32_t id = bits.read_unsigned_integer();
    if (id >= body_->curves.size())
      throw ParseError(
          "reference to curve " + std::to_string(id) + ", but the body holds " + std::to_string(body_->curves.size()),
          at);
    return id;
  }
  const std::uint32_t type = bits.read_unsigned_integer();
  // A null curve adds nothing to the body and yields kNone.
  if (type == kNullEntity) return brep::kNone;
  // An inline curve is appended to the body by read_curve, so the index it returns is valid for
  // later references in the same body.
  return read_curve(type, at);
}

// Same scheme as read_curve_reference, against body_->surfaces: a flag for a stored identifier,
// otherwise a type with 0 meaning no surface.
std::uint32_t BrepReader::read_surface_reference() {
  auto& bits = r_.bits;
  const std::size_t at = bits.bit_position();
  if (bits.read_boolean()) {
    const std::uint32_t id = bits.read_unsigned_integer();
    if (id >= body_->surfaces.size())
      throw ParseError("reference to surface " + std::to_string(id) + ", but the body holds " +
                           std::to_string(body_->surfaces.size()),
                       at);
    return id;
  }
  const std::uint32_t type = bits.read_unsigned_integer();
  if (type == kNullEntity) return brep::kNone;
  return read_surface(type, at);
}

// The optional block of attributes, name and identifier is read only to move past it; is_3d
// decides later whether points carry a z coordinate.
void BrepReader::read_curve_content(brep::Curve& curve) {
  auto& bits = r_.bits;
  if (bits.read_boolean()) {
    r_.read_attribute_data();
    r_.read_name();
    // The identifier and the extend type below are read only to keep the stream in step and are
    // not stored.
    bits.read_unsigned_integer();  // identifier
  }
  bits.read_unsigned_integer();  // extend type
  curve.is_3d = bits.read_boolean();
}

void BrepReader::read_nurbs_curve(brep::Curve& curve, brep::NurbsCurveData& nurbs) {
  auto& bits = r_.bits;
  nurbs.rational = bits.read_boolean();
  nurbs.degree = bits.read_unsigned_integer();
  // The stream stores each count minus one, so a stored 3 means 4 control points; widening to 64
  // bits keeps the +1 from wrapping when the stored value is the 32-bit maximum.
  const std::uint64_t poles = std::uint64_t{bits.read_unsigned_integer()} + 1;
  const std::uint64_t knots = std::uint64_t{bits.read_unsigned_integer()} + 1;
  const std::size_t at = bits.bit_position();
  // The knot count must equal control points plus degree plus one: degree 3 with 4 control points
  // needs 8 knots, and any other count stops the read before anything is allocated.
  if (knots != poles + nurbs.degree + 1)
    throw ParseError("NURBS curve of degree " + std::to_string(nurbs.degree) + " with " + std::to_string(poles) +
                         " control points and " + std::to_string(knots) + " knots",
                     at);
  // Coordinates per control point: 2 or 3 for position plus 1 for the weight of a rational curve,
  // for example 4 for a rational 3D curve.
  const unsigned coordinates = (curve.is_3d ? 3u : 2u) + (nurbs.rational ? 1u : 0u);
  // Each coordinate is a Double of at least two bits, so the count is checked against 2 bits per
  // coordinate before the vector is sized.
  nurbs.poles.resize(checked_count(r_, poles, 2 * coordinates, "control points"));
  for (auto& pole : nurbs.poles) {
    // Missing coordinates keep these defaults, so a 2D curve has z = 0 and a non-rational one has
    // weight 1.
    pole = {0, 0, 0, 1};
    pole[0] = bits.read_double();
    pole[1] = bits.read_double();
    if (curve.is_3d) pole[2] = bits.read_double();
    if (nurbs.rational) pole[3] = bits.read_double();
  }
  nurbs.knots.resize(checked_count(r_, knots, 2, "knots"));
  for (double& k : nurbs.knots) k = bits.read_double();
  nurbs.knot_type = bits.read_unsigned_integer();
  nurbs.form = bits.read_unsigned_integer();
}

std::uint32_t BrepReader::read_curve(std::uint32_t type, std::size_t at) {
  // The Nesting object is held for the whole call, including nested curves and surfaces read
  // through references.
  SectionReader::Nesting nesting(r_);
  auto& bits = r_.bits;
  if (type < brep::type::kCurveBlend02Boundary || type > brep::type::kCurveTransform)
    r_.unknown_type(type, "curve", at);
  // The slot is reserved before the content is read, so this curve's index is fixed and curves
  // stored inline inside it get higher indices, in the order they appear in the stream.
  const auto index = static_cast<std::uint32_t>(body_->curves.size());
  body_->curves.emplace_back();
  brep::Curve curve;
  curve.type = type;
  read_curve_content(curve);
  // NURBS curves have no transformation or parameterization in the stream, so they are finished
  // and stored here.
  if (type == brep::type::kCurveNurbs) {
    brep::NurbsCurveData nurbs;
    read_nurbs_curve(curve, nurbs);
    curve.data = std::move(nurbs);
    body_->curves[index] = std::move(curve);
    return index;
  }
  // The transformation is 3D or 2D depending on is_3d, read through different readers with
  // different layouts.
  curve.has_transformation = bits.read_boolean();
  if (curve.has_transformation) {
    if (curve.is_3d)
      r_.read_cartesian_transformation(curve.transformation);
    else
      read_transformation_2d(curve.transformation_2d);
  }
  read_parameterization(curve.parameterization);
  switch (type) {
    case brep::type::kCurveLine:
      curve.data = brep::LineData{};
      break;
    case brep::type::kCurveCircle:
      curve.data = brep::CircleData{bits.read_double()};
      break;
    case brep::type::kCurveEllipse: {
      brep::EllipseData d;
      d.radius_x = bits.read_double();
      d.radius_y = bits.read_double();
      curve.data = d;
      break;
    }
    case brep::type::kCurveParabola: {
      brep::ParabolaData d;
      d.focal_length = bits.read_double();
      d.form = static_cast<std::int8_t>(bits.read_character());
      curve.data = d;
      break;
    }
    case brep::type::kCurveHyperbola: {
      brep::HyperbolaData d;
      d.semi_axis = bits.read_double();
      d.semi_image_axis = bits.read_double();
      d.form = static_cast<std::int8_t>(bits.read_character());
      curve.data = d;
      break;
    }
    case brep::type::kCurvePolyLine: {
      brep::PolyLineData d;
      const bool is_3d = curve.is_3d;
      // The count hint is per point: three Doubles of at least two bits for a 3D polyline, two for
      // a 2D one; 2D points get z = 0.
      d.points.resize(r_.read_count(is_3d ? 6 : 4, "polyline points"));
      for (auto& p : d.points) {
        p[0] = bits.read_double();
        p[1] = bits.read_double();
        p[2] = is_3d ? bits.read_double() : 0.0;
      }
      curve.data = std::move(d);
      break;
    }
    case brep::type::kCurveComposite: {
      brep::CompositeCurveData d;
      const std::uint32_t count = r_.read_count(2, "composite curve segments");
      d.segments.reserve(count);
      for (std::uint32_t i = 0; i < count; ++i) {
        brep::CompositeCurveData::Segment segment;
        segment.curve = read_curve_reference();
        // The stored bit marks a segment that keeps its direction, so reversed is its negation.
        segment.reversed = !bits.read_boolean();
        d.segments.push_back(segment);
      }
      d.closed = bits.read_boolean();
      curve.data = std::move(d);
      break;
    }
    case brep::type::kCurveOnSurface: {
      brep::OnSurfaceCurveData d;
      d.tolerance = bits.read_double();
      // The uv curve and the surface may each be stored inline here, which appends them to the
      // body after this curve's reserved slot.
      d.uv_curve = read_curve_reference();
      d.surface = read_surface_reference();
      d.uv_domain = read_domain();
      curve.data = d;
      break;
    }
    case brep::type::kCurveOffset: {
      brep::OffsetCurveData d;
      d.base_curve = read_curve_reference();
      d.plane_normal = read_point3();
      d.distance = bits.read_double();
      curve.data = d;
      break;
    }
    case brep::type::kCurveTransform: {
      brep::TransformCurveData d;
      d.base_curve = read_curve_reference();
      read_math_function(d.function, true);
      curve.data = std::move(d);
      break;
    }
    case brep::type::kCurveEquation: {
      brep::EquationCurveData d;
      d.interval = read_interval();
      read_math_function(d.x, false);
      read_math_function(d.y, false);
      if (curve.is_3d) read_math_function(d.z, false);
      curve.data = std::move(d);
      break;
    }
    // Form 0 stores eight Doubles; form 1 stores ten Doubles and three 1D laws; any other form
    // stops the read with an error.
    case brep::type::kCurveHelix: {
      brep::HelixData d;
      d.form = static_cast<std::int8_t>(bits.read_character());
      d.orientation = bits.read_boolean();
      d.start = read_point3();
      if (d.form == 0) {
        for (int i = 0; i < 8; ++i) d.values.push_back(bits.read_double());
      } else if (d.form == 1) {
        for (int i = 0; i < 10; ++i) d.values.push_back(bits.read_double());
        read_math_function(d.radius_law, false);
        read_math_function(d.z_law, false);
        read_math_function(d.theta_law, false);
      } else {
        throw ParseError("helix of unknown form " + std::to_string(d.form), bits.bit_position());
      }
      curve.data = std::move(d);
      break;
    }
    // Only the 3D point of each crossing is kept; the other fields of each crossing are read to
    // stay in step with the stream.
    case brep::type::kCurveIntersection: {
      brep::IntersectionCurveData d;
      d.surface_1 = read_surface_reference();
      d.surface_2 = read_surface_reference();
      d.sense_1 = bits.read_boolean();
      d.sense_2 = bits.read_boolean();
      d.sense_cross = bits.read_boolean();
      const std::uint32_t count = r_.read_count(20, "crossing points");
      for (std::uint32_t i = 0; i < count; ++i) {
        d.crossing_points.push_back(read_point3());
        read_point2();          // on the first surface
        read_point2();          // on the second surface
        read_point3();          // tangent
        bits.read_double();     // parameter
        bits.read_double();     // scale
        bits.read_character();  // flags
      }
      d.start_limit = read_point3();
      bits.read_unsigned_integer();  // start limit type
      d.end_limit = read_point3();
      bits.read_unsigned_integer();  // end limit type
      d.chord_error = bits.read_double();
      d.angle_error = bits.read_double();
      bits.read_boolean();  // parameterisation respected
      curve.data = std::move(d);
      break;
    }
    // The bound, errors, senses and base parameter and scale are read to stay in step but not
    // stored; only the surfaces, crossing points and limits are kept.
    case brep::type::kCurveBlend02Boundary: {
      brep::Blend02BoundaryData d;
      d.surface = read_surface_reference();
      bits.read_integer();  // bound
      const std::uint32_t count = r_.read_count(6, "crossing points");
      for (std::uint32_t i = 0; i < count; ++i) d.crossing_points.push_back(read_point3());
      bits.read_double();  // chord error
      bits.read_double();  // angle error
      d.bound_surface = read_surface_reference();
      for (int i = 0; i < 3; ++i) bits.read_boolean();  // senses, intersection order
      bits.read_double();                               // base parameter
      bits.read_double();                               // base scale
      d.start_limit = read_point3();
      bits.read_unsigned_integer();
      d.end_limit = read_point3();
      bits.read_unsigned_integer();
      curve.data = std::move(d);
      break;
    }
    default:
      r_.unknown_type(type, "curve", at);
  }
  body_->curves[index] = std::move(curve);
  return index;
}

void BrepReader::read_nurbs_surface(brep::NurbsSurfaceData& nurbs) {
  auto& bits = r_.bits;
  nurbs.rational = bits.read_boolean();
  nurbs.degree_u = bits.read_unsigned_integer();
  nurbs.degree_v = bits.read_unsigned_integer();
  // As for curves, each count is stored minus one and widened to 64 bits before the +1.
  const std::uint64_t count_u = std::uint64_t{bits.read_unsigned_integer()} + 1;
  const std::uint64_t count_v = std::uint64_t{bits.read_unsigned_integer()} + 1;
  const std::uint64_t knots_u = std::uint64_t{bits.read_unsigned_integer()} + 1;
  const std::uint64_t knots_v = std::uint64_t{bits.read_unsigned_integer()} + 1;
  const std::size_t at = bits.bit_position();
  // Both directions must satisfy knots = control points + degree + 1, for example degrees 2 and 3
  // with 3 x 4 control points need 6 and 8 knots.
  if (knots_u != count_u + nurbs.degree_u + 1 || knots_v != count_v + nurbs.degree_v + 1)
    throw ParseError("NURBS surface of degrees " + std::to_string(nurbs.degree_u) + " and " +
                         std::to_string(nurbs.degree_v) + " with " + std::to_string(count_u) + " x " +
                         std::to_string(count_v) + " control points and " + std::to_string(knots_u) + " and " +
                         std::to_string(knots_v) + " knots",
                     at);
  const unsigned coordinates = nurbs.rational ? 4u : 3u;
  // Keeps the grid size within 32 bits: with count_v = 65536, count_u may be at most 65535.
  if (count_u > 0xFFFFFFFFu / count_v) throw ParseError("NURBS surface with too many control points", at);
  nurbs.count_u = static_cast<std::uint32_t>(count_u);
  nurbs.count_v = static_cast<std::uint32_t>(count_v);
  // Control points are read as one flat list of count_u * count_v entries, 3 coordinates each or 4
  // with a weight.
  nurbs.poles.resize(checked_count(r_, count_u * count_v, 2 * coordinates, "control points"));
  for (auto& pole : nurbs.poles) {
    // A non-rational surface leaves the weight at 1.
    pole = {0, 0, 0, 1};
    for (unsigned c = 0; c < coordinates; ++c) pole[c] = bits.read_double();
  }
  nurbs.knots_u.resize(checked_count(r_, knots_u, 2, "knots"));
  for (double& k : nurbs.knots_u) k = bits.read_double();
  nurbs.knots_v.resize(checked_count(r_, knots_v, 2, "knots"));
  for (double& k : nurbs.knots_v) k = bits.read_double();
  nurbs.knot_type = bits.read_unsigned_integer();
  nurbs.form = bits.read_unsigned_integer();
}

// Follows read_curve: checks the type range, reserves the index, reads the optional base block and
// the extend value, then the common transformation and parameterization and finally the type's own
// fields.
std::uint32_t BrepReader::read_surface(std::uint32_t type, std::size_t at) {
  SectionReader::Nesting nesting(r_);
  auto& bits = r_.bits;
  // Types outside the known range, and blend04, are reported at the position where the type was
  // read, before any field is consumed.
  if (type < brep::type::kSurfaceBlend01 || type > brep::type::kSurfaceBlend04) r_.unknown_type(type, "surface", at);
  if (type == brep::type::kSurfaceBlend04)
    r_.unknown_type(type, "surface (blend04, whose layout is not published)", at);
  const auto index = static_cast<std::uint32_t>(body_->surfaces.size());
  body_->surfaces.emplace_back();
  brep::Surface surface;
  surface.type = type;
  if (bits.read_boolean()) {
    r_.read_attribute_data();
    r_.read_name();
    bits.read_unsigned_integer();  // identifier
  }
  surface.extend = bits.read_unsigned_integer();
  // NURBS surfaces carry no transformation or parameterization, so they are stored and returned
  // here.
  if (type == brep::type::kSurfaceNurbs) {
    brep::NurbsSurfaceData nurbs;
    read_nurbs_surface(nurbs);
    surface.data = std::move(nurbs);
    body_->surfaces[index] = std::move(surface);
    return index;
  }
  if (type == brep::type::kSurfacePlane) {
    // A plane always stores its transformation, and its parametrisation
    // has no swap flag.
    surface.has_transformation = true;
    r_.read_cartesian_transformation(surface.transformation);
    surface.parameterization.domain = read_domain();
    surface.parameterization.u_coeff_a = bits.read_double();
    surface.parameterization.v_coeff_a = bits.read_double();
    surface.parameterization.u_coeff_b = bits.read_double();
    surface.parameterization.v_coeff_b = bits.read_double();
  } else {
    surface.has_transformation = bits.read_boolean();
    if (surface.has_transformation) r_.read_cartesian_transformation(surface.transformation);
    read_uv_parameterization(surface.parameterization);
  }
  switch (type) {
    case brep::type::kSurfacePlane:
      surface.data = brep::PlaneData{};
      break;
    case brep::type::kSurfaceCylinder:
      surface.data = brep::CylinderData{bits.read_double()};
      break;
    case brep::type::kSurfaceCone: {
      brep::ConeData d;
      d.radius = bits.read_double();
      d.semi_angle = bits.read_double();
      surface.data = d;
      break;
    }
    case brep::type::kSurfaceSphere:
      surface.data = brep::SphereData{bits.read_double()};
      break;
    case brep::type::kSurfaceTorus: {
      brep::TorusData d;
      d.major_radius = bits.read_double();
      d.minor_radius = bits.read_double();
      surface.data = d;
      break;
    }
    // The sweep vector comes before the base curve, which may be stored inline and then occupies a
    // later index in body_->curves.
    case brep::type::kSurfaceExtrusion: {
      brep::ExtrusionData d;
      d.sweep = read_point3();
      d.base_curve = read_curve_reference();
      surface.data = d;
      break;
    }
    case brep::type::kSurfaceRevolution: {
      brep::RevolutionData d;
      d.tolerance = bits.read_double();
      d.origin = read_point3();
      d.x_axis = read_point3();
      d.y_axis = read_point3();
      d.base_curve = read_curve_reference();
      surface.data = d;
      break;
    }
    case brep::type::kSurfaceOffset: {
      brep::OffsetSurfaceData d;
      d.base_surface = read_surface_reference();
      d.distance = bits.read_double();
      surface.data = d;
      break;
    }
    case brep::type::kSurfaceCylindrical: {
      brep::CylindricalSurfaceData d;
      d.base_surface = read_surface_reference();
      d.tolerance = bits.read_double();
      surface.data = d;
      break;
    }
    case brep::type::kSurfaceRuled: {
      brep::RuledSurfaceData d;
      d.first_curve = read_curve_reference();
      d.second_curve = read_curve_reference();
      surface.data = d;
      break;
    }
    case brep::type::kSurfaceFromCurves: {
      brep::FromCurvesSurfaceData d;
      d.origin = read_point3();
      d.first_curve = read_curve_reference();
      d.second_curve = read_curve_reference();
      surface.data = d;
      break;
    }
    case brep::type::kSurfacePipe: {
      brep::PipeSurfaceData d;
      d.center_curve = read_curve_reference();
      d.origin_curve = read_curve_reference();
      d.radius = bits.read_double();
      surface.data = d;
      break;
    }
    case brep::type::kSurfaceTransform: {
      brep::TransformSurfaceData d;
      d.base_surface = read_surface_reference();
      read_math_function(d.function, true);
      surface.data = std::move(d);
      break;
    }
    // The three curves are read only to advance the stream; the blend surface keeps none of its
    // fields.
    case brep::type::kSurfaceBlend01:
      for (int i = 0; i < 3; ++i) read_curve_reference();  // centre, origin, tangent curves
      surface.data = brep::BlendSurfaceData{};
      break;
    // Every field of this blend is read in stream order to keep the reader in step and then
    // dropped; references stored inline here still add their curves and surfaces to the body.
    case brep::type::kSurfaceBlend02:
      read_surface_reference();
      read_curve_reference();
      read_surface_reference();
      read_curve_reference();
      read_curve_reference();
      for (int i = 0; i < 3; ++i) bits.read_boolean();
      bits.read_double();
      bits.read_double();
      read_surface_reference();
      read_surface_reference();
      bits.read_character();
      surface.data = brep::BlendSurfaceData{};
      break;
    // All arrays are sized by one count n: n parameters, n multiplicities, then three groups of 3n
    // points and n Doubles each.
    case brep::type::kSurfaceBlend03: {
      const std::uint32_t n = r_.read_count(2, "blend elements");
      for (std::uint32_t i = 0; i < n; ++i) bits.read_double();   // parameters
      for (std::uint32_t i = 0; i < n; ++i) bits.read_integer();  // multiplicities
      for (int group = 0; group < 3; ++group) {
        for (std::uint32_t i = 0; i < 3 * n; ++i) read_point3();
        for (std::uint32_t i = 0; i < n; ++i) bits.read_double();
      }
      for (int i = 0; i < 3; ++i) bits.read_double();
      for (int i = 0; i < 6; ++i) bits.read_integer();
      for (int i = 0; i < 3; ++i) bits.read_character();
      // A second count gives the trailing Doubles, read only to move past them.
      const std::uint32_t extra = r_.read_count(2, "blend values");
      for (std::uint32_t i = 0; i < extra; ++i) bits.read_double();
      surface.data = brep::BlendSurfaceData{};
      break;
    }
    default:
      r_.unknown_type(type, "surface", at);
  }
  // Moves the finished surface into its reserved slot; that index was handed out before any nested
  // curve or surface was read.
  body_->surfaces[index] = std::move(surface);
  return index;
}

}  // namespace prc
