// Curves, surfaces and math functions of the geometry section's plain
// encoding.

#include "brep_reader.h"

#include <cmath>

namespace prc {

namespace {
constexpr std::uint32_t kNullEntity = 0;

// Reads `count` elements of at least `min_bits` bits each only if the section
// can hold them, so a hostile count cannot make the reader allocate.
std::size_t checkedCount(SectionReader& r, std::uint64_t count, std::size_t min_bits, const char* what) {
  if (count * min_bits > r.bits.bitsLeft())
    throw ParseError(std::string(what) + ": count " + std::to_string(count) + " exceeds the data left",
                     r.bits.bitPosition());
  return static_cast<std::size_t>(count);
}
}  // namespace

brep::Interval BrepReader::readInterval() {
  brep::Interval interval;
  interval.min = r_.bits.readDouble();
  interval.max = r_.bits.readDouble();
  return interval;
}

brep::Domain BrepReader::readDomain() {
  brep::Domain domain;
  domain.min = readPoint2();
  domain.max = readPoint2();
  return domain;
}

brep::Point3 BrepReader::readPoint3() {
  brep::Point3 p;
  for (double& v : p) v = r_.bits.readDouble();
  return p;
}

brep::Point2 BrepReader::readPoint2() {
  brep::Point2 p;
  for (double& v : p) v = r_.bits.readDouble();
  return p;
}

void BrepReader::readParameterization(brep::Parameterization& p) {
  p.interval = readInterval();
  p.coeff_a = r_.bits.readDouble();
  p.coeff_b = r_.bits.readDouble();
}

void BrepReader::readUVParameterization(brep::UVParameterization& p) {
  p.swap_uv = r_.bits.readBoolean();
  p.domain = readDomain();
  p.u_coeff_a = r_.bits.readDouble();
  p.v_coeff_a = r_.bits.readDouble();
  p.u_coeff_b = r_.bits.readDouble();
  p.v_coeff_b = r_.bits.readDouble();
}

void BrepReader::readTransformation2D(brep::Transformation2D& t) {
  auto& bits = r_.bits;
  t.behaviour = bits.readCharacter();
  if (t.behaviour & Transformation::kTranslate) t.origin = readPoint2();
  if (t.behaviour & Transformation::kNonOrthogonal) {
    t.x_axis = readPoint2();
    t.y_axis = readPoint2();
  } else if (t.behaviour & Transformation::kRotate) {
    t.x_axis = readPoint2();
    t.y_axis = {-t.x_axis[1], t.x_axis[0]};
  }
  if (t.behaviour & Transformation::kNonUniformScale) t.scale = readPoint2();
  if (t.behaviour & Transformation::kScale) t.uniform_scale = bits.readDouble();
  if (t.behaviour & Transformation::kHomogeneous)
    for (double& c : t.homogeneous) c = bits.readDouble();
}

void BrepReader::readMathFunction(brep::MathFunction& function, bool three_d) {
  SectionReader::Nesting nesting(r_);
  auto& bits = r_.bits;
  const std::size_t at = bits.bitPosition();
  function.type = bits.readUnsignedInteger();
  auto values = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) function.values.push_back(bits.readDouble());
  };
  auto operand = [&](bool operand_3d) {
    function.operands.push_back(std::make_unique<brep::MathFunction>());
    readMathFunction(*function.operands.back(), operand_3d);
  };
  const bool is_3d_type =
      function.type == brep::type::kFunction3DLinear || function.type == brep::type::kFunction3DNonLinear;
  if (is_3d_type != three_d) r_.unknownType(function.type, three_d ? "3D function" : "1D function", at);
  switch (function.type) {
    case brep::type::kFunction1DPolynom:
      values(r_.readCount(2, "polynomial coefficients"));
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
    case brep::type::kFunction1DCombination: {
      const std::uint32_t count = r_.readCount(3, "combined functions");
      for (std::uint32_t i = 0; i < count; ++i) {
        values(1);
        operand(false);
      }
      break;
    }
    case brep::type::kFunction3DLinear:
      values(12);
      break;
    case brep::type::kFunction3DNonLinear:
      operand(true);
      operand(true);
      values(2);
      for (int i = 0; i < 3; ++i) function.values.push_back(bits.readInteger());
      break;
    default:
      r_.unknownType(function.type, "math function", at);
  }
}

// A pointer to a curve: stored here in full, or the identifier of a curve
// stored before in this body. Null curves give kNone.
std::uint32_t BrepReader::readCurveReference() {
  auto& bits = r_.bits;
  const std::size_t at = bits.bitPosition();
  if (bits.readBoolean()) {
    const std::uint32_t id = bits.readUnsignedInteger();
    if (id >= body_->curves.size())
      throw ParseError(
          "reference to curve " + std::to_string(id) + ", but the body holds " + std::to_string(body_->curves.size()),
          at);
    return id;
  }
  const std::uint32_t type = bits.readUnsignedInteger();
  if (type == kNullEntity) return brep::kNone;
  return readCurve(type, at);
}

std::uint32_t BrepReader::readSurfaceReference() {
  auto& bits = r_.bits;
  const std::size_t at = bits.bitPosition();
  if (bits.readBoolean()) {
    const std::uint32_t id = bits.readUnsignedInteger();
    if (id >= body_->surfaces.size())
      throw ParseError("reference to surface " + std::to_string(id) + ", but the body holds " +
                           std::to_string(body_->surfaces.size()),
                       at);
    return id;
  }
  const std::uint32_t type = bits.readUnsignedInteger();
  if (type == kNullEntity) return brep::kNone;
  return readSurface(type, at);
}

void BrepReader::readCurveContent(brep::Curve& curve) {
  auto& bits = r_.bits;
  if (bits.readBoolean()) {
    r_.readAttributeData();
    r_.readName();
    bits.readUnsignedInteger();  // identifier
  }
  bits.readUnsignedInteger();  // extend type
  curve.is_3d = bits.readBoolean();
}

void BrepReader::readNurbsCurve(brep::Curve& curve, brep::NurbsCurveData& nurbs) {
  auto& bits = r_.bits;
  nurbs.rational = bits.readBoolean();
  nurbs.degree = bits.readUnsignedInteger();
  const std::uint64_t poles = std::uint64_t{bits.readUnsignedInteger()} + 1;
  const std::uint64_t knots = std::uint64_t{bits.readUnsignedInteger()} + 1;
  const std::size_t at = bits.bitPosition();
  if (knots != poles + nurbs.degree + 1)
    throw ParseError("NURBS curve of degree " + std::to_string(nurbs.degree) + " with " + std::to_string(poles) +
                         " control points and " + std::to_string(knots) + " knots",
                     at);
  const unsigned coordinates = (curve.is_3d ? 3u : 2u) + (nurbs.rational ? 1u : 0u);
  nurbs.poles.resize(checkedCount(r_, poles, 2 * coordinates, "control points"));
  for (auto& pole : nurbs.poles) {
    pole = {0, 0, 0, 1};
    pole[0] = bits.readDouble();
    pole[1] = bits.readDouble();
    if (curve.is_3d) pole[2] = bits.readDouble();
    if (nurbs.rational) pole[3] = bits.readDouble();
  }
  nurbs.knots.resize(checkedCount(r_, knots, 2, "knots"));
  for (double& k : nurbs.knots) k = bits.readDouble();
  nurbs.knot_type = bits.readUnsignedInteger();
  nurbs.form = bits.readUnsignedInteger();
}

std::uint32_t BrepReader::readCurve(std::uint32_t type, std::size_t at) {
  SectionReader::Nesting nesting(r_);
  auto& bits = r_.bits;
  if (type < brep::type::kCurveBlend02Boundary || type > brep::type::kCurveTransform) r_.unknownType(type, "curve", at);
  const auto index = static_cast<std::uint32_t>(body_->curves.size());
  body_->curves.emplace_back();
  brep::Curve curve;
  curve.type = type;
  readCurveContent(curve);
  if (type == brep::type::kCurveNurbs) {
    brep::NurbsCurveData nurbs;
    readNurbsCurve(curve, nurbs);
    curve.data = std::move(nurbs);
    body_->curves[index] = std::move(curve);
    return index;
  }
  curve.has_transformation = bits.readBoolean();
  if (curve.has_transformation) {
    if (curve.is_3d)
      r_.readCartesianTransformation(curve.transformation);
    else
      readTransformation2D(curve.transformation_2d);
  }
  readParameterization(curve.parameterization);
  switch (type) {
    case brep::type::kCurveLine:
      curve.data = brep::LineData{};
      break;
    case brep::type::kCurveCircle:
      curve.data = brep::CircleData{bits.readDouble()};
      break;
    case brep::type::kCurveEllipse: {
      brep::EllipseData d;
      d.radius_x = bits.readDouble();
      d.radius_y = bits.readDouble();
      curve.data = d;
      break;
    }
    case brep::type::kCurveParabola: {
      brep::ParabolaData d;
      d.focal_length = bits.readDouble();
      d.form = static_cast<std::int8_t>(bits.readCharacter());
      curve.data = d;
      break;
    }
    case brep::type::kCurveHyperbola: {
      brep::HyperbolaData d;
      d.semi_axis = bits.readDouble();
      d.semi_image_axis = bits.readDouble();
      d.form = static_cast<std::int8_t>(bits.readCharacter());
      curve.data = d;
      break;
    }
    case brep::type::kCurvePolyLine: {
      brep::PolyLineData d;
      const bool is_3d = curve.is_3d;
      d.points.resize(r_.readCount(is_3d ? 6 : 4, "polyline points"));
      for (auto& p : d.points) {
        p[0] = bits.readDouble();
        p[1] = bits.readDouble();
        p[2] = is_3d ? bits.readDouble() : 0.0;
      }
      curve.data = std::move(d);
      break;
    }
    case brep::type::kCurveComposite: {
      brep::CompositeCurveData d;
      const std::uint32_t count = r_.readCount(2, "composite curve segments");
      d.segments.reserve(count);
      for (std::uint32_t i = 0; i < count; ++i) {
        brep::CompositeCurveData::Segment segment;
        segment.curve = readCurveReference();
        segment.reversed = !bits.readBoolean();
        d.segments.push_back(segment);
      }
      d.closed = bits.readBoolean();
      curve.data = std::move(d);
      break;
    }
    case brep::type::kCurveOnSurface: {
      brep::OnSurfaceCurveData d;
      d.tolerance = bits.readDouble();
      d.uv_curve = readCurveReference();
      d.surface = readSurfaceReference();
      d.uv_domain = readDomain();
      curve.data = d;
      break;
    }
    case brep::type::kCurveOffset: {
      brep::OffsetCurveData d;
      d.base_curve = readCurveReference();
      d.plane_normal = readPoint3();
      d.distance = bits.readDouble();
      curve.data = d;
      break;
    }
    case brep::type::kCurveTransform: {
      brep::TransformCurveData d;
      d.base_curve = readCurveReference();
      readMathFunction(d.function, true);
      curve.data = std::move(d);
      break;
    }
    case brep::type::kCurveEquation: {
      brep::EquationCurveData d;
      d.interval = readInterval();
      readMathFunction(d.x, false);
      readMathFunction(d.y, false);
      if (curve.is_3d) readMathFunction(d.z, false);
      curve.data = std::move(d);
      break;
    }
    case brep::type::kCurveHelix: {
      brep::HelixData d;
      d.form = static_cast<std::int8_t>(bits.readCharacter());
      d.orientation = bits.readBoolean();
      d.start = readPoint3();
      if (d.form == 0) {
        for (int i = 0; i < 8; ++i) d.values.push_back(bits.readDouble());
      } else if (d.form == 1) {
        for (int i = 0; i < 10; ++i) d.values.push_back(bits.readDouble());
        readMathFunction(d.radius_law, false);
        readMathFunction(d.z_law, false);
        readMathFunction(d.theta_law, false);
      } else {
        throw ParseError("helix of unknown form " + std::to_string(d.form), bits.bitPosition());
      }
      curve.data = std::move(d);
      break;
    }
    case brep::type::kCurveIntersection: {
      brep::IntersectionCurveData d;
      d.surface_1 = readSurfaceReference();
      d.surface_2 = readSurfaceReference();
      d.sense_1 = bits.readBoolean();
      d.sense_2 = bits.readBoolean();
      d.sense_cross = bits.readBoolean();
      const std::uint32_t count = r_.readCount(20, "crossing points");
      for (std::uint32_t i = 0; i < count; ++i) {
        d.crossing_points.push_back(readPoint3());
        readPoint2();          // on the first surface
        readPoint2();          // on the second surface
        readPoint3();          // tangent
        bits.readDouble();     // parameter
        bits.readDouble();     // scale
        bits.readCharacter();  // flags
      }
      d.start_limit = readPoint3();
      bits.readUnsignedInteger();  // start limit type
      d.end_limit = readPoint3();
      bits.readUnsignedInteger();  // end limit type
      d.chord_error = bits.readDouble();
      d.angle_error = bits.readDouble();
      bits.readBoolean();  // parameterisation respected
      curve.data = std::move(d);
      break;
    }
    case brep::type::kCurveBlend02Boundary: {
      brep::Blend02BoundaryData d;
      d.surface = readSurfaceReference();
      bits.readInteger();  // bound
      const std::uint32_t count = r_.readCount(6, "crossing points");
      for (std::uint32_t i = 0; i < count; ++i) d.crossing_points.push_back(readPoint3());
      bits.readDouble();  // chord error
      bits.readDouble();  // angle error
      d.bound_surface = readSurfaceReference();
      for (int i = 0; i < 3; ++i) bits.readBoolean();  // senses, intersection order
      bits.readDouble();                               // base parameter
      bits.readDouble();                               // base scale
      d.start_limit = readPoint3();
      bits.readUnsignedInteger();
      d.end_limit = readPoint3();
      bits.readUnsignedInteger();
      curve.data = std::move(d);
      break;
    }
    default:
      r_.unknownType(type, "curve", at);
  }
  body_->curves[index] = std::move(curve);
  return index;
}

void BrepReader::readNurbsSurface(brep::NurbsSurfaceData& nurbs) {
  auto& bits = r_.bits;
  nurbs.rational = bits.readBoolean();
  nurbs.degree_u = bits.readUnsignedInteger();
  nurbs.degree_v = bits.readUnsignedInteger();
  const std::uint64_t count_u = std::uint64_t{bits.readUnsignedInteger()} + 1;
  const std::uint64_t count_v = std::uint64_t{bits.readUnsignedInteger()} + 1;
  const std::uint64_t knots_u = std::uint64_t{bits.readUnsignedInteger()} + 1;
  const std::uint64_t knots_v = std::uint64_t{bits.readUnsignedInteger()} + 1;
  const std::size_t at = bits.bitPosition();
  if (knots_u != count_u + nurbs.degree_u + 1 || knots_v != count_v + nurbs.degree_v + 1)
    throw ParseError("NURBS surface of degrees " + std::to_string(nurbs.degree_u) + " and " +
                         std::to_string(nurbs.degree_v) + " with " + std::to_string(count_u) + " x " +
                         std::to_string(count_v) + " control points and " + std::to_string(knots_u) + " and " +
                         std::to_string(knots_v) + " knots",
                     at);
  const unsigned coordinates = nurbs.rational ? 4u : 3u;
  if (count_u > 0xFFFFFFFFu / count_v) throw ParseError("NURBS surface with too many control points", at);
  nurbs.count_u = static_cast<std::uint32_t>(count_u);
  nurbs.count_v = static_cast<std::uint32_t>(count_v);
  nurbs.poles.resize(checkedCount(r_, count_u * count_v, 2 * coordinates, "control points"));
  for (auto& pole : nurbs.poles) {
    pole = {0, 0, 0, 1};
    for (unsigned c = 0; c < coordinates; ++c) pole[c] = bits.readDouble();
  }
  nurbs.knots_u.resize(checkedCount(r_, knots_u, 2, "knots"));
  for (double& k : nurbs.knots_u) k = bits.readDouble();
  nurbs.knots_v.resize(checkedCount(r_, knots_v, 2, "knots"));
  for (double& k : nurbs.knots_v) k = bits.readDouble();
  nurbs.knot_type = bits.readUnsignedInteger();
  nurbs.form = bits.readUnsignedInteger();
}

std::uint32_t BrepReader::readSurface(std::uint32_t type, std::size_t at) {
  SectionReader::Nesting nesting(r_);
  auto& bits = r_.bits;
  if (type < brep::type::kSurfaceBlend01 || type > brep::type::kSurfaceBlend04) r_.unknownType(type, "surface", at);
  if (type == brep::type::kSurfaceBlend04) r_.unknownType(type, "surface (blend04, whose layout is not published)", at);
  const auto index = static_cast<std::uint32_t>(body_->surfaces.size());
  body_->surfaces.emplace_back();
  brep::Surface surface;
  surface.type = type;
  if (bits.readBoolean()) {
    r_.readAttributeData();
    r_.readName();
    bits.readUnsignedInteger();  // identifier
  }
  surface.extend = bits.readUnsignedInteger();
  if (type == brep::type::kSurfaceNurbs) {
    brep::NurbsSurfaceData nurbs;
    readNurbsSurface(nurbs);
    surface.data = std::move(nurbs);
    body_->surfaces[index] = std::move(surface);
    return index;
  }
  if (type == brep::type::kSurfacePlane) {
    // A plane always stores its transformation, and its parametrisation
    // has no swap flag.
    surface.has_transformation = true;
    r_.readCartesianTransformation(surface.transformation);
    surface.parameterization.domain = readDomain();
    surface.parameterization.u_coeff_a = bits.readDouble();
    surface.parameterization.v_coeff_a = bits.readDouble();
    surface.parameterization.u_coeff_b = bits.readDouble();
    surface.parameterization.v_coeff_b = bits.readDouble();
  } else {
    surface.has_transformation = bits.readBoolean();
    if (surface.has_transformation) r_.readCartesianTransformation(surface.transformation);
    readUVParameterization(surface.parameterization);
  }
  switch (type) {
    case brep::type::kSurfacePlane:
      surface.data = brep::PlaneData{};
      break;
    case brep::type::kSurfaceCylinder:
      surface.data = brep::CylinderData{bits.readDouble()};
      break;
    case brep::type::kSurfaceCone: {
      brep::ConeData d;
      d.radius = bits.readDouble();
      d.semi_angle = bits.readDouble();
      surface.data = d;
      break;
    }
    case brep::type::kSurfaceSphere:
      surface.data = brep::SphereData{bits.readDouble()};
      break;
    case brep::type::kSurfaceTorus: {
      brep::TorusData d;
      d.major_radius = bits.readDouble();
      d.minor_radius = bits.readDouble();
      surface.data = d;
      break;
    }
    case brep::type::kSurfaceExtrusion: {
      brep::ExtrusionData d;
      d.sweep = readPoint3();
      d.base_curve = readCurveReference();
      surface.data = d;
      break;
    }
    case brep::type::kSurfaceRevolution: {
      brep::RevolutionData d;
      d.tolerance = bits.readDouble();
      d.origin = readPoint3();
      d.x_axis = readPoint3();
      d.y_axis = readPoint3();
      d.base_curve = readCurveReference();
      surface.data = d;
      break;
    }
    case brep::type::kSurfaceOffset: {
      brep::OffsetSurfaceData d;
      d.base_surface = readSurfaceReference();
      d.distance = bits.readDouble();
      surface.data = d;
      break;
    }
    case brep::type::kSurfaceCylindrical: {
      brep::CylindricalSurfaceData d;
      d.base_surface = readSurfaceReference();
      d.tolerance = bits.readDouble();
      surface.data = d;
      break;
    }
    case brep::type::kSurfaceRuled: {
      brep::RuledSurfaceData d;
      d.first_curve = readCurveReference();
      d.second_curve = readCurveReference();
      surface.data = d;
      break;
    }
    case brep::type::kSurfaceFromCurves: {
      brep::FromCurvesSurfaceData d;
      d.origin = readPoint3();
      d.first_curve = readCurveReference();
      d.second_curve = readCurveReference();
      surface.data = d;
      break;
    }
    case brep::type::kSurfacePipe: {
      brep::PipeSurfaceData d;
      d.center_curve = readCurveReference();
      d.origin_curve = readCurveReference();
      d.radius = bits.readDouble();
      surface.data = d;
      break;
    }
    case brep::type::kSurfaceTransform: {
      brep::TransformSurfaceData d;
      d.base_surface = readSurfaceReference();
      readMathFunction(d.function, true);
      surface.data = std::move(d);
      break;
    }
    case brep::type::kSurfaceBlend01:
      for (int i = 0; i < 3; ++i) readCurveReference();  // centre, origin, tangent curves
      surface.data = brep::BlendSurfaceData{};
      break;
    case brep::type::kSurfaceBlend02:
      readSurfaceReference();
      readCurveReference();
      readSurfaceReference();
      readCurveReference();
      readCurveReference();
      for (int i = 0; i < 3; ++i) bits.readBoolean();
      bits.readDouble();
      bits.readDouble();
      readSurfaceReference();
      readSurfaceReference();
      bits.readCharacter();
      surface.data = brep::BlendSurfaceData{};
      break;
    case brep::type::kSurfaceBlend03: {
      const std::uint32_t n = r_.readCount(2, "blend elements");
      for (std::uint32_t i = 0; i < n; ++i) bits.readDouble();   // parameters
      for (std::uint32_t i = 0; i < n; ++i) bits.readInteger();  // multiplicities
      for (int group = 0; group < 3; ++group) {
        for (std::uint32_t i = 0; i < 3 * n; ++i) readPoint3();
        for (std::uint32_t i = 0; i < n; ++i) bits.readDouble();
      }
      for (int i = 0; i < 3; ++i) bits.readDouble();
      for (int i = 0; i < 6; ++i) bits.readInteger();
      for (int i = 0; i < 3; ++i) bits.readCharacter();
      const std::uint32_t extra = r_.readCount(2, "blend values");
      for (std::uint32_t i = 0; i < extra; ++i) bits.readDouble();
      surface.data = brep::BlendSurfaceData{};
      break;
    }
    default:
      r_.unknownType(type, "surface", at);
  }
  body_->surfaces[index] = std::move(surface);
  return index;
}

}  // namespace prc
