#include "compressed_normals.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <numbers>

namespace prc::compressed {

using namespace writer_math;

namespace {

// Larger angles are computed one by one rather than tabulated.
constexpr unsigned kMostTabulatedAngleBits = 12;

// The writers' lengths differ from true lengths by their single-precision
// squares: at most 2^-25 relative, so their unit vectors are within 3.1e-8
// of true ones, and in direction within rounding (1e-16, divided by the
// sine of the corner for a cross product). The margins below are several
// times what those differences can move a decision by.
//
// Edges shorter than this (squared) may be degenerate to the writers.
constexpr double kShortestEdgeSquared = 4.0 * FLT_EPSILON * FLT_EPSILON;
// Cosine sizes closer than this may compare either way under the writers'
// rounding (theirs move by at most 1.3e-7 each).
constexpr double kCosineMargin = 4e-6;
// Cosines this close to 1 in size may be "nearly straight" to the writers.
constexpr double kStraightMargin = 1e-5;
// A frame corner whose sine is below 1e-3 (squared here) may be degenerate
// to the writers, or turn their axes by more than rounding.
constexpr double kSmallestSineSquared = 1e-6;
// The writers' normal, scaled as the approximation is, lies within 6e-8 |n|
// of the approximation n (1e-7 |n| more for its single-precision storage): a
// dot product larger than 1e-6 |w| |n| has their sign.
constexpr double kSignMarginSquared = 1e-12;
// Products of three squared edge lengths above this are left to the exact
// arithmetic (the tests above would overflow).
constexpr double kLargestScale = 1e250;

// closer_to_right_angle(a, b) of the writers' cosines, from the squares of the
// true ones given as a_squared / scale and b_squared / scale (scale > 0):
// 1 or 0 when certain, -1 when their rounding decides. Squares that differ
// by more than twice the margin come from cosines that differ in size by
// more than the margin.
int certainly_closer(double a_squared, double b_squared, double scale) {
  const double straight = (1.0 - kStraightMargin) * (1.0 - kStraightMargin) * scale;
  if (a_squared > straight || b_squared > straight) return -1;
  const double difference = a_squared - b_squared;
  if (std::fabs(difference) <= 2.0 * kCosineMargin * scale) return -1;
  return difference < 0.0 ? 1 : 0;
}

// The frame axes the writers would use, in the directions of true unit
// vectors but not scaled to unit length (`x_length` and `z_length` are their
// lengths); false when the writers' rounding could give another frame (or
// the numbers are out of range for the tests).
bool approximate_frame(Vec3 p0, Vec3 p1, Vec3 p2, Vec3& x, Vec3& z, double& x_length, double& z_length) {
  const Vec3 d1 = p1 - p0;
  const Vec3 d2 = p2 - p0;
  const Vec3 d3 = p2 - p1;
  const double q1 = dot(d1, d1);
  const double q2 = dot(d2, d2);
  const double q3 = dot(d3, d3);
  if (!(q1 >= kShortestEdgeSquared && q2 >= kShortestEdgeSquared && q3 >= kShortestEdgeSquared)) return false;
  const double scale = q1 * q2 * q3;
  if (!(scale <= kLargestScale)) return false;
  // Squared cosines at the corners times q1 q2 q3: the comparisons need
  // no square root.
  const double d12 = dot(d1, d2);
  const double d31 = dot(d3, d1);
  const double d23 = dot(d2, d3);
  const double at0 = d12 * d12 * q3;
  const double at1 = d31 * d31 * q2;
  const double at2 = d23 * d23 * q1;
  int corner = -1;
  if (const int first = certainly_closer(at0, at1, scale); first == 1) {
    if (const int second = certainly_closer(at0, at2, scale); second == 1)
      corner = 0;
    else if (second == 0)
      corner = -2;
  } else if (first == 0) {
    corner = -2;
  }
  if (corner == -2) {
    const int third = certainly_closer(at1, at2, scale);
    corner = third < 0 ? -1 : (third == 1 ? 1 : 2);
  }
  if (corner < 0) {
    // The writers' own cosines decide (their edges are long enough to
    // be unit vectors to them).
    Vec3 e1 = d1, e2 = d2, e3 = d3;
    normalize(e1);
    normalize(e2);
    normalize(e3);
    corner = right_angle_corner(corner_cosine(e1, e2), corner_cosine(e3, -e1), corner_cosine(-e2, -e3));
  }
  double q_edge;
  double q_cross;
  switch (corner) {
    case 0:
      x = d1;
      q_edge = q1;
      z = cross(d1, d2);
      q_cross = q1 * q2;
      break;
    case 1:
      x = d3;
      q_edge = q3;
      z = cross(-d3, d1);
      q_cross = q3 * q1;
      break;
    default:
      x = -d2;
      q_edge = q2;
      z = cross(d2, d3);
      q_cross = q2 * q3;
  }
  const double z_squared = dot(z, z);
  if (!(z_squared >= kSmallestSineSquared * q_cross)) return false;
  x_length = std::sqrt(q_edge);
  z_length = std::sqrt(z_squared);
  return true;
}

Vec3 point_at(const double* points, std::uint32_t index) {
  const double* p = points + std::size_t{index} * 3;
  return {p[0], p[1], p[2]};
}

}  // namespace

// The writers' series cosine and sine of every angle of `bits` bits, made
// once per process; null for angles too large to tabulate.
const SeriesTable* series_table(unsigned bits) {
  static std::once_flag made[kMostTabulatedAngleBits + 1];
  static SeriesTable tables[kMostTabulatedAngleBits + 1];
  if (bits > kMostTabulatedAngleBits) return nullptr;
  std::call_once(made[bits], [bits] {
    const double divisor = std::ldexp(1.0, static_cast<int>(bits)) - 1;
    SeriesTable& table = tables[bits];
    for (std::uint32_t angle = 0; angle < (std::uint32_t{1} << bits); ++angle) {
      const double radians = static_cast<double>(angle) * (std::numbers::pi / 2.0) / divisor;
      table.cosines.push_back(series_cos(radians));
      table.sines.push_back(series_sin(radians));
    }
  });
  return &tables[bits];
}

void StoredNormals::reset(unsigned angle_bits, std::size_t capacity) {
  size_ = 0;
  if (capacity > capacity_) {
    normals_.reset();  // the old room is not kept while the new one is made
    capacity_ = 0;
    normals_.reset(new Normal[capacity]);
    capacity_ = capacity;
  }
  angle_divisor_ = std::ldexp(1.0, static_cast<int>(angle_bits)) - 1;
  series_ = series_table(angle_bits);
}

// Raw angles may be stored in more bits than their size says: those are
// computed one by one as well.
double StoredNormals::cosine(std::uint16_t angle) const {
  if (series_ && angle < series_->cosines.size()) return series_->cosines[angle];
  return series_cos(static_cast<double>(angle) * (std::numbers::pi / 2.0) / angle_divisor_);
}

double StoredNormals::sine(std::uint16_t angle) const {
  if (series_ && angle < series_->sines.size()) return series_->sines[angle];
  return series_sin(static_cast<double>(angle) * (std::numbers::pi / 2.0) / angle_divisor_);
}

NormalCode StoredNormals::code(const Normal& normal) const {
  NormalCode code;
  code.theta = static_cast<double>(normal.theta) * (std::numbers::pi / 2.0) / angle_divisor_;
  code.phi = static_cast<double>(normal.phi) * (std::numbers::pi / 2.0) / angle_divisor_;
  code.triangle_reversed = (normal.flags & kTriangleReversed) != 0;
  code.x_reversed = (normal.flags & kXReversed) != 0;
  code.y_reversed = (normal.flags & kYReversed) != 0;
  return code;
}

Vec3 StoredNormals::exact(const Normal& normal, const double* points) const {
  return writer_normal(point_at(points, normal.corners[0]), point_at(points, normal.corners[1]),
                       point_at(points, normal.corners[2]), code(normal));
}

// The writers' series values are used as they are, so the approximation
// differs from their normal only by their rounding of lengths. It is kept
// scaled by |x| |z| (only its direction decides), which spares dividing
// the axes by their lengths: with unit axes x', y' = z' * x', z', the normal
// a x' + b y' + c z' times |x| |z| is a |z| x + b (z * x) + c |x| z.
void StoredNormals::approximate(Normal& normal, const double* points) {
  Vec3 x, z;
  double x_length, z_length;
  if (!approximate_frame(point_at(points, normal.corners[0]), point_at(points, normal.corners[1]),
                         point_at(points, normal.corners[2]), x, z, x_length, z_length)) {
    normal.flags |= kExactOnly | kComputed;
    return;
  }
  if (normal.flags & kTriangleReversed) z = -z;
  Vec3 y = cross(z, x);
  if (normal.flags & kXReversed) x = -x;
  if (normal.flags & kYReversed) y = -y;
  const double cos_phi = cosine(normal.phi);
  const Vec3 n = (cosine(normal.theta) * cos_phi * z_length) * x + (sine(normal.theta) * cos_phi) * y +
                 (sine(normal.phi) * x_length) * z;
  normal.approximate[0] = static_cast<float>(n.x);
  normal.approximate[1] = static_cast<float>(n.y);
  normal.approximate[2] = static_cast<float>(n.z);
  normal.flags |= kComputed;
}

// The writers' normal is a x' + b y' + c z' in their frame on its triangle,
// whose z' is the triangle's unit normal (whichever corner the frame is taken
// at) reversed by a flag, and whose x' and y' lie in the triangle's plane.
// With c = sin(phi) >= 0 and |a x' + b y'| <= |cos(phi)|, the sign of
// dot(w, normal) is that of c dot(w, z') whenever w lies close enough to the
// triangle's normal: c |dot(w, z')| > |cos(phi)| |w * z'| plus a margin. Then
// no frame needs to be built, which is most uses (a planar face's triangles,
// and the neighbours on a smooth surface of the triangle a normal is given
// in).
bool StoredNormals::set_triangle_plane(Normal& normal, const double* points) const {
  // Only for the angles tabulated: for each of them the series sine and
  // cosine squared add up to at most 1 (checked for every one), so the
  // in-plane part is at most cos(phi) long.
  if (!series_ || normal.theta >= series_->cosines.size() || normal.phi >= series_->cosines.size()) return false;
  const Vec3 p0 = point_at(points, normal.corners[0]);
  const Vec3 d1 = point_at(points, normal.corners[1]) - p0;
  const Vec3 d2 = point_at(points, normal.corners[2]) - p0;
  const Vec3 d3 = d2 - d1;
  const double q1 = dot(d1, d1);
  const double q2 = dot(d2, d2);
  const double q3 = dot(d3, d3);
  if (!(q1 >= kShortestEdgeSquared && q2 >= kShortestEdgeSquared && q3 >= kShortestEdgeSquared)) return false;
  // The writers' frame is the usual one at every corner: no corner's sine
  // below 1e-3.
  const Vec3 z = cross(d1, d2);
  const double z_squared = dot(z, z);
  const double largest = std::max({q1 * q2, q2 * q3, q3 * q1});
  if (!(largest <= kLargestScale && z_squared >= kSmallestSineSquared * largest)) return false;
  const double inverse_length = 1.0 / std::sqrt(z_squared);
  normal.approximate[0] = static_cast<float>(z.x * inverse_length);
  normal.approximate[1] = static_cast<float>(z.y * inverse_length);
  normal.approximate[2] = static_cast<float>(z.z * inverse_length);
  normal.flags |= kTrianglePlane | kComputed;
  return true;
}

bool StoredNormals::opposes_off_plane(Normal& normal, Vec3 w, const double* points) {
  // The triangle's plane did not settle it: the approximation (or the exact
  // normal) decides from now on.
  if (normal.flags & kTrianglePlane) normal.flags &= static_cast<std::uint8_t>(~(kTrianglePlane | kComputed));
  if (!(normal.flags & kComputed)) approximate(normal, points);
  if (!(normal.flags & kExactOnly)) {
    const Vec3 n{normal.approximate[0], normal.approximate[1], normal.approximate[2]};
    const double d = dot(w, n);
    // Also false for overflow, underflow and NaN: the exact test decides.
    if (d * d > kSignMarginSquared * dot(w, w) * dot(n, n)) return d < 0.0;
  }
  return dot(w, exact(normal, points)) < 0.0;
}

}  // namespace prc::compressed
