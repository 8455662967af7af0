// Highly compressed tessellations (type 173): decoding of the real corpus
// checked against an independent reader's counts and boxes, against the
// origin each file stores, and for closed, consistently wound surfaces; plus
// damaged and hand-built bodies.

#include "bit_reader.h"
#include "compressed_tessellation.h"
#include "prc/reader.h"
#include "prc_writer.h"
#include "schema.h"
#include "sections.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kReal = std::string(VELOXA_TEST_DATA_DIR) + "/corpus/real/";

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The PRC data of a .prc file, or of the first PRC stream of a PDF (the
// sample PDFs store it without a filter). Its length is the model file end
// recorded in its header.
Bytes prc_data(const std::string& name) {
  const Bytes file = read_file(kReal + name);
  std::size_t start = 0;
  if (file.size() < 3 || std::memcmp(file.data(), "PRC", 3) != 0) {
    start = file.size();
    for (std::size_t i = 0; i + 10 < file.size(); ++i) {
      if (std::memcmp(&file[i], "stream", 6) != 0) continue;
      std::size_t j = i + 6;
      if (file[j] == '\r') ++j;
      if (file[j] == '\n') ++j;
      if (j + 3 <= file.size() && std::memcmp(&file[j], "PRC", 3) == 0) {
        start = j;
        break;
      }
    }
  }
  if (start + 47 > file.size()) {
    ADD_FAILURE() << "no PRC data in " << name;
    return {};
  }
  const std::uint8_t* header = file.data() + start;
  const std::uint32_t structures = le32(header + 43);
  std::size_t at = 47;
  for (std::uint32_t s = 0; s < structures; ++s) at += 24 + 4 * le32(header + at + 20);
  const std::uint32_t end = le32(header + at + 4);
  return Bytes(header, header + std::min<std::size_t>(end, file.size() - start));
}

// Inflates the zlib stream starting at `offset`, up to its own end.
Bytes inflate_at(const Bytes& data, std::size_t offset) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  z.next_in = const_cast<Bytef*>(data.data() + offset);
  z.avail_in = static_cast<uInt>(data.size() - offset);
  Bytes out;
  std::uint8_t buffer[65536];
  int status;
  do {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
  } while (status == Z_OK);
  EXPECT_EQ(status, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

// Reads one body and decodes its mesh, throwing what either step throws.
prc::CompressedTessellation decode_one(prc::CompressedTessellationDecoder& decoder, prc::BitReader& r,
                                       std::uint32_t version) {
  decoder.read(r, version);
  std::vector<prc::DecodedTessellation> decoded = decoder.finish();
  if (decoded.at(0).error) std::rethrow_exception(decoded[0].error);
  return std::move(decoded[0].mesh);
}

prc::CompressedTessellation decode_one(prc::BitReader& r, std::uint32_t version) {
  prc::CompressedTessellationDecoder decoder;
  return decode_one(decoder, r, version);
}

// One decoded type-173 entity with where its body started.
struct Decoded {
  std::uint32_t file_structure;
  std::uint32_t index;
  prc::CompressedTessellation mesh;
};

// Decodes every tessellation of every file structure; all of them must be
// of type 173. The walk is: type code 305, no attributes, a name, the count,
// the entities, then the section's trailing UserData.
std::vector<Decoded> decode_all(const Bytes& prc) {
  std::vector<Decoded> out;
  const std::uint32_t version = le32(prc.data() + 7);
  const std::uint32_t structures = le32(prc.data() + 43);
  std::size_t at = 47;
  for (std::uint32_t s = 0; s < structures; ++s) {
    const std::uint32_t tessellation_offset = le32(prc.data() + at + 24 + 3 * 4);
    at += 24 + 4 * le32(prc.data() + at + 20);
    const Bytes section = inflate_at(prc, tessellation_offset);
    prc::BitReader r(section);
    EXPECT_EQ(r.read_unsigned_integer(), 305u);
    EXPECT_EQ(r.read_unsigned_integer(), 0u);
    if (!r.read_boolean()) r.read_string();
    const std::uint32_t count = r.read_unsigned_integer();
    // Bodies queue up while three threads decode, as the loader uses it
    // for large meshes.
    prc::CompressedTessellationDecoder decoder(3, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(r.read_unsigned_integer(), 173u);
      decoder.read(r, version);
    }
    std::vector<prc::DecodedTessellation> decoded = decoder.finish();
    for (std::uint32_t i = 0; i < count; ++i) {
      if (decoded[i].error) std::rethrow_exception(decoded[i].error);
      out.push_back({s, i, std::move(decoded[i].mesh)});
    }
    // What is left is the section's UserData and padding.
    const std::uint32_t user_bits = r.read_unsigned_integer();
    r.skip_bits(user_bits);
    EXPECT_LT(r.bits_left(), 8u) << "file structure " << s;
  }
  return out;
}

struct Box {
  std::array<double, 3> min{1e300, 1e300, 1e300};
  std::array<double, 3> max{-1e300, -1e300, -1e300};
  void add(const double* p) {
    for (int c = 0; c < 3; ++c) {
      min[c] = std::min(min[c], p[c]);
      max[c] = std::max(max[c], p[c]);
    }
  }
  double extent() const { return std::max({max[0] - min[0], max[1] - min[1], max[2] - min[2]}); }
};

// Directed edge -> number of triangles running along it.
std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed_edges(const std::vector<std::uint32_t>& triangles) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
  for (std::size_t t = 0; t < triangles.size(); t += 3) {
    for (int e = 0; e < 3; ++e) ++edges[{triangles[t + e], triangles[t + (e + 1) % 3]}];
  }
  return edges;
}

TEST(CompressedTessellation, OneTriangleSampleIsTheEquilateralTriangle) {
  const std::vector<Decoded> all = decode_all(prc_data("nanoprc_triangle.pdf"));
  ASSERT_EQ(all.size(), 1u);
  const prc::CompressedTessellation& m = all[0].mesh;
  EXPECT_EQ(m.tolerance, 0.01);
  EXPECT_TRUE(m.all_data_used);
  ASSERT_EQ(m.coordinates.size(), 9u);
  ASSERT_EQ(m.triangles, (std::vector<std::uint32_t>{0, 1, 2}));
  // Side 10, height 8.66 (866 steps of 0.01), centred on the stored origin.
  const double top = m.origin[1] + 4.33;
  const double bottom = m.origin[1] - 4.33;
  const std::vector<double> expected = {0, top, 0, -5, bottom, 0, 5, bottom, 0};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(m.coordinates[i], expected[i], 1e-12) << i;
  EXPECT_EQ(m.origin[0], 0.0);
  EXPECT_EQ(m.origin[2], 0.0);
  EXPECT_EQ(m.face_count, 1u);
}

// Counts and boxes of the independent reader (unique tessellations, their
// triangle vertices), printed there with seven significant digits.
struct Reference {
  const char* file;
  std::size_t triangles;
  std::size_t vertices;
  Box box;
};

const Reference kReferences[] = {
    {"2368282.stream-152.prc", 2807, 1591, {{-1.164962, -9.254601, -1.162091}, {1.166414, 0.7024184, 1.167105}}},
    {"3D-PDF-Example_FEA_Flange.stream-14.prc",
     23552,
     11784,
     {{-0.02494776, -0.007770077, -0.0250956}, {0.02494811, 0.02967323, 0.02492881}}},
    {"3D-PDF-Sample-Outlet.stream-48.prc",
     11516,
     5747,
     {{-20.00882, -51.96532, -16.00737}, {20.00801, 51.98299, 10.32477}}},
    {"3D-PDF-Sample-School.stream-48.prc",
     39087,
     22585,
     {{-15.15124, -17.8889, -0.1397063}, {38.55, 18.00001, 19.299}}},
    {"3D_PDF_Lamp.stream-20.prc",
     47787,
     24673,
     {{-0.04014828, -0.02599812, -0.01500479}, {0.03598759, 0.05114402, 0.07800111}}},
    {"21787509_A1-PMI_Test_Tray_Handle.stream-51.prc",
     19240,
     9633,
     {{-297.9543, -41.82067, -113.8082}, {-73.91786, -2.594949, 21.20466}}},
    {"nanoprc_cube.pdf", 12, 8, {{-0.002825775, 2.154815e-05, -43}, {48.07718, 39.72197, 0.003862198}}},
    {"nanoprc_cylinder.pdf", 94, 94, {{-29.18037, -29.22591, -0.001596063}, {29.24265, 29.22865, 70.00472}}},
    {"nanoprc_triangle.pdf", 1, 3, {{-5, -2.886624, 0}, {5, 5.773376, 0}}},
};

TEST(CompressedTessellation, CorpusAgreesWithTheIndependentReader) {
  for (const Reference& ref : kReferences) {
    SCOPED_TRACE(ref.file);
    const Bytes data = prc_data(ref.file);
    const prc::LoadResult loaded = prc::load_model(data);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    std::size_t triangles = 0, vertices = 0;
    Box box;
    for (const auto& fs : loaded.model().file_structures) {
      for (const prc::Tessellation& t : fs->tessellations) {
        if (t.type != prc::type::kTess3DCompressed) continue;
        triangles += t.triangle_count();
        vertices += t.vertex_count();
        for (const std::uint32_t v : t.triangles) box.add(&t.coordinates[std::size_t{v} * 3]);
      }
    }
    EXPECT_EQ(triangles, ref.triangles);
    EXPECT_EQ(vertices, ref.vertices);
    const double slack = 2e-6 * ref.box.extent();
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(box.min[c], ref.box.min[c], slack) << "min " << c;
      EXPECT_NEAR(box.max[c], ref.box.max[c], slack) << "max " << c;
    }
  }
}

// Files whose tessellation sections hold only type 173.
const char* const kCompressedOnly[] = {
    "2368282.stream-152.prc",
    "3D-PDF-Example_FEA_Flange.stream-14.prc",
    "3D-PDF-Sample-Outlet.stream-48.prc",
    "3D-PDF-Sample-School.stream-48.prc",
    "3D_PDF_Lamp.stream-20.prc",
    "nanoprc_cube.pdf",
    "nanoprc_cylinder.pdf",
    "nanoprc_triangle.pdf",
};

// Writers store as origin either the centre of the mesh's box or the mean of
// its points; the decoded points must reproduce one of them to within the
// quantisation step. All stored data must have been used.
TEST(CompressedTessellation, StoredOriginIsTheCentreOrMeanOfTheDecodedPoints) {
  std::size_t meshes = 0;
  for (const char* name : kCompressedOnly) {
    SCOPED_TRACE(name);
    for (const Decoded& d : decode_all(prc_data(name))) {
      const prc::CompressedTessellation& m = d.mesh;
      if (m.triangles.empty()) continue;
      ++meshes;
      EXPECT_TRUE(m.all_data_used) << d.file_structure << ":" << d.index;
      Box box;
      std::array<double, 3> mean{};
      const std::size_t points = m.coordinates.size() / 3;
      for (std::size_t p = 0; p < points; ++p) {
        box.add(&m.coordinates[p * 3]);
        for (int c = 0; c < 3; ++c) mean[c] += m.coordinates[p * 3 + c] / static_cast<double>(points);
      }
      double off_centre = 0, off_mean = 0;
      for (int c = 0; c < 3; ++c) {
        off_centre = std::max(off_centre, std::fabs((box.min[c] + box.max[c]) / 2 - m.origin[c]));
        off_mean = std::max(off_mean, std::fabs(mean[c] - m.origin[c]));
      }
      EXPECT_LE(std::min(off_centre, off_mean), m.tolerance) << d.file_structure << ":" << d.index;
    }
  }
  EXPECT_EQ(meshes, 383u);
}

// Every decoded mesh is consistently wound: no edge is run along twice in
// the same direction.
TEST(CompressedTessellation, EveryMeshIsConsistentlyWound) {
  for (const char* name : kCompressedOnly) {
    SCOPED_TRACE(name);
    for (const Decoded& d : decode_all(prc_data(name))) {
      for (const auto& [edge, uses] : directed_edges(d.mesh.triangles)) {
        ASSERT_EQ(uses, 1) << d.file_structure << ":" << d.index << " edge " << edge.first << "-" << edge.second;
      }
    }
  }
}

// Closed solids come out closed: every edge is shared by two triangles
// running along it in opposite directions.
void expect_closed(const prc::CompressedTessellation& m) {
  const auto edges = directed_edges(m.triangles);
  for (const auto& [edge, uses] : edges) {
    EXPECT_EQ(uses, 1);
    EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << "open edge " << edge.first << "-" << edge.second;
  }
}

double enclosed_volume(const prc::CompressedTessellation& m) {
  double volume = 0;
  for (std::size_t t = 0; t < m.triangles.size(); t += 3) {
    const double* a = &m.coordinates[std::size_t{m.triangles[t]} * 3];
    const double* b = &m.coordinates[std::size_t{m.triangles[t + 1]} * 3];
    const double* c = &m.coordinates[std::size_t{m.triangles[t + 2]} * 3];
    volume +=
        a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return volume / 6;
}

bool is_closed(const prc::CompressedTessellation& m) {
  const auto edges = directed_edges(m.triangles);
  return !edges.empty() && std::all_of(edges.begin(), edges.end(), [&](const auto& e) {
    return edges.count({e.first.second, e.first.first}) == 1;
  });
}

TEST(CompressedTessellation, ClosedSolidsAreClosed) {
  const struct {
    const char* file;
    std::size_t meshes;
  } solids[] = {{"3D-PDF-Example_FEA_Flange.stream-14.prc", 10}, {"nanoprc_cube.pdf", 1}};
  for (const auto& solid : solids) {
    SCOPED_TRACE(solid.file);
    const std::vector<Decoded> all = decode_all(prc_data(solid.file));
    ASSERT_EQ(all.size(), solid.meshes);
    for (const Decoded& d : all) expect_closed(d.mesh);
  }
}

// Closed meshes face outwards (positive enclosed volume), whether the file
// stores normals (the cube, one part of the outlet and 265 of the school's
// meshes) or reversal flags (the flange's ten solids).
TEST(CompressedTessellation, ClosedMeshesFaceOutwards) {
  const struct {
    const char* file;
    bool reversal_flags;
    std::size_t closed;
  } samples[] = {{"nanoprc_cube.pdf", false, 1},
                 {"3D-PDF-Sample-Outlet.stream-48.prc", false, 1},
                 {"3D-PDF-Sample-School.stream-48.prc", false, 265},
                 {"3D-PDF-Example_FEA_Flange.stream-14.prc", true, 10}};
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample.file);
    std::size_t closed = 0;
    for (const Decoded& d : decode_all(prc_data(sample.file))) {
      ASSERT_EQ(d.mesh.must_recalculate_normals, sample.reversal_flags);
      if (!is_closed(d.mesh)) continue;
      ++closed;
      EXPECT_GT(enclosed_volume(d.mesh), 0.0) << d.file_structure << ":" << d.index;
    }
    EXPECT_EQ(closed, sample.closed);
  }
}

// --- damaged and hand-built bodies -----------------------------------------

// The tessellation section of a sample and the bit where its first body
// starts.
struct FirstBody {
  Bytes section;
  std::size_t start = 0;
  std::uint32_t version = 0;
};

FirstBody first_body(const std::string& name) {
  const Bytes prc = prc_data(name);
  FirstBody out;
  out.version = le32(prc.data() + 7);
  out.section = inflate_at(prc, le32(prc.data() + 47 + 24 + 12));
  prc::BitReader r(out.section);
  r.read_unsigned_integer();
  r.read_unsigned_integer();
  if (!r.read_boolean()) r.read_string();
  r.read_unsigned_integer();
  r.read_unsigned_integer();
  out.start = r.bit_position();
  return out;
}

// Decodes the body at `start` in `bits`; a success must name only existing
// points.
void decode_checked(const Bytes& bits, std::size_t start, std::uint32_t version) {
  prc::BitReader r(bits);
  r.skip_bits(start);
  try {
    const prc::CompressedTessellation m = decode_one(r, version);
    const std::size_t points = m.coordinates.size() / 3;
    ASSERT_EQ(m.triangles.size() % 3, 0u);
    for (const std::uint32_t v : m.triangles) ASSERT_LT(v, points);
  } catch (const prc::ParseError&) {}
}

TEST(CompressedTessellation, TruncatedBodiesFailCleanly) {
  for (const char* name : {"nanoprc_cylinder.pdf", "nanoprc_cube.pdf"}) {
    SCOPED_TRACE(name);
    const FirstBody body = first_body(name);
    // One decoder throughout: a failed body must leave nothing behind
    // that changes the next decoding.
    prc::CompressedTessellationDecoder decoder;
    const auto decode_whole = [&] {
      prc::BitReader whole(body.section);
      whole.skip_bits(body.start);
      prc::CompressedTessellation m = decode_one(decoder, whole, body.version);
      return std::pair{std::move(m), whole.bit_position()};
    };
    const auto [first, end] = decode_whole();
    for (std::size_t cut = body.start; cut < end; cut += 5) {
      Bytes truncated(body.section.begin(), body.section.begin() + static_cast<std::ptrdiff_t>(cut / 8));
      prc::BitReader r(truncated);
      r.skip_bits(std::min(body.start, truncated.size() * 8));
      EXPECT_THROW(decode_one(decoder, r, body.version), prc::ParseError) << "cut at " << cut;
    }
    const auto [again, end_again] = decode_whole();
    EXPECT_EQ(again.coordinates, first.coordinates);
    EXPECT_EQ(again.triangles, first.triangles);
  }
}

TEST(CompressedTessellation, BitFlipsNeverCrash) {
  const struct {
    const char* file;
    std::size_t step;
  } samples[] = {{"nanoprc_cylinder.pdf", 1}, {"nanoprc_cube.pdf", 3}, {"3D-PDF-Sample-Outlet.stream-48.prc", 4099}};
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample.file);
    const FirstBody body = first_body(sample.file);
    const std::size_t limit = std::min(body.section.size() * 8, body.start + 40000);
    for (std::size_t bit = body.start; bit < limit; bit += sample.step) {
      Bytes flipped = body.section;
      flipped[bit / 8] ^= static_cast<std::uint8_t>(0x80u >> (bit % 8));
      decode_checked(flipped, body.start, body.version);
    }
  }
}

// A minimal body written field by field.
struct Body {
  std::vector<std::int32_t> points = {0, 0, 0, 100, 0, 0, 0, 100, 0};  // one triangle
  std::vector<std::uint8_t> edge_status;
  std::vector<std::int32_t> faces = {0};
  std::vector<bool> is_reference = {false, false, false};
  std::vector<std::int32_t> references;
  std::uint32_t texture_words = 0;

  Bytes write(std::uint32_t version = 8137) const { return writer(version).bytes(); }

  // The body bit by bit, as the test writer takes a raw body.
  std::vector<bool> bits() const {
    const prcwriter::BitWriter w = writer(8137);
    std::vector<bool> out;
    for (std::size_t i = 0; i < w.bit_count(); ++i) out.push_back((w.bytes()[i / 8] >> (7 - i % 8)) & 1);
    return out;
  }

  prcwriter::BitWriter writer(std::uint32_t version) const {
    prcwriter::BitWriter w;
    w.bit(false);  // is_calculated
    w.bit(true);   // has_faces
    w.real(0.01);
    if (version >= 7031) {
      for (int i = 0; i < 3; ++i) w.bits(0, 32);
    }
    // point_array: raw widths of 16 bits, then the values.
    w.bit(false);
    w.unsigned_integer(static_cast<std::uint32_t>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) w.character(16);
    for (const std::int32_t p : points) {
      w.bit(p < 0);
      w.bits(static_cast<std::uint32_t>(std::abs(p)), 15);
    }
    w.bit(false);
    w.unsigned_integer(static_cast<std::uint32_t>(edge_status.size()));
    for (const std::uint8_t s : edge_status) w.character(s);
    write_indices(w, faces, true);
    w.unsigned_integer(static_cast<std::uint32_t>(is_reference.size()));
    for (const bool b : is_reference) w.bit(b);
    write_indices(w, references, false);
    w.bit(true);  // must_recalculate_normals
    for (std::size_t i = 0; i < faces.size(); ++i) w.bit(false);
    w.real(30.0);
    w.character(0);
    w.bit(false);  // no point colours
    w.bit(false);  // one line attribute per face
    w.bit(false);
    w.unsigned_integer(0);  // no line attributes
    if (texture_words == 0) {
      w.bit(true);  // no texture
    } else {
      w.bit(false);
      w.unsigned_integer(texture_words);  // words that are not there
    }
    w.bit(false);  // no behaviours
    return w;
  }

  // Raw differences: width 32 for the first value, 0 after it.
  static void write_indices(prcwriter::BitWriter& w, const std::vector<std::int32_t>& values, bool flag) {
    if (flag) w.bit(false);
    w.unsigned_integer(static_cast<std::uint32_t>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) w.character(i == 0 ? 32 : 0);
    if (!values.empty()) {
      w.bit(values[0] < 0);
      w.bits(static_cast<std::uint32_t>(std::abs(values[0])), 31);
    }
    // Later values repeat the first (difference 0 in 32 bits each).
    for (std::size_t i = 1; i < values.size(); ++i) w.bits(0, 32);
  }
};

TEST(CompressedTessellation, HandBuiltBodyDecodes) {
  const Bytes bytes = Body{}.write();
  prc::BitReader r(bytes);
  const prc::CompressedTessellation m = decode_one(r, 8137);
  EXPECT_EQ(m.coordinates, (std::vector<double>{0, 0, 0, 1, 0, 0, 0.5, 1, 0}));
  EXPECT_EQ(m.triangles, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_TRUE(m.all_data_used);
  EXPECT_LT(r.bits_left(), 8u);
}

TEST(CompressedTessellation, HandBuiltBodyWithoutOriginBeforeItsVersion) {
  const Bytes bytes = Body{}.write(7030);
  prc::BitReader r(bytes);
  EXPECT_EQ(decode_one(r, 7030).triangles.size(), 3u);
  EXPECT_LT(r.bits_left(), 8u);
}

TEST(CompressedTessellation, InconsistentHandBuiltBodiesFailCleanly) {
  const struct {
    const char* name;
    Body body;
  } cases[] = {
      {"points not in triples",
       [] {
         Body b;
         b.points.pop_back();
         return b;
       }()},
      {"too few points",
       [] {
         Body b;
         b.points.resize(6);
         return b;
       }()},
      {"reference to a point not decoded yet",
       [] {
         Body b;
         b.is_reference = {true, false, false};
         b.references = {7};
         return b;
       }()},
      {"reference flag without reference",
       [] {
         Body b;
         b.is_reference = {false, true, false};
         return b;
       }()},
      {"too few reference flags",
       [] {
         Body b;
         b.is_reference = {false, false};
         return b;
       }()},
      {"negative face number",
       [] {
         Body b;
         b.faces = {-1};
         return b;
       }()},
      {"second triangle without edge status",
       [] {
         Body b;
         b.faces = {0, 0};
         return b;
       }()},
      {"second triangle without data",
       [] {
         Body b;
         b.faces = {0, 0};
         b.edge_status = {1};
         return b;
       }()},
      {"texture data missing",
       [] {
         Body b;
         b.texture_words = 1000;
         return b;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = c.body.write();
    prc::BitReader r(bytes);
    EXPECT_THROW(decode_one(r, 8137), prc::ParseError);
  }
}

// Loading with one or several decoding threads gives the same meshes.
TEST(CompressedTessellation, DecodingThreadsDoNotChangeTheModel) {
  for (const char* name : kCompressedOnly) {
    SCOPED_TRACE(name);
    const Bytes data = prc_data(name);
    std::vector<prc::LoadResult> results;
    for (const unsigned threads : {1u, 2u, 4u}) {
      prc::LoadOptions options;
      options.decoding_threads = threads;
      results.push_back(prc::load_model(data, options));
      ASSERT_TRUE(results.back().ok()) << results.back().error().message;
    }
    for (std::size_t r = 1; r < results.size(); ++r) {
      const auto& expected = results[0].model().file_structures;
      const auto& actual = results[r].model().file_structures;
      ASSERT_EQ(actual.size(), expected.size());
      for (std::size_t f = 0; f < expected.size(); ++f) {
        ASSERT_EQ(actual[f]->tessellations.size(), expected[f]->tessellations.size());
        for (std::size_t t = 0; t < expected[f]->tessellations.size(); ++t) {
          EXPECT_EQ(actual[f]->tessellations[t].coordinates, expected[f]->tessellations[t].coordinates);
          EXPECT_EQ(actual[f]->tessellations[t].triangles, expected[f]->tessellations[t].triangles);
        }
      }
    }
  }
}

// Meshes decode in the background while later bodies are read, yet the
// section fails on the first bad tessellation in stream order, whatever the
// number of threads: a mesh that cannot be decoded comes before a later body
// that cannot even be read.
TEST(CompressedTessellation, FirstBadTessellationFailsTheLoadWhateverTheThreads) {
  const Body good;
  Body undecodable;  // reads, but references more points than it stores
  undecodable.points.resize(6);
  Body unreadable;  // a point array that is not made of triples
  unreadable.points.pop_back();
  const struct {
    const char* name;
    std::vector<const Body*> bodies;
    const char* message;
  } cases[] = {
      {"undecodable mesh", {&good, &good, &undecodable, &good}, "tessellation 2: compressed tessellation: more points"},
      {"undecodable mesh before an unreadable body",
       {&good, &undecodable, &good, &unreadable},
       "tessellation 1: compressed tessellation: more points"},
      {"unreadable body after good meshes",
       {&good, &good, &unreadable},
       "tessellation 2: compressed tessellation: point array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<prcwriter::Tessellation> tessellations;
    for (const Body* body : c.bodies) {
      prcwriter::Tessellation t;
      t.type = 173;
      t.raw_body = body->bits();
      tessellations.push_back(t);
    }
    prcwriter::Model model = prcwriter::single_mesh(tessellations[0]);
    model.file_structures[0].tessellations = tessellations;
    const prcwriter::Sections sections = prcwriter::write_sections(model);
    for (const unsigned threads : {1u, 2u, 4u}) {
      // Worker threads take these small meshes as they would large ones.
      prc::CompressedTessellationDecoder decoder(threads, 0);
      const prc::Schema schema;
      prc::SectionReader reader(sections.file_structures[0].tessellation, schema, sections.version);
      prc::FileStructure fs;
      std::vector<prc::QueuedMesh> queued;
      try {
        try {
          prc::read_tessellation_section(reader, fs, 0, decoder, queued);
        } catch (const prc::ParseError&) {
          // A mesh that failed to decode lies before this error.
          std::uint32_t failed = 0;
          prc::finish_queued_meshes(decoder, queued, failed);
          throw;
        }
        std::uint32_t failed = 0;
        prc::finish_queued_meshes(decoder, queued, failed);
        ADD_FAILURE() << threads << " threads: the section loaded";
      } catch (const prc::ParseError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << threads << " threads: " << e.what();
      }
    }
  }
}

// Meshes are still decoding while the file structures after theirs are
// read: a mesh that cannot be decoded fails the load as its own section,
// also when a later file structure cannot be read, whatever the threads.
TEST(CompressedTessellation, MeshesOfEarlierFileStructuresFailBeforeLaterSections) {
  const Body good;
  Body undecodable;  // reads, but references more points than it stores
  undecodable.points.resize(6);
  Body unreadable;  // a point array that is not made of triples
  unreadable.points.pop_back();
  const auto mesh = [](const Body& body) {
    prcwriter::Tessellation t;
    t.type = 173;
    t.raw_body = body.bits();
    return t;
  };
  for (const Body* second : {&good, static_cast<const Body*>(&unreadable)}) {
    prcwriter::Model model = prcwriter::single_mesh(mesh(good));
    model.file_structures[0].tessellations.push_back(mesh(undecodable));
    prcwriter::FileStructure later = model.file_structures[0];
    later.uuid = {5, 6, 7, 8};
    later.tessellations = {mesh(good), mesh(*second)};
    model.file_structures.push_back(later);
    const Bytes file = prcwriter::write_file(model);
    for (const unsigned threads : {1u, 2u, 4u}) {
      prc::LoadOptions options;
      options.decoding_threads = threads;
      const prc::LoadResult result = prc::load_model(file, options);
      ASSERT_FALSE(result.ok()) << threads << " threads";
      EXPECT_EQ(result.error().structure, "tessellation section of file structure 0") << threads << " threads";
      EXPECT_NE(result.error().message.find("tessellation 1: compressed tessellation: more points"), std::string::npos)
          << threads << " threads: " << result.error().message;
    }
  }
}

}  // namespace
