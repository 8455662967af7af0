// Every face kind of 3D tessellations, wires and markups, written by the test
// writer and read back.

#include "prc/reader.h"
#include "prc_writer.h"

#include <gtest/gtest.h>

namespace {

using prcwriter::Face;

// Six points; point offset = 3 * vertex number.
const std::vector<double> kPoints = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0};

// One mesh with a single kind of face, and what reading it back must give. With normals, each
// vertex in entries starts with a normal offset (0 or 3). Textured kinds put texture indices
// between the normal and the point, as the vertex 0, 2, 3 of "textured triangles with normals"
// shows.
struct KindCase {
  const char* name;
  bool normals;
  // Sizes give a count per kind bit, in ascending bit order, and fans and strips add one vertex
  // count per run. So {1, 1, 3, 1, 3} is one triangle, one fan of three and one strip of three.
  std::vector<Face> faces;
  std::vector<std::uint32_t> entries;
  std::vector<std::uint32_t> expected;  // vertex numbers, three per triangle
};

// Normals are recalculated exactly when the case stores none. The two stored normals sit at
// offsets 0 and 3, and the two texture pairs make texture indices 0 and 2 valid.
prcwriter::Tessellation tessellation(const KindCase& c) {
  prcwriter::Tessellation t;
  t.coordinates = kPoints;
  t.recalculate_normals = !c.normals;
  if (c.normals) t.normals = {0, 0, 1, 0, 0, -1};
  t.triangulated = c.entries;
  t.faces = c.faces;
  t.texture_coordinates = {0, 0, 1, 1};
  return t;
}

// textures is the number of texture indices per vertex. start is the entry offset the face is
// stored at, which the two-face cases show is followed only when the mesh has normals.
Face face(std::uint32_t kinds, std::vector<std::uint32_t> sizes, std::uint32_t textures = 0, std::uint32_t start = 0) {
  Face f;
  f.kinds = kinds;
  f.sizes = std::move(sizes);
  f.textures_per_vertex = textures;
  f.start = start;
  return f;
}

// A size of 4 | kOne still means four vertices but reads one normal before them. "fan with one
// normal" stores 3, 0, 3, 6, 9: normal 3, then points 0 to 3, giving 0, 1, 2 and 0, 2, 3.
constexpr std::uint32_t kOne = 0x40000000;  // one normal for the whole fan or strip

// Worked readings: a fan of 5 gives three triangles sharing vertex 0, and a strip flips every
// second one (2, 1, 3). A fan of 2 adds nothing. With normals, the face stored at entry 6 reads
// points 3, 6, 12. Without normals, the second face starts at entry 3, right after the first,
// whatever its start says.
const std::vector<KindCase> kKindCases = {
    {"triangles without normals", false, {face(0x2, {2})}, {0, 3, 6, 0, 6, 9}, {0, 1, 2, 0, 2, 3}},
    {"triangles with normals", true, {face(0x2, {2})}, {0, 0, 0, 3, 0, 6, 3, 0, 3, 6, 0, 9}, {0, 1, 2, 0, 2, 3}},
    {"fan", false, {face(0x4, {1, 5})}, {0, 3, 6, 9, 12}, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
    {"strip with normals", true, {face(0x8, {1, 5})}, {0, 0, 0, 3, 0, 6, 0, 9, 0, 12}, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
    {"two fans and a degenerate one", false, {face(0x4, {3, 3, 2, 3})}, {0, 3, 6, 12, 15, 0, 3, 6}, {0, 1, 2, 0, 1, 2}},
    {"triangles, one normal each", true, {face(0x20, {2})}, {0, 0, 3, 6, 3, 0, 6, 9}, {0, 1, 2, 0, 2, 3}},
    {"fan with one normal", true, {face(0x40, {1, 4 | kOne})}, {3, 0, 3, 6, 9}, {0, 1, 2, 0, 2, 3}},
    {"fan of the one-normal kind with normals per vertex",
     true,
     {face(0x40, {1, 4})},
     {0, 0, 0, 3, 0, 6, 0, 9},
     {0, 1, 2, 0, 2, 3}},
    {"strip with one normal", true, {face(0x80, {1, 4 | kOne})}, {0, 0, 3, 6, 9}, {0, 1, 2, 2, 1, 3}},
    {"textured triangles with normals", true, {face(0x200, {1}, 1)}, {0, 0, 0, 0, 2, 3, 0, 2, 6}, {0, 1, 2}},
    {"textured triangles without normals",
     false,
     {face(0x200, {2}, 1)},
     {0, 0, 2, 3, 0, 6, 0, 0, 2, 6, 0, 9},
     {0, 1, 2, 0, 2, 3}},
    {"textured fan, two texture indices per vertex",
     false,
     {face(0x400, {1, 4}, 2)},
     {0, 1, 0, 0, 1, 3, 0, 1, 6, 0, 1, 9},
     {0, 1, 2, 0, 2, 3}},
    {"textured strip", true, {face(0x800, {1, 3}, 1)}, {0, 0, 12, 0, 2, 15, 0, 0, 3}, {4, 5, 1}},
    {"textured triangles, one normal each", true, {face(0x2000, {1}, 1)}, {3, 0, 0, 2, 3, 2, 6}, {0, 1, 2}},
    {"textured fan with one normal", true, {face(0x4000, {1, 3 | kOne}, 1)}, {3, 0, 0, 2, 3, 2, 6}, {0, 1, 2}},
    {"textured strip with normals per vertex", true, {face(0x8000, {1, 3}, 1)}, {0, 0, 0, 0, 2, 3, 0, 2, 6}, {0, 1, 2}},
    {"triangles, fans and strips in one face, in bit order",
     false,
     {face(0x2 | 0x4 | 0x8, {1, 1, 3, 1, 3})},
     {0, 3, 6, 0, 6, 9, 12, 15, 3},
     {0, 1, 2, 0, 2, 3, 4, 5, 1}},
    {"two faces with normals at their stored starts",
     true,
     {face(0x2, {1}, 0, 6), face(0x2, {1}, 0, 0)},
     {0, 0, 0, 6, 0, 9, 0, 3, 0, 6, 0, 12},
     {1, 2, 4, 0, 2, 3}},
    {"two faces without normals follow each other",
     false,
     {face(0x2, {1}, 0, 0), face(0x2, {1}, 0, 6)},
     {0, 3, 6, 12, 15, 3},
     {0, 1, 2, 4, 5, 1}},
    {"face without triangles", false, {face(0x2, {})}, {}, {}},
};

// Each case goes through single_mesh, write and load. Coordinates and the expanded triangles are
// compared, and the mesh is tied to the first root's first item by address.
TEST(Tessellation3D, EveryFaceKindExpandsIntoTriangles) {
  for (const KindCase& c : kKindCases) {
    prcwriter::Model model = prcwriter::single_mesh(tessellation(c));
    // A face with no sizes also loses its kind bits, so a face declaring no kinds at all must load
    // with no triangles.
    if (c.faces.size() == 1 && c.faces[0].sizes.empty()) model.file_structures[0].tessellations[0].faces[0].kinds = 0;
    const prc::LoadResult result = prc::load_model(prcwriter::write_file(model));
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
    const prc::Tessellation& t = result.model().file_structures[0]->tessellations[0];
    EXPECT_EQ(t.type, prc::type::kTess3D) << c.name;
    EXPECT_EQ(t.coordinates, kPoints) << c.name;
    EXPECT_EQ(t.triangles, c.expected) << c.name;
    EXPECT_EQ(result.model().roots.at(0).occurrence->part->items.at(0)->tessellation, &t) << c.name;
  }
}

// A plain mesh follows the coloured one in the same section, so reading it correctly shows the
// colour data was skipped to its exact end.
TEST(Tessellation3D, VertexColoursAreSkippedExactly) {
  // One triangle (0, 3, 6) and one fan of four (0, 3, 6, 9), giving 0, 1, 2 then 0, 1, 2 and 0, 2,
  // 3.
  KindCase c{"coloured", false, {face(0x2 | 0x4, {1, 1, 4})}, {0, 3, 6, 0, 3, 6, 9}, {}};
  prcwriter::Tessellation first = tessellation(c);
  first.faces[0].vertex_colors = true;
  // Three point entries for the triangle and four for the fan.
  first.faces[0].point_entries = 7;
  prcwriter::Model model = prcwriter::single_mesh(first);
  prcwriter::Tessellation second = tessellation(kKindCases[0]);
  model.file_structures[0].tessellations.push_back(second);
  const prc::LoadResult result = prc::load_model(prcwriter::write_file(model));
  ASSERT_TRUE(result.ok()) << result.error().message;
  const auto& list = result.model().file_structures[0]->tessellations;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].triangles, (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(list[1].triangles, kKindCases[0].expected);
}

// Each broken mesh must fail with a message that both describes the fault and names its section.
TEST(Tessellation3D, BadIndicesAndUnknownKindsFailWithAMessage) {
  struct Bad {
    const char* name;
    KindCase c;
    const char* message;
  } cases[] = {
      {"point index not a multiple of 3", {"", false, {face(0x2, {1})}, {0, 3, 7}, {}}, "point index 7"},
      {"point index beyond the points", {"", false, {face(0x2, {1})}, {0, 3, 18}, {}}, "point index 18"},
      {"more triangles than entries", {"", false, {face(0x2, {3})}, {0, 3, 6}, {}}, "exceeds"},
      {"sizes end early", {"", false, {face(0x4, {2, 3})}, {0, 3, 6}, {}}, "sizes end"},
      {"polyface", {"", false, {face(0x1, {1})}, {0, 3, 6}, {}}, "polyface"},
      {"unknown kind bit", {"", false, {face(0x10000, {1})}, {0, 3, 6}, {}}, "unknown kind"},
      {"stored start beyond the array", {"", true, {face(0x2, {1}, 0, 40)}, {0, 0, 0, 3, 0, 6}, {}}, "run past"},
  };
  // Offset 7 is not a multiple of 3, and 18 would be vertex 6 of six. Three triangles need nine
  // entries but only three are stored. A fan count of 2 leaves the second size missing, and start
  // 40 lies past the six entries.
  for (const Bad& b : cases) {
    const prc::LoadResult result = prc::load_model(prcwriter::write_file(prcwriter::single_mesh(tessellation(b.c))));
    ASSERT_FALSE(result.ok()) << b.name;
    EXPECT_NE(result.error().message.find(b.message), std::string::npos) << b.name << ": " << result.error().message;
    EXPECT_NE(result.error().message.find("tessellation section of file structure 0"), std::string::npos)
        << result.error().message;
  }
}

TEST(TessellationWire, PolylinesWithClosingAndImplicitForms) {
  prcwriter::Tessellation wire;
  wire.type = 175;
  wire.coordinates = kPoints;
  // Flag 0x10000000 on the run of 3 repeats its first vertex (0, 1, 2, 0, length 4). The run of 2
  // flagged 0x20000000 reads as 3, 4 with length 2.
  wire.wire_indices = {3 | 0x10000000, 0, 3, 6, 2 | 0x20000000, 9, 12};
  prcwriter::Tessellation implicit = wire;
  // With no indices, the copy must read as one polyline over all six points.
  implicit.wire_indices.clear();
  prcwriter::Tessellation markup;  // text and symbols: coordinates need not be point triples
  markup.type = 176;
  markup.coordinates = {1, 2, 3, 4, 5, 6, 7};
  prcwriter::Model model = prcwriter::single_mesh(wire);
  auto& fs = model.file_structures[0];
  fs.tessellations.push_back(implicit);
  fs.tessellations.push_back(markup);
  // Item references are tessellation numbers plus one: 1, 2 and 3 name the three meshes, and 0
  // names none.
  fs.parts[0].items = {{238, 1, {}}, {238, 2, {}}, {237, 3, {}}, {232, 0, {}}};

  const prc::LoadResult result = prc::load_model(prcwriter::write_file(model));
  ASSERT_TRUE(result.ok()) << result.error().message;
  const auto& list = result.model().file_structures[0]->tessellations;
  EXPECT_EQ(list[0].type, prc::type::kTess3DWire);
  EXPECT_EQ(list[0].wire_vertices, (std::vector<std::uint32_t>{0, 1, 2, 0, 3, 4}));
  EXPECT_EQ(list[0].wire_lengths, (std::vector<std::uint32_t>{4, 2}));
  EXPECT_EQ(list[1].wire_vertices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(list[1].wire_lengths, (std::vector<std::uint32_t>{6}));
  EXPECT_EQ(list[2].type, prc::type::kTessMarkup);
  EXPECT_TRUE(list[2].triangles.empty());
  EXPECT_EQ(list[2].coordinates.size(), 7u);

  prcwriter::Tessellation bad = wire;
  // A size of 4 with only three offsets after it must fail.
  bad.wire_indices = {4, 0, 3, 6};
  const prc::LoadResult failed = prc::load_model(prcwriter::write_file(prcwriter::single_mesh(bad)));
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message.find("wire size"), std::string::npos) << failed.error().message;
}

// 20000 triangles over 101 by 101 points. The last check reads coordinate 1 of vertex 102.
TEST(Tessellation3D, LargeGridRoundTrip) {
  const prc::LoadResult result =
      prc::load_model(prcwriter::write_file(prcwriter::single_mesh(prcwriter::grid_mesh(20000, true))));
  ASSERT_TRUE(result.ok()) << result.error().message;
  const prc::Tessellation& t = result.model().file_structures[0]->tessellations[0];
  EXPECT_EQ(t.triangle_count(), 20000u);
  EXPECT_EQ(t.vertex_count(), 101u * 101u);
  EXPECT_EQ(t.coordinates[3 * 102 + 1], 0.25);
}

}  // namespace
