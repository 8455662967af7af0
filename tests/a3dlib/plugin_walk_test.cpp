// The plug-in's own loading and walk (LoadA3DLibrary, InitA3DLibrary,
// ConvertModelFile) against the built 3D library: every corpus model against
// the independent reader's counts and placed boxes and the manifest, and one
// written model per rule of the assembly walk. This executable runs from a
// folder of its own where A3DLIB.so is the built library, so the bare-name
// load finds it and not the scripted stand-in.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "a3d/a3d_library.h"
#include "brepmesh/exact_tessellation.h"
#include "extract/model_traversal.h"
#include "plugin_state.h"
#include "prc/reader.h"
#include "prc_writer.h"
#include "test_pdf.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using veloxa::test::kCorpusDir;
using Vertex = std::array<float, 3>;

// What the plug-in's walk gave for one model: counted per mesh, and the box
// of every vertex written.
struct Walked {
  int result = 0;
  std::string error;
  MeshList meshes;
  std::uint64_t triangles = 0, vertices = 0;
  std::array<double, 3> min{INFINITY, INFINITY, INFINITY}, max{-INFINITY, -INFINITY, -INFINITY};
};

Walked walk(const fs::path& path) {
  Walked w;
  LastError = "";
  w.result = ConvertModelFile(path.c_str(), w.meshes);
  w.error = LastError.str();
  for (int i = 0; i < w.meshes.Count(); ++i) {
    const ON_Mesh& mesh = w.meshes[i];
    w.triangles += static_cast<std::uint64_t>(mesh.FaceCount());
    w.vertices += static_cast<std::uint64_t>(mesh.VertexCount());
    for (int v = 0; v < mesh.VertexCount(); ++v) {
      const double p[3] = {mesh.m_V[v].x, mesh.m_V[v].y, mesh.m_V[v].z};
      for (int k = 0; k < 3; ++k) w.min[k] = std::min(w.min[k], p[k]), w.max[k] = std::max(w.max[k], p[k]);
    }
  }
  return w;
}

// An independent oracle over the reader's model, in double precision: each
// triangle tessellation an assembly walk reaches, with its occurrence
// locations composed and, when `item_systems`, the items' coordinate systems
// too. The independent reader applies no item coordinate systems, so its
// boxes are those of the oracle without them.
class Oracle {
 public:
  Oracle(const prc::Model& model, bool item_systems) : item_systems_(item_systems) {
    for (const prc::RootOccurrence& root : model.roots) visit_occurrence(*root.occurrence, identity());
  }
  std::uint64_t meshes = 0, triangles = 0;
  std::array<double, 3> min{INFINITY, INFINITY, INFINITY}, max{-INFINITY, -INFINITY, -INFINITY};

 private:
  using Matrix = std::array<double, 16>;
  static Matrix identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }
  static Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int c = 0; c < 4; ++c)
      for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 4; ++k) r[4 * c + row] += a[4 * k + row] * b[4 * c + k];
    return r;
  }
  template <typename T>
  static const T* own(const prc::ProductOccurrence& o, T prc::ProductOccurrence::*field) {
    for (const prc::ProductOccurrence* p = &o; p; p = p->prototype)
      if (p->*field) return &(p->*field);
    return nullptr;
  }
  void visit_occurrence(const prc::ProductOccurrence& o, Matrix placement) {
    if (const auto* location = own(o, &prc::ProductOccurrence::location))
      placement = multiply(placement, (*location)->matrix());
    if (const auto* external = own(o, &prc::ProductOccurrence::external_data)) visit_occurrence(**external, placement);
    const prc::ProductOccurrence* with_children = &o;
    while (with_children->children.empty() && with_children->prototype) with_children = with_children->prototype;
    for (const prc::ProductOccurrence* child : with_children->children) visit_occurrence(*child, placement);
    if (const auto* part = own(o, &prc::ProductOccurrence::part))
      for (const prc::RepresentationItem* item : (*part)->items) visit_item(*item, placement);
  }
  void visit_item(const prc::RepresentationItem& item, Matrix placement) {
    if (item_systems_ && item.coordinate_system)
      placement = multiply(placement, item.coordinate_system->transformation.matrix());
    if (const prc::Tessellation* t = item.tessellation; t && t->is_triangle_tessellation()) {
      ++meshes;
      triangles += t->triangle_count();
      for (std::uint32_t v : t->triangles)
        for (int k = 0; k < 3; ++k) {
          const double* p = &t->coordinates[3 * v];
          const double c = placement[k] * p[0] + placement[4 + k] * p[1] + placement[8 + k] * p[2] + placement[12 + k];
          min[k] = std::min(min[k], c);
          max[k] = std::max(max[k], c);
        }
    }
    for (const prc::RepresentationItem* member : item.items) visit_item(*member, placement);
  }
  bool item_systems_;
};

double diagonal(const std::array<double, 3>& min, const std::array<double, 3>& max) {
  return std::sqrt((max[0] - min[0]) * (max[0] - min[0]) + (max[1] - min[1]) * (max[1] - min[1]) +
                   (max[2] - min[2]) * (max[2] - min[2]));
}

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
  veloxa::test::TempFolder temp_{"plugin-walk"};
};

// Every model of the corpus that the independent reader loads (its first PRC
// data for a PDF, RichMedia assets included): the same meshes and triangles counted per reference, and
// the same placed box within 1e-5 of its diagonal. It applies no item
// coordinate systems; the oracle shows that this is the only difference
// (3D-PDF-Sample-School: see the expectation below).
TEST_F(PluginWithBuiltLibrary, CorpusModelsGiveTheIndependentReadersCountsAndPlacedBoxes) {
  int compared = 0, placed_by_items = 0;
  for (const veloxa::test::TableRow& row : veloxa::test::read_table(kCorpusDir / "nanoprc-reference.tsv")) {
    if (row["loaded"] != "yes") continue;
    const std::string& name = row["file"];
    SCOPED_TRACE(name);
    const fs::path source = kCorpusDir / (row["set"] == "corpus-real" ? "real" : "") / name;
    fs::path path = source;
    if (source.extension() == ".pdf") {
      const auto streams = veloxa::test::prc_data_of_pdf(source);  // what the independent reader takes: the first
      ASSERT_FALSE(streams.empty());
      path = temp_ / "stream.prc";
      veloxa::test::write_file(path, streams[0]);
    }
    const Walked walked = walk(path);
    const prc::LoadResult reader = prc::load_model_file(path);
    ASSERT_TRUE(reader.ok()) << reader.error().message;
    // The independent reader leaves exact geometry without a tessellation
    // undrawn; the library meshes it (its own tests compare those meshes).
    if (brepmesh::needs_exact_tessellation(reader.model())) continue;
    if (walked.result != 1) {
      // Files whose walk reaches a wire or markup tessellation stop the export.
      EXPECT_EQ(walked.error, "Unsupported tesselation type");
      EXPECT_GT(*row.Count("tess_wire_in_file") + *row.Count("tess_markup_in_file"), 0u);
      continue;
    }
    ++compared;
    EXPECT_EQ(static_cast<std::uint64_t>(walked.meshes.Count()), row.Count("meshes"));
    EXPECT_EQ(walked.triangles, row.Count("triangles"));
    const Oracle with_systems(reader.model(), true), without_systems(reader.model(), false);
    EXPECT_EQ(with_systems.triangles, walked.triangles);
    if (row["world_bbox_min_x"].empty()) {
      EXPECT_EQ(walked.meshes.Count(), 0);
      continue;
    }
    const char* axes[] = {"x", "y", "z"};
    std::array<double, 3> ref_min, ref_max;
    for (int k = 0; k < 3; ++k) {
      ref_min[k] = std::stod(row[std::string("world_bbox_min_") + axes[k]]);
      ref_max[k] = std::stod(row[std::string("world_bbox_max_") + axes[k]]);
    }
    const double tolerance = 1e-5 * diagonal(ref_min, ref_max);
    for (int k = 0; k < 3; ++k) {
      // The oracle without item coordinate systems is the independent reader.
      EXPECT_NEAR(without_systems.min[k], ref_min[k], tolerance) << axes[k];
      EXPECT_NEAR(without_systems.max[k], ref_max[k], tolerance) << axes[k];
      // The walk is the oracle with them.
      EXPECT_NEAR(walked.min[k], with_systems.min[k], tolerance) << axes[k];
      EXPECT_NEAR(walked.max[k], with_systems.max[k], tolerance) << axes[k];
    }
    const bool differs = std::abs(with_systems.min[2] - without_systems.min[2]) > tolerance ||
                         std::abs(with_systems.max[2] - without_systems.max[2]) > tolerance ||
                         std::abs(with_systems.min[0] - without_systems.min[0]) > tolerance ||
                         std::abs(with_systems.max[0] - without_systems.max[0]) > tolerance ||
                         std::abs(with_systems.min[1] - without_systems.min[1]) > tolerance ||
                         std::abs(with_systems.max[1] - without_systems.max[1]) > tolerance;
    if (differs) {
      ++placed_by_items;
      // The school's stair and ramp parts are placed by item coordinate
      // systems; without them they reach 30.86 in z, while every other part of
      // the building stays below 13.66.
      EXPECT_EQ(name, "3D-PDF-Sample-School.stream-48.prc");
      EXPECT_NEAR(walked.min[2], -5.4845e-06, tolerance);
      EXPECT_NEAR(walked.max[2], 13.65941, tolerance);
    }
  }
  EXPECT_GE(compared, 25);
  EXPECT_EQ(placed_by_items, 1);
}

// The corpus manifest's counts: PRC files on their own, PDFs over all their
// PRC streams.
TEST_F(PluginWithBuiltLibrary, CorpusModelsGiveTheManifestsCounts) {
  int checked = 0;
  for (const veloxa::test::TableRow& row : veloxa::test::read_corpus_manifest()) {
    const auto expected_meshes = row.Count("expected_triangle_meshes");
    const auto expected_triangles = row.Count("expected_triangles");
    const auto expected_vertices = row.Count("expected_vertices");
    if (!expected_meshes || !expected_triangles || !expected_vertices) continue;
    const std::string& name = row["file"];
    SCOPED_TRACE(name);
    std::vector<fs::path> models;
    if (row["kind"] == "prc") {
      models.push_back(kCorpusDir / name);
    } else {
      const auto streams = veloxa::test::prc_streams_of_pdf(kCorpusDir / name);
      EXPECT_EQ(row.leading_count("prc_streams"), streams.size());
      for (std::size_t i = 0; i < streams.size(); ++i) {
        models.push_back(temp_ / ("stream" + std::to_string(i) + ".prc"));
        veloxa::test::write_file(models.back(), streams[i]);
      }
    }
    std::uint64_t meshes = 0, triangles = 0, vertices = 0;
    bool stopped = false;
    for (const fs::path& model : models) {
      const Walked walked = walk(model);
      stopped = stopped || walked.result != 1;
      meshes += static_cast<std::uint64_t>(walked.meshes.Count());
      triangles += walked.triangles;
      vertices += walked.vertices;
    }
    if (stopped) continue;  // wires: the host's tests check the message
    EXPECT_EQ(meshes, *expected_meshes);
    EXPECT_EQ(triangles, *expected_triangles);
    EXPECT_EQ(vertices, *expected_vertices);
    ++checked;
  }
  EXPECT_GE(checked, 18);
}

// Written models, one per rule of the walk: what comes from a prototype, how
// placements compose, winding under a mirror, sets in sets.
class AssemblyRules : public PluginWithBuiltLibrary {
 protected:
  // A triangle at x = id: (id, 0, 0), (id, 1, 0), (id, 0, 1).
  static prcwriter::Tessellation triangle(double id) {
    prcwriter::Tessellation t;
    t.coordinates = {id, 0, 0, id, 1, 0, id, 0, 1};
    t.triangulated = {0, 3, 6};
    t.faces = {prcwriter::Face{}};
    t.faces[0].sizes = {1};
    return t;
  }
  static prcwriter::Occurrence visit_occurrence(std::string name, std::uint32_t part_plus_one = 0,
                                                std::uint32_t prototype_plus_one = 0,
                                                std::vector<std::uint32_t> children = {},
                                                std::optional<prcwriter::Transformation> location = std::nullopt) {
    return prcwriter::Occurrence{std::move(name),     part_plus_one,      {prototype_plus_one, {}}, {},
                                 std::move(children), std::move(location)};
  }

  // Walks the model whose root is its last occurrence; the meshes' vertices.
  std::vector<std::vector<Vertex>> run(const prcwriter::FileStructure& fs) {
    prcwriter::Model model;
    model.file_structures = {fs};
    veloxa::test::write_file(temp_ / "rule.prc", prcwriter::write_file(model));
    walked_ = walk(temp_ / "rule.prc");
    EXPECT_EQ(walked_.result, 1) << walked_.error;
    std::vector<std::vector<Vertex>> meshes;
    for (int i = 0; i < walked_.meshes.Count(); ++i) {
      std::vector<Vertex> vertices;
      for (int v = 0; v < walked_.meshes[i].VertexCount(); ++v)
        vertices.push_back({walked_.meshes[i].m_V[v].x, walked_.meshes[i].m_V[v].y, walked_.meshes[i].m_V[v].z});
      meshes.push_back(vertices);
    }
    return meshes;
  }

  Walked walked_;
};

TEST_F(AssemblyRules, TheInstancesOwnChildrenOrPartReplaceThePrototypes) {
  prcwriter::FileStructure fs;
  fs.tessellations = {triangle(1), triangle(2), triangle(3)};
  using prcwriter::Item;
  fs.parts = {{"one", {Item{237, 1, {}}}}, {"two", {Item{237, 2, {}}}}, {"three", {Item{237, 3, {}}}}};
  // 0: the prototype's child (part two); 1: the prototype (part one, child 0);
  // 2: an instance with its own child (3: part three); 4: an instance with
  // its own part (three); 5: the root.
  fs.occurrences = {visit_occurrence("child", 2),
                    visit_occurrence("prototype", 1, 0, {0}),
                    visit_occurrence("own children", 0, 2, {3}),
                    visit_occurrence("other child", 3),
                    visit_occurrence("own part", 3, 2),
                    visit_occurrence("root", 0, 0, {2, 4})};
  const auto meshes = run(fs);
  ASSERT_EQ(meshes.size(), 4u);
  // Own children, the prototype's part; then the prototype's child, own part.
  EXPECT_EQ(meshes[0][0][0], 3);
  EXPECT_EQ(meshes[1][0][0], 1);
  EXPECT_EQ(meshes[2][0][0], 2);
  EXPECT_EQ(meshes[3][0][0], 3);
}

TEST_F(AssemblyRules, LocationOnThePrototypeTheInstanceOrBoth) {
  struct Case {
    const char* name;
    std::optional<prcwriter::Transformation> on_prototype, on_instance;
    Vertex first;
  };
  const Case cases[] = {
      {"on the prototype", prcwriter::translation(0, 20, 0), std::nullopt, {1, 20, 0}},
      {"on the instance", std::nullopt, prcwriter::translation(10, 0, 0), {11, 0, 0}},
      {"on both: the instance's", prcwriter::translation(0, 20, 0), prcwriter::translation(10, 0, 0), {11, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prcwriter::FileStructure fs;
    fs.tessellations = {triangle(1)};
    fs.parts = {{"one", {prcwriter::Item{237, 1, {}}}}};
    fs.occurrences = {visit_occurrence("prototype", 1, 0, {}, c.on_prototype),
                      visit_occurrence("instance", 0, 1, {}, c.on_instance)};
    const auto meshes = run(fs);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0][0], c.first);
  }
}

TEST_F(AssemblyRules, GeneralTransformationAndMirror) {
  struct Case {
    const char* name;
    prcwriter::Transformation location;
    std::vector<Vertex> vertices;
    bool reversed;
  };
  const Case cases[] = {
      // x' = 2x + 1, y' = z, z' = -y
      {"general",
       prcwriter::general({2, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 1}),
       {{3, 0, 0}, {3, 0, -1}, {3, 1, 0}},
       false},
      // X and Y kept, Z = Y x X: z flips
      {"mirror", prcwriter::rotation({0, 0, 5}, {1, 0, 0}, {0, 1, 0}, true), {{1, 0, 5}, {1, 1, 5}, {1, 0, 4}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prcwriter::FileStructure fs;
    fs.tessellations = {triangle(1)};
    fs.parts = {{"one", {prcwriter::Item{237, 1, {}}}}};
    fs.occurrences = {visit_occurrence("placed", 1, 0, {}, c.location)};
    const auto meshes = run(fs);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0], c.vertices);
    const ON_MeshFace& face = walked_.meshes[0].m_F[0];
    EXPECT_EQ((std::array<int, 3>{face.vi[0], face.vi[1], face.vi[2]}),
              (c.reversed ? std::array<int, 3>{0, 2, 1} : std::array<int, 3>{0, 1, 2}));
  }
}

TEST_F(AssemblyRules, SetInsideASetWithCoordinateSystems) {
  prcwriter::FileStructure fs;
  fs.tessellations = {triangle(1)};
  // Systems: 1 moves by 100 in z; 2 turns X into Y; 3 moves by 10 in x.
  fs.coordinate_systems = {prcwriter::translation(0, 0, 100), prcwriter::rotation({0, 0, 0}, {0, 1, 0}, {-1, 0, 0}),
                           prcwriter::translation(10, 0, 0)};
  using prcwriter::Item;
  const Item inner{239, 0, {Item{237, 1, {}, 1}}, 2};
  fs.parts = {{"sets", {Item{239, 0, {inner}, 3}}}};
  fs.occurrences = {visit_occurrence("root", 1)};
  const auto meshes = run(fs);
  ASSERT_EQ(meshes.size(), 1u);
  // (1, 0, 0) -> z + 100 -> turned: (0, 1, 100) -> moved: (10, 1, 100)
  EXPECT_EQ(meshes[0], (std::vector<Vertex>{{10, 1, 100}, {9, 1, 100}, {10, 1, 101}}));
}

TEST_F(AssemblyRules, OnePrototypeInstancedThreeTimes) {
  prcwriter::FileStructure fs;
  fs.tessellations = {triangle(1)};
  fs.parts = {{"one", {prcwriter::Item{237, 1, {}}}}};
  fs.occurrences = {visit_occurrence("prototype", 1), visit_occurrence("a", 0, 1, {}, prcwriter::translation(10, 0, 0)),
                    visit_occurrence("b", 0, 1, {}, prcwriter::translation(20, 0, 0)),
                    visit_occurrence("c", 0, 1, {}, prcwriter::translation(30, 0, 0)),
                    visit_occurrence("root", 0, 0, {1, 2, 3})};
  const auto meshes = run(fs);
  ASSERT_EQ(meshes.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(meshes[i][0], (Vertex{11.0f + 10 * i, 0, 0}));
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
