// What a PRC model holds, for the command-line tools: its versions, what each
// file structure holds and its assembly tree, read with the PRC reader; and,
// from the export's own walk, what an export writes of it.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "brepmesh/exact_tessellation.h"
#include "export_walk.h"
#include "prc/reader.h"

namespace vxapp {

// What one file structure holds, each entity counted once.
struct FileStructureCounts {
  std::uint32_t authoring_version = 0;
  std::uint64_t parts = 0;
  std::uint64_t occurrences = 0;
  std::uint64_t items = 0;
  std::uint64_t tessellations3d = 0;           // 172
  std::uint64_t tessellations_compressed = 0;  // 173
  std::uint64_t tessellations_wire = 0;        // 175
  std::uint64_t tessellations_markup = 0;      // 176
  std::uint64_t triangles = 0;                 // over its 172/173 tessellations
  std::uint64_t vertices = 0;
};

struct PrcReport {
  bool loaded = false;     // the reader reads the data
  std::string load_error;  // why not
  std::unique_ptr<prc::Model> model;
  std::vector<FileStructureCounts> file_structures;
  ExportResult exported;  // what an export writes, or why it stops
  // Items with exact geometry and no tessellation, meshed as the 3D library
  // meshes them at load: what was meshed and which faces were left out.
  brepmesh::ExactTessellationReport exact_geometry;
};

// Reads the data with the PRC reader and walks it as an export does.
PrcReport report_prc(std::span<const std::uint8_t> bytes, ExportWalker& walker);
// The same for a PRC file, which the export's walk reads in place.
PrcReport report_prc_file(const std::string& path, std::span<const std::uint8_t> bytes, ExportWalker& walker);

// Versions, unit, per-file-structure counts and the assembly tree (at most a
// few hundred lines of it).
void print_model(std::ostream& out, const PrcReport& report);

// The members (without braces) of a JSON object: what an export writes
// ("triangle_meshes", "triangles", "vertices", "export_stops",
// "export_error", "bbox_min", "bbox_max"), then versions, unit, roots and
// per-file-structure counts.
std::string model_json(const PrcReport& report);

// The members of a JSON object with what an export writes.
std::string export_json(const ExportResult& result);

// A string as a JSON string literal.
std::string json_string(const std::string& text);

}  // namespace vxapp
