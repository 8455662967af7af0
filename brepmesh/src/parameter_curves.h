#pragma once

// A face built directly on its surface: every edge of its loops gets its
// curve in the surface's parameter space, periodic surfaces get the seam a
// face between two loops around them needs, and the loops are checked to
// close and to run the right way round. A face that fails any of this is
// left to the general shape repair.

#include <Geom_Surface.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>

#include <optional>
#include <vector>

namespace brepmesh {

// The edges of each loop in loop order, each oriented the way the loop runs.
using LoopEdges = std::vector<std::vector<TopoDS_Edge>>;

// A point where an edge must be split for a face to get its seam.
struct EdgeSplit {
  TopoDS_Edge edge;
  double parameter = 0;  // on the edge's 3D curve
};

// The face, or nothing when it needs the general repair; then `split` or
// `loops_open` may say why.
struct FaceAttempt {
  std::optional<TopoDS_Face> face;
  // A face between two loops whose vertices do not line up across the
  // seam: with this edge split, it can be built.
  std::optional<EdgeSplit> split;
  // A loop whose edges do not join, on the surface or in space (gaps in
  // the data).
  bool loops_open = false;
};

// `precision` is how far apart points may be and still be one (loop
// closure, seam alignment).
FaceAttempt face_with_parameter_curves(const Handle(Geom_Surface) & surface, const LoopEdges& loops, double tolerance,
                                       double precision);

}  // namespace brepmesh
