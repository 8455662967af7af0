#include "extract/tessellation_conversion.h"

#include <cstring>
#include <utility>

#include "a3d/a3d_entry_table.h"

namespace {

// Triangle index layout: six entries per triangle, (normal, point) for each of
// its three corners. A point entry is the position of the corner's x
// coordinate in the coordinate array.
constexpr A3DUns32 kEntriesPerTriangle = 6;
constexpr A3DUns32 kCoordinatesPerVertex = 3;

// Fills `mesh` with the vertices and triangles of the two records, each
// vertex placed in double precision before it is narrowed into the mesh.
// Returns 0 with LastError set when a corner names a vertex the coordinates do
// not hold or the placement sends a vertex to infinity.
int build_mesh(const A3DTessBaseData& base, const A3DTess3DData& tess3d, const Placement& placement, ON_Mesh& mesh) {
  const A3DUns32 vertex_count = base.m_uiCoordSize / kCoordinatesPerVertex;
  const A3DUns32 face_count = tess3d.m_uiTriangulatedIndexSize / kEntriesPerTriangle;
  const A3DDouble* coords = base.m_pdCoords;
  const A3DUns32* entries = tess3d.m_puiTriangulatedIndexes;

  if (placement.identity) {
    for (A3DUns32 i = 0; i < vertex_count; ++i) {
      const A3DDouble* xyz = coords + static_cast<std::size_t>(i) * kCoordinatesPerVertex;
      mesh.SetVertex(static_cast<int>(i), ON_3dPoint(xyz[0], xyz[1], xyz[2]));
    }
  } else if (is_affine(placement)) {
    // The common case, with the matrix in locals: a multiply and an add per term.
    const A3DDouble* m = placement.m;
    const A3DDouble m0 = m[0], m1 = m[1], m2 = m[2], m4 = m[4], m5 = m[5], m6 = m[6];
    const A3DDouble m8 = m[8], m9 = m[9], m10 = m[10], m12 = m[12], m13 = m[13], m14 = m[14];
    for (A3DUns32 i = 0; i < vertex_count; ++i) {
      const A3DDouble* xyz = coords + static_cast<std::size_t>(i) * kCoordinatesPerVertex;
      const A3DDouble x = xyz[0], y = xyz[1], z = xyz[2];
      mesh.SetVertex(static_cast<int>(i), ON_3dPoint(m0 * x + m4 * y + m8 * z + m12, m1 * x + m5 * y + m9 * z + m13,
                                                     m2 * x + m6 * y + m10 * z + m14));
    }
  } else {
    for (A3DUns32 i = 0; i < vertex_count; ++i) {
      ON_3dPoint point;
      if (!place_point(placement, coords + static_cast<std::size_t>(i) * kCoordinatesPerVertex, point)) {
        LastError = "Invalid model file [placement sends a vertex to infinity]";
        return 0;
      }
      mesh.SetVertex(static_cast<int>(i), point);
    }
  }
  // A mirroring placement turns faces inside out unless their corners are reversed.
  const bool reverse = !placement.identity && reverses_orientation(placement);
  for (A3DUns32 f = 0; f < face_count; ++f) {
    const A3DUns32* group = entries + static_cast<std::size_t>(f) * kEntriesPerTriangle;
    const A3DUns32 a = group[1] / kCoordinatesPerVertex;
    const A3DUns32 b = group[3] / kCoordinatesPerVertex;
    const A3DUns32 c = group[5] / kCoordinatesPerVertex;
    if (a >= vertex_count || b >= vertex_count || c >= vertex_count) {
      LastError = "Invalid tesselation data [vertex index out of range]";
      return 0;
    }
    if (reverse)
      mesh.SetTriangle(static_cast<int>(f), static_cast<int>(a), static_cast<int>(c), static_cast<int>(b));
    else
      mesh.SetTriangle(static_cast<int>(f), static_cast<int>(a), static_cast<int>(b), static_cast<int>(c));
  }
  return 1;
}

}  // namespace

int ConvertTessellation(const A3DTessBase* tessellation, const Placement& placement, MeshList& meshes) {
  // A null entity is how a Get entry is told to release a record, so a null
  // tessellation never reaches the library: there is nothing to convert.
  if (tessellation == nullptr) return 1;

  A3DTessBaseData base;
  std::memset(&base, 0, sizeof base);
  base.m_usStructSize = kA3DTessBaseDataSize;
  if (A3D_ENTRY(A3DTessBaseGet)(tessellation, &base) != A3D_SUCCESS) {
    LastError = "Unable to retrieve tesselation data";
    return 0;
  }

  A3DInt32 type = 0;
  if (A3D_ENTRY(A3DEntityGetType)(tessellation, &type) != A3D_SUCCESS) {
    LastError = "Unable to get tesselation type";
    A3D_ENTRY(A3DTessBaseGet)(nullptr, &base);
    return 0;
  }
  if (type != kA3DTypeTess3D) {
    LastError = "Unsupported tesselation type";
    A3D_ENTRY(A3DTessBaseGet)(nullptr, &base);
    return 0;
  }

  A3DTess3DData tess3d;
  std::memset(&tess3d, 0, sizeof tess3d);
  tess3d.m_usStructSize = kA3DTess3DDataSize;
  if (A3D_ENTRY(A3DTess3DGet)(tessellation, &tess3d) != A3D_SUCCESS) {
    LastError = "Unable to retrieve tesselation 3d data";
    A3D_ENTRY(A3DTessBaseGet)(nullptr, &base);
    return 0;
  }

  int result = 1;
  {
    // Created with its final capacities, so filling it never grows an array.
    ON_Mesh mesh(static_cast<int>(tess3d.m_uiTriangulatedIndexSize / kEntriesPerTriangle),
                 static_cast<int>(base.m_uiCoordSize / kCoordinatesPerVertex), false, false);
    if (build_mesh(base, tess3d, placement, mesh))
      meshes.Append(std::move(mesh));
    else
      result = 0;
    A3D_ENTRY(A3DTess3DGet)(nullptr, &tess3d);
  }
  A3D_ENTRY(A3DTessBaseGet)(nullptr, &base);
  return result;
}
