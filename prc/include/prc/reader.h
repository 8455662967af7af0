#pragma once

#include "prc/model.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace prc {

struct LoadOptions {
  // Upper bound on the bytes inflated from all sections together; 0 selects
  // the default of 64 MiB plus 256 times the input size.
  std::size_t max_inflated_bytes = 0;
  // Upper bound on the product occurrences and representation items that a
  // depth-first walk from the roots visits, counting shared entities once
  // per reference. Guards callers that walk the tree against instancing
  // that expands exponentially.
  std::uint64_t max_walk_visits = 20'000'000;
  // Upper bound on the depth of such a walk.
  std::uint32_t max_walk_depth = 512;
  // Threads that decode highly compressed meshes, the loading thread
  // included: 0 means one per processor (at most 8), 1 decodes on the
  // loading thread.
  unsigned decoding_threads = 0;
  // When to read a file structure's exact geometry (its geometry section):
  // when one of its items has exact geometry and no tessellation (the
  // default), whenever an item has exact geometry, or never.
  enum class ExactGeometry { kWhenUntessellated, kAlways, kNever };
  ExactGeometry exact_geometry = ExactGeometry::kWhenUntessellated;
};

struct LoadError {
  // Full text: the structure that was read, where, and what was wrong.
  std::string message;
  // The structure being read, e.g. "tree section of file structure 0".
  std::string structure;
  // Offset inside that structure: bits for inflated sections, bytes for
  // the uncompressed file header; 0 when it does not apply.
  std::size_t offset = 0;
  // Loading stopped because memory ran out, not because of the data.
  bool out_of_memory = false;
};

// Either a loaded model or the error that stopped loading.
class LoadResult {
 public:
  explicit LoadResult(std::unique_ptr<Model> model) : model_(std::move(model)) {}
  explicit LoadResult(LoadError error) : error_(std::move(error)) {}

  bool ok() const noexcept { return model_ != nullptr; }
  explicit operator bool() const noexcept { return ok(); }
  const LoadError& error() const noexcept { return error_; }
  const Model& model() const noexcept { return *model_; }
  // Hands the model over to the caller.
  std::unique_ptr<Model> take_model() noexcept { return std::move(model_); }

 private:
  std::unique_ptr<Model> model_;
  LoadError error_;
};

// Parses PRC data (a whole .prc file, or the decoded bytes of a PDF 3D
// stream). Never throws for bad input.
LoadResult load_model(std::span<const std::uint8_t> data, const LoadOptions& options = {});
LoadResult load_model_file(const std::filesystem::path& path, const LoadOptions& options = {});

}  // namespace prc
