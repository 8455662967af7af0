// The built 3D library, loaded by its full path and called as the plug-in
// calls it: version and lifecycle, every corpus file against the PRC reader
// and its placements, record size values, the release convention, handles,
// type codes, malformed files and memory over many load/delete cycles.

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "brepmesh/exact_tessellation.h"
#include "corpus_files.h"
#include "prc/reader.h"
#include "prc_writer.h"
#include "real_a3dlib.h"
#include "status.h"
#include "test_support.h"

// Under AddressSanitizer allocations go to its allocator, which reports them
// through its own interface (declared here: not every compiler ships the header).
#if defined(__SANITIZE_ADDRESS__)
#define A3DLIB_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature, and GCC through __SANITIZE_ADDRESS__.
#define A3DLIB_TEST_ASAN 1
#endif
#endif
#ifdef A3DLIB_TEST_ASAN
// Declared by hand so the test builds without the sanitizer's interface header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

namespace fs = std::filesystem;
using namespace a3dlib_test;

using veloxa::test::read_bytes;

// Bytes the process holds in allocations now.
std::size_t allocated_bytes() {
#ifdef A3DLIB_TEST_ASAN
  // Under AddressSanitizer, mallinfo2 would not see the blocks its allocator hands out, so the
  // sanitizer's own count is used.
  return __sanitizer_get_current_allocated_bytes();
#else
  // uordblks counts the bytes in use in the malloc arenas, and hblkhd the bytes in blocks mapped
  // on their own; together they cover both kinds of allocation.
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// What a walk of every link of the reader's model meets, in the order of
// walk_model_file: occurrences, items (set members included) and the
// tessellations of each kind.
struct ReaderWalk {
  // Only triangle tessellations are kept as meshes; wire and markup tessellations are just
  // counted, and an item without any tessellation is counted apart.
  std::vector<const prc::Tessellation*> meshes;
  std::uint64_t occurrences = 0, items = 0, locations = 0, coordinate_systems = 0;
  std::uint64_t wire_tessellations = 0, markup_tessellations = 0, items_without_tessellation = 0;

  // Counts references, not entities: an occurrence reached as a prototype, as external data and as
  // a child is counted each time, and so are its part's items. The order (prototype, external
  // data, children, then the part) is the one the library walk must follow for the mesh lists to
  // match index by index.
  void occurrence(const prc::ProductOccurrence& o) {
    ++occurrences;
    locations += o.location != nullptr;
    if (o.prototype) occurrence(*o.prototype);
    if (o.external_data) occurrence(*o.external_data);
    for (const prc::ProductOccurrence* child : o.children) occurrence(*child);
    if (o.part)
      for (const prc::RepresentationItem* item : o.part->items) visit_item(*item);
  }
  // The item is counted before its set members, which are visited in depth; a tessellation of any
  // kind keeps the item out of items_without_tessellation.
  void visit_item(const prc::RepresentationItem& item) {
    ++items;
    coordinate_systems += item.coordinate_system != nullptr;
    if (const prc::Tessellation* t = item.tessellation) {
      if (t->is_triangle_tessellation()) meshes.push_back(t);
      wire_tessellations += t->type == prc::type::kTess3DWire;
      markup_tessellations += t->type == prc::type::kTessMarkup;
    } else {
      ++items_without_tessellation;
    }
    for (const prc::RepresentationItem* member : item.items) visit_item(*member);
  }
};

// Walks from each root occurrence in the order the model lists them.
ReaderWalk walk_reader_model(const prc::Model& model) {
  ReaderWalk walk;
  for (const prc::RootOccurrence& root : model.roots) walk.occurrence(*root.occurrence);
  return walk;
}

// Looks only at the items each file structure lists directly, for one of type kSet.
bool has_sets(const prc::Model& model) {
  for (const auto& fs : model.file_structures)
    for (const auto& item : fs->items)
      if (item->type == prc::type::kSet) return true;
  return false;
}

// True if any mesh the walk reached is stored highly compressed.
bool reaches_compressed(const std::vector<const prc::Tessellation*>& meshes) {
  return std::any_of(meshes.begin(), meshes.end(),
                     [](const prc::Tessellation* t) { return t->type == prc::type::kTess3DCompressed; });
}

// The library opened, not initialised.
class OpenedA3DLib : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs against a library that
  // did not open.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(lib_.open(error)) << kRealLibraryPath << ": " << error;
  }
  void TearDown() override { lib_.close(); }

  // Writes `bytes` to a file of this test's own folder.
  fs::path write_temp_file(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    // Each test's folder is its own, so the same file name can be reused by the cases of one test.
    veloxa::test::write_file(temp_ / name, bytes);
    return temp_ / name;
  }

  // Clears the output first and passes nullptr as the second argument, so tests see only what the
  // load itself returns.
  A3DStatus load(const fs::path& path, A3DAsmModelFile*& model_file) {
    model_file = nullptr;
    return lib_.load(path.c_str(), nullptr, &model_file);
  }

  RealA3DLib lib_;
  veloxa::test::TempFolder temp_{"a3dlib-tests"};
};

// The library opened and initialised with the version it reports.
class A3DLib : public OpenedA3DLib {
 protected:
  // Stops after a failed open, since lib_ has no entries to call; otherwise it initialises with
  // the exact version the library reports.
  void SetUp() override {
    OpenedA3DLib::SetUp();
    if (HasFatalFailure()) return;
    A3DInt32 major = 0, minor = 0;
    ASSERT_EQ(lib_.get_version(&major, &minor), A3D_SUCCESS);
    ASSERT_EQ(lib_.initialize(major, minor), A3D_SUCCESS);
  }
  void TearDown() override {
    // Terminates only when the library opened, because SetUp may have stopped early.
    if (lib_.module) lib_.terminate();
    OpenedA3DLib::TearDown();
  }

  // Loads a file that must load.
  A3DAsmModelFile* must_load(const fs::path& path) {
    // Uses EXPECT rather than ASSERT so that one bad file fails the test without ending a loop
    // over files; callers must check for nullptr.
    A3DAsmModelFile* model_file = nullptr;
    EXPECT_EQ(load(path, model_file), A3D_SUCCESS) << path;
    EXPECT_NE(model_file, nullptr) << path;
    return model_file;
  }
};

// Handles of each kind from one model file: the first root occurrence, the
// first part definition, item and tessellation a walk reaches.
struct SomeHandles {
  A3DAsmModelFile* model_file = nullptr;
  const A3DEntity* occurrence = nullptr;
  const A3DEntity* part = nullptr;
  const A3DEntity* item = nullptr;
  const A3DEntity* tessellation = nullptr;
};

// Searches depth-first: the occurrences below are searched before this one's own part, and the
// search stops at the first item with a tessellation. part and item are recorded only together
// with that tessellation, so a part whose items have none leaves them null.
void find_handles(const RealA3DLib& lib, const A3DEntity* occurrence, SomeHandles& found) {
  auto data = prepared<A3DAsmProductOccurrenceData>(kA3DAsmProductOccurrenceDataSize);
  ASSERT_EQ(lib.occurrence_get(occurrence, &data), A3D_SUCCESS);
  std::vector<const A3DEntity*> below;
  // The prototype and external data come before the children, as in the reader walk.
  for (const A3DEntity* o : {data.m_pPrototype, data.m_pExternalData})
    if (o) below.push_back(o);
  below.insert(below.end(), data.m_ppPOccurrences, data.m_ppPOccurrences + data.m_uiPOccurrencesSize);
  const A3DEntity* part = data.m_pPart;
  // Released with a null entity before recursing, so one occurrence record at a time is held; the
  // handles were copied out above, because nothing is read from a record after its release.
  lib.occurrence_get(nullptr, &data);
  for (const A3DEntity* o : below) find_handles(lib, o, found);
  if (part == nullptr || found.tessellation) return;
  auto part_data = prepared<A3DAsmPartDefinitionData>(kA3DAsmPartDefinitionDataSize);
  ASSERT_EQ(lib.part_get(part, &part_data), A3D_SUCCESS);
  for (A3DUns32 i = 0; i < part_data.m_uiRepItemsSize && !found.tessellation; ++i) {
    auto item_data = prepared<A3DRiRepresentationItemData>(kA3DRiRepresentationItemDataSize);
    ASSERT_EQ(lib.item_get(part_data.m_ppRepItems[i], &item_data), A3D_SUCCESS);
    if (item_data.m_pTessBase) {
      found.part = part;
      found.item = part_data.m_ppRepItems[i];
      found.tessellation = item_data.m_pTessBase;
    }
    // Each item record is released inside the loop before the next item is filled.
    lib.item_get(nullptr, &item_data);
  }
  lib.part_get(nullptr, &part_data);
}

// Starts from the first root occurrence only; if the model file has none, only model_file is set.
SomeHandles find_handles(const RealA3DLib& lib, A3DAsmModelFile* model_file) {
  SomeHandles found;
  found.model_file = model_file;
  auto data = prepared<A3DAsmModelFileData>(kA3DAsmModelFileDataSize);
  EXPECT_EQ(lib.model_file_get(model_file, &data), A3D_SUCCESS);
  if (data.m_uiPOccurrencesSize == 0) return found;
  found.occurrence = data.m_ppPOccurrences[0];
  lib.model_file_get(nullptr, &data);
  find_handles(lib, found.occurrence, found);
  return found;
}

// ---------------------------------------------------------------------------

TEST_F(OpenedA3DLib, ReportsVersionTwoAndInitialisesOnlyWithAVersionItProvides) {
  // minor starts negative, so the check below proves it was written.
  A3DInt32 major = 0, minor = -7;
  ASSERT_EQ(lib_.get_version(&major, &minor), A3D_SUCCESS);
  EXPECT_EQ(major, 2);
  EXPECT_GE(minor, 0);
  // Each output pointer is required, and a null one is refused.
  EXPECT_NE(lib_.get_version(nullptr, &minor), A3D_SUCCESS);
  EXPECT_NE(lib_.get_version(&major, nullptr), A3D_SUCCESS);

  const fs::path cube = kCorpusDir / "asy_cube_tess.prc";
  A3DAsmModelFile* model_file = nullptr;
  EXPECT_EQ(load(cube, model_file), a3dlib::kStatusNotInitialised) << "load before initialising";
  EXPECT_EQ(model_file, nullptr);
  EXPECT_NE(lib_.terminate(), A3D_SUCCESS) << "terminate before initialising";

  // The refused versions are other major versions, a negative minor, a minor one past the reported
  // one, and a negative major with a valid minor; each refusal must leave the library
  // uninitialised.
  const std::pair<A3DInt32, A3DInt32> refused[] = {{1, 0}, {3, 0}, {0, 0}, {2, -1}, {2, minor + 1}, {-2, minor}};
  for (const auto& [refused_major, refused_minor] : refused) {
    EXPECT_EQ(lib_.initialize(refused_major, refused_minor), a3dlib::kStatusIncompatibleVersion)
        << refused_major << "." << refused_minor;
    EXPECT_NE(load(cube, model_file), A3D_SUCCESS) << "still not initialised";
  }

  // Initialising twice, or with an earlier minor, succeeds and keeps the library usable for the
  // load below.
  ASSERT_EQ(lib_.initialize(major, minor), A3D_SUCCESS);
  EXPECT_EQ(lib_.initialize(major, minor), A3D_SUCCESS) << "initialising again changes nothing";
  EXPECT_EQ(lib_.initialize(2, 0), A3D_SUCCESS) << "an earlier minor version";
  ASSERT_EQ(load(cube, model_file), A3D_SUCCESS);

  // Terminating deletes the model files still loaded; loading needs a new
  // initialisation.
  EXPECT_EQ(lib_.terminate(), A3D_SUCCESS);
  // After termination the handle of the loaded model file is refused both by Get and by delete.
  auto data = prepared<A3DAsmModelFileData>(kA3DAsmModelFileDataSize);
  EXPECT_NE(lib_.model_file_get(model_file, &data), A3D_SUCCESS);
  EXPECT_NE(lib_.model_file_delete(model_file), A3D_SUCCESS);
  EXPECT_NE(load(cube, model_file), A3D_SUCCESS);
  ASSERT_EQ(lib_.initialize(major, minor), A3D_SUCCESS);
  ASSERT_EQ(load(cube, model_file), A3D_SUCCESS);
  EXPECT_EQ(lib_.model_file_delete(model_file), A3D_SUCCESS);
  EXPECT_EQ(lib_.terminate(), A3D_SUCCESS);
}

// dlsym finds only names in the library's dynamic symbol table, so a null result proves the name
// is not exported.
TEST_F(OpenedA3DLib, ExportsTheCalledEntriesAndNothingOfItsInside) {
  // Entries the plug-in binds but never calls are left out.
  for (const char* name : {"A3DXXXGet", "A3DTess3DWireGet", "A3DDllSetOutputFunctions"})
    EXPECT_EQ(::dlsym(lib_.module, name), nullptr) << name;
  // a3dlib::library() and the reader's prc::Transformation::matrix stay inside.
  for (const char* name : {"_ZN6a3dlib7libraryEv", "_ZNK3prc14Transformation6matrixEv"})
    EXPECT_EQ(::dlsym(lib_.module, name), nullptr) << name;
}

// Compares every corpus file as the library presents it with the reader's own model: the same
// counts of every kind of link and, mesh by mesh, the same coordinates and triangle indices. The
// totals at the end make sure the corpus still covers compressed meshes, placements and sets.
TEST_F(A3DLib, EveryCorpusFileWalksToTheReadersMeshesAndPlacements) {
  const std::vector<CorpusFile> files = corpus_prc_files();
  EXPECT_GE(files.size(), 20u);
  int with_compressed = 0, with_placements = 0, with_sets = 0;
  for (const CorpusFile& file : files) {
    const std::string name = file.path.filename().string();
    A3DAsmModelFile* model_file = must_load(file.path);
    // must_load has already recorded the failure; the file is skipped rather than ending the test.
    if (model_file == nullptr) continue;
    const LibraryWalk walk = walk_model_file(lib_, model_file, name);
    // The model file is deleted before the reader loads the file, so each comparison runs with
    // only one model of the file alive in the library.
    EXPECT_EQ(lib_.model_file_delete(model_file), A3D_SUCCESS) << name;

    // The library is the reader plus the meshes it gives exact geometry.
    prc::LoadResult reader = prc::load_model_file(file.path);
    ASSERT_TRUE(reader.ok()) << name << ": " << reader.error().message;
    const std::unique_ptr<prc::Model> model = reader.take_model();
    brepmesh::tessellate_exact_geometry(*model);
    const ReaderWalk totals = walk_reader_model(*model);
    EXPECT_EQ(walk.occurrences, totals.occurrences) << name;
    EXPECT_EQ(walk.items, totals.items) << name;
    EXPECT_EQ(walk.locations, totals.locations) << name;
    EXPECT_EQ(walk.coordinate_systems, totals.coordinate_systems) << name;
    EXPECT_EQ(walk.wire_tessellations, totals.wire_tessellations) << name;
    EXPECT_EQ(walk.markup_tessellations, totals.markup_tessellations) << name;
    EXPECT_EQ(walk.items_without_tessellation, totals.items_without_tessellation) << name;
    // A file counts once however many placements it has; the comparison adds the bool as 0 or 1.
    with_placements += walk.locations + walk.coordinate_systems > 0;
    with_sets += has_sets(*model);

    // Mesh by mesh: the reader's coordinates and triangles, 173 as 172.
    const std::vector<const prc::Tessellation*>& expected = totals.meshes;
    ASSERT_EQ(walk.meshes.size(), expected.size()) << name;
    std::uint64_t triangles = 0, vertices = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // The library's corner list must be exactly the reader's triangle list, so a compressed mesh
      // (173) must decode to the same indices as an uncompressed one (172).
      EXPECT_EQ(walk.meshes[i].coordinates, expected[i]->coordinates) << name << " mesh " << i;
      EXPECT_EQ(walk.meshes[i].vertices, expected[i]->triangles) << name << " mesh " << i;
      triangles += walk.meshes[i].vertices.size() / 3;
      vertices += walk.meshes[i].coordinates.size() / 3;
    }
    with_compressed += reaches_compressed(expected);
  }
  EXPECT_GE(with_compressed, 5) << "files whose walk reaches highly compressed tessellations";
  EXPECT_GE(with_placements, 8) << "files with locations or item coordinate systems";
  EXPECT_GE(with_sets, 1) << "files with sets of items";
}

// A fan of five points, stored as the coordinate entries {0, 3, 6, 9, 12}, becomes the triangles
// (0,1,2), (0,2,3), (0,3,4), and a strip of five becomes (0,1,2), (2,1,3), (2,3,4), with every
// second triangle turned to keep its winding. The normal and texture entries stored for each
// corner are left out, so in every case the vertices are the coordinate entries divided by 3.
TEST_F(A3DLib, FansStripsAndTexturedFacesBecomeSixEntriesPerTriangle) {
  using prcwriter::Face;
  auto face = [](std::uint32_t kinds, std::vector<std::uint32_t> sizes, std::uint32_t textures = 0) {
    Face f;
    f.kinds = kinds;
    f.sizes = std::move(sizes);
    f.textures_per_vertex = textures;
    return f;
  };
  constexpr std::uint32_t kOneNormal = 0x40000000;
  struct Case {
    const char* name;
    bool normals;
    Face face;
    std::vector<std::uint32_t> stored;
    std::vector<std::uint32_t> vertices;  // three per triangle
  };
  const Case cases[] = {
      {"fan", false, face(0x4, {1, 5}), {0, 3, 6, 9, 12}, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
      {"strip with normals", true, face(0x8, {1, 5}), {0, 0, 0, 3, 0, 6, 0, 9, 0, 12}, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
      {"strip with one normal", true, face(0x80, {1, 4 | kOneNormal}), {0, 0, 3, 6, 9}, {0, 1, 2, 2, 1, 3}},
      {"textured triangles with normals", true, face(0x200, {1}, 1), {0, 0, 0, 0, 2, 3, 0, 2, 6}, {0, 1, 2}},
      {"textured fan, two texture entries per corner",
       false,
       face(0x400, {1, 4}, 2),
       {0, 1, 0, 0, 1, 3, 0, 1, 6, 0, 1, 9},
       {0, 1, 2, 0, 2, 3}},
  };
  for (const Case& c : cases) {
    prcwriter::Tessellation t;
    t.coordinates = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0};
    // When the file stores no normals it asks for them to be recalculated instead.
    t.recalculate_normals = !c.normals;
    if (c.normals) t.normals = {0, 0, 1, 0, 0, -1};
    t.triangulated = c.stored;
    t.faces = {c.face};
    t.texture_coordinates = {0, 0, 1, 1};
    // Every case writes the same file name, which replaces the previous case's file.
    const fs::path path = write_temp_file("faces.prc", prcwriter::write_file(prcwriter::single_mesh(t)));
    A3DAsmModelFile* model_file = must_load(path);
    if (model_file == nullptr) continue;
    const LibraryWalk walk = walk_model_file(lib_, model_file, c.name);
    ASSERT_EQ(walk.meshes.size(), 1u) << c.name;
    EXPECT_EQ(walk.meshes[0].vertices, c.vertices) << c.name;
    EXPECT_EQ(walk.meshes[0].coordinates, t.coordinates) << c.name;
    EXPECT_EQ(lib_.model_file_delete(model_file), A3D_SUCCESS);
  }
}

// Occurrences: the root, then the instance twice with its prototype each time (4), then the user
// with the prototype as external data (2), 7 in all. Items: the prototype's two items three times
// (6) plus the set and its member (2), 8 in all. Meshes: three from the prototype's mesh item plus
// the set's own and its member's, 5 in all.
TEST_F(A3DLib, SharedEntitiesKeepOneHandleAndTheWalkCountsEachReference) {
  // 0: instance of prototype 1; 1: prototype with the mesh part; 2: user of
  // 1 as external data; 3: root with children 0, 0, 2 and a set part.
  prcwriter::Tessellation triangle;
  triangle.coordinates = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  triangle.triangulated = {0, 3, 6};
  triangle.faces = {prcwriter::Face{}};
  triangle.faces[0].sizes = {1};
  prcwriter::Model model;
  prcwriter::FileStructure fs;
  fs.tessellations = {triangle, triangle};
  using prcwriter::Item;
  fs.parts = {{"mesh part", {Item{237, 1, {}}, Item{232, 0, {}}}}, {"set part", {Item{239, 2, {Item{237, 1, {}}}}}}};
  fs.occurrences = {{"instance", 0, {2, {}}, {}, {}, prcwriter::translation(10, -20, 0.5)},
                    {"prototype", 1, {}, {}, {}, std::nullopt},
                    {"user", 0, {}, {2, {}}, {}, std::nullopt},
                    {"root", 2, {}, {}, {0, 0, 2}, std::nullopt}};
  model.file_structures.push_back(fs);
  A3DAsmModelFile* model_file = must_load(write_temp_file("shared.prc", prcwriter::write_file(model)));
  ASSERT_NE(model_file, nullptr);

  // Every link: the prototype's items (a mesh, no tessellation) three times
  // over, then the set's own mesh and its member's.
  const LibraryWalk walk = walk_model_file(lib_, model_file, "shared");
  EXPECT_EQ(walk.occurrences, 7u);
  EXPECT_EQ(walk.items, 8u);
  EXPECT_EQ(walk.meshes.size(), 5u);
  EXPECT_EQ(walk.items_without_tessellation, 3u);
  EXPECT_EQ(walk.locations, 2u) << "the instance's, reached twice";

  auto model_data = prepared<A3DAsmModelFileData>(kA3DAsmModelFileDataSize);
  ASSERT_EQ(lib_.model_file_get(model_file, &model_data), A3D_SUCCESS);
  ASSERT_EQ(model_data.m_uiPOccurrencesSize, 1u);
  auto root = prepared<A3DAsmProductOccurrenceData>(kA3DAsmProductOccurrenceDataSize);
  ASSERT_EQ(lib_.occurrence_get(model_data.m_ppPOccurrences[0], &root), A3D_SUCCESS);
  ASSERT_EQ(root.m_uiPOccurrencesSize, 3u);
  // Both child references to occurrence 0 come back as one and the same handle.
  EXPECT_EQ(root.m_ppPOccurrences[0], root.m_ppPOccurrences[1]);
  auto instance = prepared<A3DAsmProductOccurrenceData>(kA3DAsmProductOccurrenceDataSize);
  auto user = prepared<A3DAsmProductOccurrenceData>(kA3DAsmProductOccurrenceDataSize);
  ASSERT_EQ(lib_.occurrence_get(root.m_ppPOccurrences[0], &instance), A3D_SUCCESS);
  ASSERT_EQ(lib_.occurrence_get(root.m_ppPOccurrences[2], &user), A3D_SUCCESS);
  EXPECT_NE(instance.m_pPrototype, nullptr);
  // The instance's prototype and the user's external data are the same entity, so they share one
  // handle.
  EXPECT_EQ(instance.m_pPrototype, user.m_pExternalData);
  // The instance has no part of its own; its part comes through the prototype.
  EXPECT_EQ(instance.m_pPart, nullptr);
  A3DInt32 type = 0;
  EXPECT_EQ(lib_.get_type(root.m_pPart, &type), A3D_SUCCESS);
  // The root's part is a part definition (311), even though its only item is a set.
  EXPECT_EQ(type, 311);
  // Every record filled here is released before the model file is deleted.
  for (auto* record : {&instance, &user, &root}) lib_.occurrence_get(nullptr, record);
  lib_.model_file_get(nullptr, &model_data);
  EXPECT_EQ(lib_.model_file_delete(model_file), A3D_SUCCESS);
}

// For one Get entry: every size value but the record's own is refused, in the
// filling and the releasing form, and the record is left as it was.
template <typename Record, typename Entry>
void expect_only_its_size_value(Entry entry, const A3DEntity* entity, A3DUns16 size_value, const char* name) {
  // The wrong values are 0, one less and one more than the record's own value, 0xFFFF, the size
  // value of every other record kind, and sizeof(Record) where it differs. An unsigned wrap from
  // size_value - 1 is harmless here, since it gives 0xFFFF.
  std::vector<A3DUns16> wrong = {0, A3DUns16(size_value - 1), A3DUns16(size_value + 1), 0xFFFF};
  for (A3DUns16 other : {kA3DAsmModelFileDataSize, kA3DAsmProductOccurrenceDataSize, kA3DAsmPartDefinitionDataSize,
                         kA3DRiRepresentationItemDataSize, kA3DTess3DDataSize, kA3DRiCoordinateSystemDataSize,
                         kA3DMiscCartesianTransformationDataSize, kA3DMiscGeneralTransformationDataSize})
    if (other != size_value) wrong.push_back(other);
  if (sizeof(Record) != size_value) wrong.push_back(static_cast<A3DUns16>(sizeof(Record)));
  for (A3DUns16 size : wrong) {
    auto record = prepared<Record>(size);
    const auto untouched = record;
    EXPECT_EQ(entry(entity, &record), a3dlib::kStatusWrongRecordSize) << name << " with size value " << size;
    // The whole record is compared byte for byte, so a refusal must write nothing, not even the
    // size value.
    EXPECT_EQ(std::memcmp(&record, &untouched, sizeof record), 0) << name << " with size value " << size;
    // A release with a wrong size value is refused as well, and only then is the correct size
    // value shown to work in both forms.
    EXPECT_EQ(entry(nullptr, &record), a3dlib::kStatusWrongRecordSize) << name << " released, size value " << size;
  }
  auto record = prepared<Record>(size_value);
  EXPECT_EQ(entry(entity, &record), A3D_SUCCESS) << name;
  EXPECT_EQ(entry(nullptr, &record), A3D_SUCCESS) << name;
  // A null output is refused with its own status, apart from a wrong size.
  EXPECT_EQ(entry(entity, nullptr), a3dlib::kStatusInvalidArgument) << name;
}

// Locations, coordinate systems and sets as records: the stored values, a
// Cartesian transformation the record cannot carry presented as general, the
// size values and the release of each record.
TEST_F(A3DLib, PlacementsAndSetsAsRecords) {
  // skewed keeps the default x axis with the y axis {1, 1, 0}, which is not at right angles to it,
  // so only a general matrix can carry it. scaled is a rotation with origin {1, 2, 3}, x axis {0,
  // 1, 0} and y axis {-1, 0, 0}, plus a uniform scale of 2.
  prcwriter::Transformation skewed;
  skewed.behaviour = 0x01 | 0x20;
  skewed.origin = {7, 8, 9};
  skewed.y_axis = {1, 1, 0};
  prcwriter::Transformation scaled = prcwriter::rotation({1, 2, 3}, {0, 1, 0}, {-1, 0, 0}, true);
  scaled.behaviour |= 0x08;
  scaled.uniform_scale = 2;
  prcwriter::Model model;
  prcwriter::FileStructure fs;
  // The set's member item uses this coordinate system, a translation by 5 along z, which the check
  // near the end reads back.
  fs.coordinate_systems = {prcwriter::translation(0, 0, 5)};
  using prcwriter::Item;
  fs.parts = {{"set part", {Item{239, 0, {Item{237, 0, {}, 1}, Item{236, 0, {}}}}}}};
  fs.occurrences = {{"skewed", 1, {}, {}, {}, skewed}, {"root", 0, {}, {}, {0}, scaled}};
  model.file_structures.push_back(fs);
  A3DAsmModelFile* model_file = must_load(write_temp_file("placed.prc", prcwriter::write_file(model)));
  ASSERT_NE(model_file, nullptr);

  auto model_data = prepared<A3DAsmModelFileData>(kA3DAsmModelFileDataSize);
  ASSERT_EQ(lib_.model_file_get(model_file, &model_data), A3D_SUCCESS);
  auto root = prepared<A3DAsmProductOccurrenceData>(kA3DAsmProductOccurrenceDataSize);
  ASSERT_EQ(lib_.occurrence_get(model_data.m_ppPOccurrences[0], &root), A3D_SUCCESS);
  A3DInt32 type = 0;
  ASSERT_EQ(lib_.get_type(root.m_pLocation, &type), A3D_SUCCESS);
  EXPECT_EQ(type, kA3DTypeMiscCartesianTransformation);
  expect_only_its_size_value<A3DMiscCartesianTransformationData>(lib_.cartesian_get, root.m_pLocation,
                                                                 kA3DMiscCartesianTransformationDataSize, "Cartesian");
  auto cartesian = prepared<A3DMiscCartesianTransformationData>(kA3DMiscCartesianTransformationDataSize);
  ASSERT_EQ(lib_.cartesian_get(root.m_pLocation, &cartesian), A3D_SUCCESS);
  // The behaviour byte must come back as the value the checks expect after the scale flag was
  // added to the rotation's own flags.
  EXPECT_EQ(cartesian.m_ucBehaviour, 0x0F);
  EXPECT_EQ(cartesian.m_sOrigin.m_dZ, 3);
  EXPECT_EQ(cartesian.m_sXVector.m_dY, 1);
  EXPECT_EQ(cartesian.m_sYVector.m_dX, -1);
  EXPECT_EQ(cartesian.m_sScale.m_dX, 2) << "the uniform scale on every axis";
  EXPECT_EQ(cartesian.m_sScale.m_dZ, 2);
  lib_.cartesian_get(nullptr, &cartesian);

  auto skewed_data = prepared<A3DAsmProductOccurrenceData>(kA3DAsmProductOccurrenceDataSize);
  ASSERT_EQ(lib_.occurrence_get(root.m_ppPOccurrences[0], &skewed_data), A3D_SUCCESS);
  ASSERT_EQ(lib_.get_type(skewed_data.m_pLocation, &type), A3D_SUCCESS);
  EXPECT_EQ(type, kA3DTypeMiscGeneralTransformation) << "non-orthogonal axes need the general record";
  expect_only_its_size_value<A3DMiscGeneralTransformationData>(lib_.general_get, skewed_data.m_pLocation,
                                                               kA3DMiscGeneralTransformationDataSize, "general");
  auto general = prepared<A3DMiscGeneralTransformationData>(kA3DMiscGeneralTransformationDataSize);
  ASSERT_EQ(lib_.general_get(skewed_data.m_pLocation, &general), A3D_SUCCESS);
  // The 16 coefficients hold the x axis, the y axis {1, 1, 0}, the z axis and the origin {7, 8, 9}
  // in turn, each followed by 0, or by 1 for the origin.
  const A3DDouble expected[16] = {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
  // Compared bitwise, so each coefficient must be stored exactly, with nothing computed in
  // between.
  EXPECT_EQ(0, std::memcmp(general.m_adCoeff, expected, sizeof expected));
  lib_.general_get(nullptr, &general);

  auto part = prepared<A3DAsmPartDefinitionData>(kA3DAsmPartDefinitionDataSize);
  ASSERT_EQ(lib_.part_get(skewed_data.m_pPart, &part), A3D_SUCCESS);
  // The skewed occurrence holds the set part, whose first item is the set itself.
  const A3DEntity* set = part.m_ppRepItems[0];
  expect_only_its_size_value<A3DRiSetData>(lib_.set_get, set, kA3DRiSetDataSize, "set");
  auto set_data = prepared<A3DRiSetData>(kA3DRiSetDataSize);
  ASSERT_EQ(lib_.set_get(set, &set_data), A3D_SUCCESS);
  ASSERT_EQ(set_data.m_uiRepItemsSize, 2u);
  auto member = prepared<A3DRiRepresentationItemData>(kA3DRiRepresentationItemDataSize);
  ASSERT_EQ(lib_.item_get(set_data.m_ppRepItems[0], &member), A3D_SUCCESS);
  ASSERT_NE(member.m_pCoordinateSystem, nullptr);
  expect_only_its_size_value<A3DRiCoordinateSystemData>(lib_.coordinate_system_get, member.m_pCoordinateSystem,
                                                        kA3DRiCoordinateSystemDataSize, "coordinate system");
  auto system = prepared<A3DRiCoordinateSystemData>(kA3DRiCoordinateSystemDataSize);
  ASSERT_EQ(lib_.coordinate_system_get(member.m_pCoordinateSystem, &system), A3D_SUCCESS);
  // The coordinate system's transformation is an entity of its own, read with the Cartesian record
  // filled above.
  ASSERT_EQ(lib_.cartesian_get(system.m_pTransformation, &cartesian), A3D_SUCCESS);
  EXPECT_EQ(cartesian.m_sOrigin.m_dZ, 5);
  lib_.cartesian_get(nullptr, &cartesian);
  // Entries given an entity of another kind refuse it.
  EXPECT_EQ(lib_.coordinate_system_get(set, &system), a3dlib::kStatusWrongEntityType);
  EXPECT_EQ(lib_.set_get(member.m_pCoordinateSystem, &set_data), a3dlib::kStatusWrongEntityType);
  EXPECT_EQ(lib_.cartesian_get(set, &cartesian), a3dlib::kStatusWrongEntityType);
  lib_.coordinate_system_get(nullptr, &system);
  lib_.item_get(nullptr, &member);
  lib_.set_get(nullptr, &set_data);
  lib_.part_get(nullptr, &part);
  for (auto* record : {&skewed_data, &root}) lib_.occurrence_get(nullptr, record);
  lib_.model_file_get(nullptr, &model_data);
  EXPECT_EQ(lib_.model_file_delete(model_file), A3D_SUCCESS);
}

TEST_F(A3DLib, WireTessellationsReport175AndHaveNoTriangles) {
  // Both files hold only wire tessellations (7 and 1), so the walk finds no meshes, and the first
  // tessellation find_handles reaches is a wire.
  for (const auto& [file, wires] : {std::pair{"asy_lines_tess.prc", 7u}, std::pair{"mathgl_mesh.prc", 1u}}) {
    A3DAsmModelFile* model_file = must_load(kCorpusDir / file);
    ASSERT_NE(model_file, nullptr);
    const LibraryWalk walk = walk_model_file(lib_, model_file, file);
    EXPECT_EQ(walk.wire_tessellations, wires) << file;
    EXPECT_TRUE(walk.meshes.empty()) << file;

    const SomeHandles handles = find_handles(lib_, model_file);
    ASSERT_NE(handles.tessellation, nullptr) << file;
    A3DInt32 type = 0;
    EXPECT_EQ(lib_.get_type(handles.tessellation, &type), A3D_SUCCESS);
    EXPECT_EQ(type, 175) << file;
    auto base = prepared<A3DTessBaseData>(kA3DTessBaseDataSize);
    ASSERT_EQ(lib_.tess_base_get(handles.tessellation, &base), A3D_SUCCESS);
    // The base record still gives whole xyz coordinates for a wire tessellation.
    EXPECT_GT(base.m_uiCoordSize, 0u);
    EXPECT_EQ(base.m_uiCoordSize % 3, 0u);
    lib_.tess_base_get(nullptr, &base);
    auto tess3d = prepared<A3DTess3DData>(kA3DTess3DDataSize);
    EXPECT_EQ(lib_.tess_3d_get(handles.tessellation, &tess3d), a3dlib::kStatusWrongEntityType) << file;
    // The refused 3D Get leaves the record's index array unfilled.
    EXPECT_EQ(tess3d.m_puiTriangulatedIndexes, nullptr);
    EXPECT_EQ(lib_.model_file_delete(model_file), A3D_SUCCESS);
  }
}

// Each kind of handle reports its own type code; a null output is refused per entity, and a null
// entity is refused before anything is written.
TEST_F(A3DLib, TypeCodesOfEveryKindAndRefusalsWithoutAnEntityOrOutput) {
  A3DAsmModelFile* model_file = must_load(kCorpusDir / "asy_assembly.prc");
  ASSERT_NE(model_file, nullptr);
  const SomeHandles h = find_handles(lib_, model_file);
  ASSERT_NE(h.tessellation, nullptr);
  const std::pair<const A3DEntity*, A3DInt32> cases[] = {
      {h.model_file, 301}, {h.occurrence, 310}, {h.part, 311}, {h.item, 237}, {h.tessellation, 172}};
  for (const auto& [entity, expected] : cases) {
    A3DInt32 type = 0;
    EXPECT_EQ(lib_.get_type(entity, &type), A3D_SUCCESS) << expected;
    EXPECT_EQ(type, expected);
    EXPECT_EQ(lib_.get_type(entity, nullptr), a3dlib::kStatusInvalidArgument) << expected;
  }
  // The sentinel shows that a refused call leaves the output as it was.
  A3DInt32 type = 12345;
  EXPECT_EQ(lib_.get_type(nullptr, &type), a3dlib::kStatusInvalidEntity);
  EXPECT_EQ(type, 12345);
  EXPECT_EQ(lib_.model_file_delete(model_file), A3D_SUCCESS);
}

// The same size-value checks for each record kind the traversal uses; the base and 3D records are
// both tried on the one tessellation handle.
TEST_F(A3DLib, RecordsWithAnotherSizeValueAreRefused) {
  A3DAsmModelFile* model_file = must_load(kCorpusDir / "asy_assembly.prc");
  ASSERT_NE(model_file, nullptr);
  const SomeHandles h = find_handles(lib_, model_file);
  ASSERT_NE(h.tessellation, nullptr);
  expect_only_its_size_value<A3DAsmModelFileData>(lib_.model_file_get, h.model_file, kA3DAsmModelFileDataSize,
                                                  "model file");
  expect_only_its_size_value<A3DAsmProductOccurrenceData>(lib_.occurrence_get, h.occurrence,
                                                          kA3DAsmProductOccurrenceDataSize, "occurrence");
  expect_only_its_size_value<A3DAsmPartDefinitionData>(lib_.part_get, h.part, kA3DAsmPartDefinitionDataSize, "part");
  expect_only_its_size_value<A3DRiRepresentationItemData>(lib_.item_get, h.item, kA3DRiRepresentationItemDataSize,
                                                          "item");
  expect_only_its_size_value<A3DTessBaseData>(lib_.tess_base_get, h.tessellation, kA3DTessBaseDataSize, "base");
  expect_only_its_size_value<A3DTess3DData>(lib_.tess_3d_get, h.tessellation, kA3DTess3DDataSize, "3D");
  EXPECT_EQ(lib_.model_file_delete(model_file), A3D_SUCCESS);
}

// This file's tessellation has 200 triangles of six entries each. Each filling gets its own array
// with the same contents; releasing nulls the pointer and zeroes the size, and releasing an
// already released record succeeds with nothing to free.
TEST_F(A3DLib, ReleasingFreesIssuedArraysOnceAndRefusesForeignOnes) {
  A3DAsmModelFile* model_file = must_load(kCorpusDir / "asy_triangles_grid.prc");
  ASSERT_NE(model_file, nullptr);
  const SomeHandles h = find_handles(lib_, model_file);
  ASSERT_NE(h.tessellation, nullptr);

  // Two fillings of the same tessellation get arrays of their own.
  auto first = prepared<A3DTess3DData>(kA3DTess3DDataSize);
  auto second = prepared<A3DTess3DData>(kA3DTess3DDataSize);
  ASSERT_EQ(lib_.tess_3d_get(h.tessellation, &first), A3D_SUCCESS);
  ASSERT_EQ(lib_.tess_3d_get(h.tessellation, &second), A3D_SUCCESS);
  EXPECT_EQ(first.m_uiTriangulatedIndexSize, 6u * 200);
  EXPECT_NE(first.m_puiTriangulatedIndexes, second.m_puiTriangulatedIndexes);
  EXPECT_EQ(0, std::memcmp(first.m_puiTriangulatedIndexes, second.m_puiTriangulatedIndexes,
                           first.m_uiTriangulatedIndexSize * sizeof(A3DUns32)));
  EXPECT_EQ(lib_.tess_3d_get(nullptr, &first), A3D_SUCCESS);
  EXPECT_EQ(first.m_puiTriangulatedIndexes, nullptr);
  EXPECT_EQ(first.m_uiTriangulatedIndexSize, 0u);
  EXPECT_EQ(lib_.tess_3d_get(nullptr, &first), A3D_SUCCESS) << "a released record releases nothing";
  EXPECT_EQ(lib_.tess_3d_get(nullptr, &second), A3D_SUCCESS);

  // An array the library did not hand out is not freed.
  A3DUns32 foreign[6] = {};
  auto forged = prepared<A3DTess3DData>(kA3DTess3DDataSize);
  forged.m_uiTriangulatedIndexSize = 6;
  forged.m_puiTriangulatedIndexes = foreign;
  EXPECT_EQ(lib_.tess_3d_get(nullptr, &forged), a3dlib::kStatusUnknownArray);
  // The foreign array is refused, but the record's pointer is still cleared.
  EXPECT_EQ(forged.m_puiTriangulatedIndexes, nullptr);

  // A record still filled when its model file is deleted: the array went with
  // the model file, and releasing afterwards frees nothing twice.
  auto pending = prepared<A3DTess3DData>(kA3DTess3DDataSize);
  ASSERT_EQ(lib_.tess_3d_get(h.tessellation, &pending), A3D_SUCCESS);
  auto base = prepared<A3DTessBaseData>(kA3DTessBaseDataSize);
  ASSERT_EQ(lib_.tess_base_get(h.tessellation, &base), A3D_SUCCESS);
  EXPECT_EQ(lib_.model_file_delete(model_file), A3D_SUCCESS);
  // The 3D array went with its model file, so releasing it afterwards reports an unknown array
  // instead of freeing it again; the base release still succeeds and clears its pointer.
  EXPECT_EQ(lib_.tess_3d_get(nullptr, &pending), a3dlib::kStatusUnknownArray);
  EXPECT_EQ(lib_.tess_base_get(nullptr, &base), A3D_SUCCESS);
  EXPECT_EQ(base.m_pdCoords, nullptr);
}

TEST_F(A3DLib, UnknownWrongKindAndDeletedHandlesAreRefused) {
  const fs::path path = kCorpusDir / "asy_assembly.prc";
  A3DAsmModelFile* model_file = must_load(path);
  ASSERT_NE(model_file, nullptr);
  const SomeHandles h = find_handles(lib_, model_file);
  ASSERT_NE(h.tessellation, nullptr);

  // Each getter fills a record of its own kind; only the 3D getter releases its record within the
  // lambda.
  struct Getter {
    const char* name;
    std::function<A3DStatus(const A3DEntity*)> get;
    const A3DEntity* own;
  };
  const std::vector<Getter> getters = {
      {"model file",
       [&](const A3DEntity* e) {
         auto d = prepared<A3DAsmModelFileData>(kA3DAsmModelFileDataSize);
         return lib_.model_file_get(e, &d);
       },
       h.model_file},
      {"occurrence",
       [&](const A3DEntity* e) {
         auto d = prepared<A3DAsmProductOccurrenceData>(kA3DAsmProductOccurrenceDataSize);
         return lib_.occurrence_get(e, &d);
       },
       h.occurrence},
      {"part",
       [&](const A3DEntity* e) {
         auto d = prepared<A3DAsmPartDefinitionData>(kA3DAsmPartDefinitionDataSize);
         return lib_.part_get(e, &d);
       },
       h.part},
      {"item",
       [&](const A3DEntity* e) {
         auto d = prepared<A3DRiRepresentationItemData>(kA3DRiRepresentationItemDataSize);
         return lib_.item_get(e, &d);
       },
       h.item},
      {"base",
       [&](const A3DEntity* e) {
         auto d = prepared<A3DTessBaseData>(kA3DTessBaseDataSize);
         return lib_.tess_base_get(e, &d);
       },
       h.tessellation},
      {"3D",
       [&](const A3DEntity* e) {
         auto d = prepared<A3DTess3DData>(kA3DTess3DDataSize);
         auto status = lib_.tess_3d_get(e, &d);
         lib_.tess_3d_get(nullptr, &d);
         return status;
       },
       h.tessellation},
  };
  // Unknown handles: the address of a local, 1, all bits set, and an address a million bytes past
  // a real handle. Each must be refused as unknown, not as the wrong kind.
  int local = 0;
  const std::vector<const A3DEntity*> unknown = {
      &local, reinterpret_cast<const A3DEntity*>(std::uintptr_t{1}),
      reinterpret_cast<const A3DEntity*>(~std::uintptr_t{0}),
      reinterpret_cast<const A3DEntity*>(reinterpret_cast<std::uintptr_t>(h.tessellation) + 1000000)};
  for (const Getter& g : getters) {
    EXPECT_EQ(g.get(g.own), A3D_SUCCESS) << g.name;
    for (const Getter& other : getters) {
      // Skips pairs sharing a handle: the base and 3D getters both use the tessellation, and each
      // accepts it.
      if (other.own == g.own) continue;
      EXPECT_EQ(g.get(other.own), a3dlib::kStatusWrongEntityType) << g.name << " given " << other.name;
    }
    for (const A3DEntity* e : unknown) EXPECT_EQ(g.get(e), a3dlib::kStatusInvalidEntity) << g.name;
  }
  // Deleting takes only a model file: an occurrence handle is refused as the wrong kind, and null
  // is refused as unknown.
  EXPECT_EQ(lib_.model_file_delete(const_cast<A3DEntity*>(h.occurrence)), a3dlib::kStatusWrongEntityType);
  EXPECT_EQ(lib_.model_file_delete(nullptr), a3dlib::kStatusInvalidEntity);

  // Deleted: every handle of the model file is refused, also once the same
  // file is loaded again.
  ASSERT_EQ(lib_.model_file_delete(model_file), A3D_SUCCESS);
  A3DAsmModelFile* again = must_load(path);
  for (const Getter& g : getters) {
    EXPECT_EQ(g.get(g.own), a3dlib::kStatusInvalidEntity) << g.name << " of a deleted model file";
    A3DInt32 type = 0;
    EXPECT_EQ(lib_.get_type(g.own, &type), a3dlib::kStatusInvalidEntity) << g.name;
  }
  EXPECT_EQ(lib_.model_file_delete(model_file), a3dlib::kStatusInvalidEntity) << "deleted twice";
  // The reloaded model file gives handles that work, while the old ones stay refused.
  EXPECT_EQ(find_handles(lib_, again).occurrence == nullptr, false);
  EXPECT_EQ(lib_.model_file_delete(again), A3D_SUCCESS);
}

TEST_F(A3DLib, FilesThatCannotBeLoadedFailWithoutAModelFile) {
  const std::vector<std::uint8_t> assembly = read_bytes(kCorpusDir / "asy_assembly.prc");
  const std::vector<std::uint8_t> compressed = read_bytes(kCorpusDir / "real" / "2368282.stream-152.prc");
  auto truncated = [](const std::vector<std::uint8_t>& bytes, std::size_t size) {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
  };
  // The first three bytes of a real file followed by filler up to 4096 bytes.
  std::vector<std::uint8_t> header_then_garbage(assembly.begin(), assembly.begin() + 3);
  header_then_garbage.resize(4096, 0xA5);
  // Two occurrences that are each other's child.
  prcwriter::Model cyclic;
  cyclic.file_structures.emplace_back();
  // Occurrence a lists b as its child and b lists a; the load must refuse the file rather than
  // accept the cycle.
  cyclic.file_structures[0].occurrences = {{"a", 0, {}, {}, {1}, std::nullopt}, {"b", 0, {}, {}, {0}, std::nullopt}};

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    A3DStatus status;
  };
  const std::vector<Case> files = {
      {"empty", {}, a3dlib::kStatusInvalidFile},
      {"garbage", std::vector<std::uint8_t>(1000, 0xAB), a3dlib::kStatusInvalidFile},
      {"header then garbage", header_then_garbage, a3dlib::kStatusInvalidFile},
      {"first half", truncated(assembly, assembly.size() / 2), a3dlib::kStatusInvalidFile},
      {"all but the last byte", truncated(assembly, assembly.size() - 1), a3dlib::kStatusInvalidFile},
      {"compressed tessellations cut short", truncated(compressed, compressed.size() * 3 / 4),
       a3dlib::kStatusInvalidFile},
      {"cyclic occurrences", prcwriter::write_file(cyclic), a3dlib::kStatusInvalidFile},
  };
  for (const Case& c : files) {
    A3DAsmModelFile* model_file = reinterpret_cast<A3DAsmModelFile*>(&model_file);
    EXPECT_EQ(load(write_temp_file("bad.prc", c.bytes), model_file), c.status) << c.name;
    EXPECT_EQ(model_file, nullptr) << c.name;
  }

  A3DAsmModelFile* model_file = nullptr;
  // Paths that name no readable regular file are refused with their own status, apart from
  // malformed content.
  EXPECT_EQ(load(temp_ / "missing.prc", model_file), a3dlib::kStatusCannotReadFile);
  EXPECT_EQ(load(kCorpusDir, model_file), a3dlib::kStatusCannotReadFile) << "a folder";
  EXPECT_EQ(load("/dev/zero", model_file), a3dlib::kStatusCannotReadFile) << "a device";
  // An empty path, a null path and a null output are each refused as invalid arguments.
  EXPECT_EQ(lib_.load("", nullptr, &model_file), a3dlib::kStatusInvalidArgument);
  EXPECT_EQ(lib_.load(nullptr, nullptr, &model_file), a3dlib::kStatusInvalidArgument);
  EXPECT_EQ(model_file, nullptr);
  const std::string path = (kCorpusDir / "asy_cube_tess.prc").string();
  EXPECT_EQ(lib_.load(path.c_str(), nullptr, nullptr), a3dlib::kStatusInvalidArgument);
}

// Twenty cycles run first so that one-time allocations and the allocator's pools settle before the
// count is taken; then 200 cycles, 50 of which also decode the compressed file, must add less than
// 512 KiB.
TEST_F(A3DLib, LoadDeleteCyclesKeepMemorySteady) {
  const fs::path assembly = kCorpusDir / "asy_assembly.prc";
  const fs::path compressed = kCorpusDir / "real" / "2368282.stream-152.prc";
  const std::vector<std::uint8_t> bytes = read_bytes(compressed);
  // The compressed file without its last 100 bytes, which must fail to load in every cycle.
  const fs::path bad = write_temp_file("cut.prc", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 100));
  auto load_walk_delete = [&](const fs::path& path) {
    A3DAsmModelFile* model_file = nullptr;
    ASSERT_EQ(load(path, model_file), A3D_SUCCESS);
    walk_model_file(lib_, model_file, path.filename().string());
    // One record left filled: its array goes with the model file.
    const SomeHandles h = find_handles(lib_, model_file);
    auto pending = prepared<A3DTess3DData>(kA3DTess3DDataSize);
    ASSERT_EQ(lib_.tess_3d_get(h.tessellation, &pending), A3D_SUCCESS);
    ASSERT_EQ(lib_.model_file_delete(model_file), A3D_SUCCESS);
  };
  // Decoding the highly compressed file is the slow part: every fourth cycle.
  auto cycle = [&](int i) {
    ASSERT_NO_FATAL_FAILURE(load_walk_delete(assembly));
    if (i % 4 == 0) {
      ASSERT_NO_FATAL_FAILURE(load_walk_delete(compressed));
    }
    A3DAsmModelFile* model_file = nullptr;
    ASSERT_NE(load(bad, model_file), A3D_SUCCESS);
  };
  for (int i = 0; i < 20; ++i) ASSERT_NO_FATAL_FAILURE(cycle(i));
  const std::size_t before = allocated_bytes();
  for (int i = 0; i < 200; ++i) ASSERT_NO_FATAL_FAILURE(cycle(i));
  const std::size_t after = allocated_bytes();
  // The model files hold tens of KiB each; a leak of any part of them per
  // cycle would grow by megabytes.
  EXPECT_LT(after, before + 512 * 1024) << "before " << before << ", after " << after;
}

}  // namespace
