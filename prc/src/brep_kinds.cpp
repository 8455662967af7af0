/*
 * Turns a curve or surface entity type code into a short lowercase label. Each listed code maps to
 * its own string literal, so the returned pointer stays valid for the whole program and needs no
 * freeing. Every code not listed here, including topology and body types, yields the same fallback
 * label.
 */
#include "prc/brep.h"

namespace prc::brep {

// The lookup is a single switch over constants and nothing here allocates, which is why it can be
// noexcept.
const char* kind_name(std::uint32_t type_code) noexcept {
  switch (type_code) {
    case type::kCurveBlend02Boundary:
      return "blend02 boundary curve";
    case type::kCurveNurbs:
      return "nurbs curve";
    case type::kCurveCircle:
      return "circle";
    case type::kCurveComposite:
      return "composite curve";
    case type::kCurveOnSurface:
      return "curve on surface";
    case type::kCurveEllipse:
      return "ellipse";
    case type::kCurveEquation:
      return "equation curve";
    case type::kCurveHelix:
      return "helix";
    case type::kCurveHyperbola:
      return "hyperbola";
    case type::kCurveIntersection:
      return "intersection curve";
    case type::kCurveLine:
      return "line";
    case type::kCurveOffset:
      return "offset curve";
    case type::kCurveParabola:
      return "parabola";
    case type::kCurvePolyLine:
      return "polyline";
    case type::kCurveTransform:
      return "transformed curve";
    case type::kSurfaceBlend01:
      return "blend01";
    case type::kSurfaceBlend02:
      return "blend02";
    case type::kSurfaceBlend03:
      return "blend03";
    case type::kSurfaceNurbs:
      return "nurbs";
    case type::kSurfaceCone:
      return "cone";
    case type::kSurfaceCylinder:
      return "cylinder";
    case type::kSurfaceCylindrical:
      return "cylindrical";
    case type::kSurfaceOffset:
      return "offset";
    case type::kSurfacePipe:
      return "pipe";
    case type::kSurfacePlane:
      return "plane";
    case type::kSurfaceRuled:
      return "ruled";
    case type::kSurfaceSphere:
      return "sphere";
    case type::kSurfaceRevolution:
      return "revolution";
    case type::kSurfaceExtrusion:
      return "extrusion";
    case type::kSurfaceFromCurves:
      return "from curves";
    case type::kSurfaceTorus:
      return "torus";
    case type::kSurfaceTransform:
      return "transformed";
    case type::kSurfaceBlend04:
      return "blend04";
    // Unlisted codes are not errors here: the caller still gets a readable label and must check
    // the type itself if an unknown kind matters.
    default:
      return "unknown kind";
  }
}

}  // namespace prc::brep
