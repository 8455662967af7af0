// Topology of the geometry section's plain encoding: contexts, bodies,
// connexes, shells, faces, loops, co-edges, edges and vertices.

#include "brep_reader.h"
#include "compressed_brep_body.h"

namespace prc {

namespace {
constexpr std::uint32_t kGeometrySection = 306;
constexpr std::uint32_t kNullEntity = 0;
}  // namespace

void BrepReader::readGeometrySection(std::vector<brep::Context>& contexts) {
  r_.expectType(kGeometrySection, "geometry section");
  r_.readContentBase();
  const std::uint32_t count = r_.readCount(16, "topological contexts");
  contexts.resize(count);
  for (auto& context : contexts) readContext(context);
  r_.readUserData();
}

void BrepReader::readContext(brep::Context& context) {
  auto& bits = r_.bits;
  r_.expectType(brep::type::kContext, "topological context");
  r_.readContentBase();
  context.behaviour = bits.readCharacter();
  context.granularity = bits.readDouble();
  context.tolerance = bits.readDouble();
  context.has_face_thickness = bits.readBoolean();
  if (context.has_face_thickness) context.face_thickness = bits.readDouble();
  context.has_scale = bits.readBoolean();
  if (context.has_scale) context.scale = bits.readDouble();
  const std::uint32_t bodies = r_.readCount(8, "bodies");
  context.bodies.resize(bodies);
  for (auto& body : context.bodies) readBody(body);
}

void BrepReader::readBaseTopology() {
  if (!r_.bits.readBoolean()) return;
  r_.readAttributeData();
  r_.readName();
  r_.bits.readUnsignedInteger();  // identifier
}

void BrepReader::readBody(brep::Body& body) {
  auto& bits = r_.bits;
  const std::size_t at = bits.bitPosition();
  body.type = bits.readUnsignedInteger();
  body_ = &body;
  // Identifiers count the body's topological entities as they are stored,
  // the body itself first.
  topology_.clear();
  topology_.push_back({body.type, 0});
  switch (body.type) {
    case brep::type::kBrepData: {
      readBaseTopology();
      body.bounding_box_behaviour = bits.readCharacter();
      const std::uint32_t connexes = r_.readCount(1, "connexes");
      body.connexes.reserve(connexes);
      for (std::uint32_t i = 0; i < connexes; ++i)
        body.connexes.push_back(readTopologyReference(brep::type::kConnex, "connex"));
      if (body.bounding_box_behaviour != 0) {
        body.has_bounding_box = true;
        for (double& v : body.bounding_box.min) v = bits.readDouble();
        for (double& v : body.bounding_box.max) v = bits.readDouble();
      }
      break;
    }
    case brep::type::kSingleWireBody:
      readBaseTopology();
      body.bounding_box_behaviour = bits.readCharacter();
      body.wire_edge = readTopologyReference(brep::type::kEdge, "wire edge");
      break;
    case brep::type::kBrepDataCompressed:
      compressed::buildBody(compressed::readCompressedBrep(r_,
                                                           [this] {
                                                             const std::size_t surface_at = r_.bits.bitPosition();
                                                             return readSurface(r_.bits.readUnsignedInteger(),
                                                                                surface_at);
                                                           }),
                            body);
      break;
    case brep::type::kSingleWireBodyCompressed:
      throw ParseError(
          "bodies in the compressed B-rep encoding (entity type " + std::to_string(body.type) + ") are not read", at);
    default:
      r_.unknownType(body.type, "body", at);
  }
  body_ = nullptr;
}

// A pointer to a topological entity: stored here in full, or the identifier
// of one stored before in this body.
std::uint32_t BrepReader::readTopologyReference(std::uint32_t expected, const char* what) {
  auto& bits = r_.bits;
  const std::size_t at = bits.bitPosition();
  if (bits.readBoolean()) {
    const std::uint32_t id = bits.readUnsignedInteger();
    if (id >= topology_.size())
      throw ParseError(std::string(what) + " refers to topological entity " + std::to_string(id) +
                           ", but the body holds " + std::to_string(topology_.size()),
                       at);
    const TopologyEntry entry = topology_[id];
    const bool edge_like =
        expected == brep::type::kEdge && (entry.type == brep::type::kEdge || entry.type == brep::type::kWireEdge);
    const bool vertex_like = expected == brep::type::kUniqueVertex &&
                             (entry.type == brep::type::kUniqueVertex || entry.type == brep::type::kMultipleVertex);
    if (entry.type != expected && !edge_like && !vertex_like)
      throw ParseError(std::string(what) + " refers to topological entity " + std::to_string(id) + " of entity type " +
                           std::to_string(entry.type),
                       at);
    return entry.index;
  }
  return readTopologyEntity(expected, what, at);
}

std::uint32_t BrepReader::readTopologyEntity(std::uint32_t expected, const char* what, std::size_t at) {
  SectionReader::Nesting nesting(r_);
  const std::uint32_t type = r_.bits.readUnsignedInteger();
  if (type == kNullEntity) return brep::kNone;
  const bool matches = type == expected || (expected == brep::type::kEdge && type == brep::type::kWireEdge) ||
                       (expected == brep::type::kUniqueVertex && type == brep::type::kMultipleVertex);
  if (!matches) r_.unknownType(type, what, at);
  switch (type) {
    case brep::type::kUniqueVertex:
    case brep::type::kMultipleVertex:
      return readVertex(type);
    case brep::type::kEdge:
    case brep::type::kWireEdge:
      return readEdge(type);
    case brep::type::kCoEdge:
      return readCoEdge();
    case brep::type::kLoop:
      return readLoop();
    case brep::type::kFace:
      return readFace();
    case brep::type::kShell:
      return readShell();
    case brep::type::kConnex:
      return readConnex();
    default:
      r_.unknownType(type, what, at);
  }
}

std::uint32_t BrepReader::readVertex(std::uint32_t type) {
  auto& bits = r_.bits;
  const auto index = static_cast<std::uint32_t>(body_->vertices.size());
  topology_.push_back({type, index});
  body_->vertices.emplace_back();
  readBaseTopology();
  brep::Vertex vertex;
  if (type == brep::type::kUniqueVertex) {
    vertex.point = readPoint3();
    if (bits.readBoolean()) vertex.tolerance = bits.readDouble();
  } else {
    const std::uint32_t count = r_.readCount(6, "vertex positions");
    for (std::uint32_t i = 0; i < count; ++i) {
      const brep::Point3 p = readPoint3();
      if (i == 0)
        vertex.point = p;
      else
        vertex.other_points.push_back(p);
    }
  }
  body_->vertices[index] = std::move(vertex);
  return index;
}

std::uint32_t BrepReader::readEdge(std::uint32_t type) {
  auto& bits = r_.bits;
  const auto index = static_cast<std::uint32_t>(body_->edges.size());
  topology_.push_back({type, index});
  body_->edges.emplace_back();
  readBaseTopology();
  brep::Edge edge;
  edge.curve = readCurveReference();
  edge.trimmed = bits.readBoolean();
  if (edge.trimmed) edge.interval = readInterval();
  if (type == brep::type::kEdge) {
    edge.start_vertex = readTopologyReference(brep::type::kUniqueVertex, "start vertex");
    edge.end_vertex = readTopologyReference(brep::type::kUniqueVertex, "end vertex");
    if (bits.readBoolean()) edge.tolerance = bits.readDouble();
  }
  body_->edges[index] = edge;
  return index;
}

std::uint32_t BrepReader::readCoEdge() {
  auto& bits = r_.bits;
  const auto index = static_cast<std::uint32_t>(body_->coedges.size());
  topology_.push_back({brep::type::kCoEdge, index});
  body_->coedges.emplace_back();
  readBaseTopology();
  brep::CoEdge coedge;
  coedge.edge = readTopologyReference(brep::type::kEdge, "co-edge's edge");
  coedge.uv_curve = readCurveReference();
  // Orientations: 1 along, 0 against (other values: unknown, taken as along).
  coedge.reversed = bits.readCharacter() == 0;
  coedge.uv_reversed = bits.readCharacter() == 0;
  body_->coedges[index] = coedge;
  return index;
}

std::uint32_t BrepReader::readLoop() {
  auto& bits = r_.bits;
  const auto index = static_cast<std::uint32_t>(body_->loops.size());
  topology_.push_back({brep::type::kLoop, index});
  body_->loops.emplace_back();
  readBaseTopology();
  brep::Loop loop;
  loop.reversed = bits.readCharacter() == 0;
  const std::uint32_t count = r_.readCount(2, "co-edges");
  loop.coedges.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    loop.coedges.push_back(readTopologyReference(brep::type::kCoEdge, "co-edge"));
    bits.readUnsignedInteger();  // neighbouring co-edge
  }
  body_->loops[index] = std::move(loop);
  return index;
}

std::uint32_t BrepReader::readFace() {
  auto& bits = r_.bits;
  const auto index = static_cast<std::uint32_t>(body_->faces.size());
  topology_.push_back({brep::type::kFace, index});
  body_->faces.emplace_back();
  readBaseTopology();
  brep::Face face;
  face.surface = readSurfaceReference();
  face.trimmed = bits.readBoolean();
  if (face.trimmed) face.domain = readDomain();
  if (bits.readBoolean()) face.tolerance = bits.readDouble();
  const std::uint32_t count = r_.readCount(1, "loops");
  const std::size_t outer_at = bits.bitPosition();
  const std::int32_t outer = bits.readInteger();
  if (outer >= 0 && static_cast<std::uint32_t>(outer) >= count && count > 0)
    throw ParseError("outer loop " + std::to_string(outer) + " of a face with " + std::to_string(count) + " loops",
                     outer_at);
  face.outer_loop = outer >= 0 && count > 0 ? static_cast<std::uint32_t>(outer) : brep::kNone;
  face.loops.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) face.loops.push_back(readTopologyReference(brep::type::kLoop, "loop"));
  body_->faces[index] = std::move(face);
  return index;
}

std::uint32_t BrepReader::readShell() {
  auto& bits = r_.bits;
  const auto index = static_cast<std::uint32_t>(body_->shells.size());
  topology_.push_back({brep::type::kShell, index});
  body_->shells.emplace_back();
  readBaseTopology();
  brep::Shell shell;
  shell.closed = bits.readBoolean();
  const std::uint32_t count = r_.readCount(9, "faces");
  shell.faces.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    brep::Shell::FaceUse use;
    use.face = readTopologyReference(brep::type::kFace, "face");
    use.reversed = bits.readCharacter() == 0;
    shell.faces.push_back(use);
  }
  body_->shells[index] = std::move(shell);
  return index;
}

std::uint32_t BrepReader::readConnex() {
  const auto index = static_cast<std::uint32_t>(body_->connex_pool.size());
  topology_.push_back({brep::type::kConnex, index});
  body_->connex_pool.emplace_back();
  readBaseTopology();
  brep::Connex connex;
  const std::uint32_t count = r_.readCount(1, "shells");
  connex.shells.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) connex.shells.push_back(readTopologyReference(brep::type::kShell, "shell"));
  body_->connex_pool[index] = std::move(connex);
  return index;
}

}  // namespace prc
