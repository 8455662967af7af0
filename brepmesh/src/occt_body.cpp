// A body as Open CASCADE topology: vertices and edges shared between the
// faces that use them, faces on their surfaces bounded by their loops with
// their parameter-space curves and seams, one shell per stored shell; faces
// that need it repaired, meshed, and read back as one welded triangle mesh.

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Poly_Triangulation.hxx>
#include <ShapeBuild_ReShape.hxx>
#include <ShapeFix_Face.hxx>
#include <ShapeFix_Shape.hxx>
#include <ShapeFix_Shell.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Iterator.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <cmath>
#include <ctime>
#include <optional>
#include <unordered_map>
#include <vector>

#include "module_interface.h"
#include "occt_geometry.h"
#include "parameter_curves.h"

namespace brepmesh {

namespace {

using namespace prc::brep;
// Processor time of the calling thread: the mesher runs on it alone, and
// wall time on a busy machine says little.
double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The diagonal of the box around the points the body stores: its vertices
// and its stored box, and with `control_points` the control points of its
// NURBS surfaces too; 0 when it stores none.
double stored_size(const Body& body, bool control_points) {
  std::array<double, 3> lo{HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  auto add = [&](const Point3& p) {
    for (int i = 0; i < 3; ++i) {
      if (!std::isfinite(p[i])) return;
      lo[i] = std::min(lo[i], p[i]);
      hi[i] = std::max(hi[i], p[i]);
    }
  };
  for (const Vertex& v : body.vertices) add(v.point);
  if (body.has_bounding_box) {
    add(body.bounding_box.min);
    add(body.bounding_box.max);
  }
  if (control_points)
    for (const Surface& s : body.surfaces)
      if (const auto* nurbs = std::get_if<NurbsSurfaceData>(&s.data))
        for (const auto& p : nurbs->poles)
          if (p[3] > 0) add({p[0] / p[3], p[1] / p[3], p[2] / p[3]});
  if (lo[0] > hi[0]) return 0;
  return std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
}

class BodyBuilder {
 public:
  // `size`: the body's size, which sets the tolerances. `direct`: faces get
  // their parameter-space curves and seams here where they can; otherwise
  // every face is left to the repair.
  BodyBuilder(const Body& body, BodyMesh& mesh, double size, bool direct)
      : body_(body), mesh_(mesh), geometry_(body), direct_(direct) {
    tolerance_ = std::max(size * 1e-6, 1e-7);
    vertices_.resize(body.vertices.size());
    edges_.resize(body.edges.size());
    edge_failures_.resize(body.edges.size());
  }

  // The tolerance of the shapes built: a millionth of the body's size.
  double tolerance() const { return tolerance_; }
  // Points this close are one when curves are put on surfaces and repaired:
  // a tenth of a thousandth of the body's size (a tenth of the deflection),
  // far below what the mesh resolves, and loose enough that projecting
  // edges onto their surfaces settles on the first close point instead of
  // searching the whole surface again and again.
  double precision() const { return tolerance_ * 100; }
  // Faces whose curves on their surfaces could not be set up directly.
  const std::vector<TopoDS_Face>& faces_to_repair() const { return to_repair_; }
  // Whether a face has a loop whose edges do not join, on its surface or in
  // space (gaps in the data).
  bool loops_open() const { return loops_open_; }
  // Splits of edges that faces asked for to get their seams.
  const std::map<std::uint32_t, std::vector<double>>& splits_asked() const { return splits_asked_; }

  // All faces of all shells, each shell a compound member.
  TopoDS_Compound build() {
    for (std::uint32_t connex : body_.connexes) {
      if (connex >= body_.connex_pool.size()) continue;
      for (std::uint32_t shell_index : body_.connex_pool[connex].shells) {
        if (shell_index >= body_.shells.size()) continue;
        std::vector<FaceSlot>& slots = shells_.emplace_back();
        for (const Shell::FaceUse& use : body_.shells[shell_index].faces)
          slots.push_back({use.face, use.reversed, build_face(use.face)});
      }
    }
    return assembled();
  }

  // The body with the edges split that faces asked for to get their seams:
  // the faces that use those edges are built again, the others kept as built
  // (projecting edges onto B-spline surfaces is the costly part of building).
  TopoDS_Compound rebuilt_with_splits() {
    splits_ = std::move(splits_asked_);
    splits_asked_.clear();
    for (const auto& split : splits_) pieces_.erase(split.first);
    for (std::vector<FaceSlot>& slots : shells_)
      for (FaceSlot& slot : slots) {
        if (!slot.built || !uses_split_edge(slot.face)) continue;
        to_repair_.erase(std::remove(to_repair_.begin(), to_repair_.end(), *slot.built), to_repair_.end());
        slot.built = build_face(slot.face);
      }
    return assembled();
  }

 private:
  // A face of a stored shell as built (before it is turned for the shell),
  // or nothing when it was left out.
  struct FaceSlot {
    std::uint32_t face = kNone;
    bool reversed = false;
    std::optional<TopoDS_Face> built;
  };

  void leave_out(const std::string& reason) { ++mesh_.faces_left_out[reason]; }

  TopoDS_Compound assembled() {
    TopoDS_Compound compound;
    builder_.MakeCompound(compound);
    for (const std::vector<FaceSlot>& slots : shells_) {
      TopoDS_Shell shell;
      builder_.MakeShell(shell);
      bool any = false;
      for (const FaceSlot& slot : slots) {
        if (!slot.built) continue;
        builder_.Add(shell, slot.reversed ? TopoDS::Face(slot.built->Reversed()) : *slot.built);
        any = true;
      }
      if (any) builder_.Add(compound, shell);
    }
    return compound;
  }

  bool uses_split_edge(std::uint32_t face) const {
    for (std::uint32_t loop : body_.faces[face].loops)
      for (std::uint32_t coedge : body_.loops[loop].coedges)
        if (splits_.count(body_.coedges[coedge].edge) != 0) return true;
    return false;
  }

  TopoDS_Vertex vertex(std::uint32_t index) {
    std::optional<TopoDS_Vertex>& slot = vertices_[index];
    if (!slot) {
      const Vertex& v = body_.vertices[index];
      TopoDS_Vertex made;
      builder_.MakeVertex(made, gp_Pnt(v.point[0], v.point[1], v.point[2]), std::max(v.tolerance, tolerance_));
      slot = made;
    }
    return *slot;
  }

  // An edge on its 3D curve between its vertices; null with a reason when
  // its curve cannot be converted or does not meet its vertices.
  std::optional<TopoDS_Edge> edge(std::uint32_t index, std::string& reason) {
    if (edges_[index]) return edges_[index];
    if (!edge_failures_[index].empty()) {
      reason = edge_failures_[index];
      return std::nullopt;
    }
    const Edge& e = body_.edges[index];
    std::optional<TopoDS_Edge> made;
    if (e.curve == kNone) {
      reason = "an edge without a 3D curve";
    } else if (Handle(Geom_Curve) curve = geometry_.curve(e.curve, reason); !curve.IsNull()) {
      made = make_edge(e, curve);
      if (!made) reason = "an edge whose curve does not meet its vertices";
    } else {
      reason = "an edge of kind " + reason;
    }
    if (!made) {
      edge_failures_[index] = reason;
      return std::nullopt;
    }
    edges_[index] = made;
    edge_of_shape_[made->TShape().get()] = index;
    return made;
  }

  // The edge as built: whole, or in pieces between the parameters where it
  // is to be split, the pieces sharing new vertices.
  const std::vector<TopoDS_Edge>& pieces_of(std::uint32_t index, const TopoDS_Edge& whole) {
    auto [slot, added] = pieces_.try_emplace(index);
    if (!added) return slot->second;
    slot->second = {whole};
    const auto wanted = splits_.find(index);
    if (wanted == splits_.end()) return slot->second;
    double first, last;
    Handle(Geom_Curve) curve = BRep_Tool::Curve(whole, first, last);
    TopoDS_Vertex start, end;
    TopExp::Vertices(whole, start, end);
    if (curve.IsNull() || start.IsNull() || end.IsNull()) return slot->second;
    std::vector<double> at;
    for (double t : wanted->second)
      if (t > first && t < last) at.push_back(t);
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end(), [&](double a, double b) { return b - a <= 1e-9 * (last - first); }),
             at.end());
    std::vector<TopoDS_Edge> pieces;
    TopoDS_Vertex from = start;
    double from_t = first;
    for (std::size_t k = 0; k <= at.size(); ++k) {
      const double to_t = k < at.size() ? at[k] : last;
      TopoDS_Vertex to = end;
      if (k < at.size()) builder_.MakeVertex(to, curve->Value(to_t), tolerance_);
      BRepBuilderAPI_MakeEdge piece(curve, from, to, from_t, to_t);
      if (!piece.IsDone()) return slot->second;
      pieces.push_back(piece.Edge());
      from = to;
      from_t = to_t;
    }
    slot->second = std::move(pieces);
    return slot->second;
  }

  std::optional<TopoDS_Edge> make_edge(const Edge& e, const Handle(Geom_Curve) & curve) {
    const bool has_vertices = e.start_vertex != kNone && e.end_vertex != kNone;
    const auto& prm = body_.curves[e.curve].parameterization;
    const double first = prm.coeff_a * e.interval.min + prm.coeff_b;
    const double last = prm.coeff_a * e.interval.max + prm.coeff_b;
    try {
      if (has_vertices) {
        const TopoDS_Vertex v1 = vertex(e.start_vertex), v2 = vertex(e.end_vertex);
        BRepBuilderAPI_MakeEdge by_vertices(curve, v1, v2);
        if (by_vertices.IsDone()) return by_vertices.Edge();
        // A closed curve from a vertex back to itself (a closed B-spline
        // ends where it starts) runs over its whole interval.
        double from = std::min(first, last), to = std::max(first, last);
        if (!e.trimmed) {
          from = curve->FirstParameter();
          to = curve->LastParameter();
          if (!std::isfinite(from) || !std::isfinite(to) || std::abs(from) > 1e100 || std::abs(to) > 1e100)
            return std::nullopt;
        }
        BRepBuilderAPI_MakeEdge by_interval(curve, v1, v2, from, to);
        if (by_interval.IsDone()) return by_interval.Edge();
        return std::nullopt;
      }
      BRepBuilderAPI_MakeEdge free_edge =
          e.trimmed ? BRepBuilderAPI_MakeEdge(curve, std::min(first, last), std::max(first, last))
                    : BRepBuilderAPI_MakeEdge(curve);
      if (free_edge.IsDone()) return free_edge.Edge();
    } catch (const Standard_Failure&) {}
    return std::nullopt;
  }

  std::optional<TopoDS_Face> build_face(std::uint32_t index) {
    if (index >= body_.faces.size()) return std::nullopt;
    const Face& f = body_.faces[index];
    if (f.surface == kNone) {
      leave_out("without a surface");
      return std::nullopt;
    }
    std::string reason;
    Handle(Geom_Surface) surface = geometry_.surface(f.surface, reason);
    if (surface.IsNull()) {
      leave_out("of " + reason);
      return std::nullopt;
    }
    try {
      if (f.loops.empty()) return untrimmed_face(f, surface);
      LoopEdges loops;
      for (std::uint32_t loop_index : f.loops) {
        std::vector<TopoDS_Edge>& edges = loops.emplace_back();
        for (std::uint32_t coedge_index : body_.loops[loop_index].coedges) {
          const CoEdge& coedge = body_.coedges[coedge_index];
          std::optional<TopoDS_Edge> e = edge(coedge.edge, reason);
          if (!e) {
            leave_out("with " + reason);
            return std::nullopt;
          }
          const std::vector<TopoDS_Edge>& pieces = pieces_of(coedge.edge, *e);
          if (coedge.reversed)
            for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece)
              edges.push_back(TopoDS::Edge(piece->Reversed()));
          else
            edges.insert(edges.end(), pieces.begin(), pieces.end());
        }
      }
      if (direct_) {
        FaceAttempt attempt = face_with_parameter_curves(surface, loops, tolerance_, precision());
        if (attempt.face) return attempt.face;
        loops_open_ = loops_open_ || attempt.loops_open;
        if (attempt.split)
          if (const auto found = edge_of_shape_.find(attempt.split->edge.TShape().get()); found != edge_of_shape_.end())
            splits_asked_[found->second].push_back(attempt.split->parameter);
      }
      // Left to the general repair, which finds the curves itself.
      TopoDS_Face face;
      builder_.MakeFace(face, surface, tolerance_);
      for (const std::vector<TopoDS_Edge>& edges : loops) {
        TopoDS_Wire wire;
        builder_.MakeWire(wire);
        for (const TopoDS_Edge& e : edges) builder_.Add(wire, e);
        builder_.Add(face, wire);
      }
      to_repair_.push_back(face);
      return face;
    } catch (const Standard_Failure&) {
      leave_out("that Open CASCADE cannot build");
      return std::nullopt;
    }
  }

  // A face without loops covers its domain (or the whole of a bounded surface).
  std::optional<TopoDS_Face> untrimmed_face(const Face& f, const Handle(Geom_Surface) & surface) {
    double u1, u2, v1, v2;
    surface->Bounds(u1, u2, v1, v2);
    if (f.trimmed) {
      u1 = f.domain.min[0];
      v1 = f.domain.min[1];
      u2 = f.domain.max[0];
      v2 = f.domain.max[1];
    }
    if (!std::isfinite(u1) || !std::isfinite(u2) || !std::isfinite(v1) || !std::isfinite(v2) || std::abs(u1) > 1e100 ||
        std::abs(v2) > 1e100 || u1 >= u2 || v1 >= v2) {
      leave_out("without bounds");
      return std::nullopt;
    }
    BRepBuilderAPI_MakeFace make(surface, u1, u2, v1, v2, tolerance_);
    if (!make.IsDone()) {
      leave_out("that Open CASCADE cannot build");
      return std::nullopt;
    }
    return make.Face();
  }

  const Body& body_;
  BodyMesh& mesh_;
  GeometryConverter geometry_;
  BRep_Builder builder_;
  double tolerance_ = 1e-7;
  std::vector<std::optional<TopoDS_Vertex>> vertices_;
  std::vector<std::optional<TopoDS_Edge>> edges_;
  std::vector<std::string> edge_failures_;
  std::vector<TopoDS_Face> to_repair_;
  std::vector<std::vector<FaceSlot>> shells_;
  bool direct_ = true;
  bool loops_open_ = false;
  // Edges (by index) built in pieces, at these parameters of their curves,
  // so that faces on periodic surfaces can take seams there.
  std::map<std::uint32_t, std::vector<double>> splits_;
  std::map<std::uint32_t, std::vector<double>> splits_asked_;
  std::unordered_map<std::uint32_t, std::vector<TopoDS_Edge>> pieces_;
  std::unordered_map<const TopoDS_TShape*, std::uint32_t> edge_of_shape_;
};

// Appends the triangles of every meshed face, welding nodes closer than
// `weld` (faces meeting along an edge share its nodes, up to the tolerances
// of the vertices they end at), each triangle facing the way its face does.
void read_triangles(const TopoDS_Shape& shape, double weld, BodyMesh& mesh) {
  using Cell = std::array<std::int64_t, 3>;
  struct CellHash {
    std::size_t operator()(const Cell& c) const noexcept {
      return static_cast<std::size_t>(c[0] * 0x9E3779B97F4A7C15ll ^ c[1] * 0xC2B2AE3D27D4EB4Fll ^ c[2]);
    }
  };
  std::unordered_map<Cell, std::vector<std::uint32_t>, CellHash> cells;
  auto cell_of = [weld](const double* c) {
    return Cell{static_cast<std::int64_t>(std::floor(c[0] / weld)), static_cast<std::int64_t>(std::floor(c[1] / weld)),
                static_cast<std::int64_t>(std::floor(c[2] / weld))};
  };
  auto number = [&](const gp_Pnt& p) {
    const double c[3] = {p.X(), p.Y(), p.Z()};
    const Cell home = cell_of(c);
    for (std::int64_t dx = -1; dx <= 1; ++dx)
      for (std::int64_t dy = -1; dy <= 1; ++dy)
        for (std::int64_t dz = -1; dz <= 1; ++dz) {
          const auto found = cells.find(Cell{home[0] + dx, home[1] + dy, home[2] + dz});
          if (found == cells.end()) continue;
          for (std::uint32_t v : found->second) {
            const double* q = &mesh.coordinates[3 * std::size_t{v}];
            if (std::hypot(q[0] - c[0], q[1] - c[1], q[2] - c[2]) <= weld) return v;
          }
        }
    const auto v = static_cast<std::uint32_t>(mesh.coordinates.size() / 3);
    mesh.coordinates.insert(mesh.coordinates.end(), c, c + 3);
    cells[home].push_back(v);
    return v;
  };
  for (TopExp_Explorer faces(shape, TopAbs_FACE); faces.More(); faces.Next()) {
    const TopoDS_Face& face = TopoDS::Face(faces.Current());
    TopLoc_Location location;
    const Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(face, location);
    if (triangulation.IsNull() || triangulation->NbTriangles() == 0) {
      ++mesh.faces_left_out["that did not mesh"];
      continue;
    }
    ++mesh.faces_meshed;
    const gp_Trsf& trsf = location.Transformation();
    std::vector<std::uint32_t> nodes(static_cast<std::size_t>(triangulation->NbNodes()) + 1);
    for (int i = 1; i <= triangulation->NbNodes(); ++i)
      nodes[static_cast<std::size_t>(i)] = number(triangulation->Node(i).Transformed(trsf));
    const bool reversed = face.Orientation() == TopAbs_REVERSED;
    for (int t = 1; t <= triangulation->NbTriangles(); ++t) {
      int a, b, c;
      triangulation->Triangle(t).Get(a, b, c);
      if (reversed) std::swap(b, c);
      const std::uint32_t ia = nodes[static_cast<std::size_t>(a)], ib = nodes[static_cast<std::size_t>(b)],
                          ic = nodes[static_cast<std::size_t>(c)];
      if (ia == ib || ib == ic || ia == ic) continue;  // collapsed by welding
      mesh.triangles.insert(mesh.triangles.end(), {ia, ib, ic});
    }
  }
}

// Nodes this close are one: at least a thousandth of the deflection, as far as
// the shape's vertex tolerances reach (faces of one vertex may end anywhere
// within it), never beyond the deflection itself.
double weld_distance(const TopoDS_Shape& shape, double deflection) {
  double tolerance = 0;
  for (TopExp_Explorer vertices(shape, TopAbs_VERTEX); vertices.More(); vertices.Next())
    tolerance = std::max(tolerance, BRep_Tool::Tolerance(TopoDS::Vertex(vertices.Current())));
  return std::max(std::min(tolerance, deflection), std::max(deflection * 1e-3, 1e-12));
}

// The shape with the given faces repaired (curves on their surfaces found,
// missing seams added, loops ordered, closed and oriented); edges a repair
// replaces are replaced in the neighbouring faces too, so faces stay joined.
TopoDS_Shape repaired(const TopoDS_Shape& shape, const std::vector<TopoDS_Face>& faces, double precision) {
  Handle(ShapeBuild_ReShape) context = new ShapeBuild_ReShape;
  for (const TopoDS_Face& stored : faces) {
    // A face as earlier repairs left its edges.
    const TopoDS_Face face = TopoDS::Face(context->Apply(stored));
    ShapeFix_Face fix(face);
    fix.SetContext(context);
    fix.SetPrecision(precision);
    fix.Perform();
    context->Replace(face, fix.Result());
  }
  return context->Apply(shape);
}

// Each shell with its faces turned to agree with their neighbours across
// shared edges, as far as they can be (the stored orientations of a few
// faces disagree with the rest of their shell).
TopoDS_Shape consistently_oriented(const TopoDS_Shape& shape, double precision) {
  TopoDS_Compound result;
  BRep_Builder builder;
  builder.MakeCompound(result);
  for (TopoDS_Iterator shells(shape); shells.More(); shells.Next()) {
    if (shells.Value().ShapeType() != TopAbs_SHELL) {
      builder.Add(result, shells.Value());
      continue;
    }
    ShapeFix_Shell fix;
    fix.SetPrecision(precision);
    fix.FixFaceOrientation(TopoDS::Shell(shells.Value()));
    builder.Add(result, fix.Shape());
  }
  return result;
}

// The body built to the tolerances of `size`, its faces repaired where they
// need it and each shell's faces turned to agree.
TopoDS_Shape built_shape(const Body& body, double size, BodyMesh& mesh) {
  const std::map<std::string, std::uint64_t> left_out = mesh.faces_left_out;
  auto builder = std::make_unique<BodyBuilder>(body, mesh, size, true);
  TopoDS_Shape shape = builder->build();
  if (builder->loops_open()) {
    // Loops with gaps in the data: the faces around them only join up
    // when the whole body is repaired together.
    mesh.faces_left_out = left_out;
    builder = std::make_unique<BodyBuilder>(body, mesh, size, false);
    ShapeFix_Shape fix(builder->build());
    fix.SetPrecision(builder->precision());
    fix.Perform();
    return fix.Shape();
  }
  if (!builder->splits_asked().empty()) shape = builder->rebuilt_with_splits();
  if (!builder->faces_to_repair().empty()) shape = repaired(shape, builder->faces_to_repair(), builder->precision());
  return consistently_oriented(shape, builder->precision());
}

// Sizes beyond this are no size at all (Open CASCADE's infinite is 2e100).
constexpr double kUnbounded = 1e100;
// Points a body stores that span less than this share of its built shape say
// nothing of its size (a point, or one point stored twice, spans next to
// nothing): a deflection from their span would be over a hundred times finer
// than the shape asks, and its curved faces take as many times the triangles.
// Above it real bodies whose vertices sit on one side keep their meshes.
constexpr double kLeastStoredSpan = 1e-2;

// The diagonal of the box around the built shape (its faces' surfaces within
// their bounds, its edges' curves within their ranges); 0 when nothing was
// built, infinite when the shape reaches infinity.
double built_size(const TopoDS_Shape& shape) {
  Bnd_Box box;
  BRepBndLib::Add(shape, box, false);
  if (box.IsVoid()) return 0;
  if (box.IsOpen()) return HUGE_VAL;
  double x1, y1, z1, x2, y2, z2;
  box.Get(x1, y1, z1, x2, y2, z2);
  const double size = std::hypot(x2 - x1, y2 - y1, z2 - z1);
  return size < kUnbounded ? size : HUGE_VAL;
}

}  // namespace

void mesh_body(const Body& body, const MeshSettings& settings, BodyMesh& mesh) {
  const std::map<std::string, std::uint64_t> left_out = mesh.faces_left_out;
  try {
    double start = thread_cpu_seconds();
    // The deflection follows everything the body stores; the tolerances its
    // vertices and stored box alone (control points may lie well off it).
    double size = stored_size(body, true);
    TopoDS_Shape shape = built_shape(body, stored_size(body, false), mesh);
    const double extent = built_size(shape);
    if (!(extent < kUnbounded)) {
      mesh.seconds_building += thread_cpu_seconds() - start;
      mesh.faces_left_out = left_out;
      mesh.faces_left_out["of a body without a finite size"] += body.faces.size();
      return;
    }
    if (!(size < kUnbounded) || size < kLeastStoredSpan * extent) {
      // What the body stores spans next to nothing of its geometry (a sphere
      // bounded by one vertex, and no stored box): its size is that of its
      // built faces, and it is built again to the tolerances of that size.
      size = extent;
      mesh.faces_left_out = left_out;
      shape = built_shape(body, size, mesh);
    }
    mesh.seconds_building += thread_cpu_seconds() - start;

    const double deflection = size * settings.relative_deflection;
    start = thread_cpu_seconds();
    if (deflection > 0) {
      BRepMesh_IncrementalMesh mesher(shape, deflection, false, settings.angular_deflection, false);
    }
    mesh.seconds_meshing += thread_cpu_seconds() - start;

    start = thread_cpu_seconds();
    read_triangles(shape, weld_distance(shape, deflection), mesh);
    mesh.seconds_reading += thread_cpu_seconds() - start;
  } catch (const Standard_Failure&) {
    mesh.coordinates.clear();
    mesh.triangles.clear();
    mesh.faces_left_out["of a body that Open CASCADE cannot mesh"] += body.faces.size();
    mesh.faces_meshed = 0;
  }
}

}  // namespace brepmesh

extern "C" __attribute__((visibility("default"))) void veloxa_mesh_body(const prc::brep::Body& body,
                                                                        const brepmesh::MeshSettings& settings,
                                                                        brepmesh::BodyMesh& mesh) {
  brepmesh::mesh_body(body, settings, mesh);
}
