#pragma once

// Turns a decoded compressed B-rep into the exact-geometry model of a body:
// surfaces placed and sized from the stored axes and the boundary vertices,
// compressed curves into lines and circles, loops into co-edges chained end
// to start, and the implicit boundaries of iso planes and iso cylinders
// derived from the stored ones. Faces that cannot be built that way are left
// out and named in Body::unconverted_faces.

#include "compressed_brep.h"
#include "prc/brep.h"

namespace prc::compressed {

void build_body(const CompressedBrep& compressed, brep::Body& body);

}  // namespace prc::compressed
