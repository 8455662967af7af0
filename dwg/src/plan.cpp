// Checks the input and lays the drawing out: which polyface meshes to write,
// their handles, the extents and the initial view.
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>

#include "drawing.h"
#include "picture/view.h"

namespace dwg {
namespace {

// Meshes are numbered from 1 in messages.
std::string where_mesh(std::size_t i) {
  return "mesh " + std::to_string(i + 1);
}

}  // namespace

// Returns the first problem found, options before meshes, and an empty Status when all pass.
Status validate(std::span<const MeshView> meshes, const WriteOptions& options) {
  const std::string& layer = options.layer;
  if (layer.empty()) return Status::failure("The layer name is empty.");
  if (layer.size() > 255) return Status::failure("The layer name is longer than 255 characters.");
  for (char c : layer) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Rejects bytes below 0x20 and the listed punctuation; bytes of 0x80 and above pass.
    if (u < 0x20 || std::string_view("<>/\\\":;?*|,=`").find(c) != std::string_view::npos)
      return Status::failure("The layer name \"" + layer +
                             "\" contains a character that layer names cannot hold "
                             "(control characters and < > / \\ \" : ; ? * | , = `).");
  }
  // Only the listed enumerators pass; any other value, such as one cast from an integer, is
  // refused.
  switch (options.version) {
    case Version::R14:
    case Version::R2000:
    case Version::R2004:
    case Version::R2007:
    case Version::R2010:
    case Version::R2013:
    case Version::R2018:
      break;
    default:
      return Status::failure("The file version " + std::to_string(static_cast<int>(options.version)) +
                             " is not one the writer knows.");
  }
  if (options.color < 0 || options.color > 256)
    return Status::failure("The colour index " + std::to_string(options.color) +
                           " is outside 0 (ByBlock) to 256 (ByLayer).");

  if (options.units < 0 || options.units > 20)
    return Status::failure("The drawing units code " + std::to_string(options.units) +
                           " is outside 0 (unitless) to 20.");
  if (options.linear_precision < 0 || options.linear_precision > 8)
    return Status::failure("The number of decimal places " + std::to_string(options.linear_precision) +
                           " is outside 0 to 8.");

  for (std::size_t m = 0; m < meshes.size(); ++m) {
    const MeshView& mesh = meshes[m];
    // first_not_finite gives size() when every vertex is finite, so a smaller index names the bad
    // vertex.
    if (const std::size_t v = mesh.vertices.first_not_finite(); v < mesh.vertices.size())
      return Status::failure("The " + where_mesh(m) + " has a vertex (number " + std::to_string(v + 1) +
                             ") whose coordinates are not finite numbers.");
    const std::size_t nv = mesh.vertices.size();
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
      const Triangle tri = mesh.triangles[t];
      // Indices are 0-based, so an index equal to the vertex count is already out of range; a mesh
      // with no vertices fails on any triangle.
      if (tri.a >= nv || tri.b >= nv || tri.c >= nv)
        return Status::failure("Triangle " + std::to_string(t + 1) + " of the " + where_mesh(m) +
                               " refers to a vertex the mesh does not have (the mesh has " + std::to_string(nv) +
                               " vertices).");
    }
  }
  return {};
}

namespace detail {
namespace {

JulianDate julian(std::int64_t unix_seconds) {
  // Floors toward earlier days for times before 1970: e.g. -1 gives days -1 and secs 86399. The
  // day count is then shifted by 2440588, and seconds become milliseconds.
  std::int64_t days = unix_seconds / 86400, secs = unix_seconds % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  return JulianDate{static_cast<std::int32_t>(days + 2440588), static_cast<std::int32_t>(secs * 1000)};
}

// The time SOURCE_DATE_EPOCH names (seconds since 1970), when it is set to one.
std::optional<std::int64_t> source_date_epoch() {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  // Unset or empty means no fixed time.
  if (!value || !*value) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long seconds = std::strtoll(value, &end, 10);
  // Trailing characters, values out of range and negative values are refused, so the caller falls
  // back to the clock.
  if (*end != '\0' || errno == ERANGE || seconds < 0) return std::nullopt;
  return seconds;
}

std::string new_guid(std::mt19937_64& rng) {
  // Two random 64-bit values fill the fields; the version nibble is forced to 4 and the variant
  // bits to 10, as in a random UUID.
  const std::uint64_t a = rng(), b = rng();
  char s[40];
  std::snprintf(s, sizeof s, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>((a & 0x0FFF) | 0x4000),
                static_cast<unsigned>(((b >> 48) & 0x3FFF) | 0x8000),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return s;
}

Point3 sub(const Point3& a, const Point3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double dot(const Point3& a, const picture::Vec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A view that shows the whole box, seen the way the preview picture sees the
// model (from above when it is flat, else from the south-east isometric
// direction), with some margin around it.
View fit_view(const Box& box) {
  View v;
  if (box.empty) return v;
  // Halves are summed separately so that the centre cannot overflow for very large coordinates.
  const Point3 c{box.min.x / 2 + box.max.x / 2, box.min.y / 2 + box.max.y / 2, box.min.z / 2 + box.max.z / 2};
  double w = 0, h = 0;
  const picture::ViewAxes axes = picture::view_axes(picture::choose_projection(box.min.z, box.max.z));
  v.direction = {axes.direction.x, axes.direction.y, axes.direction.z};
  // In plan view the target is the origin and the centre is given in x and y. Otherwise the view
  // targets the box centre with no centre offset.
  if (axes.projection == picture::Projection::Plan) {
    v.target = {0, 0, 0};
    v.center_x = c.x;
    v.center_y = c.y;
    w = box.max.x - box.min.x;
    h = box.max.y - box.min.y;
  } else {
    v.target = c;
    v.center_x = 0;
    v.center_y = 0;
    const picture::Vec3& xa = axes.right;
    const picture::Vec3& ya = axes.up;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    // Projects the eight corners, chosen by the bits of k, onto the screen axes relative to the
    // centre.
    for (int k = 0; k < 8; ++k) {
      const Point3 p{(k & 1) ? box.max.x : box.min.x, (k & 2) ? box.max.y : box.min.y, (k & 4) ? box.max.z : box.min.z};
      const Point3 r = sub(p, c);
      xmin = std::min(xmin, dot(r, xa));
      xmax = std::max(xmax, dot(r, xa));
      ymin = std::min(ymin, dot(r, ya));
      ymax = std::max(ymax, dot(r, ya));
    }
    // Doubles the larger side about the centre so the view stays centred on c: e.g. projections
    // from -3 to 5 give 10.
    w = 2 * std::max(-xmin, xmax);
    h = 2 * std::max(-ymin, ymax);
  }
  constexpr double kAspect = 1.5, kMargin = 1.1;
  // Fits both the height and the width at a 1.5 aspect, plus 10%: e.g. w 30 and h 10 give max(10,
  // 20) times 1.1 = 22.
  double height = std::max(h, w / kAspect) * kMargin;
  // !(height > 0) also catches NaN.
  if (!(height > 0) || !std::isfinite(height)) {
    // a single point (or a box too large to measure): show a unit around it
    const double scale = std::max({std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)});
    // A zero-size box at a nonzero point gets a thousandth of its largest coordinate; a box at the
    // origin, or an infinite height, gets 1.
    height = std::isfinite(height) && scale > 0 ? scale * 1e-3 : 1.0;
    if (!std::isfinite(height) || height <= 0) height = 1.0;
  }
  v.height = height;
  v.width = height * kAspect;
  return v;
}

}  // namespace

// Each part takes handle `next`, and the following part starts one past its seqend(); handseed
// ends as the value after the last part.
Drawing plan_drawing(std::span<const MeshView> meshes, const WriteOptions& options) {
  Drawing d;
  d.version = options.version;
  constexpr std::uint32_t kUnset = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> stamp;  // mesh vertex -> index of the last part that used it

  std::uint64_t next = handle::kFirstEntity;
  auto add_part = [&](PolyfacePart p) {
    p.handle = next;
    next = p.seqend() + 1;
    d.parts.push_back(p);
  };

  for (std::size_t m = 0; m < meshes.size(); ++m) {
    const MeshView& mesh = meshes[m];
    // Meshes with no vertices or no triangles make no part, yet later parts keep their own index
    // m.
    if (mesh.vertices.empty() || mesh.triangles.empty()) continue;
    // A mesh within both limits is one part over all its triangles; every vertex counts toward the
    // extents, even one no triangle uses.
    if (mesh.vertices.size() <= kMaxPolyfaceVertices && mesh.triangles.size() <= kMaxPolyfaceFaces) {
      PolyfacePart p;
      p.mesh = m;
      p.tri_begin = 0;
      p.tri_end = mesh.triangles.size();
      p.vertex_count = static_cast<std::uint32_t>(mesh.vertices.size());
      add_part(p);
      for (const Point3 v : mesh.vertices) d.extents.add(v);
      continue;
    }
    // Too large for one polyface mesh: cut the triangle list into runs whose
    // vertices and faces fit, each run keeping only the vertices it uses.
    stamp.assign(mesh.vertices.size(), kUnset);
    std::uint32_t run = 0;
    PolyfacePart p;
    p.mesh = m;
    p.remapped = true;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
      const Triangle tri = mesh.triangles[t];
      const std::uint32_t idx[3] = {tri.a, tri.b, tri.c};
      std::uint32_t fresh = 0;
      for (int k = 0; k < 3; ++k) {
        // A vertex is fresh when not yet in this run and not repeated earlier in the same
        // triangle: e.g. (7, 7, 9) with neither stamped adds 2.
        bool seen = stamp[idx[k]] == run;
        for (int j = 0; j < k; ++j) seen = seen || idx[j] == idx[k];
        if (!seen) ++fresh;
      }
      // A triangle that would exceed the vertex limit, or a part already at the face limit, closes
      // the part before it; the triangle starts the next run with a count of zero.
      if (p.vertex_count + fresh > kMaxPolyfaceVertices || t - p.tri_begin >= kMaxPolyfaceFaces) {
        p.tri_end = t;
        add_part(p);
        ++run;
        p.tri_begin = t;
        p.vertex_count = 0;
      }
      for (std::uint32_t v : idx) {
        if (stamp[v] != run) {
          stamp[v] = run;
          ++p.vertex_count;
          // Here the extents take only vertices that some triangle uses.
          d.extents.add(mesh.vertices[v]);
        }
      }
    }
    // The last run always becomes a part; it holds at least one triangle, since the mesh has
    // triangles.
    p.tri_end = mesh.triangles.size();
    add_part(p);
  }
  d.handseed = next;

  d.layer_name = options.layer;
  // Only the name "0" maps to the layer 0 handle; any other name gets the user layer handle.
  d.has_user_layer = options.layer != "0";
  d.layer = d.has_user_layer ? handle::kUserLayer : handle::kLayer0;
  d.color = options.color;
  d.units = options.units;
  d.linear_precision = options.linear_precision;
  d.view = fit_view(d.extents);
  d.preview = options.preview;

  // SOURCE_DATE_EPOCH, the reproducible-builds convention, fixes the time and
  // the identifiers derived with it: the same meshes then give the same bytes.
  const std::optional<std::int64_t> fixed_time = source_date_epoch();
  // An explicit timestamp wins, then SOURCE_DATE_EPOCH, then the clock.
  const std::int64_t now =
      options.timestamp ? *options.timestamp
      : fixed_time
          ? *fixed_time
          : std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  d.created = julian(now);
  std::uint64_t seed = static_cast<std::uint64_t>(now);
  // Random bits are mixed in whenever SOURCE_DATE_EPOCH is unset, even with options.timestamp
  // given, so those GUIDs differ between runs.
  if (!fixed_time) {
    std::random_device rd;
    seed ^= (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
  }
  std::mt19937_64 rng(seed);
  // Both GUIDs come from one generator in order, so a fixed seed reproduces both.
  d.fingerprint_guid = new_guid(rng);
  d.version_guid = new_guid(rng);
  return d;
}

}  // namespace detail
}  // namespace dwg
