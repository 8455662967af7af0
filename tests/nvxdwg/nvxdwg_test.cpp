// The writer library through its historical interface, as the plug-in calls it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "NVXDWG.h"
#include "dwgcheck.h"
#include "test_support.h"
#include "scripted_ui_provider.h"

namespace {

namespace fs = std::filesystem;

// Builds an axis-aligned cube of edge size whose x range starts at x0 and whose y and z ranges
// start at 0, made of 8 vertices and 12 triangles.
ON_Mesh box_mesh(double x0, double size) {
  // Reserves room for 12 faces and 8 vertices, with no normals or texture coordinates.
  ON_Mesh m(12, 8, false, false);
  // Bit 0 of the vertex number picks the x side, bit 1 the y side and bit 2 the z side. For
  // example, vertex 5 (binary 101) lands at (x0+size, 0, size).
  for (int i = 0; i < 8; ++i)
    m.SetVertex(i, ON_3dPoint(x0 + size * (i & 1), size * ((i >> 1) & 1), size * ((i >> 2) & 1)));
  // Two triangles per side of the cube, given by vertex numbers from the bit scheme above.
  const int f[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                        {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
  for (int i = 0; i < 12; ++i) m.SetTriangle(i, f[i][0], f[i][1], f[i][2]);
  return m;
}

// Each test writes into its own temporary folder, so files_in_dir can check that a write left
// exactly the expected files.
class NvxDwgTest : public ::testing::Test {
 protected:
  std::size_t files_in_dir() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  veloxa::test::TempFolder temp_{"veloxa-nvxdwg"};
  // Declared after temp_ because members are initialised in declaration order and dir_ reads
  // temp_.
  const fs::path dir_ = temp_.path();
};

// The empty middle mesh yields no polyface, so two parts come back. The second keeps its offset,
// with x running from 10 to 10 + 0.5.
TEST_F(NvxDwgTest, WritesTheMeshListAsThePlugInCallsIt) {
  ON_ClassArray<ON_Mesh> meshes;
  meshes.Append(box_mesh(0, 1));
  meshes.Append(ON_Mesh());  // skipped
  meshes.Append(box_mesh(10, 0.5));
  const std::string path = (dir_ / "model.dwg").string();
  NVXDDServices writer;
  // After the path come entity kind, version number, units and decimal places, then the optional
  // layer and colour, in the order the failure cases name them. A result of 1 means success.
  ASSERT_EQ(writer.MeshToFile(meshes, CString(path), 0, 8, 0, 8, nullptr, nullptr), 1)
      << NVXDDServices::GetError().str();

  const auto r = veloxa::dwgcheck::check(path, true);
  ASSERT_TRUE(r.ran) << r.error;
  EXPECT_EQ(r.exit_code, 0) << r.output.substr(0, 3000);
  const auto parts = veloxa::dwgcheck::polyfaces(r, "libredwg");
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].vertex_count, 8);
  EXPECT_EQ(parts[0].face_count, 12);
  EXPECT_DOUBLE_EQ(parts[1].min[0], 10.0);
  EXPECT_DOUBLE_EQ(parts[1].max[0], 10.5);
  // Only the target is in the folder, so a successful write leaves no side file behind.
  EXPECT_EQ(files_in_dir(), 1u);
}

// The size of the preview section's contents: 1 when it holds no picture.
std::uint32_t preview_size(const std::string& path) {
  // Reads the little-endian 32-bit value at byte 0x0D as a file position, skips 16 bytes past it
  // and reads the next little-endian 32-bit value; bytes 01 00 00 00 give 1. A failed seek or read
  // returns 0.
  std::ifstream in(path, std::ios::binary);
  unsigned char at[4] = {}, size[4] = {};
  in.seekg(0x0D);
  in.read(reinterpret_cast<char*>(at), 4);
  in.seekg(at[0] | at[1] << 8 | at[2] << 16 | at[3] << 24);
  in.seekg(16, std::ios::cur);
  in.read(reinterpret_cast<char*>(size), 4);
  // size[3] is widened to 32 bits before the 24-bit shift so the top byte is not shifted as a
  // plain int.
  return in ? size[0] | size[1] << 8 | size[2] << 16 | std::uint32_t{size[3]} << 24 : 0;
}

TEST_F(NvxDwgTest, TheProfileCanLeaveThePreviewOut) {
  ON_ClassArray<ON_Mesh> meshes;
  meshes.Append(box_mesh(0, 1));
  const std::string with = (dir_ / "with.dwg").string(), without = (dir_ / "without.dwg").string();
  NVXDDServices writer;
  ASSERT_EQ(writer.MeshToFile(meshes, CString(with), 0, 8, 0, 8, nullptr, nullptr), 1);
  // The writer picks up this profile value when it writes, so "0" turns the preview off for the
  // second file only.
  WriteProfileStringA(kNvxDwgProfileSection, kNvxDwgSavePreview, "0");
  const int written = writer.MeshToFile(meshes, CString(without), 0, 8, 0, 8, nullptr, nullptr);
  // Passing null removes the value again before the ASSERT below, so a failed write cannot leave
  // the preview off for later tests.
  WriteProfileStringA(kNvxDwgProfileSection, kNvxDwgSavePreview, nullptr);
  ASSERT_EQ(written, 1);
  EXPECT_GT(preview_size(with), 40000u);
  EXPECT_EQ(preview_size(without), 1u);
}

// Each four-vertex face must come out as two triangles, and the cube between the two quads must
// keep its 12 faces and its offset.
TEST_F(NvxDwgTest, QuadsBecomeTwoTrianglesAndLayerAndColourApply) {
  ON_Mesh quad;
  quad.SetVertex(0, ON_3dPoint(0, 0, 0));
  quad.SetVertex(1, ON_3dPoint(1, 0, 0));
  quad.SetVertex(2, ON_3dPoint(1, 1, 0));
  quad.SetVertex(3, ON_3dPoint(0, 1, 0));
  ON_MeshFace face;
  face.vi[0] = 0;
  face.vi[1] = 1;
  face.vi[2] = 2;
  face.vi[3] = 3;
  quad.m_F.Append(face);
  // meshes with quads around one without, which the writer reads in place
  ON_ClassArray<ON_Mesh> meshes;
  meshes.Append(quad);
  meshes.Append(box_mesh(5, 1));
  meshes.Append(quad);
  const std::string path = (dir_ / "quad.dwg").string();
  const CString layer("Scan");
  OdCmColor colour;
  colour.setColorIndex(1);
  NVXDDServices writer;
  // Units 4 and decimal places 3 are checked in the file header below, and layer "Scan" is checked
  // through a second reader.
  ASSERT_EQ(writer.MeshToFile(meshes, CString(path), 0, 8, 4, 3, &layer, &colour), 1)
      << NVXDDServices::GetError().str();
  const auto r = veloxa::dwgcheck::check(path, true);
  ASSERT_TRUE(r.ran) << r.error;
  EXPECT_EQ(r.exit_code, 0);
  const auto parts = veloxa::dwgcheck::polyfaces(r, "libredwg");
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].face_count, 2);
  EXPECT_EQ(parts[1].face_count, 12);
  EXPECT_DOUBLE_EQ(parts[1].min[0], 5.0);
  EXPECT_EQ(parts[2].face_count, 2);
  EXPECT_EQ(r.json.at("readers").at("libdxfrw").at("polyfaceMeshes").at("items").at(0).at("layer").get<std::string>(),
            "Scan");

  const auto h = veloxa::dwgcheck::read_header(path);
  ASSERT_TRUE(h.ran) << h.error;
  EXPECT_EQ(h.json.at("polyfaceColors").at("1").get<double>(), 3);
  EXPECT_EQ(h.json.at("header").at("INSUNITS").get<double>(), 4);  // the units argument
  EXPECT_EQ(h.json.at("header").at("LUPREC").get<double>(), 3);    // the precision argument
}

// Every case must return 0, name both the cause and the file, and leave the existing target and
// the folder as they were.
TEST_F(NvxDwgTest, FailuresLeaveTheTargetAndSayWhy) {
  const fs::path target = dir_ / "keep.dwg";
  { std::ofstream(target) << "old"; }
  ON_ClassArray<ON_Mesh> good;
  good.Append(box_mesh(0, 1));
  ON_ClassArray<ON_Mesh> bad_index;
  ON_Mesh broken = box_mesh(0, 1);
  // Vertex 8 is past the last of the cube's 8 vertices. The message counts from one, so face index
  // 3 of mesh index 1 is reported as "Face 4 of mesh 2".
  broken.SetTriangle(3, 0, 1, 8);
  bad_index.Append(box_mesh(0, 1));
  bad_index.Append(broken);
  OdCmColor true_colour;
  true_colour.setRGB(10, 20, 30);
  const CString bad_layer("a*b");

  const struct {
    const char* name;
    const ON_ClassArray<ON_Mesh>* meshes;
    int entity, version, units, precision;
    const CString* layer;
    const OdCmColor* colour;
    const char* message_part;
  } cases[] = {
      {"unknown version", &good, 0, 42, 0, 8, nullptr, nullptr, "version number 42 is unknown"},
      {"unknown entity kind", &good, 1, 8, 0, 8, nullptr, nullptr, "entity kind 1"},
      {"face index", &bad_index, 0, 8, 0, 8, nullptr, nullptr, "Face 4 of mesh 2"},
      {"true colour", &good, 0, 8, 0, 8, nullptr, &true_colour, "True colours"},
      {"layer name", &good, 0, 8, 0, 8, &bad_layer, nullptr, "\"a*b\""},
      {"precision", &good, 0, 8, 0, 12, nullptr, nullptr, "decimal places 12"},
  };
  // A fresh writer is used per case, and the error text is read through the static GetError after
  // each call.
  for (const auto& c : cases) {
    NVXDDServices writer;
    EXPECT_EQ(writer.MeshToFile(*c.meshes, CString(target.string()), c.entity, c.version, c.units, c.precision, c.layer,
                                c.colour),
              0)
        << c.name;
    const std::string error = NVXDDServices::GetError().str();
    EXPECT_NE(error.find(c.message_part), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find("keep.dwg"), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(veloxa::test::read_text(target), "old") << c.name;
    EXPECT_EQ(files_in_dir(), 1u) << c.name;
  }
}

// The write returns 0 when the folder does not exist, and the message names that folder.
TEST_F(NvxDwgTest, MissingFolderIsReported) {
  ON_ClassArray<ON_Mesh> meshes;
  meshes.Append(box_mesh(0, 1));
  NVXDDServices writer;
  const std::string path = (dir_ / "gone" / "x.dwg").string();
  EXPECT_EQ(writer.MeshToFile(meshes, CString(path), 0, 8, 0, 8, nullptr, nullptr), 0);
  EXPECT_NE(NVXDDServices::GetError().str().find("gone"), std::string::npos);
}

// In every case the seven names appear, and list position i maps to version number 7 + i in both
// directions. For example, start 10 preselects position 3, and answer 1 gives version 8.
TEST(NvxDwgVersion, OffersTheWritableVersionsByNameFromTheGivenOne) {
  const struct {
    int start;
    std::size_t initial;
    std::size_t answer;
    int chosen;
  } cases[] = {{8, 1, 0, 7}, {9, 2, 3, 10}, {13, 6, 6, 13}, {10, 3, 1, 8}, {7, 0, 4, 11}};
  for (const auto& c : cases) {
    vx::ScriptedUiProvider ui;
    vx::ScopedUiProvider scope(&ui);
    ui.choice_answers.push_back(c.answer);
    int version = c.start;
    // A choice returns 1 and writes the chosen number back through the reference argument.
    EXPECT_EQ(NVXDDUtils::GetAutoCADVersion(version, nullptr), 1);
    EXPECT_EQ(version, c.chosen) << c.start;
    ASSERT_EQ(ui.choice_requests.size(), 1u);
    const auto& request = ui.choice_requests[0];
    const std::vector<std::string> names = {"AutoCAD R14",  "AutoCAD 2000", "AutoCAD 2004", "AutoCAD 2007",
                                            "AutoCAD 2010", "AutoCAD 2013", "AutoCAD 2018"};
    EXPECT_EQ(request.items, names);
    EXPECT_EQ(request.initial, c.initial) << c.start;
  }
}

TEST(NvxDwgVersion, BackingOutKeepsTheVersion) {
  vx::ScriptedUiProvider ui;
  vx::ScopedUiProvider scope(&ui);
  // An empty answer is how the scripted provider reports that the choice was backed out of.
  ui.choice_answers.push_back(std::nullopt);
  int version = 13;
  // Backing out returns 0 and leaves the passed version as it was.
  EXPECT_EQ(NVXDDUtils::GetAutoCADVersion(version, nullptr), 0);
  EXPECT_EQ(version, 13);
}

// Each number from 7 to 13 must write a file whose first six bytes are the listed identifier.
TEST_F(NvxDwgTest, EachNumberWritesItsOwnFileVersion) {
  ON_ClassArray<ON_Mesh> meshes;
  meshes.Append(box_mesh(0, 1));
  const struct {
    int number;
    const char* id;
  } cases[] = {{7, "AC1014"},  {8, "AC1015"},  {9, "AC1018"}, {10, "AC1021"},
               {11, "AC1024"}, {12, "AC1027"}, {13, "AC1032"}};
  for (const auto& c : cases) {
    const std::string path = (dir_ / (std::string(c.id) + ".dwg")).string();
    NVXDDServices writer;
    ASSERT_EQ(writer.MeshToFile(meshes, CString(path), 0, c.number, 0, 8, nullptr, nullptr), 1)
        << NVXDDServices::GetError().str();
    std::ifstream in(path, std::ios::binary);
    char magic[6];
    in.read(magic, 6);
    EXPECT_EQ(std::string(magic, 6), c.id);
  }
}

// A default colour is by-layer with index 256, index 0 means by-block, another index is an ACI
// colour, and setRGB makes it a true colour whose components read back.
TEST(NvxDwgColour, IndexAndMethodsAgree) {
  OdCmColor c;
  EXPECT_TRUE(c.isByLayer());
  EXPECT_EQ(c.colorIndex(), 256);
  c.setColorIndex(0);
  EXPECT_TRUE(c.isByBlock());
  c.setColorIndex(42);
  EXPECT_TRUE(c.isByACI());
  EXPECT_EQ(c.colorIndex(), 42);
  c.setRGB(1, 2, 3);
  EXPECT_TRUE(c.isByColor());
  EXPECT_EQ(c.green(), 2);
}

}  // namespace
