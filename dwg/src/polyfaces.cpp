// Polyface meshes: POLYLINE (polyface), its position vertices, its face
// records and SEQEND, with consecutive handles so that the vertex chain needs
// no stored links except at its ends (up to 2000; later versions list the
// owned records in the POLYLINE instead).
#include <limits>

#include "drawing.h"

namespace dwg::detail {
namespace {

// Writes one vertex or face record of the chain h0+1 .. last.
EntityCommon sub_entity(const Drawing& dr, std::uint64_t owner, std::uint64_t h, std::uint64_t first,
                        std::uint64_t last) {
  EntityCommon c;
  c.mode = EntityMode::OwnerHandle;
  c.owner = owner;
  c.prev = h == first ? 0 : h - 1;
  c.next = h == last ? 0 : h + 1;
  c.layer = dr.layer;
  c.color = dr.color;
  return c;
}

void write_vertex(ObjectEncoder& enc, const EntityCommon& c, std::uint64_t h, const Point3& p) {
  enc.begin_entity(type::kVertexPface, h, c);
  enc.data().RC(0xC0);  // polyface mesh vertex, 3D mesh vertex
  enc.data().BD3(p.x, p.y, p.z);
  enc.finish();
}

void write_face(ObjectEncoder& enc, const EntityCommon& c, std::uint64_t h, std::uint32_t a, std::uint32_t b,
                std::uint32_t d) {
  enc.begin_entity(type::kVertexPfaceFace, h, c);
  // vertex numbers count from 1; the fourth corner is unused
  enc.data().BS(static_cast<std::int32_t>(a + 1));
  enc.data().BS(static_cast<std::int32_t>(b + 1));
  enc.data().BS(static_cast<std::int32_t>(d + 1));
  enc.data().BS(0);
  enc.finish();
}

}  // namespace

void write_polyfaces(ObjectEncoder& enc, std::span<const MeshView> meshes, const Drawing& dr) {
  constexpr std::uint32_t kUnset = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> local;  // mesh vertex -> number in the current part
  std::vector<std::uint32_t> used;   // mesh vertices of the current part, in order
  std::size_t local_mesh = std::numeric_limits<std::size_t>::max();

  for (std::size_t i = 0; i < dr.parts.size(); ++i) {
    const PolyfacePart& part = dr.parts[i];
    const MeshView& mesh = meshes[part.mesh];
    const std::uint64_t h0 = part.handle;
    const std::uint64_t first = h0 + 1;
    const std::uint64_t last = h0 + part.vertex_count + part.face_count();

    EntityCommon pc;
    pc.mode = EntityMode::ModelSpace;
    pc.prev = i == 0 ? 0 : dr.parts[i - 1].handle;
    pc.next = i + 1 == dr.parts.size() ? 0 : dr.parts[i + 1].handle;
    pc.layer = dr.layer;
    pc.color = dr.color;
    enc.begin_entity(type::kPolylinePface, h0, pc);
    enc.data().BS(static_cast<std::int32_t>(part.vertex_count));
    enc.data().BS(static_cast<std::int32_t>(part.face_count()));
    if (paged(enc.version())) {
      // the vertices and face records it owns, listed (AutoCAD: hard owner)
      enc.data().BL(static_cast<std::int64_t>(last - first + 1));
      for (std::uint64_t h = first; h <= last; ++h) enc.add_handle(kHardOwner, h);
    } else {
      enc.add_handle(kSoftPointer, first);
      enc.add_handle(kSoftPointer, last);
    }
    enc.add_handle(kHardOwner, part.seqend());
    enc.finish();

    std::uint64_t h = first;
    if (!part.remapped) {
      for (const Point3 p : mesh.vertices) {
        write_vertex(enc, sub_entity(dr, h0, h, first, last), h, p);
        ++h;
      }
      for (std::size_t t = part.tri_begin; t < part.tri_end; ++t) {
        const Triangle tri = mesh.triangles[t];
        write_face(enc, sub_entity(dr, h0, h, first, last), h, tri.a, tri.b, tri.c);
        ++h;
      }
    } else {
      if (local_mesh != part.mesh) {
        local.assign(mesh.vertices.size(), kUnset);
        local_mesh = part.mesh;
      }
      used.clear();
      auto number = [&](std::uint32_t v) {
        if (local[v] == kUnset) {
          local[v] = static_cast<std::uint32_t>(used.size());
          used.push_back(v);
        }
      };
      for (std::size_t t = part.tri_begin; t < part.tri_end; ++t) {
        const Triangle tri = mesh.triangles[t];
        number(tri.a);
        number(tri.b);
        number(tri.c);
      }
      for (std::uint32_t v : used) {
        write_vertex(enc, sub_entity(dr, h0, h, first, last), h, mesh.vertices[v]);
        ++h;
      }
      for (std::size_t t = part.tri_begin; t < part.tri_end; ++t) {
        const Triangle tri = mesh.triangles[t];
        write_face(enc, sub_entity(dr, h0, h, first, last), h, local[tri.a], local[tri.b], local[tri.c]);
        ++h;
      }
      for (std::uint32_t v : used) local[v] = kUnset;
    }

    EntityCommon sc;
    sc.mode = EntityMode::OwnerHandle;
    sc.owner = h0;
    sc.layer = dr.layer;
    sc.color = dr.color;
    enc.begin_entity(type::kSeqend, part.seqend(), sc);
    enc.finish();
  }
}

}  // namespace dwg::detail
