// Walking a model file down to its tessellations, against the scripted library.
#include <algorithm>
#include <functional>
#include <map>

#include "extract/model_traversal.h"
#include "scripted_a3d_test.h"

namespace {

using scripted_a3d::Entity;

class ModelTraversal : public InitialisedA3DTest {
 protected:
  // A one-triangle tessellation whose vertices all have x = id.
  static Entity* Tess(const std::string& name, double id) {
    return script().Tessellation(name, {id, 0, 0, id, 1, 0, id, 0, 1}, {0, 0, 0, 3, 0, 6});
  }
  // A part definition with one item per tessellation.
  static Entity* Part(const std::string& name, std::vector<Entity*> tessellations) {
    std::vector<Entity*> items;
    for (Entity* t : tessellations) items.push_back(script().Item("I" + t->name.substr(1), t));
    return script().PartDefinition(name, items);
  }
  static Entity* Occurrence(const std::string& name, Entity* part = nullptr) {
    Entity* o = script().Occurrence(name);
    o->part = part;
    return o;
  }

  // Runs ConvertModelFile on `model` and returns its result.
  int Convert(Entity* model) {
    script().model_files = {model};
    return ConvertModelFile("model.prc", meshes_);
  }

  // The x coordinate of each mesh's first vertex: which tessellation it came from.
  std::vector<double> MeshIds() const {
    std::vector<double> ids;
    for (int i = 0; i < meshes_.Count(); ++i) ids.push_back(meshes_[i].VertexCount() ? meshes_[i].m_V[0].x : -1);
    return ids;
  }

  // The entities the library was asked about, in order; tessellation calls are
  // marked .base, .type and .3d.
  static std::vector<std::string> Walked() {
    const std::map<std::string, std::string> marks = {
        {"A3DTessBaseGet", ".base"}, {"A3DEntityGetType", ".type"}, {"A3DTess3DGet", ".3d"}};
    std::vector<std::string> walked;
    for (const scripted_a3d::Call& call : script().calls) {
      if (call.release || call.entity.empty() || call.entry == "A3DAsmModelFileLoadFromFile" ||
          call.entry == "A3DAsmModelFileDelete")
        continue;
      const auto mark = marks.find(call.entry);
      walked.push_back(call.entity + (mark == marks.end() ? "" : mark->second));
    }
    return walked;
  }

  // A model with every kind of branch:
  //   M: roots O1, O2
  //   O1: prototype P (part DP: TP), external data X (part DX: TX),
  //       children C1 (part DC1: TC1) and C2 (part DC2: TC2), part D1: T1a, T1b
  //   O2: part D2: T2
  std::map<std::string, Entity*> BuildTree() {
    std::map<std::string, Entity*> e;
    auto tess = [&](const std::string& name, double id) { return e[name] = Tess(name, id); };
    auto part = [&](const std::string& name, std::vector<Entity*> t) { return e[name] = Part(name, t); };
    auto occurrence = [&](const std::string& name, Entity* p) { return e[name] = Occurrence(name, p); };
    occurrence("P", part("DP", {tess("TP", 1)}));
    occurrence("X", part("DX", {tess("TX", 2)}));
    occurrence("C1", part("DC1", {tess("TC1", 3)}));
    occurrence("C2", part("DC2", {tess("TC2", 4)}));
    occurrence("O1", part("D1", {tess("T1a", 5), tess("T1b", 6)}));
    e["O1"]->prototype = e["P"];
    e["O1"]->external = e["X"];
    e["O1"]->children = {e["C1"], e["C2"]};
    occurrence("O2", part("D2", {tess("T2", 7)}));
    e["M"] = script().ModelFile("M", {e["O1"], e["O2"]});
    for (Entity& entity : script().entities)
      if (entity.kind == scripted_a3d::Kind::Item) e[entity.name] = &entity;
    return e;
  }

  static std::vector<std::string> FullWalk() {
    std::vector<std::string> walk = {"M", "O1", "P", "DP", "IP"};
    auto tess = [&](const std::string& t) {
      for (const char* mark : {".base", ".type", ".3d"}) walk.push_back(t + mark);
    };
    tess("TP");
    for (const char* n : {"X", "DX", "IX"}) walk.push_back(n);
    tess("TX");
    for (const char* n : {"C1", "DC1", "IC1"}) walk.push_back(n);
    tess("TC1");
    for (const char* n : {"C2", "DC2", "IC2"}) walk.push_back(n);
    tess("TC2");
    for (const char* n : {"D1", "I1a"}) walk.push_back(n);
    tess("T1a");
    walk.push_back("I1b");
    tess("T1b");
    for (const char* n : {"O2", "D2", "I2"}) walk.push_back(n);
    tess("T2");
    return walk;
  }

  MeshList meshes_;
};

TEST_F(ModelTraversal, MeshesFollowTheVisitingOrder) {
  auto e = BuildTree();
  ASSERT_EQ(Convert(e["M"]), 1);
  EXPECT_EQ(LastError, "untouched");
  EXPECT_EQ(MeshIds(), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(Walked(), FullWalk());
  EXPECT_EQ(script().loaded_paths, std::vector<std::string>{"model.prc"});
  EXPECT_EQ(script().CallsOf("A3DAsmModelFileDelete").size(), 1u);

  // Each record is released once, innermost first: a tessellation's 3D record
  // before its base record, an item before its part definition.
  std::vector<std::string> tail;
  for (const scripted_a3d::Call& call : script().calls)
    tail.push_back(call.entry + (call.release ? " release" : ""));
  tail.erase(tail.begin(), tail.end() - 10);
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "A3DTessBaseGet", "A3DEntityGetType", "A3DTess3DGet", "A3DTess3DGet release",
                      "A3DTessBaseGet release", "A3DRiRepresentationItemGet release",
                      "A3DAsmPartDefinitionGet release", "A3DAsmProductOccurrenceGet release",
                      "A3DAsmModelFileGet release", "A3DAsmModelFileDelete"}));
}

// A failure anywhere ends the whole walk: what was walked up to the failing
// call, the meshes appended before it, the message, and every record released.
TEST_F(ModelTraversal, FailureAtEachLevelEndsTheWalk) {
  using Tree = std::map<std::string, Entity*>;
  auto fail = [](const char* entity, const char* entry) {
    return [=](Tree& e) { e[entity]->failing.insert(entry); };
  };
  struct Case {
    const char* name;
    std::function<void(Tree&)> setup;
    const char* message;
    const char* last_walked;
    std::size_t meshes;
  };
  const char* occurrence_text = "Unable to retrieve product occurence data";
  const Case cases[] = {
      {"model file", fail("M", "A3DAsmModelFileGet"), "Unable to retrieve model file data", "M", 0},
      {"root occurrence", fail("O1", "A3DAsmProductOccurrenceGet"), occurrence_text, "O1", 0},
      {"prototype", fail("P", "A3DAsmProductOccurrenceGet"), occurrence_text, "P", 0},
      {"external data", fail("X", "A3DAsmProductOccurrenceGet"), occurrence_text, "X", 1},
      {"first child", fail("C1", "A3DAsmProductOccurrenceGet"), occurrence_text, "C1", 2},
      {"second root", fail("O2", "A3DAsmProductOccurrenceGet"), occurrence_text, "O2", 6},
      {"part definition", fail("DC2", "A3DAsmPartDefinitionGet"), "Unable to retrieve part definition data", "DC2",
       3},
      {"second item", fail("I1b", "A3DRiRepresentationItemGet"), "Unable to retrieve representation item data",
       "I1b", 5},
      {"tessellation base", fail("TC1", "A3DTessBaseGet"), "Unable to retrieve tesselation data", "TC1.base", 2},
      {"tessellation type", fail("T1a", "A3DEntityGetType"), "Unable to get tesselation type", "T1a.type", 4},
      {"3D tessellation", fail("T2", "A3DTess3DGet"), "Unable to retrieve tesselation 3d data", "T2.3d", 6},
      {"wire tessellation", [](Tree& e) { e["TX"]->type = kA3DTypeTess3DWire; }, "Unsupported tesselation type",
       "TX.type", 1},
      {"corner out of range", [](Tree& e) { e["TC2"]->indices = {0, 0, 0, 3, 0, 9}; },
       "Invalid tesselation data [vertex index out of range]", "TC2.3d", 3},
  };
  const std::vector<double> all_ids = {1, 2, 3, 4, 5, 6, 7};
  const std::vector<std::string> full = FullWalk();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    meshes_.Empty();
    auto e = BuildTree();
    c.setup(e);
    EXPECT_EQ(Convert(e["M"]), 0);
    EXPECT_EQ(LastError, c.message);
    const auto last = std::find(full.begin(), full.end(), c.last_walked);
    ASSERT_NE(last, full.end());
    EXPECT_EQ(Walked(), std::vector<std::string>(full.begin(), last + 1));
    EXPECT_EQ(MeshIds(), std::vector<double>(all_ids.begin(), all_ids.begin() + c.meshes));
    EXPECT_EQ(script().CallsOf("A3DAsmModelFileDelete").size(), 1u) << "the model file is still deleted";
    EXPECT_EQ(script().held_records, 0u);
    EXPECT_EQ(script().problems, std::vector<std::string>{});
  }
}

TEST_F(ModelTraversal, FileTheLibraryDoesNotLoad) {
  script().load_fails = true;
  meshes_.Append(ON_Mesh());
  EXPECT_EQ(Convert(script().ModelFile("M")), 0);
  EXPECT_EQ(LastError, "Unable to load model file");
  EXPECT_EQ(meshes_.Count(), 1) << "the mesh list is unchanged";
  EXPECT_EQ(EntriesCalled(), std::vector<std::string>{"A3DAsmModelFileLoadFromFile"}) << "nothing to delete";
}

TEST_F(ModelTraversal, EmptyBranchesSucceed) {
  Entity* bare = Occurrence("bare");
  Entity* empty_part = Occurrence("with empty part", script().PartDefinition("empty part"));
  const std::pair<const char*, Entity*> cases[] = {
      {"no root occurrences", script().ModelFile("M")},
      {"occurrence without anything below", script().ModelFile("M", {bare})},
      {"part definition without items", script().ModelFile("M", {empty_part})},
  };
  for (const auto& [name, model] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Convert(model), 1);
    EXPECT_EQ(meshes_.Count(), 0);
  }
  EXPECT_EQ(LastError, "untouched");
}

TEST_F(ModelTraversal, SharedPrototypeIsWalkedOncePerReference) {
  Entity* prototype = Occurrence("P", Part("DP", {Tess("TP", 1)}));
  Entity* a = Occurrence("A");
  Entity* b = Occurrence("B", Part("DB", {Tess("TB", 2)}));
  a->prototype = prototype;
  b->prototype = prototype;
  ASSERT_EQ(Convert(script().ModelFile("M", {a, b})), 1);
  EXPECT_EQ(MeshIds(), (std::vector<double>{1, 1, 2}));
  ASSERT_EQ(meshes_.Count(), 3);
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(meshes_[0].m_V[v].y, meshes_[1].m_V[v].y);
    EXPECT_EQ(meshes_[0].m_V[v].z, meshes_[1].m_V[v].z);
  }
}

// An item without a tessellation contributes no mesh and the walk goes on.
TEST_F(ModelTraversal, ItemWithoutTessellationIsSkipped) {
  Entity* part = Part("D", {Tess("T1", 1), Tess("T2", 2)});
  part->children.insert(part->children.begin() + 1, script().Item("no tessellation", nullptr));
  ASSERT_EQ(Convert(script().ModelFile("M", {Occurrence("O", part)})), 1);
  EXPECT_EQ(MeshIds(), (std::vector<double>{1, 2}));
  EXPECT_EQ(script().CallsOf("A3DTessBaseGet").size(), 4u) << "two Gets and their two releases, nothing for null";
}

TEST_F(ModelTraversal, CyclicOccurrencesAreRefused) {
  struct Case {
    const char* name;
    std::function<Entity*()> build;  // gives the root occurrence
  };
  const Case cases[] = {
      {"own child", [] {
         Entity* o = Occurrence("O");
         o->children = {o};
         return o;
       }},
      {"own prototype", [] {
         Entity* o = Occurrence("O");
         o->prototype = o;
         return o;
       }},
      {"external data is the parent", [] {
         Entity* r = Occurrence("R");
         Entity* a = Occurrence("A");
         r->children = {a};
         a->external = r;
         return r;
       }},
      {"prototype is the grandparent", [] {
         Entity* r = Occurrence("R", Part("DR", {Tess("TR", 1)}));
         Entity* a = Occurrence("A");
         Entity* b = Occurrence("B");
         r->children = {a};
         a->children = {b};
         b->prototype = a;
         return r;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    EXPECT_EQ(Convert(script().ModelFile("M", {c.build()})), 0);
    EXPECT_EQ(LastError, "Invalid model file [cyclic product occurence]");
    EXPECT_EQ(meshes_.Count(), 0);
    EXPECT_EQ(script().CallsOf("A3DAsmModelFileDelete").size(), 1u);
    EXPECT_EQ(script().held_records, 0u);
    EXPECT_EQ(script().problems, std::vector<std::string>{});
  }
}

TEST_F(ModelTraversal, NestingIsBounded) {
  for (unsigned depth : {kMaxOccurrenceDepth, kMaxOccurrenceDepth + 1}) {
    SCOPED_TRACE(depth);
    NextCase();
    meshes_.Empty();
    Entity* root = Occurrence("level 1");
    Entity* inner = root;
    for (unsigned level = 2; level <= depth; ++level) {
      Entity* next = Occurrence("level " + std::to_string(level));
      inner->children = {next};
      inner = next;
    }
    inner->part = Part("D", {Tess("T", 1)});
    const bool within = depth <= kMaxOccurrenceDepth;
    EXPECT_EQ(Convert(script().ModelFile("M", {root})), within ? 1 : 0);
    EXPECT_EQ(meshes_.Count(), within ? 1 : 0);
    EXPECT_EQ(LastError, within ? "untouched" : "Invalid model file [product occurences nested too deeply]");
    EXPECT_EQ(script().held_records, 0u);
  }
}

// Each level refers to the next twice, so a shallow model asks for millions
// of visits; the walk stops at its visit limit.
TEST_F(ModelTraversal, VisitsAreBounded) {
  script().record_calls = false;
  Entity* next = Occurrence("level 21");
  for (int level = 20; level >= 0; --level) {
    Entity* o = Occurrence("level " + std::to_string(level));
    o->prototype = next;
    o->children = {next};
    next = o;
  }
  EXPECT_EQ(Convert(script().ModelFile("M", {next})), 0);
  EXPECT_EQ(LastError, "Invalid model file [too many product occurences]");
}

}  // namespace
