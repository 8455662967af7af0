#include "picture/render.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace picture::detail {
namespace {

constexpr double kFixedOne = 256;  // fixed-point units per pixel
constexpr std::int64_t kFixedHalf = 128;

// The light, in the view's axes (right, up, towards the viewer): from the
// upper left, in front. Faces are lit on both sides, so a mesh whose
// triangles are wound either way looks the same.
constexpr double kLightLength = 4.5825756949558398;  // sqrt(1 + 4 + 16)
constexpr double kLight[3] = {-1 / kLightLength, 2 / kLightLength, 4 / kLightLength};

// Colours of the shades: the darkest is the ambient part of the lightest.
constexpr Rgb kLightest{170, 200, 240};
constexpr double kAmbient = 0.35;

bool side_ok(int side) {
  return side > 0 && side <= kMaxSide;
}

// The palette index of a face: its normal in the view's axes (screen y points
// down) against the light.
int flat_shade(const Canvas::Point& a, const Canvas::Point& b, const Canvas::Point& c) {
  const double e1[3] = {(b.fx - a.fx) / kFixedOne, (a.fy - b.fy) / kFixedOne, double(b.z) - a.z};
  const double e2[3] = {(c.fx - a.fx) / kFixedOne, (a.fy - c.fy) / kFixedOne, double(c.z) - a.z};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  const double lit = length > 0 ? std::fabs(n[0] * kLight[0] + n[1] * kLight[1] + n[2] * kLight[2]) / length : 0;
  return 1 + static_cast<int>(std::lround(std::min(lit, 1.0) * (kShadeCount - 1)));
}

// Narrows the pixels [first, last] of a row (counted from its first pixel) to
// those where an edge function, `w` at the first pixel and changing by
// `step` per pixel, is not negative.
void covered_run(std::int64_t w, std::int64_t step, std::int64_t& first, std::int64_t& last) {
  if (step == 0) {
    if (w < 0) last = first - 1;
  } else if (step > 0) {
    if (w < 0) first = std::max(first, (-w + step - 1) / step);
  } else if (w < 0) {
    last = first - 1;
  } else {
    last = std::min(last, w / -step);
  }
}

}  // namespace

bool Canvas::fit(const Bounds& bounds) {
  if (!bounds.any || !side_ok(size_.width) || !side_ok(size_.height)) return false;
  axes_ = view_axes(choose_projection(bounds.lo[2], bounds.hi[2]));
  const int first = axes_.projection == Projection::Plan ? 0 : 3;
  double extent[3];
  for (int k = 0; k < 3; ++k) {
    const double lo = bounds.lo[first + k], hi = bounds.hi[first + k];
    centre_[k] = lo / 2 + hi / 2;
    extent[k] = hi / 2 - lo / 2;  // half extents: no overflow on huge coordinates
  }
  const int margin = std::max(1, std::min(size_.width, size_.height) / 16);
  const double room_x = (size_.width - 2 * margin) / 2.0, room_y = (size_.height - 2 * margin) / 2.0;
  double scale = std::numeric_limits<double>::infinity();
  if (extent[0] > 0) scale = std::min(scale, room_x / extent[0]);
  if (extent[1] > 0) scale = std::min(scale, room_y / extent[1]);
  // A model without extent on the screen (a point) draws nothing, at any scale.
  scale_ = std::isfinite(scale) && scale > 0 ? scale : 1;
  // The centre of the box lands in the middle of the picture.
  half_width_ = size_.width / 2.0;
  half_height_ = size_.height / 2.0;
  const std::size_t count = static_cast<std::size_t>(size_.width) * static_cast<std::size_t>(size_.height);
  pixels_.assign(count, kBackgroundIndex);
  depth_.assign(count, -std::numeric_limits<float>::infinity());
  return true;
}

void Canvas::triangle(const Point& a, const Point& b, const Point& c) {
  if (a.fx == kLeftOut || b.fx == kLeftOut || c.fx == kLeftOut) return;
  // Pixel centres inside the triangle's box.
  const std::int64_t min_x = std::min({a.fx, b.fx, c.fx}), max_x = std::max({a.fx, b.fx, c.fx});
  const std::int64_t min_y = std::min({a.fy, b.fy, c.fy}), max_y = std::max({a.fy, b.fy, c.fy});
  const auto first = [](std::int64_t lo) { return (lo - kFixedHalf + 255) >> 8; };  // ceil((lo - 128) / 256)
  const auto last = [](std::int64_t hi) { return (hi - kFixedHalf) >> 8; };         // floor((hi - 128) / 256)
  const std::int64_t x0 = std::max<std::int64_t>(0, first(min_x));
  const std::int64_t x1 = std::min<std::int64_t>(size_.width - 1, last(max_x));
  const std::int64_t y0 = std::max<std::int64_t>(0, first(min_y));
  const std::int64_t y1 = std::min<std::int64_t>(size_.height - 1, last(max_y));
  if (x0 > x1 || y0 > y1) return;

  // Edge functions in exact integer arithmetic, so that a pixel centre on an
  // edge shared by two triangles is inside both and none is lost between them.
  std::int64_t area =
      static_cast<std::int64_t>(b.fx - a.fx) * (c.fy - a.fy) - static_cast<std::int64_t>(b.fy - a.fy) * (c.fx - a.fx);
  if (area == 0) return;
  const std::int64_t sign = area > 0 ? 1 : -1;
  area *= sign;

  // w_ab(p) = (b - a) x (p - a), and so on, stepped per pixel.
  const auto edge_at = [&](const Point& u, const Point& v, std::int64_t px, std::int64_t py) {
    return sign * (static_cast<std::int64_t>(v.fx - u.fx) * (py - u.fy) -
                   static_cast<std::int64_t>(v.fy - u.fy) * (px - u.fx));
  };
  const std::int64_t start_x = x0 * 256 + kFixedHalf, start_y = y0 * 256 + kFixedHalf;
  std::int64_t row_a = edge_at(b, c, start_x, start_y);  // weight of a
  std::int64_t row_b = edge_at(c, a, start_x, start_y);
  std::int64_t row_c = edge_at(a, b, start_x, start_y);
  const std::int64_t step_x_a = -sign * static_cast<std::int64_t>(c.fy - b.fy) * 256;
  const std::int64_t step_x_b = -sign * static_cast<std::int64_t>(a.fy - c.fy) * 256;
  const std::int64_t step_x_c = -sign * static_cast<std::int64_t>(b.fy - a.fy) * 256;
  const std::int64_t step_y_a = sign * static_cast<std::int64_t>(c.fx - b.fx) * 256;
  const std::int64_t step_y_b = sign * static_cast<std::int64_t>(a.fx - c.fx) * 256;
  const std::int64_t step_y_c = sign * static_cast<std::int64_t>(b.fx - a.fx) * 256;
  const std::size_t width = static_cast<std::size_t>(size_.width);
  int shade = -1;  // found at the first pixel the triangle covers: most cover none

  // The depth is a plane over the picture: from the weights at the first
  // pixel of each row, plus its slope times the pixels along.
  const double inv_area = 1.0 / static_cast<double>(area);
  const auto depth_at = [&](std::int64_t wa, std::int64_t wb, std::int64_t wc) {
    return (double(wa) * a.z + double(wb) * b.z + double(wc) * c.z) * inv_area;
  };
  const double dz_dx = (double(step_x_a) * a.z + double(step_x_b) * b.z + double(step_x_c) * c.z) * inv_area;
  const double dz_dy = (double(step_y_a) * a.z + double(step_y_b) * b.z + double(step_y_c) * c.z) * inv_area;
  double row_z = depth_at(row_a, row_b, row_c);

  const auto plot = [&](std::size_t row, std::int64_t x, double z_row) {
    const auto depth = static_cast<float>(z_row + dz_dx * double(x - x0));
    const std::size_t at = row + static_cast<std::size_t>(x);
    if (depth > depth_[at]) {
      if (shade < 0) shade = flat_shade(a, b, c);
      depth_[at] = depth;
      pixels_[at] = static_cast<std::uint8_t>(shade);
    }
  };
  // Wide triangles find each row's run of covered pixels from the edge
  // functions (the same pixels the test per pixel finds); narrow ones, most
  // of a large mesh, test their few pixels.
  constexpr std::int64_t kRunWidth = 8;
  const bool runs = x1 - x0 >= kRunWidth;
  for (std::int64_t y = y0; y <= y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * width;
    if (runs) {
      std::int64_t first = 0, last = x1 - x0;
      covered_run(row_a, step_x_a, first, last);
      covered_run(row_b, step_x_b, first, last);
      covered_run(row_c, step_x_c, first, last);
      for (std::int64_t i = first; i <= last; ++i) plot(row, x0 + i, row_z);
    } else {
      std::int64_t wa = row_a, wb = row_b, wc = row_c;
      for (std::int64_t x = x0; x <= x1; ++x) {
        if ((wa | wb | wc) >= 0) plot(row, x, row_z);
        wa += step_x_a;
        wb += step_x_b;
        wc += step_x_c;
      }
    }
    row_a += step_y_a;
    row_b += step_y_b;
    row_c += step_y_c;
    row_z += dz_dy;
  }
}

Image Canvas::finish() {
  Image image;
  if (pixels_.empty()) return image;
  image.width = size_.width;
  image.height = size_.height;
  image.pixels = std::move(pixels_);
  image.palette.reserve(1 + kShadeCount);
  image.palette.push_back(Rgb{255, 255, 255});
  for (int i = 0; i < kShadeCount; ++i) {
    const double t = kAmbient + (1 - kAmbient) * i / (kShadeCount - 1);
    const auto channel = [t](std::uint8_t c) { return static_cast<std::uint8_t>(std::lround(c * t)); };
    image.palette.push_back(Rgb{channel(kLightest.r), channel(kLightest.g), channel(kLightest.b)});
  }
  depth_.clear();
  depth_.shrink_to_fit();
  return image;
}

}  // namespace picture::detail
