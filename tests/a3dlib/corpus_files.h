// The corpus files the 3D library's tests load.
#pragma once

#include <filesystem>
#include <vector>

namespace a3dlib_test {

inline const std::filesystem::path kCorpusDir = std::filesystem::path(VELOXA_TEST_DATA_DIR) / "corpus";

struct CorpusFile {
  std::filesystem::path path;
};

// Every .prc file of the corpus and of its real/ folder, sorted by path.
std::vector<CorpusFile> corpus_prc_files();

}  // namespace a3dlib_test
