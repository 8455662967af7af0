#pragma once

// A small PRC writer for tests and benchmarks: bit-stream primitives and a
// builder that writes files with chosen trees and tessellation kinds. It
// writes the format independently of the reader (its own encoders), so
// round trips check one against the other.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace prcwriter {

class BitWriter {
 public:
  void bit(bool value);
  void bits(std::uint32_t value, unsigned count);  // most significant bit first
  void character(std::uint8_t value) { bits(value, 8); }
  void unsigned_integer(std::uint32_t value);
  void integer(std::int32_t value);
  void real(double value);  // the compressed Double
  void string(const std::string& text);
  void uuid(const std::array<std::uint32_t, 4>& id);
  void user_data() { unsigned_integer(0); }
  // Bytes with the last partial byte padded with zero bits.
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::size_t bit_count() const { return bit_count_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t bit_count_ = 0;
};

using Uuid = std::array<std::uint32_t, 4>;

// One TESS_Face of a 3D tessellation.
struct Face {
  std::uint32_t kinds = 0x0002;      // used_entities_flag
  std::uint32_t start = 0;           // start_triangulated
  std::vector<std::uint32_t> sizes;  // sizes_triangulated
  std::uint32_t textures_per_vertex = 0;
  bool vertex_colors = false;       // writes one RGB colour per point entry
  std::uint32_t point_entries = 0;  // needed with vertex_colors
};

struct Tessellation {
  std::uint32_t type = 172;  // 172, 175 or 176
  std::vector<double> coordinates;
  // 172
  bool recalculate_normals = true;  // true: no normal entries in the index array
  std::vector<double> normals;
  std::vector<std::uint32_t> triangulated;
  std::vector<Face> faces;
  std::vector<double> texture_coordinates;
  // 175: size|flags, point offsets, ... as stored
  std::vector<std::uint32_t> wire_indices;
  // 173: the raw body after the type code (written as given)
  std::vector<bool> raw_body;
};

struct Item {
  std::uint32_t type = 237;  // 232 ... 240
  std::uint32_t tessellation_plus_one = 0;
  std::vector<Item> members;                     // for sets (239)
  std::uint32_t coordinate_system_plus_one = 0;  // into FileStructure::coordinate_systems
  // Exact geometry of 232, 233 and 235: context and body, both plus one (0: none).
  std::uint32_t context_plus_one = 0;
  std::uint32_t body_plus_one = 0;
};

// A placement: Cartesian (202: behaviour bits and the parts they announce) or
// general (207: 16 coefficients, column by column).
struct Transformation {
  std::uint32_t type = 202;
  std::uint8_t behaviour = 0;
  std::array<double, 3> origin{0, 0, 0};
  std::array<double, 3> x_axis{1, 0, 0}, y_axis{0, 1, 0}, z_axis{0, 0, 1};
  std::array<double, 3> scale{1, 1, 1};
  double uniform_scale = 1;
  std::array<double, 4> homogeneous{0, 0, 0, 1};
  std::array<double, 16> coefficients{};
};

Transformation translation(double x, double y, double z);
// Translation, then rotation (axes X and Y), with the mirror bit when `mirror`.
Transformation rotation(std::array<double, 3> origin, std::array<double, 3> x_axis, std::array<double, 3> y_axis,
                        bool mirror = false);
Transformation general(std::array<double, 16> coefficients);

struct Part {
  std::string name;
  std::vector<Item> items;
};

struct Reference {
  std::uint32_t index_plus_one = 0;
  std::optional<Uuid> file_structure;  // empty: same file structure
};

struct Occurrence {
  std::string name;
  std::uint32_t part_plus_one = 0;
  Reference prototype;
  Reference external_data;
  std::vector<std::uint32_t> children;
  std::optional<Transformation> location;
};

struct FileStructure {
  Uuid uuid{1, 2, 3, 4};
  std::vector<Part> parts;
  std::vector<Occurrence> occurrences;
  std::vector<Tessellation> tessellations;
  // The globals' reference coordinate systems, which items name.
  std::vector<Transformation> coordinate_systems;
  // Writes one entity of each graphic table of the globals (colour,
  // picture, texture, materials, line pattern, style, fill patterns).
  bool graphic_tables = false;
};

struct Root {
  Uuid file_structure;
  std::uint32_t index_plus_one;
};

struct Model {
  std::uint32_t version = 8137;
  std::vector<FileStructure> file_structures;
  std::vector<Root> roots;  // empty: the last occurrence of the first file structure
};

// The uncompressed bit streams of every section, before assembly.
struct Sections {
  struct PerFileStructure {
    Uuid uuid;
    std::vector<std::uint8_t> globals, tree, tessellation, geometry, extra_geometry;
  };
  std::uint32_t version = 8137;
  std::vector<PerFileStructure> file_structures;
  std::vector<std::uint8_t> model_file;
};

Sections write_sections(const Model& model);
// Compresses each section and lays out the headers.
std::vector<std::uint8_t> assemble(const Sections& sections);
inline std::vector<std::uint8_t> write_file(const Model& model) {
  return assemble(write_sections(model));
}

// A model with one file structure, one occurrence with one part whose only
// item (a PolyBrepModel) refers to the given tessellation.
Model single_mesh(Tessellation tessellation);

// A regular grid mesh of about `triangles` triangles written as plain
// triangles with per-vertex normals (for benchmarks and large-file tests).
Tessellation grid_mesh(std::uint32_t triangles, bool with_normals);

}  // namespace prcwriter
