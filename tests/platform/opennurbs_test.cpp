#include <gtest/gtest.h>

#include <cmath>

#include "opennurbs.h"

namespace {

TEST(OnMesh, TrianglesRepeatTheirThirdIndexAndVerticesNarrowToFloat) {
  ON_Mesh mesh(2, 3, false, false);
  EXPECT_FALSE(mesh.HasVertexNormals());
  EXPECT_FALSE(mesh.HasTextureCoordinates());
  EXPECT_TRUE(mesh.SetVertex(0, ON_3dPoint(0.1, 1e300, -2)));
  EXPECT_TRUE(mesh.SetVertex(1, ON_3dPoint(1, 0, 0)));
  EXPECT_FALSE(mesh.SetVertex(5, ON_3dPoint(1, 0, 0))) << "only the next index appends";
  EXPECT_TRUE(mesh.SetTriangle(0, 0, 1, 1));
  EXPECT_EQ(mesh.VertexCount(), 2);
  EXPECT_EQ(mesh.FaceCount(), 1);
  EXPECT_EQ(mesh.m_V[0].x, 0.1f);
  EXPECT_TRUE(std::isinf(mesh.m_V[0].y));
  const ON_MeshFace& f = mesh.m_F[0];
  EXPECT_EQ(f.vi[2], f.vi[3]);
  EXPECT_TRUE(f.IsTriangle());
}

TEST(OnClassArray, AppendsCopiesEmptiesAndDestroys) {
  ON_ClassArray<ON_Mesh> list;
  ON_Mesh mesh(1, 3, false, false);
  mesh.SetVertex(0, ON_3dPoint(1, 2, 3));
  list.Append(mesh);
  mesh.SetVertex(0, ON_3dPoint(9, 9, 9));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0].m_V[0].x, 1.0f) << "the list holds a copy";
  list.Empty();
  EXPECT_EQ(list.Count(), 0);
  list.Append(mesh);
  list.Destroy();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
}

}  // namespace
