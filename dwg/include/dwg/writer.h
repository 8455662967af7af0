// Writes triangle meshes as a DWG drawing: every mesh becomes one or more
// polyface meshes in model space, and the drawing opens zoomed to them.
#pragma once

#include <cstdint>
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
Status validate(std::span<const Mesh> meshes, const WriteOptions& options);

// Encodes the drawing into `sink`. Validates first; nothing is written when
// the input is invalid.
Status write_drawing(std::span<const Mesh> meshes, const WriteOptions& options, ByteSink& sink);

// Encodes the drawing into memory.
Status encode_drawing(std::span<const Mesh> meshes, const WriteOptions& options, std::vector<std::uint8_t>& out);

// Writes the drawing to `path`. The bytes go to a new file beside it, which
// replaces `path` only when complete; on failure `path` is untouched and the
// new file is removed.
Status write_drawing_file(std::span<const Mesh> meshes, const WriteOptions& options, const std::string& path);

}  // namespace dwg
