// Assembly trees written by the test writer: prototypes, external data,
// children, several file structures, sets, and the checks made at load.

#include "prc/reader.h"
#include "prc_writer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using prcwriter::Item;
using prcwriter::Occurrence;

// part is a part number plus one, with 0 for none. prototype and external data carry an occurrence
// number plus one in the file structure their uuid names, and an empty uuid means the same one.
// children are zero-based indices, and with_location adds a translation by (10, -20, 0.5).
Occurrence occurrence(std::string name, std::uint32_t part = 0, prcwriter::Reference prototype = {},
                      prcwriter::Reference external_data = {}, std::vector<std::uint32_t> children = {},
                      bool with_location = false) {
  return Occurrence{
      std::move(name),     part,
      prototype,           external_data,
      std::move(children), with_location ? std::optional(prcwriter::translation(10, -20, 0.5)) : std::nullopt};
}

// One face holding one triangle over three points.
prcwriter::Tessellation triangle() {
  prcwriter::Tessellation t;
  t.coordinates = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  t.triangulated = {0, 3, 6};
  prcwriter::Face f;
  f.sizes = {1};
  t.faces = {f};
  return t;
}

prc::LoadResult load(const prcwriter::Model& model, const prc::LoadOptions& options = {}) {
  return prc::load_model(prcwriter::write_file(model), options);
}

TEST(Tree, OccurrencesResolve) {
  // 0: instance with prototype 1; 1: prototype holding part 0;
  // 2: external data user; 3: root with children 0, 0, 2 and part 1.
  prcwriter::Model model;
  prcwriter::FileStructure fs;
  fs.tessellations = {triangle(), triangle()};
  // The mesh part holds an item on tessellation 0 and one naming no tessellation. The set part
  // holds one set whose single member uses tessellation 0.
  fs.parts = {{"mesh part", {Item{237, 1, {}}, Item{232, 0, {}}}}, {"set part", {Item{239, 2, {Item{237, 1, {}}}}}}};
  fs.occurrences = {
      occurrence("instance", 0, {2, {}}, {}, {}, true),
      occurrence("prototype", 1, {}, {}, {}, false),
      occurrence("user", 0, {}, {2, {}}, {}, false),
      occurrence("root", 2, {}, {}, {0, 0, 2}, false),
  };
  model.file_structures.push_back(fs);
  // No roots are listed, and the only root found is "root", the one occurrence no other names.
  const prc::LoadResult result = load(model);
  ASSERT_TRUE(result.ok()) << result.error().message;
  const prc::Model& m = result.model();
  ASSERT_EQ(m.roots.size(), 1u);
  const prc::ProductOccurrence* root = m.roots[0].occurrence;
  EXPECT_EQ(root->name, "root");
  ASSERT_EQ(root->children.size(), 3u);
  // Both entries naming occurrence 0 resolve to one shared object, not two copies.
  EXPECT_EQ(root->children[0], root->children[1]);
  EXPECT_EQ(root->children[0]->prototype->name, "prototype");
  // The user's external data and the instance's prototype both name occurrence 1 and resolve to
  // the same object.
  EXPECT_EQ(root->children[2]->external_data, root->children[0]->prototype);
  // Part number 0 leaves the part null.
  EXPECT_EQ(root->children[0]->part, nullptr);
  const prc::PartDefinition* set_part = root->part;
  ASSERT_EQ(set_part->items.size(), 1u);
  EXPECT_EQ(set_part->items[0]->type, prc::type::kSet);
  ASSERT_EQ(set_part->items[0]->items.size(), 1u);
  EXPECT_EQ(set_part->items[0]->items[0]->tessellation, &m.file_structures[0]->tessellations[0]);

  // Only the instance was written with a location; the others get a null pointer.
  EXPECT_NE(root->children[0]->location, nullptr);
  EXPECT_EQ(root->location, nullptr);
}

// main's occurrence reaches the shared file structure by uuid. The root is main's first
// occurrence, so it records file structure 1, main's place in the model's list.
TEST(Tree, ReferencesAcrossFileStructures) {
  prcwriter::Model model;
  prcwriter::FileStructure shared;
  shared.uuid = {9, 9, 9, 9};
  shared.tessellations = {triangle()};
  shared.parts = {{"shared part", {Item{237, 1, {}}}}};
  shared.occurrences = {occurrence("shared", 1, {}, {}, {}, false)};
  prcwriter::FileStructure main;
  main.uuid = {1, 1, 1, 1};
  main.occurrences = {
      occurrence("a", 0, {1, prcwriter::Uuid{9, 9, 9, 9}}, {1, prcwriter::Uuid{9, 9, 9, 9}}, {}, false)};
  model.file_structures = {shared, main};
  model.roots = {{{1, 1, 1, 1}, 1}};
  const prc::LoadResult result = load(model);
  ASSERT_TRUE(result.ok()) << result.error().message;
  const prc::ProductOccurrence* root = result.model().roots[0].occurrence;
  EXPECT_EQ(root->file_structure, 1u);
  EXPECT_EQ(root->prototype, &result.model().file_structures[0]->occurrences[0]);
  EXPECT_EQ(root->external_data, root->prototype);
}

// Roots follow the model's list, not occurrence order: entries 2 and 1 give "second" then "first",
// and "third", named by neither, is no root.
TEST(Tree, RootsFollowTheModelFile) {
  prcwriter::Model model;
  prcwriter::FileStructure fs;
  fs.occurrences = {occurrence("first"), occurrence("second"), occurrence("third")};
  model.file_structures = {fs};
  model.roots = {{fs.uuid, 2}, {fs.uuid, 1}};
  const prc::LoadResult result = load(model);
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(result.model().roots.size(), 2u);
  EXPECT_EQ(result.model().roots[0].occurrence->name, "second");
  EXPECT_EQ(result.model().roots[1].occurrence->name, "first");
}

// Each model has one file structure holding the given occurrences, and each must fail with the
// quoted text.
TEST(Tree, BrokenReferencesAndCyclesAreRejected) {
  struct Case {
    const char* name;
    std::vector<Occurrence> occurrences;
    std::vector<prcwriter::Root> roots;
    const char* message;
  };
  const prcwriter::Uuid own{1, 2, 3, 4};
  // Messages count from zero: part 3 reports part definition 2 and root 4 reports product
  // occurrence 3. Child index 5 is already zero-based, and root number 0 names nothing.
  const std::vector<Case> cases = {
      {"self as prototype", {occurrence("a", 0, {1, {}})}, {}, "refers back to itself"},
      {"cycle through children", {occurrence("a", 0, {}, {}, {1}), occurrence("b", 0, {}, {}, {0})}, {}, "refers back"},
      {"cycle through external data",
       {occurrence("a", 0, {}, {2, {}}), occurrence("b", 0, {1, {}})},
       {},
       "refers back"},
      {"child out of range", {occurrence("a", 0, {}, {}, {5})}, {}, "product occurrence 5"},
      {"part out of range", {occurrence("a", 3)}, {}, "part definition 2"},
      {"unknown file structure", {occurrence("a", 0, {1, prcwriter::Uuid{7, 7, 7, 7}})}, {}, "file structure"},
      {"root out of range", {occurrence("a")}, {{own, 4}}, "product occurrence 3"},
      {"root names nothing", {occurrence("a")}, {{own, 0}}, "names no product occurrence"},
  };
  for (const Case& c : cases) {
    prcwriter::Model model;
    prcwriter::FileStructure fs;
    fs.occurrences = c.occurrences;
    model.file_structures = {fs};
    model.roots = c.roots;
    const prc::LoadResult result = load(model);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_NE(result.error().message.find(c.message), std::string::npos) << c.name << ": " << result.error().message;
  }
}

// Three limits on the tree walk: the doubled graph fails on visits, and the 101-long chain loads
// by default but not with depth 50. Set members count as visits too.
TEST(Tree, ExponentialInstancingAndDeepTreesAreBounded) {
  // Each level refers twice to the next: 2^40 visits for 41 occurrences.
  prcwriter::Model wide;
  prcwriter::FileStructure fs;
  // Index 40 is the leaf, reached through every doubled link.
  for (std::uint32_t i = 0; i < 40; ++i) fs.occurrences.push_back(occurrence("", 0, {}, {}, {i + 1, i + 1}));
  fs.occurrences.push_back(occurrence("leaf"));
  wide.file_structures = {fs};
  wide.roots = {{fs.uuid, 1}};
  const prc::LoadResult result = load(wide);
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message.find("would visit more than"), std::string::npos) << result.error().message;

  prcwriter::Model deep;
  prcwriter::FileStructure chain;
  for (std::uint32_t i = 0; i < 100; ++i) chain.occurrences.push_back(occurrence("", 0, {}, {}, {i + 1}));
  chain.occurrences.push_back(occurrence("leaf"));
  deep.file_structures = {chain};
  deep.roots = {{chain.uuid, 1}};
  EXPECT_TRUE(load(deep).ok());
  // The members of sets count as visits too.
  prcwriter::Model sets;
  prcwriter::FileStructure with_sets;
  with_sets.parts = {{"sets", {Item{239, 0, {Item{239, 0, {Item{236, 0, {}}, Item{236, 0, {}}}}, Item{236, 0, {}}}}}}};
  with_sets.occurrences = {occurrence("root", 1)};
  sets.file_structures = {with_sets};
  prc::LoadOptions few;
  few.max_walk_visits = 5;  // the occurrence and five items
  EXPECT_FALSE(load(sets, few).ok());
  // Exactly six visits load, so the limit is the largest count still allowed.
  few.max_walk_visits = 6;
  EXPECT_TRUE(load(sets, few).ok());

  prc::LoadOptions shallow;
  shallow.max_walk_depth = 50;
  // The default depth let the same chain load above.
  const prc::LoadResult too_deep = load(deep, shallow);
  ASSERT_FALSE(too_deep.ok());
  EXPECT_NE(too_deep.error().message.find("levels deep"), std::string::npos) << too_deep.error().message;
}

// One item of each type from 232 to 240, where only the 237 item names a tessellation. Item 7
// (type 239) gets two members, the second a set holding a 236 item.
TEST(Tree, EveryRepresentationItemKindIsRead) {
  prcwriter::Model model;
  prcwriter::FileStructure fs;
  fs.tessellations = {triangle()};
  std::vector<Item> items;
  for (std::uint32_t type = 232; type <= 240; ++type) items.push_back(Item{type, type == 237 ? 1u : 0u, {}});
  items[7].members = {Item{233, 0, {}}, Item{239, 0, {Item{236, 0, {}}}}};
  fs.parts = {{"all kinds", items}};
  fs.occurrences = {occurrence("root", 1)};
  model.file_structures = {fs};
  const prc::LoadResult result = load(model);
  ASSERT_TRUE(result.ok()) << result.error().message;
  const auto& read = result.model().roots[0].occurrence->part->items;
  ASSERT_EQ(read.size(), 9u);
  for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(read[i]->type, 232 + i);
  EXPECT_EQ(read[7]->items.size(), 2u);
  EXPECT_EQ(read[7]->items[1]->items.at(0)->type, prc::type::kPointSet);
  // The file structure lists nested items too: nine, plus two members, plus the one inside the
  // inner set.
  EXPECT_EQ(result.model().file_structures[0]->items.size(), 12u);
}

// Locations keep what the file stores; the matrix follows from it.
TEST(Tree, LocationsAreReadAsStored) {
  using M = std::array<double, 16>;
  // Expected column by column: x_axis (0, 1, 0) * 2 * 0.5 stays (0, 1, 0), y_axis (-1, 0, 0) * 3 *
  // 0.5 gives -1.5, and z = x cross y = (0, 0, 1) * 4 * 0.5 gives 2. The origin fills the last
  // column.
  prcwriter::Transformation everything;  // every Cartesian part at once
  everything.behaviour = 0x01 | 0x02 | 0x10 | 0x08;
  everything.origin = {1, 2, 3};
  everything.x_axis = {0, 1, 0};
  everything.y_axis = {-1, 0, 0};
  everything.scale = {2, 3, 4};
  everything.uniform_scale = 0.5;
  // The homogeneous values become each column's fourth entry, so 0.5 lands under the z axis at
  // element 11.
  prcwriter::Transformation skewed;
  skewed.behaviour = 0x20 | 0x40;
  skewed.x_axis = {1, 0, 0};
  skewed.y_axis = {1, 1, 0};
  skewed.z_axis = {0, 0, 2};
  skewed.homogeneous = {0, 0, 0.5, 1};
  struct Case {
    const char* name;
    prcwriter::Transformation stored;
    M matrix;
  };
  const Case cases[] = {
      {"translation", prcwriter::translation(10, -20, 0.5), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, -20, 0.5, 1}},
      {"rotation, scales", everything, {0, 1, 0, 0, -1.5, 0, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1}},
      {"mirror",
       prcwriter::rotation({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true),
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}},
      {"non-orthogonal with a homogeneous part", skewed, {1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 2, 0.5, 0, 0, 0, 1}},
      {"general",
       prcwriter::general({2, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 1}),
       {2, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    prcwriter::Model model;
    prcwriter::FileStructure fs;
    fs.occurrences = {occurrence("placed")};
    fs.occurrences[0].location = c.stored;
    model.file_structures = {fs};
    const prc::LoadResult result = load(model);
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
    const prc::Transformation* location = result.model().roots[0].occurrence->location;
    ASSERT_NE(location, nullptr) << c.name;
    EXPECT_EQ(location->type, c.stored.type) << c.name;
    // Behaviour is read back only when the stored type is 202; other types report 0.
    EXPECT_EQ(location->behaviour, c.stored.type == 202 ? c.stored.behaviour : 0) << c.name;
    EXPECT_EQ(location->matrix(), c.matrix) << c.name;
  }
}

// Items name the globals' reference coordinate systems; the globals are read
// through every graphic table to reach them.
TEST(Tree, ItemCoordinateSystemsComeFromTheGlobals) {
  prcwriter::Model model;
  prcwriter::FileStructure fs;
  fs.tessellations = {triangle()};
  // System 0 translates z by 7 and system 1 is a general matrix. Items name them by number plus
  // one.
  fs.coordinate_systems = {prcwriter::translation(0, 0, 7),
                           prcwriter::general({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1})};
  fs.graphic_tables = true;
  // The set names system 1 (value 2), and its member names system 0 (value 1).
  Item set{239, 0, {Item{237, 1, {}, 1}}, 2};
  fs.parts = {{"placed items", {Item{237, 1, {}, 2}, set}}};
  fs.occurrences = {occurrence("root", 1)};
  model.file_structures = {fs};
  const prc::LoadResult result = load(model);
  ASSERT_TRUE(result.ok()) << result.error().message;
  const auto& systems = result.model().file_structures[0]->coordinate_systems;
  ASSERT_EQ(systems.size(), 2u);
  const auto& items = result.model().roots[0].occurrence->part->items;
  EXPECT_EQ(items[0]->coordinate_system, systems[1].get());
  EXPECT_EQ(items[1]->coordinate_system, systems[1].get());
  EXPECT_EQ(items[1]->items[0]->coordinate_system, systems[0].get());
  EXPECT_EQ(systems[0]->type, prc::type::kCoordinateSystem);
  // Element 14 of the column-major matrix is the z translation.
  EXPECT_EQ(systems[0]->transformation.matrix()[14], 7);
  EXPECT_EQ(systems[1]->transformation.type, prc::type::kGeneralTransformation);

  // Value 3 names system 2, one past the two that exist.
  fs.parts[0].items[0].coordinate_system_plus_one = 3;
  model.file_structures = {fs};
  const prc::LoadResult broken = load(model);
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().message.find("coordinate system 2, but the file structure has 2"), std::string::npos)
      << broken.error().message;
}

}  // namespace
