// Transformations: reading the stored forms (Cartesian 202, general 207) and
// the 4x4 matrix they stand for.

#include "section_reader.h"

namespace prc {

namespace {

std::array<double, 3> cross(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

std::array<double, 3> read_vector(BitReader& bits) {
  std::array<double, 3> v;
  for (double& c : v) c = bits.read_double();
  return v;
}

}  // namespace

std::array<double, 16> Transformation::matrix() const noexcept {
  if (type == type::kGeneralTransformation) return coefficients;
  std::array<double, 3> z = z_axis;
  if (!(behaviour & kNonOrthogonal)) {
    z = cross(x_axis, y_axis);
    if (behaviour & kMirror) z = {-z[0], -z[1], -z[2]};
  }
  const std::array<const std::array<double, 3>*, 3> axes{&x_axis, &y_axis, &z};
  std::array<double, 16> m{};
  for (int column = 0; column < 3; ++column)
    for (int row = 0; row < 3; ++row) m[4 * column + row] = (*axes[column])[row] * scale[column] * uniform_scale;
  for (int row = 0; row < 3; ++row) m[12 + row] = origin[row];
  for (int column = 0; column < 4; ++column) m[4 * column + 3] = homogeneous[column];
  return m;
}

// Character behaviour, then the parts the behaviour bits announce, in
// stored order.
void SectionReader::read_cartesian_transformation(Transformation& t) {
  t.type = type::kCartesianTransformation;
  t.behaviour = bits.read_character();
  if (t.behaviour & Transformation::kTranslate) t.origin = read_vector(bits);
  if (t.behaviour & Transformation::kNonOrthogonal) {
    t.x_axis = read_vector(bits);
    t.y_axis = read_vector(bits);
    t.z_axis = read_vector(bits);
  } else if (t.behaviour & Transformation::kRotate) {
    t.x_axis = read_vector(bits);
    t.y_axis = read_vector(bits);
  }
  if (t.behaviour & Transformation::kNonUniformScale) t.scale = read_vector(bits);
  if (t.behaviour & Transformation::kScale) t.uniform_scale = bits.read_double();
  if (t.behaviour & Transformation::kHomogeneous)
    for (double& c : t.homogeneous) c = bits.read_double();
}

Transformation SectionReader::read_transformation() {
  Transformation t;
  const std::size_t at = bits.bit_position();
  t.type = bits.read_unsigned_integer();
  if (t.type == type::kCartesianTransformation) {
    read_cartesian_transformation(t);
  } else if (t.type == type::kGeneralTransformation) {
    for (double& c : t.coefficients) c = bits.read_double();
  } else {
    unknown_type(t.type, "transformation", at);
  }
  run_schema(t.type);
  return t;
}

}  // namespace prc
