// The vector arithmetic of the writers of highly compressed tessellations,
// repeated exactly: lengths from single-precision squares by Newton
// iteration, series sine and cosine, and the frames built from them. Decoded
// points depend on every rounding of it.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace prc::writer_math {

// Vectors shorter than this count as degenerate (single-precision epsilon,
// as the writers use).
inline constexpr double kDegenerateLength = FLT_EPSILON;

struct Vec3 {
  double x, y, z;
};

inline Vec3 operator+(Vec3 a, Vec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator-(Vec3 a) {
  return {-a.x, -a.y, -a.z};
}
inline Vec3 operator*(double s, Vec3 a) {
  return {s * a.x, s * a.y, s * a.z};
}
inline double dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec3 midpoint(Vec3 a, Vec3 b) {
  return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0, (a.z + b.z) / 2.0};
}

// Length as the writers compute it: the square root of the squared length
// rounded to single precision, by Newton iteration from a guess with the
// exponent halved, stopping when an iterate repeats (-1 when none does within
// 100 steps). Decoded points depend on every rounding of it: the traversal
// amplifies last-bit differences, so a plain square root lets long meshes
// drift apart.
inline double newton_length(double target, double guess) {
  for (int i = 0; i < 100; ++i) {
    const double next = (guess + target / guess) / 2;
    if (next == guess) return next;
    guess = next;
  }
  return -1.0;
}

inline double writer_length(Vec3 v) {
  const float squared = static_cast<float>(v.x * v.x + v.y * v.y + v.z * v.z);
  if (squared == 1.0f) return 1.0;  // unit vectors, the most common case
  const double target = squared;
  // Every path of the iteration ends at the value it reaches from the
  // correctly rounded root in one or two steps (checked for every float), so
  // start there; anything that does not settle at once takes the full path.
  // Returning `guess` rather than the equal `next` lets the processor go on
  // with the root while the division that confirms it is still running.
  double guess = std::sqrt(target);
  for (int i = 0; i < 4; ++i) {
    const double next = (guess + target / guess) / 2;
    if (next == guess) return guess;
    guess = next;
  }
  std::uint32_t bits = std::bit_cast<std::uint32_t>(squared);
  const std::uint32_t exponent = (bits >> 23) & 0xFFu;
  if (exponent > 127) bits = (bits & ~(0xFFu << 23)) | ((((exponent - 127) / 2) + 127) << 23);
  return newton_length(target, std::bit_cast<float>(bits));
}

// Scales v to unit length; false (v unchanged) when it is degenerate.
inline bool normalize(Vec3& v) {
  const double length = writer_length(v);
  if (!(length >= kDegenerateLength)) return false;
  if (length != 1.0) v = {v.x / length, v.y / length, v.z / length};
  return true;
}

// Frame used when the preferred one is degenerate: from a renormalised copy
// of x, z = x * (0, 1, 0), or x * second_helper when x is parallel to y, and
// y = z * x.
inline void fallback_frame(Vec3 x, Vec3 second_helper, Vec3& y, Vec3& z) {
  normalize(x);
  z = cross(x, Vec3{0, 1, 0});
  if (!normalize(z)) {
    z = cross(x, second_helper);
    normalize(z);
  }
  y = cross(z, x);
  normalize(y);
}

// Series sine and cosine for angles in [0, pi/2], switching to the
// complementary angle above pi/4, as the writers evaluate them.
inline double series_sin(double x);
inline double series_cos(double x) {
  if (x > std::numbers::pi / 4) return series_sin(std::numbers::pi / 2 - x);
  return 1.0 - (x * x) / 2.0 + (x * x * x * x) / 24.0 - (x * x * x * x * x * x) / 720.0;
}
inline double series_sin(double x) {
  if (x > std::numbers::pi / 4) return series_cos(std::numbers::pi / 2 - x);
  return x - (x * x * x) / 6.0 + (x * x * x * x * x) / 120.0 - (x * x * x * x * x * x * x) / 5040.0;
}

// Cosine of the angle between two directions, each renormalised.
inline double corner_cosine(Vec3 a, Vec3 b) {
  normalize(a);
  normalize(b);
  return dot(a, b);
}

inline bool nearly_straight(double cosine) {
  return cosine > 1.0 - 1e-12 || cosine < -1.0 + 1e-12;
}

// How far an angle is from a right angle; an almost straight angle counts as
// the farthest.
inline double off_right_angle(double cosine) {
  if (nearly_straight(cosine)) return std::numbers::pi / 2;
  return std::fabs(std::fabs(std::acos(cosine)) - std::numbers::pi / 2);
}

// off_right_angle(a) < off_right_angle(b). The distance grows with the size of
// the cosine, so the arc cosines are needed only when the cosines are too
// close for rounding to be ruled out.
inline bool closer_to_right_angle(double a, double b) {
  const bool straight_a = nearly_straight(a);
  const bool straight_b = nearly_straight(b);
  if (straight_a || straight_b) return !straight_a;
  const double size_a = std::fabs(a);
  const double size_b = std::fabs(b);
  if (std::fabs(size_a - size_b) > 1e-9) return size_a < size_b;
  return off_right_angle(a) < off_right_angle(b);
}

// A normal as the writers store it for a corner: two angles in a frame of
// the triangle taken at its corner closest to a right angle, and flags that
// reverse the frame's z (the triangle's side), x and y.
struct NormalCode {
  double theta = 0.0;
  double phi = 0.0;
  bool triangle_reversed = false;
  bool x_reversed = false;
  bool y_reversed = false;
};

// The corner of the triangle p0 p1 p2 whose frame a stored normal uses (0,
// 1 or 2), from the cosines at the corners; the writers' choice whenever
// the cosines are theirs.
inline int right_angle_corner(double at0, double at1, double at2) {
  if (closer_to_right_angle(at0, at1) && closer_to_right_angle(at0, at2)) return 0;
  return closer_to_right_angle(at1, at2) ? 1 : 2;
}

// The unit normal the writers mean by `code` in the triangle p0 p1 p2, with
// every rounding of theirs.
inline Vec3 writer_normal(Vec3 p0, Vec3 p1, Vec3 p2, const NormalCode& code) {
  Vec3 e1 = p1 - p0;
  Vec3 e2 = p2 - p0;
  Vec3 e3 = p2 - p1;
  const bool unit1 = normalize(e1);
  const bool unit2 = normalize(e2);
  const bool unit3 = normalize(e3);
  Vec3 x, y, z;
  bool degenerate = true;
  if (unit1 && unit2 && unit3) {
    switch (right_angle_corner(corner_cosine(e1, e2), corner_cosine(e3, -e1), corner_cosine(-e2, -e3))) {
      case 0:
        x = e1;
        z = cross(e1, e2);
        break;
      case 1:
        x = e3;
        z = cross(-e3, e1);
        break;
      default:
        x = -e2;
        z = cross(e2, e3);
    }
    degenerate = !normalize(z);
  } else {
    // Two corners coincide; any frame on a remaining edge will do.
    x = unit1 ? e1 : (unit2 ? e2 : Vec3{1, 0, 0});
  }
  if (degenerate) fallback_frame(x, Vec3{0, 0, 1}, y, z);
  if (code.triangle_reversed) z = -z;
  y = cross(z, x);
  normalize(y);
  if (code.x_reversed) x = -x;
  if (code.y_reversed) y = -y;
  const double cos_phi = series_cos(code.phi);
  Vec3 n = (series_cos(code.theta) * cos_phi) * x + (series_sin(code.theta) * cos_phi) * y + series_sin(code.phi) * z;
  normalize(n);
  return n;
}

}  // namespace prc::writer_math
