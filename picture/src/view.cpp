#include "picture/view.h"

#include <cmath>

namespace picture {
namespace {

double dot(const Vec3& a, const Vec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 unit(const Vec3& a) {
  const double n = std::sqrt(dot(a, a));
  return {a.x / n, a.y / n, a.z / n};
}

}  // namespace

Projection choose_projection(double min_z, double max_z) {
  return min_z == max_z ? Projection::Plan : Projection::SouthEastIsometric;
}

ViewAxes view_axes(Projection projection) {
  ViewAxes v;
  v.projection = projection;
  if (projection == Projection::Plan) {
    v.direction = {0, 0, 1};
    v.right = {1, 0, 0};
    v.up = {0, 1, 0};
    v.towards_viewer = {0, 0, 1};
    return v;
  }
  // The screen's up vector is the projection of the z axis, so vertical
  // edges stay vertical.
  v.direction = {1, -1, 1};
  v.towards_viewer = unit(v.direction);
  v.right = unit(cross(Vec3{0, 0, 1}, v.towards_viewer));
  v.up = cross(v.towards_viewer, v.right);
  return v;
}

}  // namespace picture
