#include "model_meshes.h"

namespace vxapp {

void append_picture_meshes(const MeshList& meshes, std::vector<picture::Mesh>& out) {
  for (int m = 0; m < meshes.Count(); ++m) {
    const ON_Mesh& source = meshes[m];
    picture::Mesh mesh;
    mesh.vertices.reserve(static_cast<std::size_t>(source.m_V.Count()));
    for (int v = 0; v < source.m_V.Count(); ++v) {
      const ON_3fPoint& p = source.m_V[v];
      mesh.vertices.push_back({p.x, p.y, p.z});
    }
    mesh.triangles.reserve(static_cast<std::size_t>(source.m_F.Count()));
    for (int f = 0; f < source.m_F.Count(); ++f) {
      const ON_MeshFace& face = source.m_F[f];
      // a face naming a missing vertex stops the writer; the renderer skips it
      const auto index = [&](int k) { return static_cast<std::uint32_t>(face.vi[k]); };
      mesh.triangles.push_back({index(0), index(1), index(2)});
      if (face.IsQuad()) mesh.triangles.push_back({index(0), index(2), index(3)});
    }
    out.push_back(std::move(mesh));
  }
}

}  // namespace vxapp
