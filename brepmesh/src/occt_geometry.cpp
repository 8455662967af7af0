/*
 * Turns the body's indexed curves and surfaces into Open CASCADE geometry. The public curve and
 * surface calls wrap the recursive curve_at and surface_at in a try block, so an Open CASCADE
 * exception from any nesting level becomes a null handle with a reason. curve_at and surface_at
 * check the index and the nesting depth, then hand the entry to curve_of or surface_of. Those
 * build NURBS data directly and return it. Every other kind is built in its standard frame at the
 * origin and then moved by the stored similarity. Composite, offset, extrusion and revolution
 * entries reach their base geometry through curve_at or surface_at with the depth raised by one.
 */
#include "occt_geometry.h"

#include <BSplCLib.hxx>
#include <GeomConvert_CompCurveToBSplineCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Circle.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Hyperbola.hxx>
#include <Geom_Line.hxx>
#include <Geom_OffsetCurve.hxx>
#include <Geom_OffsetSurface.hxx>
#include <Geom_Parabola.hxx>
#include <Geom_Plane.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_SurfaceOfLinearExtrusion.hxx>
#include <Geom_SurfaceOfRevolution.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Ax2.hxx>
#include <gp_Ax3.hxx>
#include <gp_Trsf.hxx>

#include <cmath>
#include <optional>
#include <vector>

namespace brepmesh {

namespace {

using namespace prc::brep;

// Curves and surfaces built on other curves and surfaces nest at most this deep.
constexpr int kMaxDepth = 16;

bool finite(double v) {
  return std::isfinite(v);
}

bool finite(const std::array<double, 3>& p) {
  return finite(p[0]) && finite(p[1]) && finite(p[2]);
}

// The placement as a similarity (rotation, mirror, uniform scale,
// translation); others (shear, non-uniform scale, projection) have no exact
// counterpart and give nothing.
std::optional<gp_Trsf> placement(bool stored, const prc::Transformation& t) {
  // With no stored transformation, the default gp_Trsf (the identity) is returned, and callers
  // skip Transform for it anyway.
  gp_Trsf trsf;
  if (!stored) return trsf;
  const std::array<double, 16> m = t.matrix();
  for (double v : m)
    if (!finite(v)) return std::nullopt;
  // The matrix is read column by column, so m[3], m[7] and m[11] are the bottom row and m[12..14]
  // the translation; any bottom row other than (0, 0, 0, 1) is projective and refused.
  if (m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] != 1) return std::nullopt;
  try {
    // SetValues takes the upper three rows row by row; a matrix it refuses by throwing gives
    // nothing.
    trsf.SetValues(m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13], m[2], m[6], m[10], m[14]);
  } catch (const Standard_Failure&) {
    return std::nullopt;
  }
  return trsf;
}

// Distinct knots and their multiplicities of a flat knot vector; nothing when
// the knots decrease or are not finite.
bool split_knots(const std::vector<double>& flat, std::vector<double>& knots, std::vector<int>& mults) {
  // Appends to the output vectors, which callers pass empty. For example, {0,0,0,1,2,2,2} gives
  // knots {0,1,2} and multiplicities {3,1,3}. mults.back() is only reached after index 0 has
  // pushed an entry, and an empty or single-valued vector fails the size check.
  for (std::size_t i = 0; i < flat.size(); ++i) {
    if (!finite(flat[i])) return false;
    if (i > 0 && flat[i] < flat[i - 1]) return false;
    if (i > 0 && flat[i] == flat[i - 1])
      ++mults.back();
    else {
      knots.push_back(flat[i]);
      mults.push_back(1);
    }
  }
  return knots.size() >= 2;
}

bool valid_degree(std::uint32_t degree) {
  // Degree 0 is refused, as is anything above what BSplCLib supports.
  return degree >= 1 && degree <= static_cast<std::uint32_t>(BSplCLib::MaxDegree());
}

Handle(Geom_Curve) nurbs_curve(const NurbsCurveData& d, std::string& reason) {
  std::vector<double> knots;
  std::vector<int> mults;
  // Only the minimum pole count is checked here; whether the multiplicities add up to poles +
  // degree + 1 is left to the Geom_BSplineCurve constructor, whose Standard_Failure curve()
  // catches.
  if (!valid_degree(d.degree) || d.poles.size() < d.degree + 1 || !split_knots(d.knots, knots, mults)) {
    reason = "nurbs curve of degree " + std::to_string(d.degree) + " with unusable knots";
    return nullptr;
  }
  const int n = static_cast<int>(d.poles.size());
  TColgp_Array1OfPnt poles(1, n);
  TColStd_Array1OfReal weights(1, n);
  for (int i = 0; i < n; ++i) {
    const auto& p = d.poles[static_cast<std::size_t>(i)];
    // The weight must be finite even for a non-rational curve, where it is otherwise ignored; a
    // rational weight must be strictly positive because the pole is divided by it.
    if (!finite(p[0]) || !finite(p[1]) || !finite(p[2]) || !finite(p[3]) || (d.rational && p[3] <= 0)) {
      reason = "nurbs curve with invalid control points";
      return nullptr;
    }
    // Rational poles are stored multiplied by their weight.
    const double w = d.rational ? p[3] : 1.0;
    // For example, a rational pole (2, 4, 6, 2) becomes the point (1, 2, 3) with weight 2.
    poles.SetValue(i + 1, gp_Pnt(p[0] / w, p[1] / w, p[2] / w));
    weights.SetValue(i + 1, w);
  }
  TColStd_Array1OfReal k(1, static_cast<int>(knots.size()));
  TColStd_Array1OfInteger m(1, static_cast<int>(mults.size()));
  for (std::size_t i = 0; i < knots.size(); ++i) {
    k.SetValue(static_cast<int>(i) + 1, knots[i]);
    m.SetValue(static_cast<int>(i) + 1, mults[i]);
  }
  if (d.rational) return new Geom_BSplineCurve(poles, weights, k, m, static_cast<int>(d.degree));
  return new Geom_BSplineCurve(poles, k, m, static_cast<int>(d.degree));
}

Handle(Geom_Surface) nurbs_surface(const NurbsSurfaceData& d, std::string& reason) {
  std::vector<double> ku, kv;
  std::vector<int> mu, mv;
  // Each direction is checked like a curve: a valid degree, at least degree + 1 poles, and knots
  // that split into two or more distinct values.
  if (!valid_degree(d.degree_u) || !valid_degree(d.degree_v) || d.count_u < d.degree_u + 1 ||
      d.count_v < d.degree_v + 1 || !split_knots(d.knots_u, ku, mu) || !split_knots(d.knots_v, kv, mv)) {
    reason = "nurbs surface of degrees " + std::to_string(d.degree_u) + " and " + std::to_string(d.degree_v) +
             " with unusable knots";
    return nullptr;
  }
  const int nu = static_cast<int>(d.count_u);
  const int nv = static_cast<int>(d.count_v);
  TColgp_Array2OfPnt poles(1, nu, 1, nv);
  TColStd_Array2OfReal weights(1, nu, 1, nv);
  for (int i = 0; i < nu; ++i) {
    for (int j = 0; j < nv; ++j) {
      // The flat pole list runs with v fastest, so pole (i, j) sits at i * count_v + j.
      const auto& p = d.poles[static_cast<std::size_t>(i) * d.count_v + static_cast<std::size_t>(j)];
      if (!finite(p[0]) || !finite(p[1]) || !finite(p[2]) || !finite(p[3]) || (d.rational && p[3] <= 0)) {
        reason = "nurbs surface with invalid control points";
        return nullptr;
      }
      const double w = d.rational ? p[3] : 1.0;
      poles.SetValue(i + 1, j + 1, gp_Pnt(p[0] / w, p[1] / w, p[2] / w));
      weights.SetValue(i + 1, j + 1, w);
    }
  }
  // Open CASCADE arrays are indexed from 1, so each vector is copied into a 1-based array.
  auto array = [](const std::vector<double>& v) {
    TColStd_Array1OfReal a(1, static_cast<int>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) a.SetValue(static_cast<int>(i) + 1, v[i]);
    return a;
  };
  auto int_array = [](const std::vector<int>& v) {
    TColStd_Array1OfInteger a(1, static_cast<int>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) a.SetValue(static_cast<int>(i) + 1, v[i]);
    return a;
  };
  const auto uk = array(ku), vk = array(kv);
  const auto um = int_array(mu), vm = int_array(mv);
  if (d.rational)
    return new Geom_BSplineSurface(poles, weights, uk, vk, um, vm, static_cast<int>(d.degree_u),
                                   static_cast<int>(d.degree_v));
  return new Geom_BSplineSurface(poles, uk, vk, um, vm, static_cast<int>(d.degree_u), static_cast<int>(d.degree_v));
}

bool positive(double v) {
  // NaN and infinity fail here, as do zero and negatives.
  return finite(v) && v > 0;
}

}  // namespace

Handle(Geom_Curve) GeometryConverter::curve(std::uint32_t index, std::string& reason) const {
  try {
    // Top-level calls start at depth 0.
    return curve_at(index, reason, 0);
  } catch (const Standard_Failure& e) {
    // Only reached by a throw, which happens after curve_at has accepted the index, so
    // body_.curves[index] is in range; any reason written by nested calls is replaced.
    reason = std::string(kind_name(body_.curves[index].type)) + " that Open CASCADE refuses";
    return nullptr;
  }
}

Handle(Geom_Surface) GeometryConverter::surface(std::uint32_t index, std::string& reason) const {
  try {
    return surface_at(index, reason, 0);
  } catch (const Standard_Failure& e) {
    reason = std::string("kind ") + kind_name(body_.surfaces[index].type) + " that Open CASCADE refuses";
    return nullptr;
  }
}

Handle(Geom_Curve) GeometryConverter::curve_at(std::uint32_t index, std::string& reason, int depth) const {
  // The depth limit also ends chains of entries that refer back to themselves. Depths 0 to 16 are
  // accepted, and both failures report the same reason.
  if (index >= body_.curves.size() || depth > kMaxDepth) {
    reason = "missing curve";
    return nullptr;
  }
  return curve_of(body_.curves[index], reason, depth);
}

Handle(Geom_Surface) GeometryConverter::surface_at(std::uint32_t index, std::string& reason, int depth) const {
  if (index >= body_.surfaces.size() || depth > kMaxDepth) {
    reason = "missing surface";
    return nullptr;
  }
  return surface_of(body_.surfaces[index], reason, depth);
}

Handle(Geom_Curve) GeometryConverter::curve_of(const Curve& c, std::string& reason, int depth) const {
  // Curves flagged as parameter-space curves are refused, whatever their kind.
  if (!c.is_3d) {
    reason = "curve of parameter space used as a 3D curve";
    return nullptr;
  }
  // NURBS data returns here, before the placement is read, so its transformation is not applied.
  if (const auto* nurbs = std::get_if<NurbsCurveData>(&c.data)) return nurbs_curve(*nurbs, reason);
  const std::optional<gp_Trsf> trsf = placement(c.has_transformation, c.transformation);
  if (!trsf) {
    reason = std::string(kind_name(c.type)) + " placed by a transformation that is not a similarity";
    return nullptr;
  }
  Handle(Geom_Curve) result;
  // Canonical curves are built about the origin in the XY plane and placed by the similarity at
  // the end.
  const gp_Ax2 frame = gp::XOY();
  if (std::holds_alternative<LineData>(c.data)) {
    result = new Geom_Line(gp::OX());
  } else if (const auto* circle = std::get_if<CircleData>(&c.data)) {
    if (positive(circle->radius)) result = new Geom_Circle(frame, circle->radius);
  } else if (const auto* e = std::get_if<EllipseData>(&c.data)) {
    if (positive(e->radius_x) && positive(e->radius_y)) {
      // Geom_Ellipse needs its major radius first. When radius_y is larger, the frame's X
      // direction is turned onto Y: with radius_x 1 and radius_y 3, the major radius 3 lies along
      // Y and the minor radius 1 along X.
      if (e->radius_x >= e->radius_y)
        result = new Geom_Ellipse(frame, e->radius_x, e->radius_y);
      else
        result = new Geom_Ellipse(gp_Ax2(gp::Origin(), gp::DZ(), gp::DY()), e->radius_y, e->radius_x);
    }
  } else if (const auto* p = std::get_if<ParabolaData>(&c.data)) {
    if (positive(p->focal_length)) result = new Geom_Parabola(frame, p->focal_length);
  } else if (const auto* h = std::get_if<HyperbolaData>(&c.data)) {
    if (positive(h->semi_axis) && positive(h->semi_image_axis))
      result = new Geom_Hyperbola(frame, h->semi_axis, h->semi_image_axis);
  } else if (const auto* poly = std::get_if<PolyLineData>(&c.data)) {
    // Builds a degree-1 B-spline through the points, with integer knots and the end knots doubled
    // so that it starts and ends on the first and last points. With three points, the knots are 0,
    // 1, 2 with multiplicities 2, 1, 2, which sum to 3 + 1 + 1.
    const int n = static_cast<int>(poly->points.size());
    if (n >= 2) {
      TColgp_Array1OfPnt poles(1, n);
      TColStd_Array1OfReal knots(1, n);
      TColStd_Array1OfInteger mults(1, n);
      for (int i = 0; i < n; ++i) {
        const auto& pt = poly->points[static_cast<std::size_t>(i)];
        if (!finite(pt)) return nullptr;
        poles.SetValue(i + 1, gp_Pnt(pt[0], pt[1], pt[2]));
        knots.SetValue(i + 1, i);
        mults.SetValue(i + 1, i == 0 || i == n - 1 ? 2 : 1);
      }
      result = new Geom_BSplineCurve(poles, knots, mults, 1);
    }
  } else if (const auto* comp = std::get_if<CompositeCurveData>(&c.data)) {
    GeomConvert_CompCurveToBSplineCurve joined;
    for (const auto& segment : comp->segments) {
      // Each segment is converted through curve_at, so its depth limit and error reason carry
      // through.
      Handle(Geom_Curve) piece = curve_at(segment.curve, reason, depth + 1);
      if (piece.IsNull()) return nullptr;
      const Curve& pc = body_.curves[segment.curve];
      const auto& prm = pc.parameterization;
      // The segment's interval is mapped by coeff_a * t + coeff_b. With a = 2, b = 1 and interval
      // [0, 1], the trim is [1, 3]; a negative a gives first > last, so the two are swapped.
      double first = prm.coeff_a * prm.interval.min + prm.coeff_b;
      double last = prm.coeff_a * prm.interval.max + prm.coeff_b;
      if (first > last) std::swap(first, last);
      Handle(Geom_TrimmedCurve) trimmed = new Geom_TrimmedCurve(piece, first, last);
      if (segment.reversed) trimmed->Reverse();
      // A segment that cannot be joined to the chain within 1e-6 fails the whole composite.
      if (!joined.Add(trimmed, 1e-6, false, true)) {
        reason = "composite curve whose segments do not join";
        return nullptr;
      }
    }
    result = joined.BSplineCurve();
  } else if (const auto* off = std::get_if<OffsetCurveData>(&c.data)) {
    Handle(Geom_Curve) base = curve_at(off->base_curve, reason, depth + 1);
    if (base.IsNull()) return nullptr;
    if (!finite(off->plane_normal) || !finite(off->distance)) return nullptr;
    // A zero plane normal makes gp_Dir throw, which curve() turns into a refusal.
    result = new Geom_OffsetCurve(base, off->distance,
                                  gp_Dir(off->plane_normal[0], off->plane_normal[1], off->plane_normal[2]));
  } else {
    // Kinds with no branch above report just their kind name.
    reason = kind_name(c.type);
    return nullptr;
  }
  if (result.IsNull()) {
    // A null result here means a dimension check failed; a reason already set by a nested call is
    // kept.
    if (reason.empty()) reason = std::string(kind_name(c.type)) + " with invalid dimensions";
    return nullptr;
  }
  // The similarity is applied in place to the curve built at the origin.
  if (c.has_transformation) result->Transform(*trsf);
  return result;
}

Handle(Geom_Surface) GeometryConverter::surface_of(const Surface& s, std::string& reason, int depth) const {
  if (const auto* nurbs = std::get_if<NurbsSurfaceData>(&s.data)) {
    Handle(Geom_Surface) result = nurbs_surface(*nurbs, reason);
    // Surface reasons all begin with "kind ".
    if (result.IsNull()) reason = "kind " + reason;
    return result;
  }
  const std::optional<gp_Trsf> trsf = placement(s.has_transformation, s.transformation);
  if (!trsf) {
    reason = std::string("kind ") + kind_name(s.type) + " placed by a transformation that is not a similarity";
    return nullptr;
  }
  const gp_Ax3 frame = gp::XOY();
  Handle(Geom_Surface) result;
  if (std::holds_alternative<PlaneData>(s.data)) {
    // The plane is XY through the origin until it is placed.
    result = new Geom_Plane(frame);
  } else if (const auto* cyl = std::get_if<CylinderData>(&s.data)) {
    // A negative radius turns the parameter u by half a turn: the same
    // points, the same normals.
    if (finite(cyl->radius) && cyl->radius != 0) result = new Geom_CylindricalSurface(frame, std::abs(cyl->radius));
  } else if (const auto* cone = std::get_if<ConeData>(&s.data)) {
    // Likewise for a cone, whose half-angle changes sign with its radius.
    const double sign = cone->radius < 0 ? -1.0 : 1.0;
    // The half-angle must lie strictly between 0 and a right angle in size. Flipping both signs
    // keeps the radius non-negative: radius -2 with angle 0.3 becomes radius 2 with angle -0.3. A
    // radius of 0 puts the apex in the reference plane.
    if (finite(cone->radius) && finite(cone->semi_angle) && std::abs(cone->semi_angle) > 1e-12 &&
        std::abs(cone->semi_angle) < M_PI / 2 - 1e-12)
      result = new Geom_ConicalSurface(frame, sign * cone->semi_angle, sign * cone->radius);
  } else if (const auto* sphere = std::get_if<SphereData>(&s.data)) {
    if (positive(sphere->radius)) result = new Geom_SphericalSurface(frame, sphere->radius);
  } else if (const auto* torus = std::get_if<TorusData>(&s.data)) {
    if (positive(torus->major_radius) && positive(torus->minor_radius))
      result = new Geom_ToroidalSurface(frame, torus->major_radius, torus->minor_radius);
  } else if (const auto* ext = std::get_if<ExtrusionData>(&s.data)) {
    // The base curve's failure reason is prefixed so that the message names the surface as well.
    Handle(Geom_Curve) base = curve_at(ext->base_curve, reason, depth + 1);
    if (base.IsNull()) {
      reason = "kind extrusion of a " + reason;
      return nullptr;
    }
    // gp_Dir keeps only the sweep's direction, so a sweep of zero length is refused before it is
    // built.
    if (finite(ext->sweep) && std::hypot(ext->sweep[0], ext->sweep[1], ext->sweep[2]) > 0)
      result = new Geom_SurfaceOfLinearExtrusion(base, gp_Dir(ext->sweep[0], ext->sweep[1], ext->sweep[2]));
  } else if (const auto* rev = std::get_if<RevolutionData>(&s.data)) {
    Handle(Geom_Curve) base = curve_at(rev->base_curve, reason, depth + 1);
    if (base.IsNull()) {
      reason = "kind revolution of a " + reason;
      return nullptr;
    }
    // The axis passes through origin and points along x_axis, which must be non-zero for gp_Dir.
    if (finite(rev->origin) && finite(rev->x_axis) && std::hypot(rev->x_axis[0], rev->x_axis[1], rev->x_axis[2]) > 0)
      result = new Geom_SurfaceOfRevolution(base, gp_Ax1(gp_Pnt(rev->origin[0], rev->origin[1], rev->origin[2]),
                                                         gp_Dir(rev->x_axis[0], rev->x_axis[1], rev->x_axis[2])));
  } else if (const auto* off = std::get_if<OffsetSurfaceData>(&s.data)) {
    Handle(Geom_Surface) base = surface_at(off->base_surface, reason, depth + 1);
    if (base.IsNull()) return nullptr;
    // A non-finite distance leaves the result null, so the message below reports invalid
    // dimensions.
    if (finite(off->distance)) result = new Geom_OffsetSurface(base, off->distance);
  } else {
    reason = std::string("kind ") + kind_name(s.type);
    return nullptr;
  }
  if (result.IsNull()) {
    if (reason.empty()) reason = std::string("kind ") + kind_name(s.type) + " with invalid dimensions";
    return nullptr;
  }
  // The placement is applied last, as with curves, so every canonical surface is built at the
  // origin first.
  if (s.has_transformation) result->Transform(*trsf);
  return result;
}

}  // namespace brepmesh
