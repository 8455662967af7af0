#include "parameter_curves.h"

#include <BRep_Builder.hxx>
#include <BRepLib.hxx>
#include <BRep_Tool.hxx>
#include <GeomAdaptor_Surface.hxx>
#include <GeomProjLib.hxx>
#include <Geom2d_Line.hxx>
#include <Geom_Plane.hxx>
#include <ShapeAnalysis_Surface.hxx>
#include <ShapeConstruct_ProjectCurveOnSurface.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace brepmesh {

namespace {

// One edge of a loop with its parameter-space curve (over the edge's own
// parameters) and the points where the loop enters and leaves it.
struct EdgeUse {
  TopoDS_Edge edge;
  Handle(Geom2d_Curve) curve;
  double first = 0, last = 0;
  gp_Pnt2d start, end;

  void shift(const gp_Vec2d& by) {
    curve->Translate(by);
    start.Translate(by);
    end.Translate(by);
  }
};

// A loop in parameter space; `wrap` is how far it ends from where it starts:
// nothing for a loop that closes, one period for a loop once around a
// periodic surface.
struct LoopCurves {
  std::vector<EdgeUse> uses;
  gp_Vec2d wrap{0, 0};
  bool wraps() const { return wrap.X() != 0 || wrap.Y() != 0; }
  void reverse() {
    std::reverse(uses.begin(), uses.end());
    for (EdgeUse& use : uses) {
      use.edge.Reverse();
      std::swap(use.start, use.end);
    }
    wrap.Reverse();
  }
};

double coordinate(const gp_XY& p, int axis) {
  return axis == 0 ? p.X() : p.Y();
}

// A box in parameter space.
struct Box {
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  double centre(int axis) const { return (lo[axis] + hi[axis]) / 2; }
  void shift(const gp_Vec2d& by) {
    for (int axis = 0; axis < 2; ++axis) {
      lo[axis] += coordinate(by.XY(), axis);
      hi[axis] += coordinate(by.XY(), axis);
    }
  }
  bool contains(const Box& b) const { return lo[0] < b.lo[0] && b.hi[0] < hi[0] && lo[1] < b.lo[1] && b.hi[1] < hi[1]; }
};

Box box_of(const std::vector<gp_Pnt2d>& points) {
  Box box;
  for (const gp_Pnt2d& p : points)
    for (int axis = 0; axis < 2; ++axis) {
      box.lo[axis] = std::min(box.lo[axis], coordinate(p.XY(), axis));
      box.hi[axis] = std::max(box.hi[axis], coordinate(p.XY(), axis));
    }
  return box;
}

class FaceCurves {
 public:
  FaceCurves(const Handle(Geom_Surface) & surface, double tolerance, double precision)
      : surface_(surface), tolerance_(tolerance), precision_(precision) {
    GeomAdaptor_Surface adaptor(surface);
    periodic_[0] = adaptor.IsUPeriodic();
    periodic_[1] = adaptor.IsVPeriodic();
    period_[0] = periodic_[0] ? adaptor.UPeriod() : 0;
    period_[1] = periodic_[1] ? adaptor.VPeriod() : 0;
    resolution_[0] = adaptor.UResolution(precision);
    resolution_[1] = adaptor.VResolution(precision);
    plane_ = surface->IsKind(STANDARD_TYPE(Geom_Plane));
    if (!plane_) projector_.Init(new ShapeAnalysis_Surface(surface), precision);
  }

  // The edge a failed face asked to have split, and whether its loops had gaps.
  const std::optional<EdgeSplit>& split_asked() const { return split_; }
  bool loops_open() const { return loops_open_; }

  std::optional<TopoDS_Face> build(const LoopEdges& loops) {
    std::vector<LoopCurves> curves(loops.size());
    for (std::size_t i = 0; i < loops.size(); ++i)
      if (!loop_curves(loops[i], curves[i])) return std::nullopt;
    std::vector<std::size_t> wrapping;
    for (std::size_t i = 0; i < curves.size(); ++i)
      if (curves[i].wraps()) wrapping.push_back(i);
    if (wrapping.size() == 2) {
      LoopCurves joined;
      if (!join_across_seam(curves[wrapping[0]], curves[wrapping[1]], joined)) return std::nullopt;
      curves[wrapping[0]] = std::move(joined);
      curves.erase(curves.begin() + static_cast<std::ptrdiff_t>(wrapping[1]));
    } else if (!wrapping.empty()) {
      return std::nullopt;
    }
    if (!seams_are_sound(curves, *this) || !placed_and_oriented(curves) || !vertices_reached(curves))
      return std::nullopt;
    return assemble(curves);
  }

 private:
  // The edge's curve on the surface over the edge's parameters.
  bool project(EdgeUse& use) {
    TopLoc_Location location;
    Handle(Geom_Curve) curve = BRep_Tool::Curve(use.edge, location, use.first, use.last);
    if (curve.IsNull() || !location.IsIdentity()) return false;
    if (plane_)
      use.curve = GeomProjLib::Curve2d(curve, use.first, use.last, surface_);
    else if (!projector_.Perform(curve, use.first, use.last, use.curve))
      return false;
    if (use.curve.IsNull()) return false;
    const bool forward = use.edge.Orientation() == TopAbs_FORWARD;
    use.start = use.curve->Value(forward ? use.first : use.last);
    use.end = use.curve->Value(forward ? use.last : use.first);
    return true;
  }

  // Moves `use` by whole periods so that it starts nearest `target`.
  void align(EdgeUse& use, const gp_Pnt2d& target) const {
    gp_Vec2d by(0, 0);
    for (int axis = 0; axis < 2; ++axis) {
      if (!periodic_[axis]) continue;
      const double k = std::round((coordinate(target.XY(), axis) - coordinate(use.start.XY(), axis)) / period_[axis]);
      if (k != 0) by.SetCoord(axis + 1, k * period_[axis]);
    }
    if (by.X() != 0 || by.Y() != 0) use.shift(by);
  }

  bool near(const gp_Pnt2d& a, const gp_Pnt2d& b) const {
    return std::abs(a.X() - b.X()) <= resolution_[0] && std::abs(a.Y() - b.Y()) <= resolution_[1];
  }

  // Ends of a loop's curves that miss each other on the surface: a gap in
  // the data when they are apart in space too (the faces around it only join
  // up when repaired together); else a fault of this face alone (one point
  // stored as two vertices, a closed surface that is not periodic), which
  // its own repair mends.
  void note_gap(const gp_Pnt2d& end, const gp_Pnt2d& start) {
    if (surface_->Value(end.X(), end.Y()).Distance(surface_->Value(start.X(), start.Y())) > precision_)
      loops_open_ = true;
  }

  // The loop's curves, each following on from the one before; false when
  // they do not join or the loop neither closes nor goes once around.
  bool loop_curves(const std::vector<TopoDS_Edge>& edges, LoopCurves& loop) {
    for (const TopoDS_Edge& edge : edges) {
      EdgeUse use;
      use.edge = edge;
      if (!project(use)) return false;
      if (!loop.uses.empty()) {
        align(use, loop.uses.back().end);
        if (!near(use.start, loop.uses.back().end)) {
          note_gap(loop.uses.back().end, use.start);
          return false;
        }
      }
      loop.uses.push_back(use);
    }
    if (loop.uses.empty()) return false;
    const gp_XY gap = loop.uses.back().end.XY() - loop.uses.front().start.XY();
    int wrapped_axes = 0;
    for (int axis = 0; axis < 2; ++axis) {
      const double g = coordinate(gap, axis);
      if (std::abs(g) <= resolution_[axis]) continue;
      if (!periodic_[axis]) {
        note_gap(loop.uses.back().end, loop.uses.front().start);
        return false;
      }
      const double k = std::round(g / period_[axis]);
      if (std::abs(k) != 1 || std::abs(g - k * period_[axis]) > resolution_[axis]) return false;
      loop.wrap.SetCoord(axis + 1, k * period_[axis]);
      ++wrapped_axes;
    }
    return wrapped_axes <= 1;
  }

  // Two loops once around the surface in opposite senses bound a band; a
  // seam from a vertex of one to a vertex of the other joins them into one
  // loop: first loop, seam, second loop, seam back. The vertices chosen are
  // the nearest round the surface, so that the seam is an iso-line where
  // they line up.
  bool join_across_seam(LoopCurves a, LoopCurves b, LoopCurves& joined) {
    const int axis = a.wrap.X() != 0 ? 0 : 1;  // the direction the loops go round
    const int across = 1 - axis;
    // Across a periodic direction too (a torus), the band could lie either
    // way between the loops, depending on how they were stored: left to the
    // repair.
    if (periodic_[across] || coordinate(b.wrap.XY(), axis) == 0) return false;
    if (coordinate(a.wrap.XY() + b.wrap.XY(), axis) != 0) {
      // Both loops go round the same way: the one whose left side faces
      // away from the other is stored the other way round (as the repair
      // finds).
      const double going = coordinate(a.wrap.XY(), axis);
      const double side = (axis == 0) == (going > 0) ? 1 : -1;
      const double a_at = coordinate(a.uses.front().start.XY(), across);
      const double b_at = coordinate(b.uses.front().start.XY(), across);
      (((b_at - a_at) * side > 0) ? b : a).reverse();
    }
    const double period = period_[axis];
    std::size_t best_i = 0, best_j = 0;
    double best = HUGE_VAL;
    for (std::size_t i = 0; i < a.uses.size(); ++i)
      for (std::size_t j = 0; j < b.uses.size(); ++j) {
        const double offset = coordinate(b.uses[j].start.XY(), axis) - coordinate(a.uses[i].start.XY(), axis);
        const double apart = std::abs(offset - std::round(offset / period) * period);
        if (apart < best) {
          best = apart;
          best_i = i;
          best_j = j;
        }
      }
    return join_at(a, best_i, b, best_j, axis, joined);
  }

  bool join_at(const LoopCurves& a, std::size_t i, const LoopCurves& b, std::size_t j, int axis, LoopCurves& joined) {
    // The first loop from vertex i round to itself, one period on.
    for (std::size_t k = 0; k < a.uses.size(); ++k) {
      EdgeUse use = a.uses[(i + k) % a.uses.size()];
      if (i + k >= a.uses.size()) use.shift(a.wrap);
      joined.uses.push_back(use);
    }
    const gp_Pnt2d from = joined.uses.front().start;  // vertex i
    const gp_Pnt2d round = joined.uses.back().end;    // vertex i one period on
    std::vector<EdgeUse> second;
    for (std::size_t k = 0; k < b.uses.size(); ++k) {
      EdgeUse use = b.uses[(j + k) % b.uses.size()];
      if (j + k >= b.uses.size()) use.shift(b.wrap);
      second.push_back(use);
    }
    // The second loop starts near where the first one ends.
    gp_Vec2d by(0, 0);
    const double round_at = coordinate(round.XY(), axis), second_at = coordinate(second.front().start.XY(), axis);
    by.SetCoord(axis + 1, std::round((round_at - second_at) / period_[axis]) * period_[axis]);
    for (EdgeUse& use : second) use.shift(by);
    const gp_Pnt2d to = second.front().start;
    if (!near(second.back().end, gp_Pnt2d(to.XY() - a.wrap.XY()))) return false;

    const TopoDS_Vertex v_from = TopExp::FirstVertex(a.uses[i].edge, true);
    const TopoDS_Vertex v_to = TopExp::FirstVertex(b.uses[j].edge, true);
    if (v_from.IsNull() || v_to.IsNull()) return false;
    EdgeUse over, back;
    if (std::abs(coordinate(to.XY(), axis) - round_at) > resolution_[axis]) {
      request_split(second, round_at, axis);
      return false;
    }
    if (!iso_seam(from, to, v_from, v_to, axis, over, back)) return false;
    joined.uses.push_back(over);
    joined.uses.insert(joined.uses.end(), second.begin(), second.end());
    joined.uses.push_back(back);
    joined.wrap = gp_Vec2d(0, 0);
    return true;
  }

  // Where the second loop crosses the iso-line at `at` (in one of its
  // edges, not at a vertex), asks for that edge to be split there: built
  // again with that vertex, the face can take the iso-line as its seam.
  void request_split(const std::vector<EdgeUse>& loop, double at, int axis) {
    const double period = period_[axis];
    for (const EdgeUse& use : loop) {
      const double s0 = coordinate(use.start.XY(), axis), s1 = coordinate(use.end.XY(), axis);
      const double target = at + std::round(((s0 + s1) / 2 - at) / period) * period;
      if (!((s0 < target && target < s1) || (s1 < target && target < s0))) continue;
      // The curve's parameter where it crosses, by halving (the curve runs
      // one way round between its ends).
      double lo = use.first, hi = use.last;
      const double at_lo = coordinate(use.curve->Value(lo).XY(), axis);
      const bool rising = coordinate(use.curve->Value(hi).XY(), axis) > at_lo;
      for (int k = 0; k < 60; ++k) {
        const double mid = (lo + hi) / 2;
        if ((coordinate(use.curve->Value(mid).XY(), axis) < target) == rising)
          lo = mid;
        else
          hi = mid;
      }
      split_ = EdgeSplit{use.edge, (lo + hi) / 2};
      return;
    }
  }

  // A seam along the iso-line through both vertices: `over` runs from the
  // first loop's end to the second loop's start, `back` from the second
  // loop's end to the first loop's start.
  bool iso_seam(const gp_Pnt2d& from, const gp_Pnt2d& to, const TopoDS_Vertex& v_from, const TopoDS_Vertex& v_to,
                int axis, EdgeUse& over, EdgeUse& back) {
    const int across = 1 - axis;
    const double t_from = coordinate(from.XY(), across), t_to = coordinate(to.XY(), across);
    if (std::abs(t_to - t_from) <= resolution_[across]) return false;
    Handle(Geom_Curve) iso =
        axis == 0 ? surface_->UIso(coordinate(from.XY(), axis)) : surface_->VIso(coordinate(from.XY(), axis));
    const bool ascending = t_from < t_to;
    BRep_Builder builder;
    TopoDS_Edge seam;
    builder.MakeEdge(seam, iso, tolerance_);
    const TopoDS_Vertex& low = ascending ? v_from : v_to;
    const TopoDS_Vertex& high = ascending ? v_to : v_from;
    const double t_low = std::min(t_from, t_to), t_high = std::max(t_from, t_to);
    for (auto [vertex, t] : {std::pair{low, t_low}, std::pair{high, t_high}})
      if (!reaches(iso->Value(t), vertex)) return false;
    builder.Add(seam, low.Oriented(TopAbs_FORWARD));
    builder.Add(seam, high.Oriented(TopAbs_REVERSED));
    builder.Range(seam, t_low, t_high);
    auto iso_line = [&](double at) -> Handle(Geom2d_Curve) {
      return axis == 0 ? new Geom2d_Line(gp_Pnt2d(at, 0), gp_Dir2d(0, 1))
                       : new Geom2d_Line(gp_Pnt2d(0, at), gp_Dir2d(1, 0));
    };
    over.edge = TopoDS::Edge(seam.Oriented(ascending ? TopAbs_FORWARD : TopAbs_REVERSED));
    over.curve = iso_line(coordinate(to.XY(), axis));
    back.edge = TopoDS::Edge(seam.Oriented(ascending ? TopAbs_REVERSED : TopAbs_FORWARD));
    back.curve = iso_line(coordinate(from.XY(), axis));
    finish_seam(from, to, t_low, t_high, over, back);
    return true;
  }

  void finish_seam(const gp_Pnt2d& from, const gp_Pnt2d& to, double first, double last, EdgeUse& over,
                   EdgeUse& back) const {
    over.first = back.first = first;
    over.last = back.last = last;
    const bool forward = over.edge.Orientation() == TopAbs_FORWARD;
    over.start = over.curve->Value(forward ? first : last);
    over.end = to;
    back.start = back.curve->Value(forward ? last : first);
    back.end = from;
  }

  // Each curve's ends meet their vertices on the surface, the vertices'
  // tolerances widened to cover the gaps the precision allows (as the
  // repair does), so that the mesher finds the loops closed.
  bool vertices_reached(const std::vector<LoopCurves>& loops) const {
    for (const LoopCurves& loop : loops)
      for (const EdgeUse& use : loop.uses) {
        const TopoDS_Vertex start = TopExp::FirstVertex(use.edge, true), end = TopExp::LastVertex(use.edge, true);
        if (start.IsNull() || end.IsNull()) continue;
        if (!reaches(surface_->Value(use.start.X(), use.start.Y()), start) ||
            !reaches(surface_->Value(use.end.X(), use.end.Y()), end))
          return false;
      }
    return true;
  }

  // Whether a seam's end meets its vertex, widening the vertex's tolerance
  // up to the precision where it has to.
  bool reaches(const gp_Pnt& end, const TopoDS_Vertex& vertex) const {
    const double distance = end.Distance(BRep_Tool::Pnt(vertex));
    if (distance > precision_) return false;
    if (distance > BRep_Tool::Tolerance(vertex)) BRep_Builder().UpdateVertex(vertex, distance * 1.001);
    return true;
  }

  // Points along the loop in parameter space, in loop order.
  static std::vector<gp_Pnt2d> outline(const LoopCurves& loop) {
    constexpr int kSteps = 8;
    std::vector<gp_Pnt2d> points;
    for (const EdgeUse& use : loop.uses) {
      const bool forward = use.edge.Orientation() == TopAbs_FORWARD;
      for (int s = 0; s < kSteps; ++s) {
        const double f = static_cast<double>(s) / kSteps;
        const double t = forward ? use.first + f * (use.last - use.first) : use.last - f * (use.last - use.first);
        points.push_back(use.curve->Value(t));
      }
    }
    return points;
  }

  static double signed_area(const std::vector<gp_Pnt2d>& points) {
    double twice = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
      const gp_Pnt2d& p = points[k];
      const gp_Pnt2d& q = points[(k + 1) % points.size()];
      twice += p.X() * q.Y() - q.X() * p.Y();
    }
    return twice / 2;
  }

  // Inner loops moved by whole periods into the outer loop's span; the
  // outer loop (the largest) must run anticlockwise and the others clockwise.
  bool placed_and_oriented(std::vector<LoopCurves>& loops) const {
    std::vector<std::vector<gp_Pnt2d>> outlines;
    std::size_t outer = 0;
    std::vector<double> areas, box_areas;
    // The outer loop spans the widest box (the outlines' areas are too
    // rough to tell a circle from a rounded square around it).
    for (std::size_t i = 0; i < loops.size(); ++i) {
      outlines.push_back(outline(loops[i]));
      areas.push_back(signed_area(outlines.back()));
      const Box box = box_of(outlines.back());
      box_areas.push_back((box.hi[0] - box.lo[0]) * (box.hi[1] - box.lo[1]));
      if (box_areas[i] > box_areas[outer]) outer = i;
    }
    // Loops stored the other way round are turned, as the repair would.
    for (std::size_t i = 0; i < loops.size(); ++i) {
      if (areas[i] == 0 || !std::isfinite(areas[i])) return false;
      if ((areas[i] > 0) != (i == outer)) {
        loops[i].reverse();
        areas[i] = -areas[i];
      }
    }
    const Box outer_box = box_of(outlines[outer]);
    for (std::size_t i = 0; i < loops.size(); ++i) {
      if (i == outer) continue;
      Box box = box_of(outlines[i]);
      gp_Vec2d by(0, 0);
      for (int axis = 0; axis < 2; ++axis)
        if (periodic_[axis])
          by.SetCoord(axis + 1,
                      std::round((outer_box.centre(axis) - box.centre(axis)) / period_[axis]) * period_[axis]);
      if (by.X() != 0 || by.Y() != 0) {
        for (EdgeUse& use : loops[i].uses) use.shift(by);
        box.shift(by);
      }
      // A hole across the outer loop (or across the seam chosen) is beyond
      // what this can sort out.
      if (!outer_box.contains(box)) return false;
    }
    return true;
  }

  // The face with every edge's curve recorded on it; an edge the face uses
  // twice (a seam) gets its two curves, one per direction.
  TopoDS_Face assemble(const std::vector<LoopCurves>& loops) const {
    BRep_Builder builder;
    TopoDS_Face face;
    builder.MakeFace(face, surface_, tolerance_);
    std::unordered_map<const TopoDS_TShape*, std::vector<const EdgeUse*>> uses_of_edge;
    for (const LoopCurves& loop : loops) {
      TopoDS_Wire wire;
      builder.MakeWire(wire);
      for (const EdgeUse& use : loop.uses) {
        builder.Add(wire, use.edge);
        uses_of_edge[use.edge.TShape().get()].push_back(&use);
      }
      wire.Closed(true);
      builder.Add(face, wire);
    }
    for (const auto& [shape, uses] : uses_of_edge) {
      const TopoDS_Edge& edge = uses.front()->edge;
      if (uses.size() == 1) {
        builder.UpdateEdge(edge, uses.front()->curve, face, tolerance_);
      } else {
        const EdgeUse* forward = uses[0]->edge.Orientation() == TopAbs_FORWARD ? uses[0] : uses[1];
        const EdgeUse* reversed = forward == uses[0] ? uses[1] : uses[0];
        builder.UpdateEdge(edge, forward->curve, reversed->curve, face, tolerance_);
      }
    }
    return face;
  }

  // An edge met twice must be a seam: once each way, its two curves a
  // period apart. Checked before anything is recorded on the edges.
  static bool seams_are_sound(const std::vector<LoopCurves>& loops, const FaceCurves& self) {
    std::unordered_map<const TopoDS_TShape*, std::vector<const EdgeUse*>> uses_of_edge;
    for (const LoopCurves& loop : loops)
      for (const EdgeUse& use : loop.uses) uses_of_edge[use.edge.TShape().get()].push_back(&use);
    for (const auto& [shape, uses] : uses_of_edge) {
      if (uses.size() == 1) continue;
      if (uses.size() != 2 || uses[0]->edge.Orientation() == uses[1]->edge.Orientation()) return false;
      if (self.near(uses[0]->start, uses[1]->end)) return false;  // not apart: a slit, not a seam
    }
    return true;
  }

 private:
  Handle(Geom_Surface) surface_;
  double tolerance_;
  double precision_;
  bool periodic_[2] = {false, false};
  double period_[2] = {0, 0};
  double resolution_[2] = {0, 0};
  bool plane_ = false;

  std::optional<EdgeSplit> split_;
  bool loops_open_ = false;
  ShapeConstruct_ProjectCurveOnSurface projector_;
};

}  // namespace

FaceAttempt face_with_parameter_curves(const Handle(Geom_Surface) & surface, const LoopEdges& loops, double tolerance,
                                       double precision) {
  FaceAttempt attempt;
  try {
    FaceCurves curves(surface, tolerance, precision);
    attempt.face = curves.build(loops);
    attempt.split = curves.split_asked();
    attempt.loops_open = curves.loops_open();
  } catch (const Standard_Failure&) {
    attempt.face.reset();
  }
  return attempt;
}

}  // namespace brepmesh
