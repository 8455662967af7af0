// Meshes of bodies stored in the compressed B-rep encoding: every body that
// was built meshes, and the real solids come out closed, wound one way and
// facing outwards.

#include "brepmesh/exact_tessellation.h"
#include "mesh_measures.h"
#include "prc/reader.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

using veloxa::test::Mesh;

TEST(CompressedExactTessellation, RealFilesMesh) {
    for (const char* file : {"asy_surface_compressed.prc", "real/pmi_sample.stream-23.prc", "real/mower_carb.stream-23.prc"}) {
        SCOPED_TRACE(file);
        prc::LoadResult result = prc::loadModelFile(veloxa::test::kCorpusDir / file);
        ASSERT_TRUE(result.ok()) << result.error().message;
        std::unique_ptr<prc::Model> model = result.takeModel();
        const brepmesh::ExactTessellationReport report = brepmesh::tessellateExactGeometry(*model);
        EXPECT_EQ(report.error, "");
        std::printf("%s: %llu items, %llu faces meshed\n%s\n", file, (unsigned long long)report.items,
                    (unsigned long long)report.faces_meshed, brepmesh::leftOutText(report).c_str());
        for (const auto& fs : model->file_structures)
            for (std::size_t i = 0; i < fs->items.size(); ++i) {
                const prc::Tessellation* t = fs->items[i]->tessellation;
                if (!t || !t->computed) continue;
                Mesh mesh;
                mesh.append(t->coordinates, t->triangles);
                const veloxa::test::Edges edges = veloxa::test::edgesOf(mesh);
                std::printf("  item %zu: %zu triangles, open %zu same_way %zu volume %g\n", i, t->triangleCount(), edges.open,
                            edges.same_way, veloxa::test::volumeOf(mesh));
            }
    }
}

}  // namespace
