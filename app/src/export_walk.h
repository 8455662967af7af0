// What an export writes for a PRC model, found by the export's own walk: the
// plug-in's model traversal and tessellation conversion, run by the host over
// the 3D library just as the Export command runs them. Whatever rule decides
// what an export writes (which tessellations become meshes, where they are
// placed, which stop the export) thus decides what `inspect` and `prcinfo`
// report as well.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "plugin_state.h"

namespace vxapp {

struct ExportTotals {
  std::uint64_t triangle_meshes = 0;
  std::uint64_t triangles = 0;
  std::uint64_t vertices = 0;
  ExportTotals& operator+=(const ExportTotals& other) {
    triangle_meshes += other.triangle_meshes;
    triangles += other.triangles;
    vertices += other.vertices;
    return *this;
  }
};

// The world box of the vertices written; empty while nothing is.
struct WorldBox {
  bool empty = true;
  std::array<double, 3> min{};
  std::array<double, 3> max{};
  void add(const WorldBox& other);
};

struct ExportResult {
  // The export stops here: it writes nothing and shows `error`.
  bool stops = false;
  std::string error;
  // What it writes: world-space meshes in export order, their totals and box.
  MeshList meshes;
  ExportTotals totals;
  WorldBox box;
};

// Loads the 3D library on the first walk and keeps it until destroyed.
class ExportWalker {
 public:
  ExportWalker() = default;
  ~ExportWalker();
  ExportWalker(const ExportWalker&) = delete;
  ExportWalker& operator=(const ExportWalker&) = delete;

  // Walks the PRC file at `path`.
  ExportResult walk_file(const std::string& path);
  // Walks PRC data through a temporary file, as the export does.
  ExportResult walk_bytes(std::span<const std::uint8_t> bytes);

 private:
  bool ready(std::string& error);

  void* module_ = nullptr;  // the loaded 3D library
  bool initialised_ = false;
};

// "triangle_meshes":..,"triangles":..,"vertices":.. (members of a JSON object).
std::string totals_json(const ExportTotals& totals);
// "[x,y,z]" of each corner, or null for an empty box.
std::string box_json(const std::array<double, 3>& corner, bool empty);
// "2 triangle meshes, 522 triangles, 560 vertices"
std::string totals_text(const ExportTotals& totals);
// "(x, y, z)-(x, y, z)"
std::string box_text(const WorldBox& box);

}  // namespace vxapp
