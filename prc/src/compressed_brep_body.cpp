#include "compressed_brep_body.h"

#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <utility>
#include <string>

namespace prc::compressed {

namespace {

using brep::kNone;

Point3 add(const Point3& a, const Point3& b) {
  return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Point3 sub(const Point3& a, const Point3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Point3 scale(double s, const Point3& a) {
  return {s * a[0], s * a[1], s * a[2]};
}
double dot(const Point3& a, const Point3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Point3 cross(const Point3& a, const Point3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Point3& a) {
  return std::sqrt(dot(a, a));
}

// Why a face cannot be built, phrased to follow "faces" ("of kind iso
// sphere", "with a loop that does not close"); caught per face.
struct Unconvertible {
  std::string what;
};

Point3 unit(const Point3& a, const char* what) {
  const double n = norm(a);
  if (!(n > 0) || !std::isfinite(n)) throw Unconvertible{what};
  return scale(1 / n, a);
}

// A right-handed placement with the given origin and Z axis.
Transformation frame(const Point3& origin, const Point3& z, const char* what) {
  const Point3 zu = unit(z, what);
  const Point3 helper = std::abs(zu[0]) < 0.9 ? Point3{1, 0, 0} : Point3{0, 1, 0};
  const Point3 x = unit(cross(helper, zu), what);
  Transformation t;
  t.behaviour = Transformation::kTranslate | Transformation::kRotate;
  t.origin = origin;
  t.x_axis = x;
  t.y_axis = cross(zu, x);
  return t;
}

Transformation frame(const Point3& origin, const Point3& x, const Point3& z, const char* what) {
  const Point3 zu = unit(z, what);
  const Point3 xu = unit(sub(x, scale(dot(x, zu), zu)), what);
  Transformation t;
  t.behaviour = Transformation::kTranslate | Transformation::kRotate;
  t.origin = origin;
  t.x_axis = xu;
  t.y_axis = cross(zu, xu);
  return t;
}

// A boundary curve in 3D as the builder uses it: a segment or a circular arc
// (counter-clockwise about `normal`, from start to end; full when they meet).
struct Edge3 {
  bool arc = false;
  bool full = false;
  Point3 start{};
  Point3 end{};
  Point3 centre{};
  Point3 normal{};

  Edge3 reversed() const {
    Edge3 e = *this;
    std::swap(e.start, e.end);
    e.normal = scale(-1, normal);
    return e;
  }
  Edge3 translated(const Point3& by) const {
    Edge3 e = *this;
    e.start = add(start, by);
    e.end = add(end, by);
    e.centre = add(centre, by);
    return e;
  }
};

class BodyBuilder {
 public:
  BodyBuilder(const CompressedBrep& compressed, brep::Body& body)
      : c_(compressed),
        body_(body),
        tolerance_(compressed.tolerance),
        derived_(compressed.curves.size()),
        edges_(compressed.curves.size(), kNone),
        edge_same_way_(compressed.curves.size(), true) {}

  void run() {
    body_.compressed_tolerance = tolerance_;
    std::vector<std::uint32_t> face_numbers(c_.faces.size(), kNone);
    for (std::uint32_t i = 0; i < c_.faces.size(); ++i) {
      try {
        face_numbers[i] = build_face(i);
      } catch (const Unconvertible& e) {
        body_.unconverted_faces.push_back(e.what);
      }
    }
    for (const Connex& connex : c_.connexes) {
      body_.connexes.push_back(static_cast<std::uint32_t>(body_.connex_pool.size()));
      brep::Connex& out = body_.connex_pool.emplace_back();
      for (const Shell& shell : connex.shells) {
        out.shells.push_back(static_cast<std::uint32_t>(body_.shells.size()));
        brep::Shell& s = body_.shells.emplace_back();
        for (std::uint32_t f : shell.faces)
          if (face_numbers[f] != kNone) s.faces.push_back({face_numbers[f], !c_.faces[f].same_sense_as_shell});
        s.closed = every_edge_used_twice(s);
      }
    }
  }

 private:
  bool same(const Point3& a, const Point3& b) const { return norm(sub(a, b)) <= tolerance_; }

  bool every_edge_used_twice(const brep::Shell& shell) const {
    std::map<std::uint32_t, int> uses;
    for (const auto& use : shell.faces)
      for (std::uint32_t loop : body_.faces[use.face].loops)
        for (std::uint32_t coedge : body_.loops[loop].coedges) ++uses[body_.coedges[coedge].edge];
    if (uses.empty()) return false;
    for (const auto& [edge, n] : uses)
      if (n != 2 && body_.edges[edge].curve != kNone) return false;
    return true;
  }

  // The geometry of a body curve, in its stored direction.
  Edge3 resolve(std::uint32_t number) const {
    const Curve& curve = c_.curves.at(number);
    Edge3 e;
    e.start = curve.start;
    e.end = curve.end;
    switch (curve.kind) {
      case CurveKind::Line:
        return e;
      case CurveKind::Implicit:
        if (!derived_[number]) throw Unconvertible{"bounded by a face not built"};
        return *derived_[number];
      case CurveKind::HermiteSpline:
        throw Unconvertible{"with an edge of kind Hermite spline"};
      case CurveKind::Composite:
        throw Unconvertible{"with an edge of kind composite"};
      case CurveKind::Circle:
        break;
    }
    e.arc = true;
    if (curve.full_circle) {
      e.full = true;
      e.centre = curve.centre;
      e.normal = unit(curve.normal, "with a circle without a plane");
    } else if (curve.has_through) {
      // The circle through start, middle and end.
      const Point3 a = sub(curve.through, curve.start), b = sub(curve.end, curve.start);
      const Point3 n = cross(a, b);
      const double nn = dot(n, n);
      if (!(nn > 0)) throw Unconvertible{"with a circle arc through three points in a line"};
      e.centre =
          add(curve.start, scale(1 / (2 * nn), add(scale(dot(a, a), cross(b, n)), scale(dot(b, b), cross(n, a)))));
      e.normal =
          unit(cross(sub(curve.through, curve.start), sub(curve.end, curve.through)), "with a circle without a plane");
    } else {
      e.centre = curve.centre;
      const Point3 n = cross(sub(curve.start, curve.centre), sub(curve.end, curve.centre));
      if (!(norm(n) > tolerance_ * tolerance_)) throw Unconvertible{"with a circle arc of half a turn"};
      e.normal = scale(curve.over_half_turn ? -1 : 1, unit(n, "with a circle without a plane"));
    }
    return e;
  }

  std::uint32_t vertex(const Point3& p) {
    const auto [it, added] = vertices_.try_emplace(p, static_cast<std::uint32_t>(body_.vertices.size()));
    // Compressed vertices are as precise as the body's tolerance.
    if (added) body_.vertices.push_back({p, {}, tolerance_});
    return it->second;
  }

  // An edge already made between the same two vertices along the same
  // line or arc (writers store some boundaries twice, once explicitly and
  // once implicitly); whether it runs the same way.
  std::optional<std::pair<std::uint32_t, bool>> coincident_edge(std::uint32_t v1, std::uint32_t v2,
                                                                const Edge3& e) const {
    const auto found = edges_by_ends_.find({std::min(v1, v2), std::max(v1, v2)});
    if (found == edges_by_ends_.end()) return std::nullopt;
    for (const auto& [index, geometry] : found->second) {
      const bool same_way = same(geometry.start, e.start) && same(geometry.end, e.end);
      if (geometry.arc != e.arc || geometry.full || e.full) continue;
      if (e.arc && (!same(geometry.centre, e.centre) || std::abs(dot(geometry.normal, e.normal)) < 1 - 1e-9 ||
                    (dot(geometry.normal, e.normal) > 0) != same_way))
        continue;
      return std::make_pair(index, same_way);
    }
    return std::nullopt;
  }

  // The model edge of a body curve, made once; and whether it runs the
  // way `e` does.
  std::pair<std::uint32_t, bool> edge_of(std::uint32_t number, const Edge3& e) {
    if (edges_[number] == kNone) {
      const std::uint32_t v1 = vertex(e.start), v2 = e.full ? v1 : vertex(e.end);
      if (const auto existing = coincident_edge(v1, v2, e)) {
        edges_[number] = existing->first;
        edge_same_way_[number] = existing->second;
      } else {
        edges_[number] = edge(e);
        edges_by_ends_[{std::min(v1, v2), std::max(v1, v2)}].push_back({edges_[number], e});
      }
    }
    return {edges_[number], edge_same_way_[number]};
  }

  // A new model edge along `e`.
  std::uint32_t edge(const Edge3& e) {
    brep::Edge out;
    out.start_vertex = vertex(e.start);
    out.end_vertex = e.full ? out.start_vertex : vertex(e.end);
    brep::Curve curve;
    curve.has_transformation = true;
    if (e.arc) {
      curve.type = brep::type::kCurveCircle;
      const double radius = norm(sub(e.start, e.centre));
      curve.transformation = frame(e.centre, sub(e.start, e.centre), e.normal, "with a circle without a plane");
      curve.data = brep::CircleData{radius};
      out.interval = {0, arc_angle(e)};
      // Writers round an arc's centre and ends separately; the end that
      // is off the circle gets a tolerance covering the gap.
      out.tolerance = std::abs(norm(sub(e.end, e.centre)) - radius);
      double& end_tolerance = body_.vertices[out.end_vertex].tolerance;
      end_tolerance = std::max(end_tolerance, out.tolerance + tolerance_);
    } else {
      const double length = norm(sub(e.end, e.start));
      curve.type = brep::type::kCurveLine;
      const Point3 direction = unit(sub(e.end, e.start), "with a line of no length");
      const Point3 helper = std::abs(direction[0]) < 0.9 ? Point3{1, 0, 0} : Point3{0, 1, 0};
      curve.transformation = frame(e.start, direction, cross(direction, helper), "with a line of no length");
      curve.data = brep::LineData{};
      out.interval = {0, length};
    }
    curve.parameterization.interval = out.interval;
    out.trimmed = true;
    out.curve = static_cast<std::uint32_t>(body_.curves.size());
    body_.curves.push_back(std::move(curve));
    body_.edges.push_back(out);
    return static_cast<std::uint32_t>(body_.edges.size() - 1);
  }

  // Which way each curve of a loop runs so that each ends where the next
  // starts. A curve first stored by this face runs with the loop. A loop of
  // curves all stored by other faces runs against the first of them, as
  // neighbouring faces of a consistently oriented shell do, unless only the
  // other way closes.
  std::vector<bool> chain(std::uint32_t face, const std::vector<std::uint32_t>& curves,
                          const std::vector<Edge3>& geometry) const {
    const std::size_t n = curves.size();
    if (n == 0) throw Unconvertible{"with an empty loop"};
    if (n == 1) return {true};
    std::size_t anchor = 0;
    while (anchor < n && c_.curves[curves[anchor]].owner_face != face) ++anchor;
    const bool owned = anchor < n;
    if (!owned) anchor = 0;
    std::vector<bool> forward(n, true);
    if (chain_from(anchor, owned, geometry, forward) || chain_from(anchor, !owned, geometry, forward)) return forward;
    throw Unconvertible{"with a loop that does not close"};
  }

  bool chain_from(std::size_t anchor, bool anchor_forward, const std::vector<Edge3>& geometry,
                  std::vector<bool>& forward) const {
    const std::size_t n = geometry.size();
    forward[anchor] = anchor_forward;
    auto head = [&](std::size_t i) { return forward[i] ? geometry[i].start : geometry[i].end; };
    auto tail = [&](std::size_t i) { return forward[i] ? geometry[i].end : geometry[i].start; };
    for (std::size_t k = 1; k < n; ++k) {
      const std::size_t i = (anchor + k) % n, before = (anchor + k - 1) % n;
      if (same(geometry[i].start, tail(before)))
        forward[i] = true;
      else if (same(geometry[i].end, tail(before)))
        forward[i] = false;
      else
        return false;
    }
    return same(tail((anchor + n - 1) % n), head(anchor));
  }

  // The first two boundaries of an iso face as the loop runs them: from A
  // to the corner B, then from B to C.
  std::pair<Edge3, Edge3> first_two_boundaries(std::uint32_t face, const Loop& loop) const {
    const std::vector<std::uint32_t> first_two(loop.curves.begin(), loop.curves.begin() + 2);
    const std::vector<Edge3> geometry{resolve(first_two[0]), resolve(first_two[1])};
    // The first runs with the loop if this face stored it, or if only the
    // second was stored here and meets its end; else against it.
    const bool first_owned = c_.curves[first_two[0]].owner_face == face;
    const bool second_owned = c_.curves[first_two[1]].owner_face == face;
    bool preferred = first_owned;
    if (!first_owned && second_owned)
      preferred = same(geometry[0].end, geometry[1].start) || same(geometry[0].end, geometry[1].end);
    for (const bool first_forward : {preferred, !preferred}) {
      const Edge3 first = first_forward ? geometry[0] : geometry[0].reversed();
      if (same(geometry[1].start, first.end)) return {first, geometry[1]};
      if (same(geometry[1].end, first.end)) return {first, geometry[1].reversed()};
    }
    throw Unconvertible{"with a loop that does not close"};
  }

  // Records the derived third and fourth boundaries (C to D, D to A) where
  // the face left them implicit. Their ends are the loop's own points: C
  // and A as the first two boundaries give them, D the stored corner or
  // where the derivation puts it.
  void derive(const Face& face, const Loop& loop, const Edge3& first, const Edge3& second, Edge3 third, Edge3 fourth) {
    const Point3 corner = face.has_corner ? face.corner : third.end;
    third.start = second.end;
    third.end = corner;
    fourth.start = corner;
    fourth.end = first.start;
    if (c_.curves[loop.curves[2]].kind == CurveKind::Implicit && !derived_[loop.curves[2]])
      derived_[loop.curves[2]] = third;
    if (c_.curves[loop.curves[3]].kind == CurveKind::Implicit && !derived_[loop.curves[3]])
      derived_[loop.curves[3]] = fourth;
  }

  // Iso planes and cylinders: the other two boundaries are copies of the
  // first two moved across the face.
  void derive_translated_boundaries(std::uint32_t index, const Loop& loop) {
    const auto [first, second] = first_two_boundaries(index, loop);
    derive(c_.faces[index], loop, first, second, first.translated(sub(second.end, second.start)).reversed(),
           second.translated(sub(first.start, first.end)).reversed());
  }

  // Iso tori: one of the first two boundaries is a parallel (an arc around
  // the torus axis), the other a profile; the other two boundaries are the
  // parallel through the profile's far end and the profile turned by the
  // parallel's angle. Returns the parallel and the profile.
  std::pair<Edge3, Edge3> derive_revolved_boundaries(std::uint32_t index, const Loop& loop, bool first_is_parallel) {
    const auto [first, second] = first_two_boundaries(index, loop);
    const Edge3& parallel = first_is_parallel ? first : second;
    const Edge3& profile = first_is_parallel ? second : first;
    if (!parallel.arc) throw Unconvertible{"on an iso torus without a circular parallel"};
    const double angle = arc_angle(parallel);
    const Point3& axis = parallel.normal;
    // The parallel through `from`, turned by -angle (runs back around the axis).
    auto parallel_back = [&](const Point3& from) {
      Edge3 e;
      e.arc = true;
      e.full = parallel.full;
      e.start = from;
      e.end = rotate(from, parallel.centre, axis, -angle);
      e.centre = add(parallel.centre, scale(dot(sub(from, parallel.centre), axis), axis));
      e.normal = scale(-1, axis);
      return e;
    };
    const Face& face = c_.faces[index];
    if (first_is_parallel)
      derive(face, loop, first, second, parallel_back(second.end),
             rotated(second, parallel.centre, axis, -angle).reversed());
    else
      derive(face, loop, first, second, rotated(first, parallel.centre, axis, angle).reversed(),
             parallel_back(rotate(first.start, parallel.centre, axis, angle)));
    return {parallel, profile};
  }

  static double arc_angle(const Edge3& e) {
    if (e.full) return 2 * std::numbers::pi;
    const Transformation t = frame(e.centre, sub(e.start, e.centre), e.normal, "with a circle without a plane");
    const Point3 d = sub(e.end, e.centre);
    const double angle = std::atan2(dot(d, t.y_axis), dot(d, t.x_axis));
    return angle <= 0 ? angle + 2 * std::numbers::pi : angle;
  }

  // `p` turned by `angle` about the line through `origin` along unit `axis`.
  static Point3 rotate(const Point3& p, const Point3& origin, const Point3& axis, double angle) {
    const Point3 v = sub(p, origin);
    const double c = std::cos(angle), s = std::sin(angle);
    const Point3 turned = add(add(scale(c, v), scale(s, cross(axis, v))), scale(dot(axis, v) * (1 - c), axis));
    return add(origin, turned);
  }

  static Edge3 rotated(const Edge3& e, const Point3& origin, const Point3& axis, double angle) {
    Edge3 out = e;
    out.start = rotate(e.start, origin, axis, angle);
    out.end = rotate(e.end, origin, axis, angle);
    out.centre = rotate(e.centre, origin, axis, angle);
    out.normal = sub(rotate(add(origin, e.normal), origin, axis, angle), origin);
    return out;
  }

  std::uint32_t add_surface(brep::Surface&& surface) {
    body_.surfaces.push_back(std::move(surface));
    return static_cast<std::uint32_t>(body_.surfaces.size() - 1);
  }

  static brep::Surface placed(std::uint32_t type, const Transformation& t) {
    brep::Surface s;
    s.type = type;
    s.has_transformation = true;
    s.transformation = t;
    return s;
  }

  double axis_distance(const Point3& p, const Point3& origin, const Point3& axis) const {
    const Point3 d = sub(p, origin);
    const double along = dot(d, axis);
    return std::sqrt(std::max(0.0, dot(d, d) - along * along));
  }

  std::uint32_t surface(const Face& face, const std::vector<Point3>& vertices, const std::vector<Edge3>& boundary) {
    auto first = [&]() -> const Point3& {
      if (vertices.empty())
        throw Unconvertible{"of kind " + std::string(face_kind_name(face.kind)) + " without a boundary"};
      return vertices.front();
    };
    switch (face.kind) {
      case FaceKind::AnaPlane:
      case FaceKind::IsoPlane: {
        brep::Surface s = placed(brep::type::kSurfacePlane, frame(first(), face.normal, "on a plane without a normal"));
        s.data = brep::PlaneData{};
        return add_surface(std::move(s));
      }
      case FaceKind::AnaCylinder: {
        const Point3 axis = unit(face.direction, "on a cylinder without an axis");
        brep::Surface s =
            placed(brep::type::kSurfaceCylinder, frame(face.point, axis, "on a cylinder without an axis"));
        s.data = brep::CylinderData{axis_distance(first(), face.point, axis)};
        return add_surface(std::move(s));
      }
      case FaceKind::IsoCylinder:
        for (const Edge3& e : boundary)
          if (e.arc) {
            brep::Surface s =
                placed(brep::type::kSurfaceCylinder, frame(e.centre, e.normal, "on a cylinder without an axis"));
            s.data = brep::CylinderData{norm(sub(e.start, e.centre))};
            return add_surface(std::move(s));
          }
        throw Unconvertible{"on an iso cylinder without a circular boundary"};
      case FaceKind::AnaCone: {
        // Measured at the boundary vertex farthest from the apex.
        const Point3 axis = unit(sub(face.point, face.apex), "on a cone without an axis");
        Point3 far = first();
        for (const Point3& v : vertices)
          if (std::abs(dot(sub(v, face.apex), axis)) > std::abs(dot(sub(far, face.apex), axis))) far = v;
        const double height = dot(sub(far, face.apex), axis);
        const double radius_there = axis_distance(far, face.apex, axis);
        if (!(height > 0)) throw Unconvertible{"on a cone with its boundary behind its apex"};
        const double semi_angle = std::atan2(radius_there, height);
        brep::Surface s = placed(brep::type::kSurfaceCone, frame(face.point, axis, "on a cone without an axis"));
        s.data = brep::ConeData{norm(sub(face.point, face.apex)) * std::tan(semi_angle), semi_angle};
        return add_surface(std::move(s));
      }
      case FaceKind::AnaSphere: {
        brep::Surface s =
            placed(brep::type::kSurfaceSphere, frame(face.centre, Point3{0, 0, 1}, "on a sphere without a frame"));
        s.data = brep::SphereData{norm(sub(first(), face.centre))};
        return add_surface(std::move(s));
      }
      case FaceKind::AnaTorus: {
        // The stored axes are as long as the radii.
        brep::Surface s =
            placed(brep::type::kSurfaceTorus,
                   frame(face.centre, face.x_axis, cross(face.x_axis, face.y_axis), "on a torus without axes"));
        s.data = brep::TorusData{norm(face.x_axis), norm(face.y_axis)};
        return add_surface(std::move(s));
      }
      case FaceKind::AnaNurbs: {
        brep::Surface s;
        s.type = brep::type::kSurfaceNurbs;
        brep::NurbsSurfaceData nurbs;
        nurbs.degree_u = face.nurbs.degree_u;
        nurbs.degree_v = face.nurbs.degree_v;
        nurbs.count_u = face.nurbs.count_u;
        nurbs.count_v = face.nurbs.count_v;
        nurbs.rational = !face.nurbs.weights.empty();
        nurbs.poles.reserve(face.nurbs.control_points.size());
        for (std::size_t i = 0; i < face.nurbs.control_points.size(); ++i) {
          const Point3& p = face.nurbs.control_points[i];
          nurbs.poles.push_back({p[0], p[1], p[2], nurbs.rational ? face.nurbs.weights[i] : 1.0});
        }
        nurbs.knots_u = face.nurbs.knots_u;
        nurbs.knots_v = face.nurbs.knots_v;
        const auto& ku = nurbs.knots_u;
        const auto& kv = nurbs.knots_v;
        s.parameterization.domain = {{ku[nurbs.degree_u], kv[nurbs.degree_v]},
                                     {ku[ku.size() - 1 - nurbs.degree_u], kv[kv.size() - 1 - nurbs.degree_v]}};
        s.data = std::move(nurbs);
        return add_surface(std::move(s));
      }
      case FaceKind::AnaGeneric:
        return face.generic_surface;
      default:
        throw Unconvertible{"of kind " + std::string(face_kind_name(face.kind))};
    }
  }

  // The torus of a parallel and a profile arc around the tube's centre.
  std::uint32_t iso_torus(const Edge3& parallel, const Edge3& profile) {
    if (!profile.arc) throw Unconvertible{"on an iso torus without a circular profile"};
    const Point3& axis = parallel.normal;
    const Point3 centre = add(parallel.centre, scale(dot(sub(profile.centre, parallel.centre), axis), axis));
    const Point3 towards_tube = sub(profile.centre, centre);
    brep::Surface s = placed(brep::type::kSurfaceTorus, frame(centre, towards_tube, axis, "on a torus without axes"));
    s.data = brep::TorusData{norm(towards_tube), norm(sub(profile.start, profile.centre))};
    return add_surface(std::move(s));
  }

  std::uint32_t build_face(std::uint32_t index) {
    const Face& face = c_.faces[index];
    std::optional<std::pair<Edge3, Edge3>> torus_boundaries;
    switch (face.kind) {
      case FaceKind::IsoPlane:
      case FaceKind::IsoCylinder:
        derive_translated_boundaries(index, face.loops.at(0));
        break;
      case FaceKind::IsoTorus:
        torus_boundaries = derive_revolved_boundaries(index, face.loops.at(0), face.major_radius_first);
        break;
      case FaceKind::IsoSphere:
      case FaceKind::IsoCone:
      case FaceKind::IsoNurbs:
        throw Unconvertible{"of kind " + std::string(face_kind_name(face.kind))};
      default:
        break;
    }

    std::vector<std::vector<Edge3>> geometry;
    std::vector<std::vector<bool>> forward;
    std::vector<Point3> vertices;
    std::vector<Edge3> boundary;
    for (const Loop& loop : face.loops) {
      std::vector<Edge3>& g = geometry.emplace_back();
      for (std::uint32_t number : loop.curves) g.push_back(resolve(number));
      forward.push_back(chain(index, loop.curves, g));
      for (const Edge3& e : g) {
        vertices.push_back(e.start);
        vertices.push_back(e.end);
        boundary.push_back(e);
      }
    }
    brep::Face out;
    out.surface = torus_boundaries ? iso_torus(torus_boundaries->first, torus_boundaries->second)
                                   : surface(face, vertices, boundary);
    for (std::size_t l = 0; l < face.loops.size(); ++l) {
      // A loop that is a single point (a cone's apex, a sphere's pole)
      // bounds nothing; the surface closes there by itself.
      if (geometry[l].size() == 1 && !geometry[l][0].arc && same(geometry[l][0].start, geometry[l][0].end)) continue;
      brep::Loop loop;
      loop.reversed = !face.loops[l].same_sense_as_surface;
      for (std::size_t k = 0; k < face.loops[l].curves.size(); ++k) {
        // Edges shorter than the tolerance join their neighbours'
        // ends, which meet within it.
        if (!geometry[l][k].arc && same(geometry[l][k].start, geometry[l][k].end)) continue;
        brep::CoEdge coedge;
        const auto [edge_index, same_way] = edge_of(face.loops[l].curves[k], geometry[l][k]);
        coedge.edge = edge_index;
        coedge.reversed = forward[l][k] != same_way;
        loop.coedges.push_back(static_cast<std::uint32_t>(body_.coedges.size()));
        body_.coedges.push_back(coedge);
      }
      out.loops.push_back(static_cast<std::uint32_t>(body_.loops.size()));
      body_.loops.push_back(std::move(loop));
    }
    body_.faces.push_back(std::move(out));
    return static_cast<std::uint32_t>(body_.faces.size() - 1);
  }

  const CompressedBrep& c_;
  brep::Body& body_;
  double tolerance_;
  std::vector<std::optional<Edge3>> derived_;  // implicit boundaries, once their face is built
  std::vector<std::uint32_t> edges_;           // model edge of each body curve
  std::vector<bool> edge_same_way_;            // whether that edge runs the curve's way
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::pair<std::uint32_t, Edge3>>> edges_by_ends_;
  std::map<Point3, std::uint32_t> vertices_;
};

}  // namespace

void build_body(const CompressedBrep& compressed, brep::Body& body) {
  BodyBuilder(compressed, body).run();
}

}  // namespace prc::compressed
