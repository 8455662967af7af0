// Meshes of exact geometry: real models come out as closed, consistently
// wound solids facing outwards; a mesh of exact geometry agrees with the
// writer's own tessellation of the same scene; faces that cannot be meshed
// are counted by reason, hostile values included, and nothing crashes.

#include "brep_writer.h"
#include "brepmesh/exact_tessellation.h"
#include "mesh_measures.h"
#include "prc/reader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

namespace {

using veloxa::test::Mesh;

const std::filesystem::path kBrepDir = veloxa::test::kTestDataDir / "brep";

// Every triangle tessellation the walk of items reaches, exact geometry
// meshed first, in the items' own coordinates.
Mesh mesh_of_file(const std::filesystem::path& path, brepmesh::ExactTessellationReport* report = nullptr) {
  prc::LoadResult result = prc::load_model_file(path);
  EXPECT_TRUE(result.ok()) << result.error().message;
  if (!result.ok()) return {};
  std::unique_ptr<prc::Model> model = result.take_model();
  const brepmesh::ExactTessellationReport r = brepmesh::tessellate_exact_geometry(*model);
  if (report) *report = r;
  Mesh mesh;
  for (const auto& fs : model->file_structures)
    for (const auto& item : fs->items)
      if (item->tessellation && item->tessellation->is_triangle_tessellation())
        mesh.append(item->tessellation->coordinates, item->tessellation->triangles);
  return mesh;
}

// The bodies of the real models whose shells are all closed come out closed,
// wound one way and facing outwards.
TEST(ExactTessellation, RealSolidsComeOutClosedConsistentlyWoundAndOutward) {
  const struct {
    const char* file;
    std::vector<std::size_t> items;
  } models[] = {{"real/winch_pf53103s-c1.prc", {0, 1}},
                {"real/5-14230-00.prc", {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 13, 14, 15, 16}}};
  for (const auto& model : models) {
    prc::LoadResult result = prc::load_model_file(veloxa::test::kCorpusDir / model.file);
    ASSERT_TRUE(result.ok()) << result.error().message;
    std::unique_ptr<prc::Model> m = result.take_model();
    const brepmesh::ExactTessellationReport report = brepmesh::tessellate_exact_geometry(*m);
    EXPECT_EQ(report.error, "");
    const auto& items = m->file_structures[0]->items;
    for (std::size_t index : model.items) {
      SCOPED_TRACE(std::string(model.file) + " item " + std::to_string(index));
      ASSERT_LT(index, items.size());
      const prc::Tessellation* t = items[index]->tessellation;
      ASSERT_NE(t, nullptr);
      EXPECT_TRUE(t->computed);
      Mesh mesh;
      mesh.append(t->coordinates, t->triangles);
      const veloxa::test::Edges edges = veloxa::test::edges_of(mesh);
      EXPECT_GT(t->triangle_count(), 0u);
      EXPECT_EQ(edges.open, 0u);
      EXPECT_EQ(edges.same_way, 0u);
      EXPECT_GT(veloxa::test::volume_of(mesh), 0);
    }
  }
}

// The same Asymptote scene written as exact geometry and as triangles: boxes
// within 0.5 % of the diagonal, areas within 1 %, every sampled point within
// twice the chordal deflection of the other mesh.
TEST(ExactTessellation, AgreesWithTheWritersTessellationOfTheSameScene) {
  for (const char* scene : {"cube"}) {
    SCOPED_TRACE(scene);
    const Mesh exact = mesh_of_file(kBrepDir / (std::string(scene) + "_exact.prc"));
    const Mesh writer = mesh_of_file(kBrepDir / (std::string(scene) + "_tess.prc"));
    ASSERT_FALSE(exact.triangles.empty());
    ASSERT_FALSE(writer.triangles.empty());
    const veloxa::test::Box a = veloxa::test::box_of(exact), b = veloxa::test::box_of(writer);
    const double diagonal = b.diagonal();
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(a.min[k], b.min[k], 0.005 * diagonal);
      EXPECT_NEAR(a.max[k], b.max[k], 0.005 * diagonal);
    }
    const double area_a = veloxa::test::area_of(exact), area_b = veloxa::test::area_of(writer);
    EXPECT_NEAR(area_a, area_b, 0.01 * area_b);
    const double deflection = 1e-3 * diagonal;
    const double distance = veloxa::test::hausdorff(exact, writer);
    EXPECT_LE(distance, 2 * deflection);
  }
}

// Faces whose geometry cannot be meshed are left out and counted by reason;
// the other faces of the body still come out.
TEST(ExactTessellation, UnusableFacesAreLeftOutAndNamed) {
  const std::vector<double> square = {0, 0, 0, 0, 10, 0, 10, 0, 0, 10, 10, 0};
  const std::vector<double> clamped = {0, 0, 1, 1};
  std::vector<double> with_nan = square;
  with_nan[4] = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> high_degree_poles;
  std::vector<double> high_degree_knots;
  for (int i = 0; i < 31 * 2; ++i) high_degree_poles.insert(high_degree_poles.end(), {double(i), 0.0, double(i % 2)});
  for (int i = 0; i < 62; ++i) high_degree_knots.push_back(i < 31 ? 0 : 1);
  const struct {
    const char* name;
    std::function<void(prcwriter::BrepWriter&)> surface;
    const char* reason;
  } cases[] = {
      {"NaN control point", [&](auto& b) { b.nurbs_surface(1, 1, 2, 2, with_nan, clamped, clamped); },
       "of kind nurbs surface with invalid control points"},
      {"degree beyond the mesher's",
       [&](auto& b) { b.nurbs_surface(30, 1, 31, 2, high_degree_poles, high_degree_knots, clamped); },
       "of kind nurbs surface of degrees 30 and 1 with unusable knots"},
      {"knots that decrease",
       [&](auto& b) {
         b.nurbs_surface(1, 1, 2, 2, square, {0, 1, 0, 1}, clamped);
       },
       "of kind nurbs surface of degrees 1 and 1 with unusable knots"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prcwriter::BrepWriter writer;
    const auto geometry = writer.section(2, [&] {
      writer.face([&] { c.surface(writer); });
      writer.w.character(1);
      writer.face([&] { writer.nurbs_surface(1, 1, 2, 2, square, clamped, clamped); });
      writer.w.character(1);
    });
    prc::LoadResult result = prc::load_model(prcwriter::brep_file(geometry));
    ASSERT_TRUE(result.ok()) << result.error().message;
    std::unique_ptr<prc::Model> model = result.take_model();
    const brepmesh::ExactTessellationReport report = brepmesh::tessellate_exact_geometry(*model);
    EXPECT_EQ(report.faces_meshed, 1u);
    EXPECT_EQ(report.faces_left_out, (std::map<std::string, std::uint64_t>{{c.reason, 1}}));
    EXPECT_EQ(brepmesh::left_out_text(report), std::string("1 face ") + c.reason + " not tessellated\n");
    const prc::Tessellation* t = model->file_structures[0]->items[0]->tessellation;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->triangle_count(), 2u);
  }
}

}  // namespace
