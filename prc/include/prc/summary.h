#pragma once

#include "prc/model.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace prc {

// Totals over a depth-first walk of the tree from the model file's roots:
// for each occurrence its prototype, its external data, its children in
// order, then its part definition's items in order. A shared occurrence or
// tessellation counts once per reference; members of sets are not visited
// (a set counts as one item with its own tessellation).
struct WalkTotals {
    std::uint64_t occurrences = 0;
    std::uint64_t items = 0;
    std::uint64_t triangle_meshes = 0;  // items whose tessellation is 172 or 173
    std::uint64_t triangles = 0;
    std::uint64_t vertices = 0;
    std::uint64_t wire_tessellations = 0;
    std::uint64_t markup_tessellations = 0;
    std::uint64_t items_without_tessellation = 0;
};

// What one file structure holds, each entity counted once.
struct FileStructureSummary {
    std::uint32_t authoring_version = 0;
    std::uint64_t parts = 0;
    std::uint64_t occurrences = 0;
    std::uint64_t items = 0;
    std::uint64_t tessellations_3d = 0;             // 172
    std::uint64_t tessellations_compressed = 0;     // 173
    std::uint64_t tessellations_wire = 0;           // 175
    std::uint64_t tessellations_markup = 0;         // 176
    std::uint64_t triangles = 0;                    // over its 172/173 tessellations
    std::uint64_t vertices = 0;
};

struct ModelSummary {
    std::uint32_t minimal_version_for_read = 0;
    std::uint32_t authoring_version = 0;
    double unit = 1.0;
    std::uint64_t roots = 0;
    std::vector<FileStructureSummary> file_structures;
    WalkTotals walk;
};

ModelSummary summarize(const Model& model);

// One JSON object: the walk totals at the top level ("triangle_meshes",
// "triangles", "vertices", "wire_tessellations", "items_without_tessellation",
// ...), plus versions, unit and per-file-structure counts.
std::string summaryJson(const ModelSummary& summary);

// Human-readable report: versions, counts and the assembly tree.
void printSummary(std::ostream& out, const Model& model, const ModelSummary& summary);

}  // namespace prc
