#pragma once

// In-memory model of a PRC file: the assembly tree (product occurrences, part
// definitions, representation items) and the tessellations they refer to.
// Everything is owned by the Model; every pointer handed out stays valid until
// the Model is destroyed, and nothing in it changes after loading.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "prc/brep.h"
#include "prc/placement.h"

namespace prc {

// Entity type codes of the format that the model exposes.
namespace type {
inline constexpr std::uint32_t kTess3D = 172;
inline constexpr std::uint32_t kTess3DCompressed = 173;
inline constexpr std::uint32_t kTess3DWire = 175;
inline constexpr std::uint32_t kTessMarkup = 176;
inline constexpr std::uint32_t kBrepModel = 232;
inline constexpr std::uint32_t kCurve = 233;
inline constexpr std::uint32_t kDirection = 234;
inline constexpr std::uint32_t kPlane = 235;
inline constexpr std::uint32_t kPointSet = 236;
inline constexpr std::uint32_t kPolyBrepModel = 237;
inline constexpr std::uint32_t kPolyWire = 238;
inline constexpr std::uint32_t kSet = 239;
inline constexpr std::uint32_t kCoordinateSystem = 240;
inline constexpr std::uint32_t kProductOccurrence = 310;
inline constexpr std::uint32_t kPartDefinition = 311;
}  // namespace type

// Identity of a file structure (four 32-bit words).
struct Uuid {
  std::array<std::uint32_t, 4> words{};
  friend bool operator==(const Uuid&, const Uuid&) = default;
};

// One tessellation of a file structure's tessellation section.
struct Tessellation {
  // 172 (3D), 173 (highly compressed 3D), 175 (wire) or 176 (markup).
  std::uint32_t type = 0;
  // x y z per point; for 173 the decoded points. Markups (176) keep their
  // coordinates as stored, whose count need not be a multiple of 3.
  std::vector<double> coordinates;
  // Triangle tessellations (172 of every face kind, 173): three vertex
  // numbers (point index = coordinate offset / 3) per triangle, fans and
  // strips expanded into triangles that keep the stored orientation.
  // Every vertex number is below vertex_count().
  std::vector<std::uint32_t> triangles;
  // Wire tessellations (175): polylines as vertex numbers, one after the
  // other; wire_lengths holds the number of vertices of each polyline (a
  // closed wire repeats its first vertex at the end).
  std::vector<std::uint32_t> wire_vertices;
  std::vector<std::uint32_t> wire_lengths;
  // Meshed from the item's exact geometry at load, not stored in the file.
  bool computed = false;

  bool is_triangle_tessellation() const noexcept { return type == type::kTess3D || type == type::kTess3DCompressed; }
  std::size_t vertex_count() const noexcept { return coordinates.size() / 3; }
  std::size_t triangle_count() const noexcept { return triangles.size() / 3; }
};

struct RepresentationItem {
  // 232 ... 240 (see prc::type).
  std::uint32_t type = 0;
  std::string name;
  // The tessellation this item refers to, or null.
  const Tessellation* tessellation = nullptr;
  // Items of a set (type 239), in stored order; empty otherwise.
  std::vector<const RepresentationItem*> items;
  // The item's local coordinate system: one of its file structure's
  // reference coordinate systems (a type 240 item), or null.
  const RepresentationItem* coordinate_system = nullptr;
  // A coordinate system's own placement (type 240 only).
  Transformation transformation;
  // Exact geometry (B-rep models 232, curves 233, planes 235 that store
  // it): the body in its file structure's geometry section, or null.
  const brep::Body* body = nullptr;
  const brep::Context* context = nullptr;
};

struct PartDefinition {
  std::string name;
  BoundingBox bounding_box;  // as stored in the file
  std::vector<const RepresentationItem*> items;
  std::uint32_t file_structure = 0;
  std::uint32_t index = 0;  // position in its file structure
};

struct ProductOccurrence {
  std::string name;
  const PartDefinition* part = nullptr;
  const ProductOccurrence* prototype = nullptr;
  const ProductOccurrence* external_data = nullptr;
  std::vector<const ProductOccurrence*> children;
  // The placement in the parent's coordinates, or null (identity).
  const Transformation* location = nullptr;
  std::uint32_t file_structure = 0;
  std::uint32_t index = 0;  // position in its file structure
};

struct FileStructure {
  Uuid uuid;
  std::uint32_t minimal_version_for_read = 0;
  std::uint32_t authoring_version = 0;
  // Owned entities, in file order. The vectors are never resized after
  // loading, so pointers into them stay valid.
  std::vector<PartDefinition> parts;
  std::vector<ProductOccurrence> occurrences;
  std::vector<std::unique_ptr<RepresentationItem>> items;  // all items, sets' members included
  std::vector<Tessellation> tessellations;
  // Tessellations meshed from exact geometry after loading, for items that
  // have none in the file.
  std::vector<std::unique_ptr<Tessellation>> computed_tessellations;
  // The reference coordinate systems of the globals section (type 240
  // items), which items name as their local coordinate system.
  std::vector<std::unique_ptr<RepresentationItem>> coordinate_systems;
  // The geometry section's topological contexts with their bodies, when it
  // was read (see LoadOptions::exact_geometry).
  std::vector<brep::Context> contexts;
  // Why the geometry section could not be used, or empty. Such a fault
  // leaves items without exact geometry; it does not fail the load.
  std::string geometry_error;
  // Occurrence locations, owned here so occurrences stay small.
  std::vector<std::unique_ptr<Transformation>> locations;
};

struct RootOccurrence {
  const ProductOccurrence* occurrence = nullptr;
  bool active = true;
};

struct Model {
  std::uint32_t minimal_version_for_read = 0;
  std::uint32_t authoring_version = 0;
  double unit = 1.0;  // millimetres per model unit
  bool unit_from_cad_file = false;
  std::vector<std::unique_ptr<FileStructure>> file_structures;
  // The model file's root occurrences, in its order.
  std::vector<RootOccurrence> roots;
};

}  // namespace prc
