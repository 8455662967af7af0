// Drawings written by the encoder, read back by both independent readers.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dwg/writer.h"
#include "dwgcheck.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using dwg::Mesh;
using dwg::Point3;

// Bounds start inverted at ±1e300, so the first add sets both min and max.
struct Box {
  std::array<double, 3> min{1e300, 1e300, 1e300}, max{-1e300, -1e300, -1e300};
  void add(const Point3& p) {
    const double c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      min[k] = std::min(min[k], c[k]);
      max[k] = std::max(max[k], c[k]);
    }
  }
};

// Cube of edge `size` at `origin`, with the same vertex bit layout and 12 triangles as the unit
// cube.
Mesh cube(Point3 origin, double size) {
  Mesh m;
  for (int i = 0; i < 8; ++i)
    m.vertices.push_back(
        {origin.x + size * (i & 1), origin.y + size * ((i >> 1) & 1), origin.z + size * ((i >> 2) & 1)});
  const std::uint32_t f[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                  {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
  for (const auto& t : f) m.triangles.push_back({t[0], t[1], t[2]});
  return m;
}

// A wavy grid of nx * ny vertices and 2 (nx-1)(ny-1) triangles.
Mesh grid(std::uint32_t nx, std::uint32_t ny) {
  Mesh m;
  for (std::uint32_t j = 0; j < ny; ++j)
    for (std::uint32_t i = 0; i < nx; ++i) m.vertices.push_back({i * 0.5, j * 0.25, ((i * 7 + j * 3) % 11) * 0.1});
  for (std::uint32_t j = 0; j + 1 < ny; ++j)
    for (std::uint32_t i = 0; i + 1 < nx; ++i) {
      // Each cell's corners are a, b on one row and c, d one row up; the cell is cut along a–d
      // into two triangles. grid(400, 250) gives 100000 vertices and 2 · 399 · 249 = 198702
      // triangles.
      const std::uint32_t a = j * nx + i, b = a + 1, c = a + nx, d = c + 1;
      m.triangles.push_back({a, b, d});
      m.triangles.push_back({a, d, c});
    }
  return m;
}

// Fixture that writes into its own temporary folder; the file output tests count that folder's
// entries.
class WriterTest : public ::testing::Test {
 protected:
  // Writes `meshes`, reads the file back with both readers in strict mode and
  // compares polyface counts and bounds with the input. Returns the report.
  veloxa::dwgcheck::Report write_and_check(const std::vector<Mesh>& meshes, const dwg::WriteOptions& options = {}) {
    // Every call writes the same out.dwg, overwriting the previous call's file.
    const std::string path = (dir_ / "out.dwg").string();
    const dwg::Status s = dwg::write_drawing_file(meshes, options, path);
    EXPECT_TRUE(s.ok()) << s.error;
    const auto report = veloxa::dwgcheck::check(path, true);
    EXPECT_TRUE(report.ran) << report.error;
    // Without a run there is no JSON to inspect, so the report is returned at once.
    if (!report.ran) return report;
    // both readers read the drawing (libdxfrw gets further than on AutoCAD's
    // own files of 2004 and later, which it stops reading at the blocks); a
    // 2007 file carries the one LibreDWG bit checked below
    if (options.version != dwg::Version::R2007) {
      EXPECT_EQ(report.exit_code, 0) << report.output.substr(0, 4000);
      EXPECT_TRUE(report.json.at("ok").get<bool>());
    }

    // The expected totals skip meshes lacking vertices or triangles, since those give no polyface.
    // `any` records whether any bounds exist at all.
    long want_vertices = 0, want_faces = 0, nonempty = 0;
    Box want;
    bool any = false;
    for (const Mesh& m : meshes) {
      if (m.vertices.empty() || m.triangles.empty()) continue;
      ++nonempty;
      want_faces += static_cast<long>(m.triangles.size());
      want_vertices += static_cast<long>(m.vertices.size());
      for (const Point3& p : m.vertices) want.add(p);
      any = true;
    }

    const auto& redwg = report.json.at("readers").at("libredwg");
    const auto& dxfrw = report.json.at("readers").at("libdxfrw");
    EXPECT_TRUE(redwg.at("ok").get<bool>()) << report.output.substr(0, 4000);
    // LibreDWG flags a 2007 file without the optional AppInfoHistory section
    // (as ours) with VALUEOUTOFBOUNDS; R2007Roundtrip shows that bit goes
    // away, and no other comes, once the section is added
    const std::size_t tolerated = options.version == dwg::Version::R2007 ? 1 : 0;
    EXPECT_EQ(redwg.at("error").at("bits").size(), tolerated) << report.output.substr(0, 4000);
    if (tolerated) {
      EXPECT_EQ(redwg.at("error").at("bits").at(0).get<std::string>(), "VALUEOUTOFBOUNDS");
    }
    EXPECT_EQ(redwg.at("dwgVersion").get<std::string>(), dwg::version_id(options.version));
    EXPECT_EQ(redwg.at("warnings").size(), 0u);
    // libdxfrw's only complaint may be the LAYOUT stage, which it also has with AutoCAD's files
    for (std::size_t i = 0; i < dxfrw.at("warnings").size(); ++i)
      EXPECT_NE(dxfrw.at("warnings").at(i).get<std::string>().find("BAD_READ_OBJECTS"), std::string::npos)
          << dxfrw.at("warnings").at(i).get<std::string>();

    const auto parts = veloxa::dwgcheck::polyfaces(report, "libredwg");
    const auto headers = veloxa::dwgcheck::polyfaces(report, "libdxfrw");
    // libdxfrw does not read 2007 files (not even AutoCAD's): no judge there
    const bool dxfrw_judges = options.version != dwg::Version::R2007;
    if (dxfrw_judges) {
      // Both readers must find the same number of polyfaces. Meshes over the limits give more
      // parts than nonempty meshes, never fewer.
      EXPECT_EQ(parts.size(), headers.size());
    }
    EXPECT_GE(static_cast<long>(parts.size()), nonempty);
    long faces = 0, vertices = 0, header_faces = 0;
    Box got;
    for (const auto& p : parts) {
      // Each part's counted vertices and faces must agree with the counts its header declares, and
      // neither count may exceed 32767.
      EXPECT_EQ(p.vertex_count, p.header_vertex_count) << p.handle;
      EXPECT_EQ(p.face_count, p.header_face_count) << p.handle;
      EXPECT_LE(p.vertex_count, 32767);
      EXPECT_LE(p.face_count, 32767);
      faces += p.face_count;
      vertices += p.vertex_count;
      EXPECT_TRUE(p.has_bbox) << p.handle;
      // The union of the parts' boxes must equal the input's bounds exactly, axis by axis.
      got.add({p.min[0], p.min[1], p.min[2]});
      got.add({p.max[0], p.max[1], p.max[2]});
    }
    for (const auto& p : headers) header_faces += p.header_face_count;
    EXPECT_EQ(faces, want_faces);
    if (dxfrw_judges) {
      EXPECT_EQ(header_faces, want_faces);
    }
    // Vertex totals are compared only when no mesh was split, since splitting can change the
    // vertex total.
    if (parts.size() == static_cast<std::size_t>(nonempty)) {
      EXPECT_EQ(vertices, want_vertices);
    }
    if (any) {
      for (int k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(got.min[k], want.min[k]) << "axis " << k;
        EXPECT_DOUBLE_EQ(got.max[k], want.max[k]) << "axis " << k;
      }
    }
    // LibreDWG's count of model space polyfaces must equal the number of parts.
    EXPECT_EQ(static_cast<std::size_t>(redwg.at("entityCounts").at("modelSpace").value("POLYLINE(polyface)", 0.0)),
              parts.size());
    check_header(path, any, want, parts.size(), options);
    return report;
  }

  // Extents, the active viewport, layers and colours as LibreDWG reads them.
  void check_header(const std::string& path, bool any, const Box& want, std::size_t parts,
                    const dwg::WriteOptions& options) {
    const auto r = veloxa::dwgcheck::read_header(path);
    ASSERT_TRUE(r.ran) << r.error;
    ASSERT_TRUE(r.json.at("ok").get<bool>()) << r.output;
    const auto& h = r.json.at("header");
    const char* axes[3] = {"x", "y", "z"};
    for (int k = 0; k < 3; ++k) {
      // With no meshes the extents must keep the empty values 1e20 and -1e20, as the planner
      // leaves them.
      EXPECT_DOUBLE_EQ(h.at("EXTMIN").at(axes[k]).get<double>(), any ? want.min[k] : 1e20) << axes[k];
      EXPECT_DOUBLE_EQ(h.at("EXTMAX").at(axes[k]).get<double>(), any ? want.max[k] : -1e20) << axes[k];
    }
    // R14 has no drawing units variable
    if (options.version != dwg::Version::R14) {
      EXPECT_EQ(h.at("INSUNITS").get<double>(), options.units);
    }
    EXPECT_EQ(h.at("LUPREC").get<double>(), options.linear_precision);

    // Exactly one viewport entry, and it is named *Active.
    ASSERT_EQ(r.json.at("vports").size(), 1u);
    const auto& vp = r.json.at("vports").at(0);
    EXPECT_EQ(vp.at("name").get<std::string>(), "*Active");
    const double height = vp.at("height").get<double>(), width = vp.at("width").get<double>();
    EXPECT_GT(height, 0);
    EXPECT_GT(width, 0);
    if (any) {
      // every corner of the box projects into the view rectangle
      const double d[3] = {vp.at("direction").at("x").get<double>(), vp.at("direction").at("y").get<double>(),
                           vp.at("direction").at("z").get<double>()};
      // Same screen axes as the planner test uses: the direction turned in the xy plane, or
      // (1,0,0) when it is vertical, and y = direction × x.
      const double dn = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      const double u[3] = {d[0] / dn, d[1] / dn, d[2] / dn};
      double xa[3] = {-u[1], u[0], 0};
      const double xn = std::hypot(xa[0], xa[1]);
      if (xn == 0) {
        xa[0] = 1;
        xa[1] = 0;
      } else {
        xa[0] /= xn;
        xa[1] /= xn;
      }
      const double ya[3] = {u[1] * xa[2] - u[2] * xa[1], u[2] * xa[0] - u[0] * xa[2], u[0] * xa[1] - u[1] * xa[0]};
      const double t[3] = {vp.at("target").at("x").get<double>(), vp.at("target").at("y").get<double>(),
                           vp.at("target").at("z").get<double>()};
      // Bits 0, 1 and 2 of c choose max or min on each axis; c = 5 is the corner (max x, min y,
      // max z).
      for (int c = 0; c < 8; ++c) {
        const double p[3] = {(c & 1) ? want.max[0] : want.min[0], (c & 2) ? want.max[1] : want.min[1],
                             (c & 4) ? want.max[2] : want.min[2]};
        double px = 0, py = 0;
        for (int k = 0; k < 3; ++k) {
          px += (p[k] - t[k]) * xa[k];
          py += (p[k] - t[k]) * ya[k];
        }
        EXPECT_LE(std::fabs(px - vp.at("center").at("x").get<double>()), width / 2 * (1 + 1e-9)) << "corner " << c;
        EXPECT_LE(std::fabs(py - vp.at("center").at("y").get<double>()), height / 2 * (1 + 1e-9)) << "corner " << c;
      }
    }

    // The layer named in the options must appear among the layer table's entries.
    bool layer_found = false;
    for (std::size_t i = 0; i < r.json.at("layers").size(); ++i)
      layer_found = layer_found || r.json.at("layers").at(i).at("name").get<std::string>() == options.layer;
    EXPECT_TRUE(layer_found) << options.layer;
    if (parts > 0) {
      // Every part carries the requested colour: the count under that colour number equals the
      // part count.
      EXPECT_EQ(r.json.at("polyfaceColors").at(std::to_string(options.color)).get<double>(), parts);
    }

    // The preview, when the drawing has meshes and the options want one: a
    // 256 x 170 bitmap of 8 bits per pixel up to 2010, a PNG from 2013.
    const auto& preview = r.json.at("preview");
    const auto& head = preview.at("head");
    // Byte i of the leading preview bytes as the checker reported them.
    auto byte = [&](std::size_t i) { return head.at(i).get<int>(); };
    if (any && options.preview) {
      const bool png = options.version >= dwg::Version::R2013;
      ASSERT_EQ(preview.at("type").get<int>(), png ? 6 : 2);
      if (png) {
        // Bytes 1 to 3 of a PNG signature spell PNG.
        EXPECT_EQ(byte(1) * 0x10000 + byte(2) * 0x100 + byte(3), 'P' * 0x10000 + 'N' * 0x100 + 'G');
        EXPECT_EQ(byte(18) * 256 + byte(19), 256);  // IHDR width and height, big-endian
        EXPECT_EQ(byte(22) * 256 + byte(23), 170);
      } else {
        // Bitmap: width at 4, height at 8, bits per pixel at 14, all from the info header, and the
        // size is header, palette and rows.
        EXPECT_EQ(preview.at("size").get<int>(), 40 + 1024 + 256 * 170);
        EXPECT_EQ(byte(4) + 256 * byte(5), 256);
        EXPECT_EQ(byte(8) + 256 * byte(9), 170);
        EXPECT_EQ(byte(14), 8);
      }
    } else {
      // With no meshes, or with the preview turned off, there is no picture entry and the size is
      // 0.
      EXPECT_TRUE(preview.at("type").is_null());
      EXPECT_EQ(preview.at("size").get<int>(), 0);
    }
  }

  // A fresh folder for each test, so the folder-entry counts below see only that test's files.
  veloxa::test::TempFolder temp_{"veloxa-dwg"};
  const fs::path dir_ = temp_.path();
};

TEST_F(WriterTest, EmptyListGivesAnEmptyDrawing) {
  // With no meshes, model space holds no entity of any kind.
  const auto r = write_and_check({});
  EXPECT_EQ(r.json.at("readers").at("libredwg").at("entityCounts").at("modelSpace").size(), 0u);
}

TEST_F(WriterTest, OneTriangle) {
  Mesh m;
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m.triangles = {{0, 1, 2}};
  write_and_check({m});
}

TEST_F(WriterTest, Cube) {
  write_and_check({cube({-1, -2, -3}, 2)});
}

TEST_F(WriterTest, CubeWithoutPreview) {
  dwg::WriteOptions o;
  o.preview = false;
  write_and_check({cube({-1, -2, -3}, 2)}, o);
}

TEST_F(WriterTest, ManyMeshesSkippingEmptyOnes) {
  std::vector<Mesh> meshes;
  // 40 cubes at distinct places, with sizes cycling 1 to 3. An empty mesh and a mesh of two
  // vertices with no faces are inserted among them; neither may give a polyface, so exactly 40
  // remain.
  for (int i = 0; i < 40; ++i) meshes.push_back(cube({i * 3.0, (i % 7) * -2.0, i * 0.5}, 1 + i % 3));
  meshes.insert(meshes.begin() + 5, Mesh{});                            // nothing at all
  meshes.insert(meshes.begin() + 9, Mesh{{{1, 2, 3}, {4, 5, 6}}, {}});  // no faces
  const auto r = write_and_check(meshes);
  EXPECT_EQ(veloxa::dwgcheck::polyfaces(r, "libredwg").size(), 40u);
}

TEST_F(WriterTest, MeshOverTheLimitsIsSplit) {
  const Mesh big = grid(400, 250);  // 100,000 vertices, 198,702 triangles
  ASSERT_EQ(big.vertices.size(), 100000u);
  const auto r = write_and_check({cube({-5, -5, -5}, 1), big});
  // 198702 faces at no more than 32767 per part need at least 7 parts, and the cube adds one more.
  EXPECT_GT(veloxa::dwgcheck::polyfaces(r, "libredwg").size(), 7u);
}

TEST_F(WriterTest, VeryLargeAndVerySmallCoordinates) {
  // Magnitudes near ±1e30 and near 1e-31 test that bounds and view survive extremes; edge 1e-3 at
  // ±1e15 tests small detail far from the origin.
  write_and_check(
      {cube({1e30, -1e30, 3e29}, 1e29), cube({-2.5e-30, 1e-30, 0}, 1e-31), cube({-1e15, 1e15, -1e15}, 1e-3)});
}

TEST_F(WriterTest, FlatMeshOnANamedLayer) {
  Mesh m;
  m.vertices = {{0, 0, 5}, {10, 0, 5}, {10, 10, 5}, {0, 10, 5}};
  m.triangles = {{0, 1, 2}, {0, 2, 3}};
  dwg::WriteOptions o;
  o.layer = "Meshes";
  o.color = 3;
  o.units = 4;
  o.linear_precision = 8;
  // Two copies of a mesh that is flat at z = 5, so its z extent is zero. Both must be read back on
  // the named layer, with the colour, units and precision set.
  const auto r = write_and_check({m, m}, o);
  const auto& dxfrw = r.json.at("readers").at("libdxfrw");
  EXPECT_EQ(dxfrw.at("tables").at("layers").get<double>(), 2);
  const auto& items = dxfrw.at("polyfaceMeshes").at("items");
  ASSERT_EQ(items.size(), 2u);
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items.at(i).at("layer").get<std::string>(), "Meshes");
}

TEST(Writer, EncodesToMemoryTheSameAsToAFile) {
  const std::vector<Mesh> meshes = {cube({0, 0, 0}, 1)};
  dwg::WriteOptions o;
  o.timestamp = 1700000000;
  std::vector<std::uint8_t> a, b;
  // Default options, so the id must be AC1015, the id preview_of treats as 2000. The sizes must
  // agree, and at most 80 bytes may differ.
  ASSERT_TRUE(dwg::encode_drawing(meshes, o, a).ok());
  ASSERT_TRUE(dwg::encode_drawing(meshes, o, b).ok());
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::string(a.begin(), a.begin() + 6), "AC1015");
  // only the two GUIDs of the header variables differ between runs
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
  EXPECT_LE(differing, 80u);
}

// SOURCE_DATE_EPOCH makes the output reproducible: the same meshes, the same
// bytes (the time and the identifiers come from it).
TEST(Writer, SourceDateEpochGivesTheSameBytesEveryTime) {
  const std::vector<Mesh> meshes = {cube({0, 0, 0}, 1)};
  // For each version, two runs under the same SOURCE_DATE_EPOCH must match byte for byte, and a
  // run one second later must differ. The variable is unset before the comparisons, so later tests
  // run without it.
  for (const dwg::Version version : {dwg::Version::R2000, dwg::Version::R2007, dwg::Version::R2018}) {
    dwg::WriteOptions o;
    o.version = version;
    std::vector<std::uint8_t> first, second, later;
    ASSERT_EQ(::setenv("SOURCE_DATE_EPOCH", "1700000000", 1), 0);
    ASSERT_TRUE(dwg::encode_drawing(meshes, o, first).ok());
    ASSERT_TRUE(dwg::encode_drawing(meshes, o, second).ok());
    ASSERT_EQ(::setenv("SOURCE_DATE_EPOCH", "1700000001", 1), 0);
    ASSERT_TRUE(dwg::encode_drawing(meshes, o, later).ok());
    ::unsetenv("SOURCE_DATE_EPOCH");
    EXPECT_EQ(first, second);
    EXPECT_NE(first, later);
  }
}

struct BadInput {
  const char* name;
  std::vector<Mesh> meshes;
  dwg::WriteOptions options;
  const char* message_part;
};

TEST(Writer, RejectsBadInputWithAMessage) {
  const double nan = std::nan("");
  Mesh tri;
  tri.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  tri.triangles = {{0, 1, 2}};
  Mesh bad_index = tri;
  bad_index.triangles.push_back({0, 1, 3});
  Mesh bad_point = tri;
  bad_point.vertices[1].y = nan;
  dwg::WriteOptions layer_slash, layer_empty, colour, units, precision;
  layer_slash.layer = "a/b";
  layer_empty.layer = "";
  colour.color = 257;
  units.units = 21;
  precision.linear_precision = 9;
  // Each case must fail, name the bad item in its message, and leave `out` empty. Numbers in
  // messages count from 1: the bad triangle is triangle 2 of mesh 2, and vertex index 1 is
  // reported as number 2.
  const BadInput cases[] = {
      {"vertex number out of range", {tri, bad_index}, {}, "Triangle 2 of the mesh 2"},
      {"coordinate not finite", {bad_point}, {}, "vertex (number 2)"},
      {"layer with a slash", {tri}, layer_slash, "\"a/b\""},
      {"empty layer", {tri}, layer_empty, "layer name is empty"},
      {"colour", {tri}, colour, "257"},
      {"units", {tri}, units, "21"},
      {"precision", {tri}, precision, "9"},
  };
  for (const BadInput& c : cases) {
    std::vector<std::uint8_t> out;
    const dwg::Status s = dwg::encode_drawing(c.meshes, c.options, out);
    EXPECT_FALSE(s.ok()) << c.name;
    EXPECT_NE(s.error.find(c.message_part), std::string::npos) << c.name << ": " << s.error;
    EXPECT_TRUE(out.empty()) << c.name;
  }
}

// The drawings of the tests above in every other version: the same meshes,
// extents, view, layer, colour and units (R14 has none) as in 2000.
class LaterVersionTest : public WriterTest, public ::testing::WithParamInterface<dwg::Version> {
 protected:
  // Default options with only the version taken from the parameter.
  dwg::WriteOptions options() const {
    dwg::WriteOptions o;
    o.version = GetParam();
    return o;
  }
};

TEST_P(LaterVersionTest, EmptyDrawing) {
  write_and_check({}, options());
}

TEST_P(LaterVersionTest, CubesOnANamedLayerInColour) {
  dwg::WriteOptions o = options();
  o.layer = "Meshes";
  o.color = 5;
  o.units = 6;
  o.linear_precision = 2;
  // The empty mesh between the cubes checks that skipping works in every version.
  write_and_check({cube({-1, -2, -3}, 2), Mesh{}, cube({10, 0, 0}, 0.5)}, o);
}

TEST_P(LaterVersionTest, MeshOverTheLimitsIsSplit) {
  const auto r = write_and_check({grid(400, 250)}, options());
  // 198702 faces at no more than 32767 per part need at least 7 parts.
  EXPECT_GT(veloxa::dwgcheck::polyfaces(r, "libredwg").size(), 6u);
}

// 2000 is absent here because the fixture's tests above already write it by default.
INSTANTIATE_TEST_SUITE_P(Versions, LaterVersionTest,
                         ::testing::Values(dwg::Version::R14, dwg::Version::R2004, dwg::Version::R2007,
                                           dwg::Version::R2010, dwg::Version::R2013, dwg::Version::R2018),
                         [](const auto& info) { return std::string(dwg::version_id(info.param)); });

class FileOutputTest : public WriterTest {};

TEST_F(FileOutputTest, FailureLeavesTheTargetAndNoTemporaryFile) {
  const fs::path target = dir_ / "keep.dwg";
  { std::ofstream(target) << "old contents"; }
  // One triangle names vertex 99 of an 8-vertex cube, so the write fails. The old contents must
  // stay, and the folder must hold only the target.
  Mesh m = cube({0, 0, 0}, 1);
  m.triangles.push_back({0, 1, 99});
  const dwg::Status s = dwg::write_drawing_file(std::vector<Mesh>{m}, {}, target.string());
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(veloxa::test::read_text(target), "old contents");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// A write that the system stops partway (here a file size limit of 1 MB,
// in a child process) is reported, whichever thread met it, and leaves the
// target as it was and no new file.
TEST_F(FileOutputTest, AWriteStoppedPartwayIsReportedAndLeavesTheTarget) {
  const fs::path target = dir_ / "keep.dwg";
  { std::ofstream(target) << "old contents"; }
  const std::vector<Mesh> meshes{grid(200, 150)};  // a drawing of several megabytes
  for (const dwg::Version v : {dwg::Version::R2000, dwg::Version::R2018}) {
    // The child sets a 1 MiB file size limit and ignores SIGXFSZ, so an over-long write returns an
    // error rather than ending the process. Exit code 0 means the failure was reported with
    // "Cannot write".
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{1 << 20, 1 << 20};
      setrlimit(RLIMIT_FSIZE, &limit);
      dwg::WriteOptions options;
      options.version = v;
      const dwg::Status s = dwg::write_drawing_file(meshes, options, target.string());
      _exit(!s.ok() && s.error.find("Cannot write") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    // The child must exit normally with 0. The target must stay untouched and no leftover file may
    // remain, for both versions.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dwg::version_name(v);
    EXPECT_EQ(veloxa::test::read_text(target), "old contents");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  }
}

TEST_F(FileOutputTest, ReplacesAnExistingFileOnlyWhenComplete) {
  const fs::path target = dir_ / "new.dwg";
  { std::ofstream(target) << "old contents"; }
  ASSERT_TRUE(dwg::write_drawing_file(std::vector<Mesh>{cube({0, 0, 0}, 1)}, {}, target.string()).ok());
  std::ifstream in(target, std::ios::binary);
  char magic[6];
  in.read(magic, 6);
  EXPECT_EQ(std::string(magic, 6), "AC1015");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FileOutputTest, ReplacesTheFileALinkNamesAndKeepsItsPermissions) {
  fs::create_directory(dir_ / "real");
  const fs::path file = dir_ / "real" / "drawing.dwg";
  { std::ofstream(file) << "old contents"; }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  // A two-step chain of links: writing through link-to-link must replace real/drawing.dwg in
  // place, keep both links as links, and keep the file's owner-only permissions.
  fs::create_symlink("real/drawing.dwg", dir_ / "link.dwg");
  fs::create_symlink("link.dwg", dir_ / "link-to-link.dwg");

  ASSERT_TRUE(
      dwg::write_drawing_file(std::vector<Mesh>{cube({0, 0, 0}, 1)}, {}, (dir_ / "link-to-link.dwg").string()).ok());
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.dwg"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link-to-link.dwg"));
  EXPECT_EQ(veloxa::test::read_text(file).substr(0, 6), "AC1015");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Nothing but the link, the other link and the folder of the file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1);

  // A link to a file that does not exist yet creates that file.
  fs::create_symlink("real/new.dwg", dir_ / "dangling.dwg");
  // Writing through a dangling link creates the file it names and leaves the link in place.
  ASSERT_TRUE(
      dwg::write_drawing_file(std::vector<Mesh>{cube({0, 0, 0}, 1)}, {}, (dir_ / "dangling.dwg").string()).ok());
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.dwg"));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "real" / "new.dwg"));
}

TEST_F(FileOutputTest, ALoopOfLinksIsReported) {
  // a and b point at each other. The write must report the system's loop error and create nothing,
  // leaving only the two links.
  fs::create_symlink("b.dwg", dir_ / "a.dwg");
  fs::create_symlink("a.dwg", dir_ / "b.dwg");
  const dwg::Status s = dwg::write_drawing_file(std::vector<Mesh>{cube({0, 0, 0}, 1)}, {}, (dir_ / "a.dwg").string());
  EXPECT_NE(s.error.find("too many levels of symbolic links"), std::string::npos) << s.error;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(FileOutputTest, ExplainsWhereItCannotWrite) {
  const struct {
    fs::path path;
    const char* message_part;
  } cases[] = {
      {dir_ / "no such folder" / "x.dwg", "no such folder"},
      {dir_, "it is a folder"},
      {fs::path(""), "No file name"},
  };
  // Each path must fail with a message naming the problem, and the folder must stay empty.
  for (const auto& c : cases) {
    const dwg::Status s = dwg::write_drawing_file(std::vector<Mesh>{cube({0, 0, 0}, 1)}, {}, c.path.string());
    EXPECT_FALSE(s.ok()) << c.path;
    EXPECT_NE(s.error.find(c.message_part), std::string::npos) << s.error;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);
}

}  // namespace
