// Meshes of bodies stored in the compressed B-rep encoding: the faces that
// were built mesh, every mesh is wound one way, and the solids that come out
// closed face outwards.

#include "brepmesh/exact_tessellation.h"
#include "mesh_measures.h"
#include "prc/reader.h"
#include "test_pdf.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

using veloxa::test::Mesh;

struct Meshed {
  brepmesh::ExactTessellationReport report;
  std::size_t meshes = 0;
  std::size_t closed = 0;
  std::size_t closed_outwards = 0;
  std::size_t wound_one_way = 0;
  std::size_t open_edges = 0;  // edges of one triangle only, over all meshes
};

Meshed mesh_compressed_file(const char* file) {
  Meshed m;
  prc::LoadResult result = prc::load_model_file(veloxa::test::kCorpusDir / file);
  EXPECT_TRUE(result.ok()) << result.error().message;
  if (!result.ok()) return m;
  std::unique_ptr<prc::Model> model = result.take_model();
  m.report = brepmesh::tessellate_exact_geometry(*model);
  for (const auto& fs : model->file_structures)
    for (const auto& item : fs->items) {
      const prc::Tessellation* t = item->tessellation;
      if (!t || !t->computed || t->triangle_count() == 0) continue;
      Mesh mesh;
      mesh.append(t->coordinates, t->triangles);
      const veloxa::test::Edges edges = veloxa::test::edges_of(mesh);
      ++m.meshes;
      m.wound_one_way += edges.same_way == 0;
      m.open_edges += edges.open;
      if (edges.open == 0) {
        ++m.closed;
        m.closed_outwards += veloxa::test::volume_of(mesh) > 0;
      }
    }
  return m;
}

TEST(CompressedExactTessellation, RealFilesMeshWoundOneWayAndSolidsFaceOutwards) {
  const Meshed asy = mesh_compressed_file("asy_surface_compressed.prc");
  EXPECT_EQ(asy.report.error, "");
  EXPECT_EQ(asy.report.faces_meshed, 64u);
  EXPECT_TRUE(asy.report.faces_left_out.empty()) << brepmesh::left_out_text(asy.report);
  EXPECT_EQ(asy.meshes, 64u);
  EXPECT_EQ(asy.wound_one_way, asy.meshes);

  const Meshed pmi = mesh_compressed_file("real/pmi_sample.stream-23.prc");
  EXPECT_EQ(pmi.report.faces_meshed, 93u);
  EXPECT_TRUE(pmi.report.faces_left_out.empty()) << brepmesh::left_out_text(pmi.report);
  EXPECT_EQ(pmi.meshes, 1u);
  EXPECT_EQ(pmi.wound_one_way, 1u);
  EXPECT_EQ(pmi.open_edges, 0u);
  EXPECT_EQ(pmi.closed_outwards, 1u);

  // Of 737 faces built, a few do not mesh in Open CASCADE; the faces that
  // could not be built are named.
  const Meshed mower = mesh_compressed_file("real/mower_carb.stream-23.prc");
  EXPECT_GE(mower.report.faces_meshed, 725u);
  EXPECT_EQ(mower.report.faces_left_out.at("with an edge of kind Hermite spline"), 25u);
  EXPECT_EQ(mower.meshes, 27u);
  EXPECT_EQ(mower.wound_one_way, mower.meshes);
  EXPECT_GE(mower.closed, 21u);
  EXPECT_EQ(mower.closed_outwards, mower.closed);
}

}  // namespace

// A topological context's scale takes its bodies into the item's space: the
// nanoPRC files store 1000 and, with each item's stored tessellation set
// aside, the mesh of its body agrees with it (box within 0.5 % of the
// diagonal, area within 1 %).
TEST(CompressedExactTessellation, ContextScaleTakesBodiesIntoTheItemsSpace) {
  for (const char* pdf : {"real/nanoprc_cube.pdf", "real/nanoprc_cylinder.pdf", "real/nanoprc_triangle.pdf"}) {
    SCOPED_TRACE(pdf);
    const auto streams = veloxa::test::prc_streams_of_pdf(veloxa::test::kCorpusDir / pdf);
    ASSERT_EQ(streams.size(), 1u);
    prc::LoadOptions options;
    options.exact_geometry = prc::LoadOptions::ExactGeometry::kAlways;
    prc::LoadResult result = prc::load_model(streams[0], options);
    ASSERT_TRUE(result.ok()) << result.error().message;
    std::unique_ptr<prc::Model> model = result.take_model();
    std::vector<std::pair<const prc::RepresentationItem*, const prc::Tessellation*>> stored;
    for (auto& fs : model->file_structures)
      for (auto& item : fs->items)
        if (item->body != nullptr && item->tessellation != nullptr) {
          stored.emplace_back(item.get(), item->tessellation);
          item->tessellation = nullptr;
        }
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_TRUE(stored[0].first->context != nullptr && stored[0].first->context->scale == 1000);
    const brepmesh::ExactTessellationReport report = brepmesh::tessellate_exact_geometry(*model);
    EXPECT_EQ(report.error, "");
    for (const auto& [item, writers] : stored) {
      ASSERT_NE(item->tessellation, nullptr);
      Mesh ours, theirs;
      ours.append(item->tessellation->coordinates, item->tessellation->triangles);
      theirs.append(writers->coordinates, writers->triangles);
      const veloxa::test::Box a = veloxa::test::box_of(ours), b = veloxa::test::box_of(theirs);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(a.min[k], b.min[k], 0.005 * b.diagonal()) << k;
        EXPECT_NEAR(a.max[k], b.max[k], 0.005 * b.diagonal()) << k;
      }
      EXPECT_NEAR(veloxa::test::area_of(ours), veloxa::test::area_of(theirs), 0.01 * veloxa::test::area_of(theirs));
    }
  }
}
