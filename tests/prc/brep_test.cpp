// Exact geometry in the plain encoding: what the reader keeps of it, and
// hostile bodies, which leave the item without exact geometry and the rest of
// the model loaded, with a message that says what was wrong.

#include "brep_writer.h"
#include "prc/reader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using prcwriter::BrepWriter;

// A 2 × 2 net of x, y, z poles spanning a 10 by 10 square at z = 0. The reader stores each pole
// with a weight, so pole 3 reads back as {10, 10, 0, 1}.
const std::vector<double> kSquarePoles = {0, 0, 0, 0, 10, 0, 10, 0, 0, 10, 10, 0};

// Wraps whatever the callback writes in a geometry section that declares face_count faces, then
// loads the whole file from memory.
prc::LoadResult load_with_faces(std::uint32_t face_count, const std::function<void(BrepWriter&)>& faces) {
  BrepWriter writer;
  const std::vector<std::uint8_t> geometry = writer.section(face_count, [&] { faces(writer); });
  return prc::load_model(prcwriter::brep_file(geometry));
}

TEST(PrcBrep, AFaceOnANurbsSurfaceIsReadWithItsPolesAndKnots) {
  const prc::LoadResult result = load_with_faces(1, [](BrepWriter& b) {
    // Degree 1 with 2 poles needs 4 knots in each direction (poles + degree + 1), as given here.
    b.face([&] { b.nurbs_surface(1, 1, 2, 2, kSquarePoles, {0, 0, 1, 1}, {0, 0, 1, 1}); });
    b.w.character(1);  // orientation: along
  });
  ASSERT_TRUE(result.ok()) << result.error().message;
  const prc::FileStructure& fs = *result.model().file_structures[0];
  EXPECT_EQ(fs.geometry_error, "");
  const prc::brep::Body* body = fs.items[0]->body;
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->type, prc::brep::type::kBrepData);
  ASSERT_EQ(body->faces.size(), 1u);
  ASSERT_EQ(body->surfaces.size(), 1u);
  const auto& nurbs = std::get<prc::brep::NurbsSurfaceData>(body->surfaces[0].data);
  EXPECT_EQ(nurbs.count_u, 2u);
  EXPECT_EQ(nurbs.count_v, 2u);
  EXPECT_EQ(nurbs.poles[3], (std::array<double, 4>{10, 10, 0, 1}));
  EXPECT_EQ(nurbs.knots_v, (std::vector<double>{0, 0, 1, 1}));
  ASSERT_EQ(body->shells.size(), 1u);
  EXPECT_TRUE(body->shells[0].closed);
  EXPECT_FALSE(body->shells[0].faces[0].reversed);
}

// Each case writes one face; the reader refuses the body and says why.
TEST(PrcBrep, HostileBodiesAreRefusedWithAReasonAndTheModelStillLoads) {
  struct Case {
    const char* name;
    std::function<void(BrepWriter&)> faces;
    const char* message;
  };
  const Case cases[] = {
      {"knot count that does not fit the degree",
       [](BrepWriter& b) {
         // The last argument replaces the knot count with 0xFFFFFFF0 = 4294967280, the number the
         // message must quote.
         b.face([&] { b.nurbs_surface(1, 1, 2, 2, kSquarePoles, {0, 0, 1, 1}, {0, 0, 1, 1}, 0xFFFFFFF0u); });
       },
       "NURBS surface of degrees 1 and 1 with 2 x 2 control points and 4294967280"},
      {"huge degree with matching counts",
       [](BrepWriter& b) {
         // The counts are written to agree with the huge degree, so the refusal must come from the
         // control point count checked against the data left, not from a mismatch.
         b.face([&] {
           b.new_surface(80);
           b.w.bit(false);
           b.w.unsigned_integer(0x7FFFFFF0u);  // degree u
           b.w.unsigned_integer(1);
           b.w.unsigned_integer(1);
           b.w.unsigned_integer(1);
           b.w.unsigned_integer(0x7FFFFFF0u + 2);
           b.w.unsigned_integer(3);
         });
       },
       "control points: count 4 exceeds the data left"},
      {"surface of unknown kind", [](BrepWriter& b) { b.face([&] { b.new_surface(99); }); },
       "unsupported surface of entity type 99"},
      {"reference to a face not stored yet",
       [](BrepWriter& b) {
         // A reference bit followed by index 40, at a point where the body holds only 3 entities.
         b.w.bit(true);
         b.w.unsigned_integer(40);
       },
       "face refers to topological entity 40, but the body holds 3"},
      {"offset surfaces nested without end",
       [](BrepWriter& b) {
         // In each of the 200 offset surfaces another offset surface follows, so the nesting goes
         // on until the reader's depth limit stops it.
         b.face([&] {
           for (int i = 0; i < 200; ++i) {
             b.new_surface(84);
             b.w.bit(false);  // no transformation
             b.w.bit(false);  // no swap
             for (int k = 0; k < 8; ++k) b.w.real(k < 4 ? 0 : 1);
           }
         });
       },
       "entities nest too deeply"},
      {"body cut short",
       [](BrepWriter& b) {
         // A topology and a surface entity are begun and nothing follows them. The empty message
         // matches any text, so only the location prefix is checked for this case.
         b.new_topology(149);
         b.new_surface(86);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const prc::LoadResult result = load_with_faces(1, c.faces);
    ASSERT_TRUE(result.ok()) << result.error().message;
    const prc::FileStructure& fs = *result.model().file_structures[0];
    // The refused body leaves the item without a body and the file structure with no contexts, yet
    // the load as a whole still succeeds.
    EXPECT_EQ(fs.items[0]->body, nullptr);
    EXPECT_TRUE(fs.contexts.empty());
    EXPECT_NE(fs.geometry_error.find("geometry section of file structure 0, bit "), std::string::npos)
        << fs.geometry_error;
    EXPECT_NE(fs.geometry_error.find(c.message), std::string::npos) << fs.geometry_error;
  }
}

// The real files in the plain encoding read whole: every face on a surface,
// every edge on a 3D curve.
TEST(PrcBrep, RealFilesInThePlainEncodingReadWhole) {
  const struct {
    const char* file;
    std::size_t faces;
  } files[] = {{"real/winch_pf53103s-c1.prc", 165}, {"real/5-14230-00.prc", 722}, {"asy_surface_nurbs.prc", 64}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    const prc::LoadResult result = prc::load_model_file(veloxa::test::kCorpusDir / f.file);
    ASSERT_TRUE(result.ok()) << result.error().message;
    std::size_t faces = 0;
    for (const auto& fs : result.model().file_structures) {
      EXPECT_EQ(fs->geometry_error, "");
      for (const auto& item : fs->items) EXPECT_NE(item->body, nullptr);
      for (const auto& context : fs->contexts)
        for (const auto& body : context.bodies) {
          faces += body.faces.size();
          // kNone marks a face with no surface or an edge with no curve.
          for (const auto& face : body.faces) EXPECT_NE(face.surface, prc::brep::kNone);
          for (const auto& edge : body.edges) EXPECT_NE(edge.curve, prc::brep::kNone);
        }
    }
    EXPECT_EQ(faces, f.faces);
  }
}

// Files whose items all have tessellations leave their geometry section
// unread unless asked.
TEST(PrcBrep, ExactGeometryIsReadOnlyWhereAnItemNeedsIt) {
  // With the default options this file's contexts stay empty. Asking for kAlways makes the reader
  // fill them.
  const auto path = veloxa::test::kCorpusDir / "real/21787509_A1-PMI_Test_Tray_Handle.stream-51.prc";
  const prc::LoadResult plain = prc::load_model_file(path);
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(plain.model().file_structures[0]->contexts.empty());
  prc::LoadOptions always;
  always.exact_geometry = prc::LoadOptions::ExactGeometry::kAlways;
  const prc::LoadResult read = prc::load_model_file(path, always);
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read.model().file_structures[0]->contexts.empty());
}

}  // namespace
