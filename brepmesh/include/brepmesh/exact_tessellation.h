#pragma once

// Tessellations computed from exact geometry. The meshing itself lives in a
// module built with Open CASCADE, loaded on first need, so programs that load
// only tessellated models never load it.

#include <cstdint>
#include <map>
#include <string>

#include "prc/model.h"

namespace brepmesh {

struct ExactTessellationReport {
  std::uint64_t items = 0;  // items that received a tessellation
  std::uint64_t faces_meshed = 0;
  // Faces left out, by reason ("of kind blend02", "with an edge of kind
  // helix", ...), each counted once per body.
  std::map<std::string, std::uint64_t> faces_left_out;
  // Why no tessellation could be computed at all (the module is missing),
  // or empty.
  std::string error;
  // Processor seconds spent in building shapes, in the mesher alone, and in reading
  // triangles back, summed over the bodies.
  double seconds_building = 0;
  double seconds_meshing = 0;
  double seconds_reading = 0;
};

// Whether an item of `model` has exact geometry and no tessellation.
bool needs_exact_tessellation(const prc::Model& model);

// Gives every representation item with exact geometry (a body of B-rep data)
// and no tessellation a 3D triangle tessellation (type 172) meshed from its
// body, owned by the item's file structure. Items that have a tessellation
// keep it. A body used by several items is meshed once. The chordal
// deflection is `relative_deflection` times the body's diagonal, the angular
// limit `angular_deflection` radians.
ExactTessellationReport tessellate_exact_geometry(prc::Model& model, double relative_deflection = 1e-3,
                                                  double angular_deflection = 0.35);

// The same for one body, without attaching anything: the tessellation and
// the counts (for comparisons and benchmarks).
ExactTessellationReport tessellate_body(const prc::brep::Body& body, prc::Tessellation& tessellation,
                                        double relative_deflection = 1e-3, double angular_deflection = 0.35);

// Lines such as "2 faces of kind blend02 not tessellated", one per reason.
std::string left_out_text(const ExactTessellationReport& report);

}  // namespace brepmesh
