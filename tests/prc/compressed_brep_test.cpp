// The compressed B-rep encoding, decoded from the geometry sections of real
// files: every body is read to its last bit, with the faces, surface kinds and
// points the files hold.

#include "compressed_brep.h"
#include "compressed_brep_body.h"
#include "prc/reader.h"
#include "schema.h"
#include "section_reader.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <map>
#include <string>

namespace {

using prc::compressed::CompressedBrep;
using prc::compressed::FaceKind;
using veloxa::test::kCorpusDir;
using veloxa::test::read_bytes;

std::uint32_t u32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return d.at(at) | d.at(at + 1) << 8 | d.at(at + 2) << 16 | std::uint32_t{d.at(at + 3)} << 24;
}

std::vector<std::uint8_t> inflate_at(const std::vector<std::uint8_t>& data, std::size_t offset) {
  z_stream z{};
  inflateInit(&z);
  z.next_in = const_cast<Bytef*>(data.data() + offset);
  z.avail_in = static_cast<uInt>(data.size() - offset);
  std::vector<std::uint8_t> out;
  int status = Z_OK;
  while (status == Z_OK) {
    out.resize(out.size() + 65536);
    z.next_out = out.data() + z.total_out;
    z.avail_out = 65536;
    status = inflate(&z, Z_NO_FLUSH);
  }
  out.resize(z.total_out);
  inflateEnd(&z);
  EXPECT_EQ(status, Z_STREAM_END);
  return out;
}

// The geometry sections of a PRC file (one per file structure), inflated.
std::vector<std::vector<std::uint8_t>> geometry_sections(const std::vector<std::uint8_t>& data) {
  std::vector<std::vector<std::uint8_t>> sections;
  const std::uint32_t count = u32(data, 43);
  std::size_t at = 47;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t offsets = u32(data, at + 20);
    sections.push_back(inflate_at(data, u32(data, at + 24 + 4 * 4)));
    at += 24 + 4 * std::size_t{offsets};
  }
  return sections;
}

// Reads a geometry section whose bodies are all compressed B-reps, to its
// padding.
std::vector<CompressedBrep> read_geometry_section(const std::vector<std::uint8_t>& section) {
  const prc::Schema schema;
  prc::SectionReader reader(section, schema, 7094);
  std::vector<CompressedBrep> bodies;
  reader.expect_type(306, "geometry section");
  reader.read_content_base();
  const std::uint32_t contexts = reader.bits.read_unsigned_integer();
  for (std::uint32_t c = 0; c < contexts; ++c) {
    reader.expect_type(141, "topological context");
    reader.read_content_base();
    reader.bits.read_character();
    reader.read_doubles(2);
    if (reader.bits.read_boolean()) reader.read_doubles(1);
    if (reader.bits.read_boolean()) reader.read_doubles(1);
    const std::uint32_t count = reader.bits.read_unsigned_integer();
    for (std::uint32_t b = 0; b < count; ++b) {
      reader.expect_type(prc::compressed::kBrepDataCompressType, "body");
      bodies.push_back(prc::compressed::read_compressed_brep(reader, nullptr));
    }
  }
  reader.read_user_data();
  if (reader.bits.bits_left() >= 8)
    throw prc::ParseError("geometry section: data after its end", reader.bits.bit_position());
  return bodies;
}

double distance(const prc::Point3& a, const prc::Point3& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}
double dot(const prc::Point3& a, const prc::Point3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
prc::Point3 minus(const prc::Point3& a, const prc::Point3& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

// End points of the curves bounding a face.
std::vector<prc::Point3> boundary_vertices(const CompressedBrep& brep, const prc::compressed::Face& face) {
  std::vector<prc::Point3> points;
  for (const auto& loop : face.loops)
    for (std::uint32_t index : loop.curves) {
      const auto& curve = brep.curves.at(index);
      if (curve.kind == prc::compressed::CurveKind::Implicit) continue;
      points.push_back(curve.start);
      points.push_back(curve.end);
    }
  return points;
}

// How far the boundary vertices of an analytic face stray from its surface:
// planes through the first vertex with the stored normal, cylinders of the
// radius of the first vertex around the stored axis, spheres of the radius
// of the first vertex around the stored centre.
double worst_deviation(const CompressedBrep& brep, const prc::compressed::Face& face) {
  const std::vector<prc::Point3> points = boundary_vertices(brep, face);
  if (points.empty()) return 0;
  auto axis_distance = [&](const prc::Point3& p) {
    const prc::Point3 d = minus(p, face.point);
    const double along = dot(d, face.direction) / std::sqrt(dot(face.direction, face.direction));
    return std::sqrt(std::max(0.0, dot(d, d) - along * along));
  };
  double worst = 0;
  for (const prc::Point3& p : points) {
    switch (face.kind) {
      case FaceKind::AnaPlane:
        worst = std::max(worst, std::abs(dot(minus(p, points[0]), face.normal)));
        break;
      case FaceKind::AnaCylinder:
        worst = std::max(worst, std::abs(axis_distance(p) - axis_distance(points[0])));
        break;
      case FaceKind::AnaSphere:
        worst = std::max(worst, std::abs(distance(p, face.centre) - distance(points[0], face.centre)));
        break;
      default:
        break;
    }
  }
  return worst;
}

struct Census {
  std::size_t sections = 0;
  std::vector<std::string> refused;  // messages of sections not decoded
  std::size_t bodies = 0;
  std::size_t faces = 0;
  std::map<std::string, std::size_t> kinds;
  std::vector<prc::Point3> points;  // vertices and NURBS control points
  std::size_t checked_faces = 0;    // analytic faces whose vertices were checked against their surface
  double worst_deviation = 0;       // in units of each body's tolerance
};

Census census(const std::filesystem::path& path) {
  Census c;
  for (const auto& section : geometry_sections(read_bytes(path))) {
    ++c.sections;
    std::vector<CompressedBrep> bodies;
    try {
      bodies = read_geometry_section(section);
    } catch (const prc::ParseError& e) {
      c.refused.push_back(e.what());
      continue;
    }
    for (const CompressedBrep& brep : bodies) {
      ++c.bodies;
      c.faces += brep.faces.size();
      for (const auto& face : brep.faces) {
        if (face.kind == FaceKind::AnaPlane || face.kind == FaceKind::AnaCylinder || face.kind == FaceKind::AnaSphere) {
          ++c.checked_faces;
          c.worst_deviation = std::max(c.worst_deviation, worst_deviation(brep, face) / brep.tolerance);
        }
        ++c.kinds[std::string(prc::compressed::face_kind_name(face.kind))];
        c.points.insert(c.points.end(), face.nurbs.control_points.begin(), face.nurbs.control_points.end());
      }
      c.points.insert(c.points.end(), brep.vertices.begin(), brep.vertices.end());
    }
  }
  return c;
}

struct FileCase {
  const char* name;
  std::size_t sections;
  std::size_t refused;  // sections holding iso NURBS faces
  std::size_t faces;
  std::map<std::string, std::size_t> kinds;
};

TEST(CompressedBrep, RealFilesDecodeToTheirLastBit) {
  const FileCase cases[] = {
      {"asy_surface_compressed.prc", 1, 0, 64, {{"NURBS", 64}}},
      {"real/mower_carb.stream-23.prc",
       30,
       2,
       762,
       {{"NURBS", 6},
        {"cone", 237},
        {"cylinder", 186},
        {"iso cylinder", 45},
        {"iso plane", 49},
        {"iso torus", 4},
        {"plane", 177},
        {"sphere", 4},
        {"torus", 54}}},
      {"real/pmi_sample.stream-23.prc",
       1,
       0,
       93,
       {{"cylinder", 27}, {"iso cylinder", 30}, {"iso plane", 6}, {"iso torus", 8}, {"plane", 22}}},
  };
  for (const FileCase& expected : cases) {
    SCOPED_TRACE(expected.name);
    const Census c = census(kCorpusDir / expected.name);
    EXPECT_EQ(c.sections, expected.sections);
    ASSERT_EQ(c.refused.size(), expected.refused);
    for (const std::string& message : c.refused)
      EXPECT_NE(message.find("iso NURBS faces"), std::string::npos) << message;
    EXPECT_EQ(c.faces, expected.faces);
    EXPECT_EQ(c.kinds, expected.kinds);
    for (const prc::Point3& p : c.points)
      for (double v : p) ASSERT_TRUE(std::isfinite(v));
    // Every vertex of a plane, cylinder or sphere face lies on its
    // surface: vertices, their numbering and the surfaces decode together.
    EXPECT_LT(c.worst_deviation, 0.05);
    if (expected.kinds.size() > 1) {
      EXPECT_GT(c.checked_faces, 40u);
    }
  }
}

// Damaged bodies (cut short, bits flipped) fail with a parse error or decode
// to something that builds into a body; they never read out of bounds or run
// away.
TEST(CompressedBrep, DamagedDataFailsCleanly) {
  const std::vector<std::uint8_t> section =
      geometry_sections(read_bytes(kCorpusDir / "real/pmi_sample.stream-23.prc")).at(0);
  std::size_t failures = 0;
  for (std::size_t cut = 0; cut < section.size(); cut += 7) {
    const std::vector<std::uint8_t> shortened(section.begin(), section.begin() + cut);
    try {
      read_geometry_section(shortened);
    } catch (const prc::ParseError&) {
      ++failures;
    }
  }
  for (std::size_t bit = 0; bit < section.size() * 8; bit += 13) {
    std::vector<std::uint8_t> flipped = section;
    flipped[bit / 8] ^= static_cast<std::uint8_t>(0x80u >> (bit % 8));
    try {
      for (const CompressedBrep& brep : read_geometry_section(flipped)) {
        prc::brep::Body body;
        prc::compressed::build_body(brep, body);
      }
    } catch (const prc::ParseError&) {
      ++failures;
    }
  }
  EXPECT_GT(failures, section.size() / 7);
}

}  // namespace

namespace {

namespace brep = prc::brep;

// Distance of a point from an analytic surface (negative: not measured).
double off_surface(const brep::Surface& surface, const prc::Point3& p) {
  const auto& t = surface.transformation;
  const prc::Point3 z = {t.x_axis[1] * t.y_axis[2] - t.x_axis[2] * t.y_axis[1],
                         t.x_axis[2] * t.y_axis[0] - t.x_axis[0] * t.y_axis[2],
                         t.x_axis[0] * t.y_axis[1] - t.x_axis[1] * t.y_axis[0]};
  const prc::Point3 d = minus(p, t.origin);
  const double x = dot(d, t.x_axis), y = dot(d, t.y_axis), h = dot(d, z);
  const double rho = std::hypot(x, y);
  if (std::holds_alternative<brep::PlaneData>(surface.data)) return std::abs(h);
  if (const auto* c = std::get_if<brep::CylinderData>(&surface.data)) return std::abs(rho - c->radius);
  if (const auto* c = std::get_if<brep::SphereData>(&surface.data)) return std::abs(std::hypot(rho, h) - c->radius);
  if (const auto* c = std::get_if<brep::TorusData>(&surface.data))
    return std::abs(std::hypot(rho - c->major_radius, h) - c->minor_radius);
  if (const auto* c = std::get_if<brep::ConeData>(&surface.data))
    return std::abs(rho - (c->radius + h * std::tan(c->semi_angle))) * std::cos(c->semi_angle);
  return -1;
}

// Points of an edge to check: its ends and, for arcs, its middle.
std::vector<prc::Point3> edge_points(const brep::Body& body, const brep::Edge& edge) {
  std::vector<prc::Point3> points{body.vertices[edge.start_vertex].point, body.vertices[edge.end_vertex].point};
  if (edge.curve == brep::kNone) return points;
  const brep::Curve& curve = body.curves[edge.curve];
  if (const auto* circle = std::get_if<brep::CircleData>(&curve.data)) {
    const double a = (edge.interval.min + edge.interval.max) / 2;
    const auto& t = curve.transformation;
    prc::Point3 m = t.origin;
    for (int k = 0; k < 3; ++k) m[k] += circle->radius * (std::cos(a) * t.x_axis[k] + std::sin(a) * t.y_axis[k]);
    points.push_back(m);
  }
  return points;
}

// Worst distance, in body tolerances, of a face's edge points from its surface.
double worst_edge_off_surface(const brep::Body& body) {
  double worst = 0;
  for (const brep::Face& face : body.faces)
    for (std::uint32_t loop : face.loops)
      for (std::uint32_t coedge : body.loops[loop].coedges)
        for (const prc::Point3& p : edge_points(body, body.edges[body.coedges[coedge].edge]))
          worst = std::max(worst, off_surface(body.surfaces[face.surface], p) / body.compressed_tolerance);
  return worst;
}

struct BodyCensus {
  std::size_t faces = 0;
  std::size_t closed_shells = 0;
  std::size_t shells = 0;
  std::map<std::string, std::size_t> unconverted;
  std::vector<std::string> errors;
  double worst_off_surface = 0;  // body tolerances
};

BodyCensus loaded_bodies(const char* name) {
  BodyCensus c;
  const prc::LoadResult result = prc::load_model(read_bytes(kCorpusDir / name));
  EXPECT_TRUE(result.ok());
  if (!result.ok()) return c;
  for (const auto& fs : result.model().file_structures) {
    if (!fs->geometry_error.empty()) c.errors.push_back(fs->geometry_error);
    for (const auto& context : fs->contexts)
      for (const auto& body : context.bodies) {
        c.faces += body.faces.size();
        c.worst_off_surface = std::max(c.worst_off_surface, worst_edge_off_surface(body));
        for (const auto& shell : body.shells) {
          ++c.shells;
          c.closed_shells += shell.closed;
        }
        for (const std::string& kind : body.unconverted_faces) ++c.unconverted[kind];
      }
  }
  return c;
}

// Loaded through the reader, compressed bodies become model bodies: faces on
// placed surfaces bounded by chained edges, every edge end and arc middle on
// the surfaces of its faces (within the few tolerances the writers' own
// rounding leaves), solids closed; what cannot be built is named.
TEST(CompressedBrep, BodiesOfTheModel) {
  const BodyCensus asy = loaded_bodies("asy_surface_compressed.prc");
  EXPECT_EQ(asy.faces, 64u);
  EXPECT_TRUE(asy.unconverted.empty());
  EXPECT_TRUE(asy.errors.empty());

  const BodyCensus pmi = loaded_bodies("real/pmi_sample.stream-23.prc");
  EXPECT_EQ(pmi.faces, 93u);
  EXPECT_EQ(pmi.shells, 1u);
  EXPECT_EQ(pmi.closed_shells, 1u);
  EXPECT_TRUE(pmi.unconverted.empty());
  EXPECT_TRUE(pmi.errors.empty());
  EXPECT_LT(pmi.worst_off_surface, 5);

  // Two file structures hold iso NURBS faces; 25 faces are bounded by
  // Hermite splines, whose tangents' scale is not established.
  const BodyCensus mower = loaded_bodies("real/mower_carb.stream-23.prc");
  EXPECT_EQ(mower.faces, 737u);
  EXPECT_EQ(mower.shells, 28u);
  EXPECT_EQ(mower.closed_shells, 25u);
  EXPECT_EQ(mower.unconverted, (std::map<std::string, std::size_t>{{"with an edge of kind Hermite spline", 25}}));
  ASSERT_EQ(mower.errors.size(), 2u);
  for (const std::string& e : mower.errors)
    EXPECT_NE(e.find("iso NURBS faces are not supported"), std::string::npos) << e;
  EXPECT_LT(mower.worst_off_surface, 5);
}

}  // namespace
