// One 3D tessellation to one mesh, against the scripted library.
#include <array>

#include "extract/model_traversal.h"
#include "extract/tessellation_conversion.h"
#include "scripted_a3d_test.h"

namespace {

using Triangle = std::array<int, 3>;

// Each test converts one tessellation by wrapping it in a model file of one occurrence, one part
// and one item, so the conversion runs through the same traversal as a real file; meshes_ collects
// what it appends.
class TessellationConversion : public InitialisedA3DTest {
 protected:
  // Converts one tessellation through a model file with a single item.
  int convert(std::vector<A3DDouble> coords, std::vector<A3DUns32> indices, A3DInt32 type = kA3DTypeTess3D) {
    scripted_a3d::Entity* tess = script().tessellation("T", std::move(coords), std::move(indices), type);
    scripted_a3d::Entity* occurrence = script().occurrence("O");
    occurrence->part = script().part_definition("D", {script().item("I", tess)});
    script().model_files = {script().model_file("M", {occurrence})};
    return ConvertModelFile("model.prc", meshes_);
  }

  // Reads each face back as its first three vertex indices; a triangle in an ON_Mesh stores its
  // third index again in vi[3], which the expectation checks face by face.
  static std::vector<Triangle> triangles(const ON_Mesh& mesh) {
    std::vector<Triangle> triangles;
    for (int f = 0; f < mesh.FaceCount(); ++f) {
      const ON_MeshFace& face = mesh.m_F[f];
      EXPECT_EQ(face.vi[3], face.vi[2]) << "a triangle repeats its third index";
      triangles.push_back({face.vi[0], face.vi[1], face.vi[2]});
    }
    return triangles;
  }

  MeshList meshes_;
};

// Indices come in groups of six, and only entries 1, 3 and 5 of a group are corners, each divided
// by 3 to name a vertex: the group {0, 5, 0, 8, 0, 1} gives 5/3, 8/3, 1/3 = {1, 2, 0}. Seven
// coordinates make two whole vertices and thirteen indices two whole groups, so the trailing
// coordinate and the index 99 are dropped.
TEST_F(TessellationConversion, CountsAndCornerEntries) {
  // The largest A3DUns32, which would be out of range as a corner if any of these entries were
  // read.
  constexpr A3DUns32 n = 0xFFFFFFFFu;  // entries 0, 2 and 4 of a group are never read
  struct Case {
    const char* name;
    std::vector<A3DDouble> coords;
    std::vector<A3DUns32> indices;
    int vertices;
    std::vector<Triangle> triangles;
  };
  const Case cases[] = {
      {"7 coordinates and 13 indices",
       {1, 2, 3, 4, 5, 6, 7},
       {0, 0, 0, 3, 0, 3, 0, 3, 0, 0, 0, 0, 99},
       2,
       {{0, 1, 1}, {1, 0, 0}}},
      {"corner entry 5 names vertex 1", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 5, 0, 8, 0, 1}, 3, {{1, 2, 0}}},
      {"entries 0, 2 and 4 are skipped", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {n, 0, n, 3, n, 6}, 3, {{0, 1, 2}}},
      {"no coordinates and no indices", {}, {}, 0, {}},
      {"fewer than 6 indices", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 3, 0}, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    // meshes_ lives across the loop, so each case starts from an empty list as well as a fresh
    // script.
    meshes_.Empty();
    ASSERT_EQ(convert(c.coords, c.indices), 1);
    ASSERT_EQ(meshes_.Count(), 1);
    const ON_Mesh& mesh = meshes_[0];
    EXPECT_EQ(mesh.VertexCount(), c.vertices);
    EXPECT_EQ(triangles(mesh), c.triangles);
    EXPECT_FALSE(mesh.HasVertexNormals());
    EXPECT_FALSE(mesh.HasTextureCoordinates());
    // A successful conversion leaves LastError as SetUp and next_case set it.
    EXPECT_EQ(LastError, "untouched");
  }
}

// With the corners {0, 3, 6}, the single triangle uses all three vertices, and each coordinate
// must equal the plain float cast of its double, with no rounding of its own.
TEST_F(TessellationConversion, CoordinatesAreKeptNarrowedToFloat) {
  const std::vector<A3DDouble> coords = {0.1, -2.5e7, 1.0 / 3, 123456.789, 0, -0.0, 1e-30, 42, 7};
  ASSERT_EQ(convert(coords, {0, 0, 0, 3, 0, 6}), 1);
  ASSERT_EQ(meshes_[0].VertexCount(), 3);
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(meshes_[0].m_V[v].x, static_cast<float>(coords[3 * v]));
    EXPECT_EQ(meshes_[0].m_V[v].y, static_cast<float>(coords[3 * v + 1]));
    EXPECT_EQ(meshes_[0].m_V[v].z, static_cast<float>(coords[3 * v + 2]));
  }
}

// A corner whose vertex the coordinates do not hold: no mesh at all.
TEST_F(TessellationConversion, CornerOutOfRangeAppendsNothing) {
  // Each case fails on one corner: 9/3 = 3 with three vertices; 6/3 = 2 with only two whole
  // vertices from seven coordinates; a good first triangle followed by a bad one; and vertex 0
  // with none. The mesh already in the list shows that a failure neither appends a partial mesh
  // nor clears the list.
  const std::vector<A3DDouble> nine = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  struct Case {
    const char* name;
    std::vector<A3DDouble> coords;
    std::vector<A3DUns32> indices;
  };
  const Case cases[] = {
      {"entry 9 with 3 vertices", nine, {0, 0, 0, 3, 0, 9}},
      {"entry 6 with 7 coordinates", {1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 3, 0, 6}},
      {"bad corner in the second triangle", nine, {0, 0, 0, 3, 0, 6, 0, 0, 0, 3, 0, 0xFFFFFFFFu}},
      {"no coordinates", {}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    meshes_.Empty();
    meshes_.Append(ON_Mesh());
    EXPECT_EQ(convert(c.coords, c.indices), 0);
    EXPECT_EQ(LastError, "Invalid tesselation data [vertex index out of range]");
    EXPECT_EQ(meshes_.Count(), 1) << "nothing appended";
    // The records filled before the failure must be released on this path too.
    EXPECT_EQ(script().held_records, 0u);
    EXPECT_EQ(script().problems, std::vector<std::string>{});
  }
}

// Every type other than kA3DTypeTess3D, including 0, is refused after the base record alone; the
// 3D record is never asked for.
TEST_F(TessellationConversion, OnlyType172IsConverted) {
  for (A3DInt32 type : {kA3DTypeTess3DCompressed, kA3DTypeTess3DWire, kA3DTypeTessMarkup, 0}) {
    SCOPED_TRACE(type);
    next_case();
    EXPECT_EQ(convert({0, 0, 0}, {0, 0, 0, 0, 0, 0}, type), 0);
    EXPECT_EQ(LastError, "Unsupported tesselation type");
    EXPECT_EQ(meshes_.Count(), 0);
    EXPECT_TRUE(script().calls_of("A3DTess3DGet").empty());
    EXPECT_EQ(script().calls_of("A3DTessBaseGet").size(), 2u) << "the base record is fetched and released";
  }
}

// A null tessellation counts as success: nothing is appended, no entry is called and LastError
// stays as it was.
TEST_F(TessellationConversion, NullTessellationAsksTheLibraryNothing) {
  meshes_.Append(ON_Mesh());
  EXPECT_EQ(ConvertTessellation(nullptr, identity_placement(), meshes_), 1);
  EXPECT_EQ(meshes_.Count(), 1);
  EXPECT_TRUE(script().calls.empty());
  EXPECT_EQ(LastError, "untouched");
}

}  // namespace
