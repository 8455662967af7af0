#include "extract/placement.h"

#include <cmath>
#include <cstring>

#include "a3d/a3d_entry_table.h"

namespace {

template <typename Record>
void prepare_record(Record& record, A3DUns16 size_value) {
  std::memset(&record, 0, sizeof record);
  record.m_usStructSize = size_value;
}

bool is_identity(const A3DDouble* m) {
  for (int i = 0; i < 16; ++i)
    if (m[i] != (i % 5 == 0 ? 1.0 : 0.0)) return false;
  return true;
}

void set_column(Placement& p, int column, const A3DVector3dData& v, A3DDouble scale) {
  p.m[4 * column + 0] = v.m_dX * scale;
  p.m[4 * column + 1] = v.m_dY * scale;
  p.m[4 * column + 2] = v.m_dZ * scale;
  p.m[4 * column + 3] = 0;
}

// Columns X, Y and Z scaled per axis, the origin last; Z = X x Y, or Y x X
// for a mirroring transformation.
void cartesian_placement(const A3DMiscCartesianTransformationData& data, Placement& p) {
  const A3DVector3dData& x = data.m_sXVector;
  const A3DVector3dData& y = data.m_sYVector;
  A3DVector3dData z = {x.m_dY * y.m_dZ - x.m_dZ * y.m_dY, x.m_dZ * y.m_dX - x.m_dX * y.m_dZ,
                       x.m_dX * y.m_dY - x.m_dY * y.m_dX};
  if (data.m_ucBehaviour & kA3DTransformationMirror) z = {-z.m_dX, -z.m_dY, -z.m_dZ};
  set_column(p, 0, x, data.m_sScale.m_dX);
  set_column(p, 1, y, data.m_sScale.m_dY);
  set_column(p, 2, z, data.m_sScale.m_dZ);
  set_column(p, 3, data.m_sOrigin, 1);
  p.m[15] = 1;
}

}  // namespace

Placement identity_placement() {
  Placement p;
  for (int i = 0; i < 16; ++i) p.m[i] = i % 5 == 0 ? 1.0 : 0.0;
  p.identity = true;
  return p;
}

Placement compose_placements(const Placement& outer, const Placement& inner) {
  if (inner.identity) return outer;
  if (outer.identity) return inner;
  Placement p;
  for (int column = 0; column < 4; ++column)
    for (int row = 0; row < 4; ++row) {
      A3DDouble sum = 0;
      for (int k = 0; k < 4; ++k) sum += outer.m[4 * k + row] * inner.m[4 * column + k];
      p.m[4 * column + row] = sum;
    }
  p.identity = is_identity(p.m);
  return p;
}

bool reverses_orientation(const Placement& placement) {
  const A3DDouble* m = placement.m;
  // Laplace expansion along pairs of columns: 2x2 minors of columns 0,1 and 2,3.
  auto minor = [m](int c0, int c1, int r0, int r1) {
    return m[4 * c0 + r0] * m[4 * c1 + r1] - m[4 * c0 + r1] * m[4 * c1 + r0];
  };
  A3DDouble determinant = 0;
  const int pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  const A3DDouble signs[6] = {1, -1, 1, 1, -1, 1};
  for (int i = 0; i < 6; ++i) {
    const int* rows = pairs[i];
    const int* other = pairs[5 - i];
    determinant += signs[i] * minor(0, 1, rows[0], rows[1]) * minor(2, 3, other[0], other[1]);
  }
  return determinant < 0;
}

int read_transformation(const A3DMiscTransformation* transformation, Placement& placement) {
  A3DInt32 type = 0;
  if (A3D_ENTRY(A3DEntityGetType)(transformation, &type) != A3D_SUCCESS) {
    LastError = "Unable to get transformation type";
    return 0;
  }
  if (type == kA3DTypeMiscCartesianTransformation) {
    A3DMiscCartesianTransformationData data;
    prepare_record(data, kA3DMiscCartesianTransformationDataSize);
    if (A3D_ENTRY(A3DMiscCartesianTransformationGet)(transformation, &data) != A3D_SUCCESS) {
      LastError = "Unable to retrieve transformation data";
      return 0;
    }
    cartesian_placement(data, placement);
    A3D_ENTRY(A3DMiscCartesianTransformationGet)(nullptr, &data);
  } else if (type == kA3DTypeMiscGeneralTransformation) {
    A3DMiscGeneralTransformationData data;
    prepare_record(data, kA3DMiscGeneralTransformationDataSize);
    if (A3D_ENTRY(A3DMiscGeneralTransformationGet)(transformation, &data) != A3D_SUCCESS) {
      LastError = "Unable to retrieve transformation data";
      return 0;
    }
    std::memcpy(placement.m, data.m_adCoeff, sizeof placement.m);
    A3D_ENTRY(A3DMiscGeneralTransformationGet)(nullptr, &data);
  } else {
    LastError = "Unsupported transformation type";
    return 0;
  }
  placement.identity = is_identity(placement.m);
  return 1;
}

int read_coordinate_system(const A3DRiCoordinateSystem* coordinate_system, Placement& placement) {
  A3DRiCoordinateSystemData data;
  prepare_record(data, kA3DRiCoordinateSystemDataSize);
  if (A3D_ENTRY(A3DRiCoordinateSystemGet)(coordinate_system, &data) != A3D_SUCCESS) {
    LastError = "Unable to retrieve coordinate system data";
    return 0;
  }
  int result = 1;
  if (data.m_pTransformation == nullptr)
    placement = identity_placement();
  else
    result = read_transformation(data.m_pTransformation, placement);
  A3D_ENTRY(A3DRiCoordinateSystemGet)(nullptr, &data);
  return result;
}

int place_point(const Placement& p, const A3DDouble* xyz, ON_3dPoint& placed) {
  const A3DDouble* m = p.m;
  const A3DDouble x = xyz[0], y = xyz[1], z = xyz[2];
  placed.x = m[0] * x + m[4] * y + m[8] * z + m[12];
  placed.y = m[1] * x + m[5] * y + m[9] * z + m[13];
  placed.z = m[2] * x + m[6] * y + m[10] * z + m[14];
  if (is_affine(p)) return 1;
  const A3DDouble w = m[3] * x + m[7] * y + m[11] * z + m[15];
  if (w == 0 || !std::isfinite(w)) return 0;
  placed.x /= w;
  placed.y /= w;
  placed.z /= w;
  return 1;
}
