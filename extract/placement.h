// Where a tessellation's coordinates go: the occurrence locations and the
// coordinate systems above it, composed from the root down into one 4x4
// matrix in double precision.
#pragma once

#include "A3DSDK.h"
#include "plugin_state.h"

struct Placement {
  A3DDouble m[16];  // column by column: X, Y, Z axes and the translation; the bottom row last in each
  bool identity;    // m is the identity: coordinates pass unchanged
};

Placement identity_placement();

// The placement of something placed by `inner` inside `outer`: outer x inner.
Placement compose_placements(const Placement& outer, const Placement& inner);

// Whether the placement mirrors: its determinant is negative, so a triangle's
// corners must be taken in reverse order to keep it facing outwards.
bool reverses_orientation(const Placement& placement);

// The placement a transformation stands for (Cartesian or general, as the
// library reports its type). 1, or 0 with LastError set.
int read_transformation(const A3DMiscTransformation* transformation, Placement& placement);

// The placement of a coordinate system: its transformation. 1, or 0 with
// LastError set.
int read_coordinate_system(const A3DRiCoordinateSystem* coordinate_system, Placement& placement);

// Whether the bottom row is 0 0 0 1: no homogeneous division.
inline bool is_affine(const Placement& placement) {
  const A3DDouble* m = placement.m;
  return m[3] == 0 && m[7] == 0 && m[11] == 0 && m[15] == 1;
}

// Places the point (x, y, z). 0 when the placement's homogeneous part sends
// it to infinity.
int place_point(const Placement& placement, const A3DDouble* xyz, ON_3dPoint& placed);
