#include "corpus_files.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace a3dlib_test {
namespace {

bool IsNumber(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// file name -> counts, for the manifest's rows of kind "prc" with numbers.
std::map<std::string, ManifestCounts> ReadManifest() {
  std::ifstream in(kCorpusDir / "MANIFEST.tsv");
  std::vector<std::string> header;
  std::map<std::string, ManifestCounts> counts;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::stringstream cells_of(line);
    for (std::string cell; std::getline(cells_of, cell, '\t');) cells.push_back(cell);
    if (header.empty()) {
      header = cells;
      continue;
    }
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
    const std::string meshes = row["expected_triangle_meshes"];
    const std::string triangles = row["expected_triangles"];
    const std::string vertices = row["expected_vertices"];
    if (row["kind"] != "prc" || !IsNumber(meshes) || !IsNumber(triangles) || !IsNumber(vertices)) continue;
    counts[row["file"]] = ManifestCounts{std::stoull(meshes), std::stoull(triangles), std::stoull(vertices)};
  }
  return counts;
}

}  // namespace

std::vector<CorpusFile> CorpusPrcFiles() {
  const std::map<std::string, ManifestCounts> manifest = ReadManifest();
  std::vector<CorpusFile> files;
  for (const auto& dir : {kCorpusDir, kCorpusDir / "real"})
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() != ".prc") continue;
      CorpusFile file{entry.path(), std::nullopt};
      if (dir == kCorpusDir) {
        const auto found = manifest.find(entry.path().filename().string());
        if (found != manifest.end()) file.manifest = found->second;
      }
      files.push_back(std::move(file));
    }
  std::sort(files.begin(), files.end(), [](const CorpusFile& a, const CorpusFile& b) { return a.path < b.path; });
  return files;
}

}  // namespace a3dlib_test
