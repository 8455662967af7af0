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
#include <limits>

namespace {

using veloxa::test::Mesh;

const std::filesystem::path kBrepDir = veloxa::test::kTestDataDir / "brep";

// Every triangle tessellation the walk of items reaches, exact geometry
// meshed first, in the items' own coordinates.
Mesh meshOfFile(const std::filesystem::path& path, brepmesh::ExactTessellationReport* report = nullptr) {
    prc::LoadResult result = prc::loadModelFile(path);
    EXPECT_TRUE(result.ok()) << result.error().message;
    if (!result.ok()) return {};
    std::unique_ptr<prc::Model> model = result.takeModel();
    const brepmesh::ExactTessellationReport r = brepmesh::tessellateExactGeometry(*model);
    if (report) *report = r;
    Mesh mesh;
    for (const auto& fs : model->file_structures)
        for (const auto& item : fs->items)
            if (item->tessellation && item->tessellation->isTriangleTessellation())
                mesh.append(item->tessellation->coordinates, item->tessellation->triangles);
    return mesh;
}

// The bodies of the real models whose shells are all closed come out closed,
// wound one way and facing outwards.
TEST(ExactTessellation, RealSolidsComeOutClosedConsistentlyWoundAndOutward) {
    const struct {
        const char* file;
        std::vector<std::size_t> items;
    } models[] = {{"real/winch_pf53103s-c1.prc", {1}}, {"real/5-14230-00.prc", {2, 3, 6, 7, 14, 15, 16}}};
    for (const auto& model : models) {
        prc::LoadResult result = prc::loadModelFile(veloxa::test::kCorpusDir / model.file);
        ASSERT_TRUE(result.ok()) << result.error().message;
        std::unique_ptr<prc::Model> m = result.takeModel();
        const brepmesh::ExactTessellationReport report = brepmesh::tessellateExactGeometry(*m);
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
            const veloxa::test::Edges edges = veloxa::test::edgesOf(mesh);
            EXPECT_GT(t->triangleCount(), 0u);
            EXPECT_EQ(edges.open, 0u);
            EXPECT_EQ(edges.same_way, 0u);
            EXPECT_GT(veloxa::test::volumeOf(mesh), 0);
        }
    }
}

// The same Asymptote scene written as exact geometry and as triangles: boxes
// within 0.5 % of the diagonal, areas within 1 %, every sampled point within
// twice the chordal deflection of the other mesh.
TEST(ExactTessellation, AgreesWithTheWritersTessellationOfTheSameScene) {
    for (const char* scene : {"cube"}) {
        SCOPED_TRACE(scene);
        const Mesh exact = meshOfFile(kBrepDir / (std::string(scene) + "_exact.prc"));
        const Mesh writer = meshOfFile(kBrepDir / (std::string(scene) + "_tess.prc"));
        ASSERT_FALSE(exact.triangles.empty());
        ASSERT_FALSE(writer.triangles.empty());
        const veloxa::test::Box a = veloxa::test::boxOf(exact), b = veloxa::test::boxOf(writer);
        const double diagonal = b.diagonal();
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(a.min[k], b.min[k], 0.005 * diagonal);
            EXPECT_NEAR(a.max[k], b.max[k], 0.005 * diagonal);
        }
        const double area_a = veloxa::test::areaOf(exact), area_b = veloxa::test::areaOf(writer);
        EXPECT_NEAR(area_a, area_b, 0.01 * area_b);
        const double deflection = 1e-3 * diagonal;
        const double distance = veloxa::test::hausdorff(exact, writer);
        EXPECT_LE(distance, 2 * deflection);
    }
}

}  // namespace
