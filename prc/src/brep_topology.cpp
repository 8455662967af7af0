// Topology of the geometry section's plain encoding: contexts, bodies,
// connexes, shells, faces, loops, co-edges, edges and vertices.

#include "brep_reader.h"
#include "compressed_brep_body.h"

namespace prc {

namespace {
// Entity type code that opens the geometry section; it is checked before anything else is read.
constexpr std::uint32_t kGeometrySection = 306;
// A stored type code of 0 marks an absent entity: it yields brep::kNone and takes no identifier.
constexpr std::uint32_t kNullEntity = 0;
}  // namespace

// Expects the section's type code, then reads its header, the counted contexts with all their
// bodies, and the trailing user data.
void BrepReader::read_geometry_section(std::vector<brep::Context>& contexts) {
  r_.expect_type(kGeometrySection, "geometry section");
  r_.read_content_base();
  const std::uint32_t count = r_.read_count(16, "topological contexts");
  contexts.resize(count);
  for (auto& context : contexts) read_context(context);
  r_.read_user_data();
}

void BrepReader::read_context(brep::Context& context) {
  auto& bits = r_.bits;
  r_.expect_type(brep::type::kContext, "topological context");
  r_.read_content_base();
  context.behaviour = bits.read_character();
  context.granularity = bits.read_double();
  context.tolerance = bits.read_double();
  // Face thickness and scale are each present only behind a true flag; when the flag is false the
  // field keeps whatever value the context already had.
  context.has_face_thickness = bits.read_boolean();
  if (context.has_face_thickness) context.face_thickness = bits.read_double();
  context.has_scale = bits.read_boolean();
  if (context.has_scale) context.scale = bits.read_double();
  const std::uint32_t bodies = r_.read_count(8, "bodies");
  context.bodies.resize(bodies);
  for (auto& body : context.bodies) read_body(body);
}

// The base topology data is optional: a false flag means none of its fields follow. Its identifier
// is read only to move past it, since references use the stored-order identifiers kept in
// topology_.
void BrepReader::read_base_topology() {
  if (!r_.bits.read_boolean()) return;
  r_.read_attribute_data();
  r_.read_name();
  r_.bits.read_unsigned_integer();  // identifier
}

void BrepReader::read_body(brep::Body& body) {
  auto& bits = r_.bits;
  const std::size_t at = bits.bit_position();
  body.type = bits.read_unsigned_integer();
  // Entity readers append to the pools of the body that body_ points at, so it must be set before
  // any entity is read.
  body_ = &body;
  // Identifiers count the body's topological entities as they are stored,
  // the body itself first.
  topology_.clear();
  // Entry 0 is the body, so the first stored entity gets identifier 1; e.g. a connex stored in
  // full as the first entity is identifier 1 and pool index 0.
  topology_.push_back({body.type, 0});
  switch (body.type) {
    case brep::type::kBrepData: {
      read_base_topology();
      body.bounding_box_behaviour = bits.read_character();
      const std::uint32_t connexes = r_.read_count(1, "connexes");
      body.connexes.reserve(connexes);
      for (std::uint32_t i = 0; i < connexes; ++i)
        body.connexes.push_back(read_topology_reference(brep::type::kConnex, "connex"));
      // A zero bounding box behaviour means no box follows in the stream; any other value means
      // the minimum corner's coordinates follow, then the maximum's.
      if (body.bounding_box_behaviour != 0) {
        body.has_bounding_box = true;
        for (double& v : body.bounding_box.min) v = bits.read_double();
        for (double& v : body.bounding_box.max) v = bits.read_double();
      }
      break;
    }
    case brep::type::kSingleWireBody:
      read_base_topology();
      body.bounding_box_behaviour = bits.read_character();
      // A single wire body holds one edge; the reference also accepts a wire edge, and the result
      // is an index into the body's edges pool.
      body.wire_edge = read_topology_reference(brep::type::kEdge, "wire edge");
      break;
    case brep::type::kBrepDataCompressed:
      // The compressed reader calls the lambda for each surface it meets; the lambda reads the
      // surface's type code and hands it, with its start position, to read_surface. body_ already
      // points at this body while the callback runs.
      compressed::build_body(compressed::read_compressed_brep(r_,
                                                              [this] {
                                                                const std::size_t surface_at = r_.bits.bit_position();
                                                                return read_surface(r_.bits.read_unsigned_integer(),
                                                                                    surface_at);
                                                              }),
                             body);
      break;
    // Recognised but not decoded: the body's type code is reported with its start position.
    case brep::type::kSingleWireBodyCompressed:
      throw ParseError(
          "bodies in the compressed B-rep encoding (entity type " + std::to_string(body.type) + ") are not read", at);
    default:
      r_.unknown_type(body.type, "body", at);
  }
  body_ = nullptr;
}

// A pointer to a topological entity: stored here in full, or the identifier
// of one stored before in this body.
std::uint32_t BrepReader::read_topology_reference(std::uint32_t expected, const char* what) {
  auto& bits = r_.bits;
  const std::size_t at = bits.bit_position();
  // A true flag means the entity was stored earlier and only its identifier follows; false means
  // the whole entity is stored here.
  if (bits.read_boolean()) {
    const std::uint32_t id = bits.read_unsigned_integer();
    // Valid identifiers run from 0 to topology_.size() - 1; with the body and two entities stored
    // so far, identifier 3 is rejected.
    if (id >= topology_.size())
      throw ParseError(std::string(what) + " refers to topological entity " + std::to_string(id) +
                           ", but the body holds " + std::to_string(topology_.size()),
                       at);
    const TopologyEntry entry = topology_[id];
    // References are checked by kind: an expected edge accepts a wire edge and an expected unique
    // vertex accepts a multiple vertex, since each pair shares one pool.
    const bool edge_like =
        expected == brep::type::kEdge && (entry.type == brep::type::kEdge || entry.type == brep::type::kWireEdge);
    const bool vertex_like = expected == brep::type::kUniqueVertex &&
                             (entry.type == brep::type::kUniqueVertex || entry.type == brep::type::kMultipleVertex);
    if (entry.type != expected && !edge_like && !vertex_like)
      throw ParseError(std::string(what) + " refers to topological entity " + std::to_string(id) + " of entity type " +
                           std::to_string(entry.type),
                       at);
    // Returns the pool index, not the identifier: identifier 3 recorded as {kWireEdge, 1} returns
    // 1, the second entry of the edges pool.
    return entry.index;
  }
  return read_topology_entity(expected, what, at);
}

std::uint32_t BrepReader::read_topology_entity(std::uint32_t expected, const char* what, std::size_t at) {
  // Scoped to this call, so it stays in force while the entities nested inside this one are read.
  SectionReader::Nesting nesting(r_);
  const std::uint32_t type = r_.bits.read_unsigned_integer();
  if (type == kNullEntity) return brep::kNone;
  const bool matches = type == expected || (expected == brep::type::kEdge && type == brep::type::kWireEdge) ||
                       (expected == brep::type::kUniqueVertex && type == brep::type::kMultipleVertex);
  if (!matches) r_.unknown_type(type, what, at);
  switch (type) {
    case brep::type::kUniqueVertex:
    case brep::type::kMultipleVertex:
      return read_vertex(type);
    case brep::type::kEdge:
    case brep::type::kWireEdge:
      return read_edge(type);
    case brep::type::kCoEdge:
      return read_co_edge();
    case brep::type::kLoop:
      return read_loop();
    case brep::type::kFace:
      return read_face();
    case brep::type::kShell:
      return read_shell();
    case brep::type::kConnex:
      return read_connex();
    default:
      r_.unknown_type(type, what, at);
  }
}

std::uint32_t BrepReader::read_vertex(std::uint32_t type) {
  auto& bits = r_.bits;
  // Each entity reader follows one order: take the next pool index, record {type, index} in
  // topology_ and reserve the pool slot before reading any nested entity, so identifiers and pool
  // positions follow stored order; the finished entity is then written back into its slot.
  const auto index = static_cast<std::uint32_t>(body_->vertices.size());
  topology_.push_back({type, index});
  body_->vertices.emplace_back();
  read_base_topology();
  brep::Vertex vertex;
  if (type == brep::type::kUniqueVertex) {
    vertex.point = read_point3();
    if (bits.read_boolean()) vertex.tolerance = bits.read_double();
  } else {
    // A multiple vertex keeps its first position as the point and the rest in other_points; a
    // count of 0 leaves the point at its default.
    const std::uint32_t count = r_.read_count(6, "vertex positions");
    for (std::uint32_t i = 0; i < count; ++i) {
      const brep::Point3 p = read_point3();
      if (i == 0)
        vertex.point = p;
      else
        vertex.other_points.push_back(p);
    }
  }
  body_->vertices[index] = std::move(vertex);
  return index;
}

std::uint32_t BrepReader::read_edge(std::uint32_t type) {
  auto& bits = r_.bits;
  const auto index = static_cast<std::uint32_t>(body_->edges.size());
  topology_.push_back({type, index});
  body_->edges.emplace_back();
  read_base_topology();
  brep::Edge edge;
  edge.curve = read_curve_reference();
  edge.trimmed = bits.read_boolean();
  if (edge.trimmed) edge.interval = read_interval();
  // Only a plain edge stores end vertices and a tolerance; a wire edge ends after its curve and
  // interval.
  if (type == brep::type::kEdge) {
    edge.start_vertex = read_topology_reference(brep::type::kUniqueVertex, "start vertex");
    edge.end_vertex = read_topology_reference(brep::type::kUniqueVertex, "end vertex");
    if (bits.read_boolean()) edge.tolerance = bits.read_double();
  }
  body_->edges[index] = edge;
  return index;
}

std::uint32_t BrepReader::read_co_edge() {
  auto& bits = r_.bits;
  const auto index = static_cast<std::uint32_t>(body_->coedges.size());
  topology_.push_back({brep::type::kCoEdge, index});
  body_->coedges.emplace_back();
  read_base_topology();
  brep::CoEdge coedge;
  coedge.edge = read_topology_reference(brep::type::kEdge, "co-edge's edge");
  coedge.uv_curve = read_curve_reference();
  // Orientations: 1 along, 0 against (other values: unknown, taken as along).
  coedge.reversed = bits.read_character() == 0;
  coedge.uv_reversed = bits.read_character() == 0;
  body_->coedges[index] = coedge;
  return index;
}

std::uint32_t BrepReader::read_loop() {
  auto& bits = r_.bits;
  const auto index = static_cast<std::uint32_t>(body_->loops.size());
  topology_.push_back({brep::type::kLoop, index});
  body_->loops.emplace_back();
  read_base_topology();
  brep::Loop loop;
  loop.reversed = bits.read_character() == 0;
  const std::uint32_t count = r_.read_count(2, "co-edges");
  loop.coedges.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    loop.coedges.push_back(read_topology_reference(brep::type::kCoEdge, "co-edge"));
    // Each co-edge is followed by a neighbouring co-edge number that is read and dropped.
    bits.read_unsigned_integer();  // neighbouring co-edge
  }
  body_->loops[index] = std::move(loop);
  return index;
}

std::uint32_t BrepReader::read_face() {
  auto& bits = r_.bits;
  const auto index = static_cast<std::uint32_t>(body_->faces.size());
  topology_.push_back({brep::type::kFace, index});
  body_->faces.emplace_back();
  read_base_topology();
  brep::Face face;
  face.surface = read_surface_reference();
  face.trimmed = bits.read_boolean();
  if (face.trimmed) face.domain = read_domain();
  if (bits.read_boolean()) face.tolerance = bits.read_double();
  const std::uint32_t count = r_.read_count(1, "loops");
  // The outer loop index comes before the loops and is signed; a negative value means no outer
  // loop.
  const std::size_t outer_at = bits.bit_position();
  const std::int32_t outer = bits.read_integer();
  // With 2 loops, outer 2 throws and outer 1 is kept; with 0 loops any outer value is accepted and
  // ignored.
  if (outer >= 0 && static_cast<std::uint32_t>(outer) >= count && count > 0)
    throw ParseError("outer loop " + std::to_string(outer) + " of a face with " + std::to_string(count) + " loops",
                     outer_at);
  // A negative value or no loops gives brep::kNone; otherwise the value indexes face.loops, not
  // the body's loop pool.
  face.outer_loop = outer >= 0 && count > 0 ? static_cast<std::uint32_t>(outer) : brep::kNone;
  face.loops.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) face.loops.push_back(read_topology_reference(brep::type::kLoop, "loop"));
  body_->faces[index] = std::move(face);
  return index;
}

std::uint32_t BrepReader::read_shell() {
  auto& bits = r_.bits;
  const auto index = static_cast<std::uint32_t>(body_->shells.size());
  topology_.push_back({brep::type::kShell, index});
  body_->shells.emplace_back();
  read_base_topology();
  brep::Shell shell;
  shell.closed = bits.read_boolean();
  const std::uint32_t count = r_.read_count(9, "faces");
  shell.faces.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    brep::Shell::FaceUse use;
    use.face = read_topology_reference(brep::type::kFace, "face");
    use.reversed = bits.read_character() == 0;
    shell.faces.push_back(use);
  }
  body_->shells[index] = std::move(shell);
  return index;
}

std::uint32_t BrepReader::read_connex() {
  const auto index = static_cast<std::uint32_t>(body_->connex_pool.size());
  topology_.push_back({brep::type::kConnex, index});
  body_->connex_pool.emplace_back();
  read_base_topology();
  brep::Connex connex;
  const std::uint32_t count = r_.read_count(1, "shells");
  connex.shells.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i)
    connex.shells.push_back(read_topology_reference(brep::type::kShell, "shell"));
  body_->connex_pool[index] = std::move(connex);
  return index;
}

}  // namespace prc
