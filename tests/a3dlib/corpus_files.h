// The corpus files the 3D library's tests load, and the counts the manifest
// gives for them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace a3dlib_test {

inline const std::filesystem::path kCorpusDir = std::filesystem::path(VELOXA_TEST_DATA_DIR) / "corpus";

struct ManifestCounts {
  std::uint64_t triangle_meshes = 0;
  std::uint64_t triangles = 0;
  std::uint64_t vertices = 0;
};

struct CorpusFile {
  std::filesystem::path path;
  std::optional<ManifestCounts> manifest;  // where the manifest gives numbers
};

// Every .prc file of the corpus and of its real/ folder, sorted by path.
std::vector<CorpusFile> CorpusPrcFiles();

}  // namespace a3dlib_test
