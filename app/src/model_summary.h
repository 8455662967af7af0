// What a PRC model holds, as an export would see it: triangle meshes with
// their triangles and vertices, read with the PRC reader.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "document.h"
#include "prc/reader.h"
#include "prc/summary.h"

namespace vxapp {

struct ModelTotals {
  std::uint64_t triangleMeshes = 0;
  std::uint64_t triangles = 0;
  std::uint64_t vertices = 0;
  ModelTotals& operator+=(const ModelTotals& other) {
    triangleMeshes += other.triangleMeshes;
    triangles += other.triangles;
    vertices += other.vertices;
    return *this;
  }
};

struct PrcSummary {
  bool loaded = false;
  std::string error;  // why the model could not be read
  ModelTotals totals;
  prc::ModelSummary summary;
  std::unique_ptr<prc::Model> model;
};

PrcSummary SummarizePrc(std::span<const std::uint8_t> bytes);
// Reads the rest of `data` and summarises it.
PrcSummary SummarizePrc(StreamData& data);

}  // namespace vxapp
