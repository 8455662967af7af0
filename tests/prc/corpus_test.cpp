// Every PRC file and PRC stream of the corpus loads, with the tessellations
// and bounding boxes an independent reader reports. What a walk of the tree
// gives (counts per reference, placed boxes) is checked where the walk is:
// the plug-in's, over the built 3D library (tests/a3dlib/plugin_walk_test.cpp).

#include "prc/reader.h"

#include "test_pdf.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using veloxa::test::kCorpusDir;
using veloxa::test::read_bytes;
using veloxa::test::read_table;

struct Box {
  double min[3] = {INFINITY, INFINITY, INFINITY};
  double max[3] = {-INFINITY, -INFINITY, -INFINITY};
  bool empty() const { return min[0] > max[0]; }
};

// Box over the triangle corners of every triangle tessellation in the file,
// in the tessellations' own coordinates.
Box triangle_box(const prc::Model& model) {
  Box box;
  for (const auto& fs : model.file_structures)
    for (const prc::Tessellation& t : fs->tessellations) {
      if (!t.is_triangle_tessellation()) continue;
      for (std::uint32_t v : t.triangles)
        for (int k = 0; k < 3; ++k) {
          box.min[k] = std::min(box.min[k], t.coordinates[3 * v + k]);
          box.max[k] = std::max(box.max[k], t.coordinates[3 * v + k]);
        }
    }
  return box;
}

TEST(Corpus, RealFilesLoad) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(kCorpusDir / "real")) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  int loaded = 0;
  for (const fs::path& path : files) {
    std::vector<std::vector<std::uint8_t>> streams;
    if (path.extension() == ".prc")
      streams.push_back(read_bytes(path));
    else if (path.extension() == ".pdf")
      streams = veloxa::test::prc_streams_of_pdf(path);
    else
      continue;
    EXPECT_FALSE(streams.empty()) << path.filename();
    for (const auto& stream : streams) {
      const prc::LoadResult result = prc::load_model(stream);
      EXPECT_TRUE(result.ok()) << path.filename() << ": " << result.error().message;
      loaded += result.ok();
    }
  }
  EXPECT_GE(loaded, 20);
}

// The tessellations of each file structure, each counted once, and their
// box agree with the independent reader's where it loaded the file.
TEST(Corpus, AgreesWithTheIndependentReader) {
  int compared = 0;
  for (const auto& row : read_table(kCorpusDir / "nanoprc-reference.tsv")) {
    const std::string& file = row["file"];
    if (row["loaded"] != "yes" || !file.ends_with(".prc")) continue;
    const fs::path path = kCorpusDir / (row["set"] == "corpus-real" ? "real" : "") / file;
    const prc::LoadResult result = prc::load_model(read_bytes(path));
    if (!result.ok()) {
      ADD_FAILURE() << file << ": " << result.error().message;
      continue;
    }
    std::uint64_t triangles = 0, vertices = 0;
    for (const auto& f : result.model().file_structures)
      for (const prc::Tessellation& t : f->tessellations)
        if (t.is_triangle_tessellation()) triangles += t.triangle_count(), vertices += t.vertex_count();
    if (row.Count("uniq_triangles")) {
      EXPECT_EQ(triangles, row.Count("uniq_triangles")) << file;
      EXPECT_EQ(vertices, row.Count("uniq_vertices")) << file;
    }
    if (row["bbox_min_x"].empty()) continue;
    const Box box = triangle_box(result.model());
    ASSERT_FALSE(box.empty()) << file;
    const char* axes[] = {"x", "y", "z"};
    double extent = 0;
    for (int k = 0; k < 3; ++k)
      extent = std::max(extent, std::stod(row[std::string("bbox_max_") + axes[k]]) -
                                    std::stod(row[std::string("bbox_min_") + axes[k]]));
    const double tolerance = 1e-5 * std::max(extent, 1e-9) + 1e-6;
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(box.min[k], std::stod(row[std::string("bbox_min_") + axes[k]]), tolerance) << file << " " << axes[k];
      EXPECT_NEAR(box.max[k], std::stod(row[std::string("bbox_max_") + axes[k]]), tolerance) << file << " " << axes[k];
    }
    ++compared;
  }
  EXPECT_GE(compared, 14);
}

}  // namespace
