// Assembly trees written by the test writer: prototypes, external data,
// children, several file structures, sets, and the checks made at load.

#include "prc/reader.h"
#include "prc/summary.h"
#include "prc_writer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using prcwriter::Item;
using prcwriter::Occurrence;

Occurrence occurrence(std::string name, std::uint32_t part = 0, prcwriter::Reference prototype = {},
                      prcwriter::Reference external_data = {}, std::vector<std::uint32_t> children = {},
                      bool with_location = false) {
    return Occurrence{std::move(name), part, prototype, external_data, std::move(children), with_location};
}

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
    return prc::loadModel(prcwriter::writeFile(model), options);
}

TEST(Tree, OccurrencesResolveAndTheWalkCountsEachReference) {
    // 0: instance with prototype 1; 1: prototype holding part 0;
    // 2: external data user; 3: root with children 0, 0, 2 and part 1.
    prcwriter::Model model;
    prcwriter::FileStructure fs;
    fs.tessellations = {triangle(), triangle()};
    fs.parts = {{"mesh part", {Item{237, 1, {}}, Item{232, 0, {}}}}, {"set part", {Item{239, 2, {Item{237, 1, {}}}}}}};
    fs.occurrences = {
        occurrence("instance", 0, {2, {}}, {}, {}, true),
        occurrence("prototype", 1, {}, {}, {}, false),
        occurrence("user", 0, {}, {2, {}}, {}, false),
        occurrence("root", 2, {}, {}, {0, 0, 2}, false),
    };
    model.file_structures.push_back(fs);
    const prc::LoadResult result = load(model);
    ASSERT_TRUE(result.ok()) << result.error().message;
    const prc::Model& m = result.model();
    ASSERT_EQ(m.roots.size(), 1u);
    const prc::ProductOccurrence* root = m.roots[0].occurrence;
    EXPECT_EQ(root->name, "root");
    ASSERT_EQ(root->children.size(), 3u);
    EXPECT_EQ(root->children[0], root->children[1]);
    EXPECT_EQ(root->children[0]->prototype->name, "prototype");
    EXPECT_EQ(root->children[2]->external_data, root->children[0]->prototype);
    EXPECT_EQ(root->children[0]->part, nullptr);
    const prc::PartDefinition* set_part = root->part;
    ASSERT_EQ(set_part->items.size(), 1u);
    EXPECT_EQ(set_part->items[0]->type, prc::type::kSet);
    ASSERT_EQ(set_part->items[0]->items.size(), 1u);
    EXPECT_EQ(set_part->items[0]->items[0]->tessellation, &m.file_structures[0]->tessellations[0]);

    // Prototype reached three times (two children share occurrence 0, the
    // third reaches it as external data): 3 meshes + 3 items without
    // tessellation; the set counts as one item with its own tessellation.
    const prc::ModelSummary summary = prc::summarize(m);
    EXPECT_EQ(summary.walk.triangle_meshes, 4u);
    EXPECT_EQ(summary.walk.triangles, 4u);
    EXPECT_EQ(summary.walk.vertices, 12u);
    EXPECT_EQ(summary.walk.items_without_tessellation, 3u);
    EXPECT_EQ(summary.walk.occurrences, 1u + 3u + 3u);
    const std::string json = prc::summaryJson(summary);
    EXPECT_NE(json.find("\"triangle_meshes\":4,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"items_without_tessellation\":3,"), std::string::npos) << json;
    std::ostringstream text;
    prc::printSummary(text, m, summary);
    EXPECT_NE(text.str().find("(shown above)"), std::string::npos) << text.str();
}

TEST(Tree, ReferencesAcrossFileStructures) {
    prcwriter::Model model;
    prcwriter::FileStructure shared;
    shared.uuid = {9, 9, 9, 9};
    shared.tessellations = {triangle()};
    shared.parts = {{"shared part", {Item{237, 1, {}}}}};
    shared.occurrences = {occurrence("shared", 1, {}, {}, {}, false)};
    prcwriter::FileStructure main;
    main.uuid = {1, 1, 1, 1};
    main.occurrences = {occurrence("a", 0, {1, prcwriter::Uuid{9, 9, 9, 9}}, {1, prcwriter::Uuid{9, 9, 9, 9}}, {}, false)};
    model.file_structures = {shared, main};
    model.roots = {{{1, 1, 1, 1}, 1}};
    const prc::LoadResult result = load(model);
    ASSERT_TRUE(result.ok()) << result.error().message;
    const prc::ProductOccurrence* root = result.model().roots[0].occurrence;
    EXPECT_EQ(root->file_structure, 1u);
    EXPECT_EQ(root->prototype, &result.model().file_structures[0]->occurrences[0]);
    EXPECT_EQ(root->external_data, root->prototype);
    EXPECT_EQ(prc::summarize(result.model()).walk.triangle_meshes, 2u);
}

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

TEST(Tree, BrokenReferencesAndCyclesAreRejected) {
    struct Case {
        const char* name;
        std::vector<Occurrence> occurrences;
        std::vector<prcwriter::Root> roots;
        const char* message;
    };
    const prcwriter::Uuid own{1, 2, 3, 4};
    const std::vector<Case> cases = {
        {"self as prototype", {occurrence("a", 0, {1, {}})}, {}, "refers back to itself"},
        {"cycle through children", {occurrence("a", 0, {}, {}, {1}), occurrence("b", 0, {}, {}, {0})}, {}, "refers back"},
        {"cycle through external data", {occurrence("a", 0, {}, {2, {}}), occurrence("b", 0, {1, {}})}, {}, "refers back"},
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

TEST(Tree, ExponentialInstancingAndDeepTreesAreBounded) {
    // Each level refers twice to the next: 2^40 visits for 41 occurrences.
    prcwriter::Model wide;
    prcwriter::FileStructure fs;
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
    prc::LoadOptions shallow;
    shallow.max_walk_depth = 50;
    const prc::LoadResult too_deep = load(deep, shallow);
    ASSERT_FALSE(too_deep.ok());
    EXPECT_NE(too_deep.error().message.find("levels deep"), std::string::npos) << too_deep.error().message;
}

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
    EXPECT_EQ(result.model().file_structures[0]->items.size(), 12u);
}

}  // namespace
