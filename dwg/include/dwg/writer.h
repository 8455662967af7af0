// Writes triangle meshes as a DWG drawing: every mesh becomes one or more
// polyface meshes in model space, and the drawing opens zoomed to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dwg/sink.h"

namespace dwg {

struct Point3 {
  double x = 0, y = 0, z = 0;
};

// Three vertex numbers, counted from 0.
struct Triangle {
  std::uint32_t a = 0, b = 0, c = 0;
};

struct Mesh {
  std::vector<Point3> vertices;
  std::vector<Triangle> triangles;
};

// Walks a view's elements by number; an element is read when dereferenced.
template <class View, class Element>
class ViewIterator {
 public:
  using value_type = Element;
  using difference_type = std::ptrdiff_t;

  ViewIterator() = default;
  ViewIterator(const View* view, std::size_t index) : view_(view), index_(index) {}
  Element operator*() const { return (*view_)[index_]; }
  ViewIterator& operator++() {
    ++index_;
    return *this;
  }
  ViewIterator operator++(int) {
    ViewIterator before = *this;
    ++index_;
    return before;
  }
  bool operator==(const ViewIterator& other) const { return index_ == other.index_; }

 private:
  const View* view_ = nullptr;
  std::size_t index_ = 0;
};

// Vertices read where the caller keeps them: records `stride` bytes apart,
// each starting with x, y and z as doubles, or as floats (widened on reading).
class VertexView {
 public:
  VertexView() = default;
  explicit VertexView(std::span<const Point3> points)
      : first_(reinterpret_cast<const std::byte*>(points.data())), count_(points.size()), stride_(sizeof(Point3)) {}
  static VertexView of_floats(const void* first, std::size_t count, std::size_t stride) {
    VertexView view;
    view.first_ = static_cast<const std::byte*>(first);
    view.count_ = count;
    view.stride_ = stride;
    view.floats_ = true;
    return view;
  }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  Point3 operator[](std::size_t i) const { return floats_ ? read<float>(i) : read<double>(i); }
  ViewIterator<VertexView, Point3> begin() const { return {this, 0}; }
  ViewIterator<VertexView, Point3> end() const { return {this, count_}; }

  // The number of the first vertex with a coordinate that is not a finite
  // number; size() when there is none.
  std::size_t first_not_finite() const;
  // Whether both hold equal coordinates, vertex by vertex.
  friend bool operator==(const VertexView& a, const VertexView& b);

 private:
  template <class Real>
  Point3 read(std::size_t i) const {
    Real xyz[3];
    std::memcpy(xyz, first_ + i * stride_, sizeof xyz);
    return {xyz[0], xyz[1], xyz[2]};
  }

  const std::byte* first_ = nullptr;
  std::size_t count_ = 0;
  std::size_t stride_ = sizeof(Point3);
  bool floats_ = false;
};

// Triangles read where the caller keeps them: records `stride` bytes apart,
// each starting with the three vertex numbers as 32-bit integers.
class TriangleView {
 public:
  TriangleView() = default;
  explicit TriangleView(std::span<const Triangle> triangles)
      : first_(reinterpret_cast<const std::byte*>(triangles.data())), count_(triangles.size()) {}
  TriangleView(const void* first, std::size_t count, std::size_t stride)
      : first_(static_cast<const std::byte*>(first)), count_(count), stride_(stride) {}

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  Triangle operator[](std::size_t i) const {
    Triangle t;
    std::memcpy(&t, first_ + i * stride_, sizeof t);
    return t;
  }
  ViewIterator<TriangleView, Triangle> begin() const { return {this, 0}; }
  ViewIterator<TriangleView, Triangle> end() const { return {this, count_}; }

  // Whether both hold the same vertex numbers, triangle by triangle.
  friend bool operator==(const TriangleView& a, const TriangleView& b);

 private:
  const std::byte* first_ = nullptr;
  std::size_t count_ = 0;
  std::size_t stride_ = sizeof(Triangle);
};

// A mesh read in place, so that a caller holding its meshes in another form
// need not copy them into Mesh. What it views must outlive the writing.
struct MeshView {
  MeshView() = default;
  MeshView(const Mesh& mesh) : vertices(mesh.vertices), triangles(mesh.triangles) {}  // NOLINT: a Mesh is one
  MeshView(VertexView v, TriangleView t) : vertices(v), triangles(t) {}

  VertexView vertices;
  TriangleView triangles;

  // Whether both hold the same vertices and triangles.
  friend bool operator==(const MeshView& a, const MeshView& b) = default;
};

// The file versions the writer writes, in release order.
enum class Version {
  R14,    // "AC1014"
  R2000,  // "AC1015"
  R2004,  // "AC1018"
  R2007,  // "AC1021"
  R2010,  // "AC1024"
  R2013,  // "AC1027"
  R2018,  // "AC1032"
};

// The six-character file version ("AC1018") and the release name
// ("AutoCAD 2004") of a version.
const char* version_id(Version v);
const char* version_name(Version v);

// Colour index of an entity: 0 = ByBlock, 256 = ByLayer, 1..255 = AutoCAD
// colour index.
inline constexpr std::int16_t kColorByBlock = 0;
inline constexpr std::int16_t kColorByLayer = 256;

struct WriteOptions {
  Version version = Version::R2000;
  // Layer of every mesh; a layer other than "0" is created in the layer table.
  std::string layer = "0";
  std::int16_t color = kColorByLayer;
  // Drawing units (the INSUNITS codes: 0 unitless, 1 inches, 4 millimetres,
  // 6 metres, ... up to 20).
  std::int16_t units = 0;
  // Decimal places AutoCAD shows for lengths, 0..8.
  std::int16_t linear_precision = 4;
  // Creation/update time as seconds since 1970-01-01 UTC; the current time when unset.
  std::optional<std::int64_t> timestamp;
  // Store a picture of the meshes as the drawing's preview (an empty drawing
  // has none either way).
  bool preview = true;
};

// The largest vertex and face numbers one polyface mesh can hold: they are
// stored as signed 16-bit values. Larger meshes are split.
inline constexpr std::uint32_t kMaxPolyfaceVertices = 32767;
inline constexpr std::uint32_t kMaxPolyfaceFaces = 32767;

// Result of an operation: empty error text on success.
struct Status {
  std::string error;
  bool ok() const { return error.empty(); }
  static Status failure(std::string text) { return Status{std::move(text)}; }
};

// Checks the meshes and options; the error names the mesh, face or vertex at fault.
Status validate(std::span<const MeshView> meshes, const WriteOptions& options);
Status validate(std::span<const Mesh> meshes, const WriteOptions& options);

// Encodes the drawing into `sink`. Validates first; nothing is written when
// the input is invalid.
Status write_drawing(std::span<const Mesh> meshes, const WriteOptions& options, ByteSink& sink);

// Encodes the drawing into memory.
Status encode_drawing(std::span<const Mesh> meshes, const WriteOptions& options, std::vector<std::uint8_t>& out);

// Writes the drawing to `path`. The bytes go to a new file beside it, which
// replaces `path` only when complete; on failure `path` is untouched and the
// new file is removed.
Status write_drawing_file(std::span<const MeshView> meshes, const WriteOptions& options, const std::string& path);
Status write_drawing_file(std::span<const Mesh> meshes, const WriteOptions& options, const std::string& path);

}  // namespace dwg
