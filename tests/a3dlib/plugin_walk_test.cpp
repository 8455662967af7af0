// The plug-in's own loading and walk (LoadA3DLibrary, InitA3DLibrary,
// ConvertModelFile) against the built 3D library. This executable runs from a
// folder of its own where A3DLIB.so is the built library, so the bare-name
// load finds it and not the scripted stand-in.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "a3d/a3d_library.h"
#include "corpus_files.h"
#include "extract/model_traversal.h"
#include "plugin_state.h"
#include "prc/reader.h"
#include "prc/summary.h"

namespace {

namespace fs = std::filesystem;
using a3dlib_test::kCorpusDir;

class PluginWithBuiltLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadA3DLibrary();
    ASSERT_NE(module_, nullptr) << LastError.str();
    char path[4096] = {};
    ASSERT_GT(GetModuleFileNameA(module_, path, sizeof path), 0u);
    ASSERT_EQ(fs::canonical(path), fs::canonical(fs::path(VELOXA_BIN_DIR) / "A3DLIB.so"))
        << "the plug-in must load the built library";
    ASSERT_EQ(InitA3DLibrary(), 1) << LastError.str();
    initialised_ = true;
  }
  void TearDown() override {
    if (initialised_) TerminateA3DLibrary();
    if (module_) UnloadA3DLibrary(module_);
  }

  HMODULE module_ = nullptr;
  bool initialised_ = false;
};

TEST_F(PluginWithBuiltLibrary, ConvertsEveryCorpusFileToTheReadersAndTheManifestsMeshes) {
  int converted = 0, refused_for_wires = 0;
  for (const a3dlib_test::CorpusFile& file : a3dlib_test::CorpusPrcFiles()) {
    const std::string name = file.path.filename().string();
    const prc::LoadResult reader = prc::loadModelFile(file.path);
    ASSERT_TRUE(reader.ok()) << name << ": " << reader.error().message;
    const prc::WalkTotals totals = prc::summarize(reader.model()).walk;

    MeshList meshes;
    LastError = "";
    const int result = ConvertModelFile(file.path.c_str(), meshes);
    std::uint64_t triangles = 0, vertices = 0;
    for (int i = 0; i < meshes.Count(); ++i) {
      triangles += static_cast<std::uint64_t>(meshes[i].FaceCount());
      vertices += static_cast<std::uint64_t>(meshes[i].VertexCount());
    }
    if (totals.wire_tessellations + totals.markup_tessellations > 0) {
      // The plug-in converts 3D tessellations only and stops at the first other one.
      EXPECT_EQ(result, 0) << name;
      EXPECT_EQ(LastError.str(), "Unsupported tesselation type") << name;
      ++refused_for_wires;
      continue;
    }
    ASSERT_EQ(result, 1) << name << ": " << LastError.str();
    ++converted;
    EXPECT_EQ(static_cast<std::uint64_t>(meshes.Count()), totals.triangle_meshes) << name;
    EXPECT_EQ(triangles, totals.triangles) << name;
    EXPECT_EQ(vertices, totals.vertices) << name;
    if (file.manifest) {
      EXPECT_EQ(static_cast<std::uint64_t>(meshes.Count()), file.manifest->triangle_meshes) << name;
      EXPECT_EQ(triangles, file.manifest->triangles) << name;
      EXPECT_EQ(vertices, file.manifest->vertices) << name;
    }
  }
  EXPECT_GE(converted, 18);
  EXPECT_GE(refused_for_wires, 2);
}

TEST_F(PluginWithBuiltLibrary, AFileTheLibraryCannotLoadLeavesTheMeshListAlone) {
  MeshList meshes;
  ASSERT_EQ(ConvertModelFile((kCorpusDir / "asy_cube_tess.prc").c_str(), meshes), 1);
  ASSERT_EQ(meshes.Count(), 1);
  const fs::path not_prc = kCorpusDir / "MANIFEST.tsv";
  EXPECT_EQ(ConvertModelFile(not_prc.c_str(), meshes), 0);
  EXPECT_EQ(LastError.str(), "Unable to load model file");
  EXPECT_EQ(meshes.Count(), 1);
}

}  // namespace
