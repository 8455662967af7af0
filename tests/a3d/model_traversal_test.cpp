// Walking a model file down to its tessellations, against the scripted library.
#include <algorithm>
#include <array>
#include <functional>
#include <map>

#include "extract/model_traversal.h"
#include "scripted_a3d_test.h"

namespace {

using scripted_a3d::Entity;

// Fixture for ConvertModelFile runs. It builds entity trees in the scripted library and checks
// both the meshes produced and the order in which the library was queried. ConvertModelFile
// appends to meshes_, so tests with several cases empty it before each one.
class ModelTraversal : public InitialisedA3DTest {
 protected:
  // A one-triangle tessellation whose vertices all have x = id.
  static Entity* tess_entity(const std::string& name, double id) {
    // For id 5 the vertices are (5,0,0), (5,1,0) and (5,0,1), so without a placement a mesh's
    // first x names the tessellation it came from.
    return script().tessellation(name, {id, 0, 0, id, 1, 0, id, 0, 1}, {0, 0, 0, 3, 0, 6});
  }
  // A part definition with one item per tessellation.
  static Entity* part_entity(const std::string& name, std::vector<Entity*> tessellations) {
    std::vector<Entity*> items;
    // Item names copy the tessellation's name with its first letter replaced by I: TC1 gives IC1
    // and T1a gives I1a. build_tree and full_walk rely on these names.
    for (Entity* t : tessellations) items.push_back(script().item("I" + t->name.substr(1), t));
    return script().part_definition(name, items);
  }
  static Entity* occurrence_entity(const std::string& name, Entity* part = nullptr) {
    Entity* o = script().occurrence(name);
    o->part = part;
    return o;
  }

  // Runs ConvertModelFile on `model` and returns its result.
  int convert(Entity* model) {
    script().model_files = {model};
    // meshes_ is passed without clearing, so the results are added to whatever the list already
    // holds.
    return ConvertModelFile("model.prc", meshes_);
  }

  // The x coordinate of each mesh's first vertex: which tessellation it came from.
  std::vector<double> mesh_ids() const {
    std::vector<double> ids;
    // A mesh with no vertices reports -1, so it still takes its place in the sequence.
    for (int i = 0; i < meshes_.Count(); ++i) ids.push_back(meshes_[i].VertexCount() ? meshes_[i].m_V[0].x : -1);
    return ids;
  }

  // The entities the library was asked about, in order; tessellation calls are
  // marked .base, .type and .3d.
  static std::vector<std::string> walked() {
    const std::map<std::string, std::string> marks = {
        {"A3DTessBaseGet", ".base"}, {"A3DEntityGetType", ".type"}, {"A3DTess3DGet", ".3d"}};
    std::vector<std::string> walked;
    for (const scripted_a3d::Call& call : script().calls) {
      // Releases, calls with no entity, and the model file's load and delete are dropped, so the
      // list shows only the walk itself.
      if (call.release || call.entity.empty() || call.entry == "A3DAsmModelFileLoadFromFile" ||
          call.entry == "A3DAsmModelFileDelete")
        continue;
      const auto mark = marks.find(call.entry);
      // A3DEntityGetType adds .type to whichever entity it asked about, so an item's own kind
      // query appears as, for example, I1a.type.
      walked.push_back(call.entity + (mark == marks.end() ? "" : mark->second));
    }
    return walked;
  }

  // A model with every kind of branch:
  //   M: roots O1, O2
  //   O1: prototype P (part DP: TP), external data X (part DX: TX),
  //       children C1 (part DC1: TC1) and C2 (part DC2: TC2), part D1: T1a, T1b
  //   O2: part D2: T2
  // O1 has its own part, children and external data, so of its prototype
  // only the record is read (for a location, which it has none of).
  std::map<std::string, Entity*> build_tree() {
    std::map<std::string, Entity*> e;
    auto tess = [&](const std::string& name, double id) { return e[name] = tess_entity(name, id); };
    auto part = [&](const std::string& name, std::vector<Entity*> t) { return e[name] = part_entity(name, t); };
    auto occurrence = [&](const std::string& name, Entity* p) { return e[name] = occurrence_entity(name, p); };
    occurrence("P", part("DP", {tess("TP", 1)}));
    occurrence("X", part("DX", {tess("TX", 2)}));
    occurrence("C1", part("DC1", {tess("TC1", 3)}));
    occurrence("C2", part("DC2", {tess("TC2", 4)}));
    occurrence("O1", part("D1", {tess("T1a", 5), tess("T1b", 6)}));
    e["O1"]->prototype = e["P"];
    e["O1"]->external = e["X"];
    e["O1"]->children = {e["C1"], e["C2"]};
    occurrence("O2", part("D2", {tess("T2", 7)}));
    e["M"] = script().model_file("M", {e["O1"], e["O2"]});
    // part_entity creates items without returning them, so they are picked out of the scripted
    // library's entities by kind. This lets a case address one by name, for example to make I1b
    // fail.
    for (Entity& entity : script().entities)
      if (entity.kind == scripted_a3d::Kind::Item) e[entity.name] = &entity;
    return e;
  }

  static std::vector<std::string> full_walk() {
    // P appears only as its record read, since O1 has a part, children and external data of its
    // own. External data comes next, then the children, and the occurrence's own part last.
    std::vector<std::string> walk = {"M", "O1", "P"};
    // An item: its record, its tessellation's three calls, then its kind.
    auto item = [&](const std::string& i, const std::string& t) {
      walk.push_back(i);
      for (const char* mark : {".base", ".type", ".3d"}) walk.push_back(t + mark);
      walk.push_back(i + ".type");
    };
    for (const char* n : {"X", "DX"}) walk.push_back(n);
    item("IX", "TX");
    for (const char* n : {"C1", "DC1"}) walk.push_back(n);
    item("IC1", "TC1");
    for (const char* n : {"C2", "DC2"}) walk.push_back(n);
    item("IC2", "TC2");
    walk.push_back("D1");
    item("I1a", "T1a");
    item("I1b", "T1b");
    // The second root is reached only after everything under O1 has been walked.
    for (const char* n : {"O2", "D2"}) walk.push_back(n);
    item("I2", "T2");
    return walk;
  }

  // The vertices of mesh `i`, three floats each.
  std::vector<std::array<float, 3>> vertices(int i) const {
    std::vector<std::array<float, 3>> vertices;
    for (int v = 0; v < meshes_[i].VertexCount(); ++v)
      vertices.push_back({meshes_[i].m_V[v].x, meshes_[i].m_V[v].y, meshes_[i].m_V[v].z});
    return vertices;
  }
  // These are the corner indices of the mesh's first face; a mirrored placement is expected to
  // swap the last two.
  std::array<int, 3> first_triangle(int i) const {
    const ON_MeshFace& f = meshes_[i].m_F[0];
    return {f.vi[0], f.vi[1], f.vi[2]};
  }

  // A translation, as a Cartesian transformation.
  static Entity* move(const std::string& name, double x, double y, double z) {
    // The values are used as the origin, then the X and Y axes, then the three per-axis scales, as
    // the placement cases below confirm.
    return script().cartesian(name, {x, y, z, 1, 0, 0, 0, 1, 0, 1, 1, 1}, 0x01);
  }

  MeshList meshes_;
};

TEST_F(ModelTraversal, MeshesFollowTheVisitingOrder) {
  auto e = build_tree();
  ASSERT_EQ(convert(e["M"]), 1);
  EXPECT_EQ(LastError, "untouched");
  // TP's mesh (id 1) is absent because O1's prototype contributes only its record. The rest follow
  // the order external data, children, O1's part, then O2.
  EXPECT_EQ(mesh_ids(), (std::vector<double>{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(walked(), full_walk());
  EXPECT_EQ(script().loaded_paths, std::vector<std::string>{"model.prc"});
  // The model file is deleted exactly once after a successful walk.
  EXPECT_EQ(script().calls_of("A3DAsmModelFileDelete").size(), 1u);

  // Each record is released once, innermost first: a tessellation's 3D record
  // before its base record, an item before its part definition.
  std::vector<std::string> tail;
  for (const scripted_a3d::Call& call : script().calls) tail.push_back(call.entry + (call.release ? " release" : ""));
  // Only the last 11 calls are kept: the final item I2's tessellation queries and every release up
  // the chain to the model file's deletion.
  tail.erase(tail.begin(), tail.end() - 11);
  EXPECT_EQ(tail,
            (std::vector<std::string>{
                "A3DTessBaseGet", "A3DEntityGetType", "A3DTess3DGet", "A3DTess3DGet release", "A3DTessBaseGet release",
                "A3DEntityGetType", "A3DRiRepresentationItemGet release", "A3DAsmPartDefinitionGet release",
                "A3DAsmProductOccurrenceGet release", "A3DAsmModelFileGet release", "A3DAsmModelFileDelete"}));
}

// A failure anywhere ends the whole walk: what was walked up to the failing
// call, the meshes appended before it, the message, and every record released.
TEST_F(ModelTraversal, FailureAtEachLevelEndsTheWalk) {
  using Tree = std::map<std::string, Entity*>;
  // Builds a setup step that makes the named entry fail for the named entity.
  auto fail = [](const char* entity, const char* entry) { return [=](Tree& e) { e[entity]->failing.insert(entry); }; };
  struct Case {
    const char* name;
    std::function<void(Tree&)> setup;
    const char* message;
    const char* last_walked;
    std::size_t meshes;
  };
  const char* occurrence_text = "Unable to retrieve product occurence data";
  // The cases follow the walk order, and meshes counts how many of ids 2 to 7 were appended before
  // the failure; failing C1, for example, leaves only TX's mesh, so 1. The item-kind case keeps
  // T1a's mesh because the kind is asked after the tessellation. In the last case, index 9 points
  // past the nine coordinates of the three vertices.
  const Case cases[] = {
      {"model file", fail("M", "A3DAsmModelFileGet"), "Unable to retrieve model file data", "M", 0},
      {"root occurrence", fail("O1", "A3DAsmProductOccurrenceGet"), occurrence_text, "O1", 0},
      {"prototype", fail("P", "A3DAsmProductOccurrenceGet"), occurrence_text, "P", 0},
      {"external data", fail("X", "A3DAsmProductOccurrenceGet"), occurrence_text, "X", 0},
      {"first child", fail("C1", "A3DAsmProductOccurrenceGet"), occurrence_text, "C1", 1},
      {"second root", fail("O2", "A3DAsmProductOccurrenceGet"), occurrence_text, "O2", 5},
      {"part definition", fail("DC2", "A3DAsmPartDefinitionGet"), "Unable to retrieve part definition data", "DC2", 2},
      {"second item", fail("I1b", "A3DRiRepresentationItemGet"), "Unable to retrieve representation item data", "I1b",
       4},
      {"item kind", fail("I1a", "A3DEntityGetType"), "Unable to get representation item type", "I1a.type", 4},
      {"tessellation base", fail("TC1", "A3DTessBaseGet"), "Unable to retrieve tesselation data", "TC1.base", 1},
      {"tessellation type", fail("T1a", "A3DEntityGetType"), "Unable to get tesselation type", "T1a.type", 3},
      {"3D tessellation", fail("T2", "A3DTess3DGet"), "Unable to retrieve tesselation 3d data", "T2.3d", 5},
      {"wire tessellation", [](Tree& e) { e["TX"]->type = kA3DTypeTess3DWire; }, "Unsupported tesselation type",
       "TX.type", 0},
      {"markup tessellation", [](Tree& e) { e["TC1"]->type = kA3DTypeTessMarkup; }, "Unsupported tesselation type",
       "TC1.type", 1},
      {"corner out of range", [](Tree& e) { e["TC2"]->indices = {0, 0, 0, 3, 0, 9}; },
       "Invalid tesselation data [vertex index out of range]", "TC2.3d", 2},
  };
  const std::vector<double> all_ids = {2, 3, 4, 5, 6, 7};
  const std::vector<std::string> full = full_walk();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    // ConvertModelFile keeps the meshes it appended before a failure, so the list must be emptied
    // for each case.
    meshes_.Empty();
    auto e = build_tree();
    c.setup(e);
    EXPECT_EQ(convert(e["M"]), 0);
    EXPECT_EQ(LastError, c.message);
    // The walk must stop exactly at the failing query, so what was walked must be the full walk's
    // prefix ending at last_walked.
    const auto last = std::find(full.begin(), full.end(), c.last_walked);
    ASSERT_NE(last, full.end());
    EXPECT_EQ(walked(), std::vector<std::string>(full.begin(), last + 1));
    EXPECT_EQ(mesh_ids(), std::vector<double>(all_ids.begin(), all_ids.begin() + c.meshes));
    EXPECT_EQ(script().calls_of("A3DAsmModelFileDelete").size(), 1u) << "the model file is still deleted";
    // Every record fetched before the failure must have been released.
    EXPECT_EQ(script().held_records, 0u);
    EXPECT_EQ(script().problems, std::vector<std::string>{});
  }
}

TEST_F(ModelTraversal, FileTheLibraryDoesNotLoad) {
  script().load_fails = true;
  // A mesh already in the list must survive a failed load, which shows that the list is left as it
  // was found.
  meshes_.Append(ON_Mesh());
  EXPECT_EQ(convert(script().model_file("M")), 0);
  EXPECT_EQ(LastError, "Unable to load model file");
  EXPECT_EQ(meshes_.Count(), 1) << "the mesh list is unchanged";
  // The load failed, so there is no model file and A3DAsmModelFileDelete is not called.
  EXPECT_EQ(entries_called(), std::vector<std::string>{"A3DAsmModelFileLoadFromFile"}) << "nothing to delete";
}

TEST_F(ModelTraversal, EmptyBranchesSucceed) {
  // bare has no part, children, prototype or external data; the other occurrence has a part
  // definition with no items.
  Entity* bare = occurrence_entity("bare");
  Entity* empty_part = occurrence_entity("with empty part", script().part_definition("empty part"));
  const std::pair<const char*, Entity*> cases[] = {
      {"no root occurrences", script().model_file("M")},
      {"occurrence without anything below", script().model_file("M", {bare})},
      {"part definition without items", script().model_file("M", {empty_part})},
  };
  for (const auto& [name, model] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(convert(model), 1);
    EXPECT_EQ(meshes_.Count(), 0);
  }
  EXPECT_EQ(LastError, "untouched");
}

// An item without a tessellation contributes no mesh and the walk goes on.
TEST_F(ModelTraversal, ItemWithoutTessellationIsSkipped) {
  Entity* part = part_entity("D", {tess_entity("T1", 1), tess_entity("T2", 2)});
  // The item without a tessellation sits between the two others, so the walk must go past it to
  // reach T2.
  part->children.insert(part->children.begin() + 1, script().item("no tessellation", nullptr));
  ASSERT_EQ(convert(script().model_file("M", {occurrence_entity("O", part)})), 1);
  EXPECT_EQ(mesh_ids(), (std::vector<double>{1, 2}));
  EXPECT_EQ(script().calls_of("A3DTessBaseGet").size(), 4u) << "two Gets and their two releases, nothing for null";
}

// Each case places an occurrence below itself through a child, prototype or external-data link,
// and the walk refuses it instead of recursing.
TEST_F(ModelTraversal, CyclicOccurrencesAreRefused) {
  struct Case {
    const char* name;
    std::function<Entity*()> build;  // gives the root occurrence
  };
  const Case cases[] = {
      {"own child",
       [] {
         Entity* o = occurrence_entity("O");
         o->children = {o};
         return o;
       }},
      {"own prototype",
       [] {
         Entity* o = occurrence_entity("O");
         o->prototype = o;
         return o;
       }},
      {"external data is the parent",
       [] {
         Entity* r = occurrence_entity("R");
         Entity* a = occurrence_entity("A");
         r->children = {a};
         a->external = r;
         return r;
       }},
      {"prototype is the grandparent",
       [] {
         // R's own part carries a mesh, yet none is expected: children are walked before the
         // occurrence's part, so the cycle under A ends the walk first.
         Entity* r = occurrence_entity("R", part_entity("DR", {tess_entity("TR", 1)}));
         Entity* a = occurrence_entity("A");
         Entity* b = occurrence_entity("B");
         r->children = {a};
         a->children = {b};
         // B's prototype is A, which is already on the path from R down to B.
         b->prototype = a;
         return r;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    EXPECT_EQ(convert(script().model_file("M", {c.build()})), 0);
    EXPECT_EQ(LastError, "Invalid model file [cyclic product occurence]");
    EXPECT_EQ(meshes_.Count(), 0);
    // Even a refused model file is deleted, and all its records are released.
    EXPECT_EQ(script().calls_of("A3DAsmModelFileDelete").size(), 1u);
    EXPECT_EQ(script().held_records, 0u);
    EXPECT_EQ(script().problems, std::vector<std::string>{});
  }
}

TEST_F(ModelTraversal, NestingIsBounded) {
  // A chain of exactly kMaxWalkDepth occurrences is walked; one more level is refused.
  for (unsigned depth : {kMaxWalkDepth, kMaxWalkDepth + 1}) {
    SCOPED_TRACE(depth);
    next_case();
    meshes_.Empty();
    Entity* root = occurrence_entity("level 1");
    Entity* inner = root;
    for (unsigned level = 2; level <= depth; ++level) {
      Entity* next = occurrence_entity("level " + std::to_string(level));
      inner->children = {next};
      inner = next;
    }
    // Only the deepest occurrence has a part, so the single mesh appears only if the walk reached
    // the bottom.
    inner->part = part_entity("D", {tess_entity("T", 1)});
    const bool within = depth <= kMaxWalkDepth;
    EXPECT_EQ(convert(script().model_file("M", {root})), within ? 1 : 0);
    EXPECT_EQ(meshes_.Count(), within ? 1 : 0);
    EXPECT_EQ(LastError, within ? "untouched" : "Invalid model file [product occurences nested too deeply]");
    EXPECT_EQ(script().held_records, 0u);
  }
}

// Each level has the next as its child twice, so a shallow model asks for
// millions of visits; the walk stops at its visit limit.
TEST_F(ModelTraversal, VisitsAreBounded) {
  // Recording is turned off because the walk makes a very large number of library calls before it
  // stops.
  script().record_calls = false;
  Entity* next = occurrence_entity("level 22");
  // Levels 0 to 22 each hold the next level twice, so level k is reached by 2^k paths; the full
  // tree would need 2^23 - 1, about 8.4 million, occurrence visits. The expected message is the
  // visit limit's, not the nesting limit's.
  for (int level = 21; level >= 0; --level) {
    Entity* o = occurrence_entity("level " + std::to_string(level));
    o->children = {next, next};
    next = o;
  }
  EXPECT_EQ(convert(script().model_file("M", {next})), 0);
  EXPECT_EQ(LastError, "Invalid model file [too many product occurences]");
}

// An occurrence's part definition, children, location and external data are
// its own where it has them, otherwise its prototype's, up the chain.
TEST_F(ModelTraversal, PrototypeContentIsReplacedByTheInstancesOwn) {
  struct Case {
    const char* name;
    std::function<std::vector<Entity*>()> roots;
    std::vector<double> meshes;
  };
  // A prototype with a part (mesh 1) and a child (mesh 3).
  auto prototype = [] {
    // The prototype's part gives mesh 1 and its child C gives mesh 3. Children are walked before
    // the part, so the expected lists put 3 before 1.
    Entity* p = occurrence_entity("P", part_entity("DP", {tess_entity("TP", 1)}));
    p->children = {occurrence_entity("C", part_entity("DC", {tess_entity("TC", 3)}))};
    return p;
  };
  const Case cases[] = {
      {"nothing of its own: the prototype's children and part",
       [&] {
         Entity* a = occurrence_entity("A");
         a->prototype = prototype();
         return std::vector<Entity*>{a};
       },
       {3, 1}},
      {"own children replace the prototype's, whose part is taken",
       [&] {
         Entity* a = occurrence_entity("A");
         a->prototype = prototype();
         a->children = {occurrence_entity("D", part_entity("DD", {tess_entity("TD", 4)}))};
         return std::vector<Entity*>{a};
       },
       {4, 1}},
      {"own part replaces the prototype's, whose children are taken",
       [&] {
         Entity* a = occurrence_entity("A", part_entity("DA", {tess_entity("TA", 2)}));
         a->prototype = prototype();
         return std::vector<Entity*>{a};
       },
       {3, 2}},
      {"what the prototype lacks comes from its prototype",
       [&] {
         Entity* p2 = occurrence_entity("P2", part_entity("DP2", {tess_entity("TP2", 5)}));
         Entity* p1 = occurrence_entity("P1");
         p1->prototype = p2;
         // P1's location is a zero move, so taking it leaves the mesh unchanged, while the part P1
         // lacks is taken from P2 (mesh 5).
         p1->location = move("L", 0, 0, 0);
         Entity* a = occurrence_entity("A");
         a->prototype = p1;
         return std::vector<Entity*>{a};
       },
       {5}},
      {"external data: the prototype's when there is none of its own",
       [&] {
         Entity* p = prototype();
         p->external = occurrence_entity("X", part_entity("DX", {tess_entity("TX", 6)}));
         Entity* a = occurrence_entity("A");
         a->prototype = p;
         Entity* b = occurrence_entity("B");
         b->prototype = p;
         b->external = occurrence_entity("Y", part_entity("DY", {tess_entity("TY", 7)}));
         // For each root the order is external data (6 for A, 7 for B), then the prototype's child
         // (3), then the prototype's part (1); B's own external data replaces P's.
         return std::vector<Entity*>{a, b};
       },
       {6, 3, 1, 7, 3, 1}},
      {"a shared prototype gives its meshes once per reference",
       [&] {
         Entity* p = occurrence_entity("P", part_entity("DP", {tess_entity("TP", 1)}));
         Entity* a = occurrence_entity("A");
         Entity* b = occurrence_entity("B");
         a->prototype = b->prototype = p;
         // P is reached through A, through B, and as a root of its own, which gives three copies
         // of mesh 1.
         return std::vector<Entity*>{a, b, p};
       },
       {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    meshes_.Empty();
    // LastError is streamed into the assertion message so that a refused case shows why it was
    // refused.
    ASSERT_EQ(convert(script().model_file("M", c.roots())), 1) << LastError.str();
    EXPECT_EQ(mesh_ids(), c.meshes);
    EXPECT_EQ(script().held_records, 0u);
    EXPECT_EQ(script().problems, std::vector<std::string>{});
  }
}

// Occurrence locations and item coordinate systems compose from the root
// down; the composed placement is applied to every vertex.
TEST_F(ModelTraversal, PlacementsComposeFromTheRootDown) {
  using Vertex = std::array<float, 3>;
  // A quarter turn about Z (X -> Y) and a move by (0, 5, 0).
  auto turn = [](const std::string& name) {
    // X maps to (0,1,0) and Y to (-1,0,0), so a vertex (x,y,z) goes to (-y, x+5, z); for example,
    // (1,1,0) goes to (-1,6,0).
    return script().cartesian(name, {0, 5, 0, 0, 1, 0, -1, 0, 0, 1, 1, 1}, 0x03);
  };
  struct Case {
    const char* name;
    std::function<Entity*(Entity* part)> root;  // given the part with the one-triangle tessellation
    std::vector<Vertex> vertices;
  };
  const Case cases[] = {
      {"no placement", [](Entity* part) { return occurrence_entity("A", part); }, {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}}},
      {"location on the instance",
       [](Entity* part) {
         Entity* a = occurrence_entity("A");
         a->prototype = occurrence_entity("P", part);
         a->location = move("LA", 10, 0, 0);
         return a;
       },
       {{11, 0, 0}, {11, 1, 0}, {11, 0, 1}}},
      {"location on the prototype",
       [](Entity* part) {
         Entity* a = occurrence_entity("A");
         a->prototype = occurrence_entity("P", part);
         a->prototype->location = move("LP", 0, 20, 0);
         return a;
       },
       {{1, 20, 0}, {1, 21, 0}, {1, 20, 1}}},
      {"location on both: the instance's",
       [](Entity* part) {
         Entity* a = occurrence_entity("A");
         a->prototype = occurrence_entity("P", part);
         a->prototype->location = move("LP", 0, 20, 0);
         a->location = move("LA", 10, 0, 0);
         return a;
       },
       {{11, 0, 0}, {11, 1, 0}, {11, 0, 1}}},
      {"parent then child",
       [&](Entity* part) {
         // The child's turn is applied first and the root's move after it: (1,1,0) becomes
         // (-1,6,0) and then (9,6,0).
         Entity* root = occurrence_entity("R");
         root->location = move("LR", 10, 0, 0);
         Entity* child = occurrence_entity("C", part);
         child->location = turn("LC");
         root->children = {child};
         return root;
       },
       {{10, 6, 0}, {9, 6, 0}, {10, 6, 1}}},
      {"per-axis scale",
       [](Entity* part) {
         Entity* a = occurrence_entity("A", part);
         // The last three values scale the axes: (1,1,0) becomes (2,3,0) and (1,0,1) becomes
         // (2,0,4).
         a->location = script().cartesian("L", {0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 3, 4}, 0x10);
         return a;
       },
       {{2, 0, 0}, {2, 3, 0}, {2, 0, 4}}},
      {"general transformation",
       [](Entity* part) {
         // The 16 values are read by columns, with the translation in the last column: (1,1,0)
         // gives x' = 2 + 1 = 3 and z' = -1.
         Entity* a = occurrence_entity("A", part);
         // x' = 2x + 1, y' = z, z' = -y
         a->location = script().general("L", {2, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
         return a;
       },
       {{3, 0, 0}, {3, 0, -1}, {3, 1, 0}}},
      {"item coordinate system after the occurrence's location",
       [&](Entity* part) {
         // The item's coordinate system is applied inside the occurrence's location, so the result
         // matches the parent-then-child case.
         part->children[0]->coordinate_system = script().coordinate_system("CS", turn("LCS"));
         Entity* a = occurrence_entity("A", part);
         a->location = move("LA", 10, 0, 0);
         return a;
       },
       {{10, 6, 0}, {9, 6, 0}, {10, 6, 1}}},
      {"set inside a set, each with a coordinate system",
       [&](Entity* part) {
         // Placements are applied innermost first: CS1 takes (1,0,0) to (1,0,100), CS2's turn
         // takes it to (0,6,100), and CS3's move takes it to (10,6,100).
         Entity* item = part->children[0];
         item->coordinate_system = script().coordinate_system("CS1", move("L1", 0, 0, 100));
         Entity* inner = script().set("S2", {item});
         inner->coordinate_system = script().coordinate_system("CS2", turn("L2"));
         Entity* outer = script().set("S1", {inner});
         outer->coordinate_system = script().coordinate_system("CS3", move("L3", 10, 0, 0));
         part->children = {outer};
         return occurrence_entity("A", part);
       },
       {{10, 6, 100}, {9, 6, 100}, {10, 6, 101}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    meshes_.Empty();
    // Each case gets a fresh part holding the one-triangle tessellation of id 1.
    ASSERT_EQ(convert(script().model_file("M", {c.root(part_entity("D", {tess_entity("T", 1)}))})), 1)
        << LastError.str();
    ASSERT_EQ(meshes_.Count(), 1);
    EXPECT_EQ(vertices(0), c.vertices);
    // No placement in these cases mirrors, so the first face keeps its corner order.
    EXPECT_EQ(first_triangle(0), (std::array<int, 3>{0, 1, 2}));
    EXPECT_EQ(script().held_records, 0u);
    EXPECT_EQ(script().problems, std::vector<std::string>{});
  }
}

// A mirroring placement reverses each triangle's corners so that it keeps
// facing outwards; two mirrors cancel.
TEST_F(ModelTraversal, MirroredPlacementsReverseTheCorners) {
  struct Case {
    const char* name;
    std::function<Entity*(const std::string&)> placement;
    int mirrors;
  };
  const Case cases[] = {
      {"Cartesian mirror bit",
       [](const std::string& n) {
         return script().cartesian(n, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1}, 0x06);
       },
       1},
      {"negative scale",
       [](const std::string& n) {
         // A negative scale on X alone reverses orientation.
         return script().cartesian(n, {0, 0, 0, 1, 0, 0, 0, 1, 0, -1, 1, 1}, 0x12);
       },
       1},
      {"general reflection",
       [](const std::string& n) {
         // The second column sends y to -y, a reflection with determinant -1.
         return script().general(n, {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
       },
       1},
      {"a quarter turn",
       [](const std::string& n) {
         // A quarter turn is a rotation and keeps orientation, so it never reverses the corners.
         return script().cartesian(n, {0, 0, 0, 0, 1, 0, -1, 0, 0, 1, 1, 1}, 0x02);
       },
       0},
  };
  for (const Case& c : cases)
    for (int levels : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + " x" + std::to_string(levels));
      next_case();
      meshes_.Empty();
      Entity* inner = occurrence_entity("inner", part_entity("D", {tess_entity("T", 1)}));
      inner->location = c.placement("L1");
      Entity* root = inner;
      if (levels == 2) {
        root = occurrence_entity("outer");
        root->location = c.placement("L2");
        root->children = {inner};
      }
      ASSERT_EQ(convert(script().model_file("M", {root})), 1) << LastError.str();
      // Every level applies the same placement, so an odd total of mirrors reverses the corners
      // and an even total restores them; one mirror at two levels gives 2, which leaves the order
      // unchanged.
      const bool reversed = (c.mirrors * levels) % 2 == 1;
      EXPECT_EQ(first_triangle(0), reversed ? (std::array<int, 3>{0, 2, 1}) : (std::array<int, 3>{0, 1, 2}));
    }
}

// Coordinates are placed in double precision and narrowed afterwards: a
// vertex far from the origin, moved next to it, keeps its fraction.
TEST_F(ModelTraversal, PlacementIsAppliedBeforeNarrowing) {
  // Near 1e8, neighbouring float values are 8 apart. Narrowing before the move would therefore
  // lose the 0.25 that the double-precision move to the origin keeps.
  Entity* tess = script().tessellation("T", {1e8 + 0.25, 0, 0, 1e8, 1, 0, 1e8, 0, 1}, {0, 0, 0, 3, 0, 6});
  Entity* a = occurrence_entity("A", script().part_definition("D", {script().item("I", tess)}));
  a->location = move("L", -1e8, 0, 0);
  ASSERT_EQ(convert(script().model_file("M", {a})), 1) << LastError.str();
  EXPECT_EQ(vertices(0)[0], (std::array<float, 3>{0.25f, 0, 0}));
}

TEST_F(ModelTraversal, PlacementFailuresEndTheWalk) {
  struct Case {
    const char* name;
    std::function<void(Entity* root, Entity* item)> setup;
    const char* message;
  };
  const Case cases[] = {
      {"transformation record",
       [](Entity* root, Entity*) {
         root->location = move("L", 1, 2, 3);
         root->location->failing.insert("A3DMiscCartesianTransformationGet");
       },
       "Unable to retrieve transformation data"},
      {"general transformation record",
       [](Entity* root, Entity*) {
         root->location = script().general("L", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
         root->location->failing.insert("A3DMiscGeneralTransformationGet");
       },
       "Unable to retrieve transformation data"},
      {"transformation type",
       [](Entity* root, Entity*) {
         root->location = move("L", 1, 2, 3);
         root->location->failing.insert("A3DEntityGetType");
       },
       "Unable to get transformation type"},
      {"a transformation of another kind",
       [](Entity* root, Entity*) {
         root->location = move("L", 1, 2, 3);
         root->location->type = 200;
       },
       "Unsupported transformation type"},
      {"coordinate system record",
       [](Entity*, Entity* item) {
         item->coordinate_system = script().coordinate_system("CS", move("L", 1, 2, 3));
         item->coordinate_system->failing.insert("A3DRiCoordinateSystemGet");
       },
       "Unable to retrieve coordinate system data"},
      {"set record",
       [](Entity*, Entity* item) {
         // Making the item a set without a tessellation forces A3DRiSetGet to be asked, which then
         // fails.
         item->type = kA3DTypeRiSet;
         item->tessellation = nullptr;
         item->failing.insert("A3DRiSetGet");
       },
       "Unable to retrieve set data"},
      {"a homogeneous part that sends a vertex to infinity",
       [](Entity* root, Entity*) {
         // Read by columns, each vertex's homogeneous weight is its x, since the translation
         // column's last entry is 0.
         root->location = script().general("L", {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
       },
       "Invalid model file [placement sends a vertex to infinity]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    meshes_.Empty();
    // Tessellation id 0 gives every vertex x = 0, which makes the weight 0 in the infinity case;
    // the other cases only need some mesh below the root.
    Entity* root = occurrence_entity("A", part_entity("D", {tess_entity("T", 0)}));
    c.setup(root, root->part->children[0]);
    EXPECT_EQ(convert(script().model_file("M", {root})), 0);
    EXPECT_EQ(LastError, c.message);
    EXPECT_EQ(meshes_.Count(), 0);
    EXPECT_EQ(script().calls_of("A3DAsmModelFileDelete").size(), 1u);
    EXPECT_EQ(script().held_records, 0u);
    EXPECT_EQ(script().problems, std::vector<std::string>{});
  }
}

TEST_F(ModelTraversal, SetNestingIsBounded) {
  for (unsigned depth : {kMaxWalkDepth - 1, kMaxWalkDepth}) {
    SCOPED_TRACE(depth);
    next_case();
    meshes_.Empty();
    Entity* item = script().item("I", tess_entity("T", 1));
    // Each pass wraps the item in one more set, so depth sets surround it.
    for (unsigned level = 0; level < depth; ++level) item = script().set("S" + std::to_string(level), {item});
    const bool within = depth < kMaxWalkDepth;  // the occurrence takes one level
    EXPECT_EQ(convert(script().model_file("M", {occurrence_entity("A", script().part_definition("D", {item}))})),
              within ? 1 : 0);
    EXPECT_EQ(meshes_.Count(), within ? 1 : 0);
    EXPECT_EQ(LastError, within ? "untouched" : "Invalid model file [representation item sets nested too deeply]");
    EXPECT_EQ(script().held_records, 0u);
  }
}

}  // namespace
