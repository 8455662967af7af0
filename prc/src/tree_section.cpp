// The tree section: part definitions and product occurrences, with all the
// entities they carry (markups, views, filters, scene parameters...) parsed
// field by field so that the reader keeps its place.

#include "sections.h"

#include <string>

namespace prc {

namespace {

constexpr std::uint32_t kSurfPlane = 86;
constexpr std::uint32_t kEntityReference = 203;
constexpr std::uint32_t kMarkupLinkedItem = 204;
constexpr std::uint32_t kReferenceOnBase = 205;
constexpr std::uint32_t kReferenceOnTopology = 206;
constexpr std::uint32_t kFileStructureInternal = 302;
constexpr std::uint32_t kTree = 304;
constexpr std::uint32_t kFilter = 320;
constexpr std::uint32_t kView = 501;
constexpr std::uint32_t kMarkup = 502;
constexpr std::uint32_t kLeader = 503;
constexpr std::uint32_t kAnnotationItem = 504;
constexpr std::uint32_t kAnnotationSet = 505;
constexpr std::uint32_t kAnnotationReference = 506;
constexpr std::uint32_t kAmbientLight = 731;
constexpr std::uint32_t kPointLight = 732;
constexpr std::uint32_t kDirectionalLight = 733;
constexpr std::uint32_t kSpotLight = 734;
constexpr std::uint32_t kSceneDisplayParameters = 741;
constexpr std::uint32_t kCamera = 742;

// The fewest bits a part definition or product occurrence can take (type
// code, base and the fixed fields); bounds the counts read.
constexpr std::size_t kMinEntityBits = 32;

class TreeReader {
 public:
  TreeReader(SectionReader& reader, FileStructure& fs, TreeLinks& links) : r_(reader), fs_(fs), links_(links) {}

  void read() {
    r_.expectType(kTree, "tree section");
    r_.readContentBase();
    // Vectors grow as entities are read, so their memory stays in
    // proportion to the data actually present.
    const std::uint32_t part_count = r_.readCount(kMinEntityBits, "part definitions");
    for (std::uint32_t i = 0; i < part_count; ++i) {
      PartDefinition& part = fs_.parts.emplace_back();
      part.index = i;
      try {
        readPartDefinition(part);
      } catch (const ParseError& e) {
        throw ParseError("part definition " + std::to_string(i) + ": " + e.description(), e.bitOffset());
      }
    }
    const std::uint32_t occurrence_count = r_.readCount(kMinEntityBits, "product occurrences");
    for (std::uint32_t i = 0; i < occurrence_count; ++i) {
      ProductOccurrence& occurrence = fs_.occurrences.emplace_back();
      occurrence.index = i;
      try {
        readProductOccurrence(occurrence, links_.occurrences.emplace_back());
      } catch (const ParseError& e) {
        throw ParseError("product occurrence " + std::to_string(i) + ": " + e.description(), e.bitOffset());
      }
    }
    r_.expectType(kFileStructureInternal, "file structure data");
    r_.readContentBase();
    r_.bits.readUnsignedInteger();  // next available index
    r_.bits.readUnsignedInteger();  // index of the product occurrence
    r_.runSchema(kFileStructureInternal);
    r_.runSchema(kTree);
    r_.readUserData();
  }

 private:
  void readPartDefinition(PartDefinition& part) {
    r_.expectType(type::kPartDefinition, "part definition");
    r_.readBaseWithGraphics(&part.name);
    auto& box = part.bounding_box;
    for (double& v : box.min) v = r_.bits.readDouble();
    for (double& v : box.max) v = r_.bits.readDouble();
    const std::uint32_t item_count = r_.readCount(8, "representation items");
    part.items.reserve(item_count);
    for (std::uint32_t i = 0; i < item_count; ++i) part.items.push_back(readRepresentationItem());
    readMarkupData();
    readViews();
    r_.runSchema(type::kPartDefinition);
    r_.readUserData();
  }

  // An item's exact geometry: context and body, both biased.
  void readBodyLink(std::size_t slot) {
    if (!r_.bits.readBoolean()) return;
    links_.item_bodies[slot][0] = r_.bits.readUnsignedInteger();
    links_.item_bodies[slot][1] = r_.bits.readUnsignedInteger();
  }

  const RepresentationItem* readRepresentationItem() {
    SectionReader::Nesting nesting(r_);
    const std::size_t at = r_.bits.bitPosition();
    const std::uint32_t item_type = r_.bits.readUnsignedInteger();
    if (item_type < type::kBrepModel || item_type > type::kCoordinateSystem)
      r_.unknownType(item_type, "representation item", at);
    auto item = std::make_unique<RepresentationItem>();
    RepresentationItem* result = item.get();
    item->type = item_type;
    fs_.items.push_back(std::move(item));
    links_.item_tessellations.push_back(0);
    links_.item_coordinate_systems.push_back(0);
    links_.item_bodies.push_back({0, 0});
    const std::size_t slot = links_.item_tessellations.size() - 1;

    r_.readBaseWithGraphics(&result->name);
    links_.item_coordinate_systems[slot] = r_.bits.readUnsignedInteger();
    links_.item_tessellations[slot] = r_.bits.readUnsignedInteger();
    auto& bits = r_.bits;
    switch (item_type) {
      case type::kBrepModel:
        readBodyLink(slot);
        bits.readBoolean();  // is closed
        break;
      case type::kCurve:
        readBodyLink(slot);
        break;
      case type::kDirection:
        if (bits.readBoolean()) r_.readDoubles(3);  // origin
        r_.readDoubles(3);
        break;
      case type::kPlane:
        readBodyLink(slot);
        break;
      case type::kPointSet: {
        const std::uint32_t count = r_.readCount(6, "points");
        for (std::uint32_t i = 0; i < count; ++i) r_.readDoubles(3);
        break;
      }
      case type::kPolyBrepModel:
        bits.readBoolean();  // is closed
        break;
      case type::kPolyWire:
        break;
      case type::kSet: {
        const std::uint32_t count = r_.readCount(8, "set members");
        result->items.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) result->items.push_back(readRepresentationItem());
        break;
      }
      case type::kCoordinateSystem:
        result->transformation = r_.readTransformation();
        break;
      default:
        r_.unknownType(item_type, "representation item", at);
    }
    r_.runSchema(item_type);
    r_.readUserData();
    return result;
  }

  void readProductOccurrence(ProductOccurrence& occurrence, OccurrenceLinks& links) {
    r_.expectType(type::kProductOccurrence, "product occurrence");
    auto& bits = r_.bits;
    r_.readBaseWithGraphics(&occurrence.name);
    links.part_plus_one = bits.readUnsignedInteger();
    readOccurrenceReference(links.prototype);
    readOccurrenceReference(links.external_data);
    const std::uint32_t child_count = r_.readCount(1, "child occurrences");
    links.children.resize(child_count);
    for (auto& child : links.children) child = bits.readUnsignedInteger();
    bits.readCharacter();  // product behaviour
    bits.readBoolean();    // unit from CAD file
    bits.readDouble();     // unit
    bits.readCharacter();  // product information flags
    bits.readInteger();    // product load status
    if (bits.readBoolean()) {
      fs_.locations.push_back(std::make_unique<Transformation>(r_.readTransformation()));
      occurrence.location = fs_.locations.back().get();
    }
    const std::uint32_t reference_count = r_.readCount(8, "entity references");
    for (std::uint32_t i = 0; i < reference_count; ++i) {
      r_.expectType(kEntityReference, "entity reference");
      readContentEntityReference();
      r_.runSchema(kEntityReference);
      r_.readUserData();
    }
    readMarkupData();
    readViews();
    if (bits.readBoolean()) readFilter();
    const std::uint32_t display_filters = r_.readCount(8, "display filters");
    for (std::uint32_t i = 0; i < display_filters; ++i) readFilter();
    const std::uint32_t scene_parameters = r_.readCount(8, "scene display parameters");
    for (std::uint32_t i = 0; i < scene_parameters; ++i) readSceneDisplayParameters();
    r_.runSchema(type::kProductOccurrence);
    r_.readUserData();
  }

  void readOccurrenceReference(OccurrenceReference& reference) {
    reference.index_plus_one = r_.bits.readUnsignedInteger();
    if (reference.index_plus_one == 0) return;
    reference.same_file_structure = r_.bits.readBoolean();
    if (!reference.same_file_structure)
      for (auto& word : reference.file_structure.words) word = r_.bits.readUnsignedInteger();
  }

  // A type-dispatched reference (205 or 206).
  void readReferenceData() {
    const std::size_t at = r_.bits.bitPosition();
    const std::uint32_t reference_type = r_.bits.readUnsignedInteger();
    if (reference_type == kReferenceOnBase)
      readReferenceOnBaseBody();
    else if (reference_type == kReferenceOnTopology) {
      auto& bits = r_.bits;
      bits.readUnsignedInteger();  // type of the target
      if (bits.readBoolean()) {
        if (!bits.readBoolean()) r_.readUuid();
        bits.readUnsignedInteger();  // topological context
        bits.readUnsignedInteger();  // body
        const std::uint32_t count = r_.readCount(1, "topology indices");
        for (std::uint32_t i = 0; i < count; ++i) bits.readUnsignedInteger();
      }
      r_.runSchema(kReferenceOnTopology);
    } else {
      r_.unknownType(reference_type, "reference", at);
    }
  }

  void readReferenceOnBaseBody() {
    auto& bits = r_.bits;
    bits.readUnsignedInteger();  // type of the target
    if (!bits.readBoolean()) r_.readUuid();
    bits.readUnsignedInteger();  // unique identifier
    r_.runSchema(kReferenceOnBase);
  }

  void readReferenceOnBase() {
    r_.expectType(kReferenceOnBase, "reference");
    readReferenceOnBaseBody();
  }

  void readReferencesOnBase(const char* what) {
    const std::uint32_t count = r_.readCount(8, what);
    for (std::uint32_t i = 0; i < count; ++i) readReferenceOnBase();
  }

  void readContentEntityReference() {
    r_.readBaseWithGraphics();
    r_.bits.readUnsignedInteger();  // local coordinate system
    if (r_.bits.readBoolean()) readReferenceData();
  }

  void readMarkupData() {
    auto& bits = r_.bits;
    const std::uint32_t linked_items = r_.readCount(8, "markup linked items");
    for (std::uint32_t i = 0; i < linked_items; ++i) {
      r_.expectType(kMarkupLinkedItem, "markup linked item");
      readContentEntityReference();
      if (bits.readBoolean()) readReferenceData();
      for (int flag = 0; flag < 4; ++flag) bits.readBoolean();
      r_.runSchema(kMarkupLinkedItem);
      r_.readUserData();
    }
    const std::uint32_t leaders = r_.readCount(8, "leaders");
    for (std::uint32_t i = 0; i < leaders; ++i) {
      r_.expectType(kLeader, "leader");
      r_.readBaseWithGraphics();
      if (bits.readBoolean()) readReferenceOnBase();
      if (bits.readBoolean()) readReferenceOnBase();
      bits.readUnsignedInteger();  // tessellation + 1
      r_.runSchema(kLeader);
      r_.readUserData();
    }
    const std::uint32_t markups = r_.readCount(8, "markups");
    for (std::uint32_t i = 0; i < markups; ++i) {
      r_.expectType(kMarkup, "markup");
      r_.readBaseWithGraphics();
      bits.readUnsignedInteger();  // type
      bits.readUnsignedInteger();  // sub-type
      readReferencesOnBase("markup linked items");
      readReferencesOnBase("markup leaders");
      bits.readUnsignedInteger();  // tessellation + 1
      r_.runSchema(kMarkup);
      r_.readUserData();
    }
    const std::uint32_t annotations = r_.readCount(8, "annotation entities");
    for (std::uint32_t i = 0; i < annotations; ++i) readAnnotationEntity();
  }

  void readAnnotationEntity() {
    SectionReader::Nesting nesting(r_);
    const std::size_t at = r_.bits.bitPosition();
    const std::uint32_t entity_type = r_.bits.readUnsignedInteger();
    r_.readBaseWithGraphics();
    switch (entity_type) {
      case kAnnotationItem:
        readReferenceOnBase();
        break;
      case kAnnotationSet: {
        const std::uint32_t count = r_.readCount(8, "annotation set members");
        for (std::uint32_t i = 0; i < count; ++i) readAnnotationEntity();
        break;
      }
      case kAnnotationReference:
        readReferencesOnBase("annotation references");
        break;
      default:
        r_.unknownType(entity_type, "annotation entity", at);
    }
    r_.runSchema(entity_type);
    r_.readUserData();
  }

  void readViews() {
    const std::uint32_t count = r_.readCount(8, "views");
    for (std::uint32_t i = 0; i < count; ++i) readView();
  }

  void readView() {
    auto& bits = r_.bits;
    r_.expectType(kView, "view");
    r_.readBaseWithGraphics();
    readReferencesOnBase("view annotations");
    readPlane();
    if (bits.readBoolean()) readSceneDisplayParameters();
    if (r_.version >= 8137) {
      bits.readBoolean();  // is annotation view
      bits.readBoolean();  // is default view
      bits.readBoolean();  // is direction
      readReferencesOnBase("view linked items");
      const std::uint32_t filters = r_.readCount(8, "view filters");
      for (std::uint32_t i = 0; i < filters; ++i) readFilter();
    }
    r_.runSchema(kView);
    r_.readUserData();
  }

  void readFilter() {
    auto& bits = r_.bits;
    r_.expectType(kFilter, "filter");
    r_.readContentRefBase();
    bits.readBoolean();  // is active
    bits.readBoolean();  // layer filter: inclusive
    const std::uint32_t layers = r_.readCount(1, "filter layers");
    for (std::uint32_t i = 0; i < layers; ++i) bits.readUnsignedInteger();
    bits.readBoolean();  // entity filter: inclusive
    const std::uint32_t entities = r_.readCount(8, "filter entities");
    for (std::uint32_t i = 0; i < entities; ++i) {
      r_.expectType(kEntityReference, "entity reference");
      readContentEntityReference();
      r_.runSchema(kEntityReference);
      r_.readUserData();
    }
    r_.runSchema(kFilter);
    r_.readUserData();
  }

  void readPlane() {
    auto& bits = r_.bits;
    r_.expectType(kSurfPlane, "plane");
    if (bits.readBoolean()) {
      r_.readAttributeData();
      r_.readName();
      bits.readUnsignedInteger();  // identifier
    }
    bits.readUnsignedInteger();  // extend info
    Transformation ignored;
    r_.readCartesianTransformation(ignored);
    r_.readDoubles(4);  // domain
    r_.readDoubles(4);  // parameterisation
    r_.runSchema(kSurfPlane);
  }

  void readSceneDisplayParameters() {
    auto& bits = r_.bits;
    r_.expectType(kSceneDisplayParameters, "scene display parameters");
    r_.readContentRefBase();
    bits.readBoolean();  // is active
    const std::uint32_t lights = r_.readCount(8, "lights");
    for (std::uint32_t i = 0; i < lights; ++i) readLight();
    if (bits.readBoolean()) readCamera();
    if (bits.readBoolean()) r_.readDoubles(3);  // rotation centre
    const std::uint32_t planes = r_.readCount(8, "clipping planes");
    for (std::uint32_t i = 0; i < planes; ++i) readPlane();
    bits.readUnsignedInteger();  // background style + 1
    bits.readUnsignedInteger();  // default style + 1
    const std::uint32_t pairs = r_.readCount(2, "per-type styles");
    for (std::uint32_t i = 0; i < pairs; ++i) {
      bits.readUnsignedInteger();
      bits.readUnsignedInteger();
    }
    if (r_.version >= 8137) bits.readBoolean();  // is absolute
    r_.runSchema(kSceneDisplayParameters);
  }

  void readLight() {
    const std::size_t at = r_.bits.bitPosition();
    const std::uint32_t light_type = r_.bits.readUnsignedInteger();
    if (light_type < kAmbientLight || light_type > kSpotLight) r_.unknownType(light_type, "light", at);
    r_.readContentRefBase();
    for (int i = 0; i < 3; ++i) r_.bits.readUnsignedInteger();  // ambient, diffuse, specular colour + 1
    switch (light_type) {
      case kPointLight:
        r_.readDoubles(3 + 3);  // location, attenuations
        break;
      case kDirectionalLight:
        r_.readDoubles(3);
        if (r_.version >= 8030) r_.readDoubles(1);  // intensity
        break;
      case kSpotLight:
        r_.readDoubles(3 + 3 + 3 + 2);  // location, attenuations, direction, fall-off angle and exponent
        break;
      default:
        break;
    }
    r_.runSchema(light_type);
  }

  void readCamera() {
    r_.expectType(kCamera, "camera");
    r_.readContentRefBase();
    r_.bits.readBoolean();  // orthographic
    r_.readDoubles(9);      // position, look-at, up
    r_.readDoubles(6);      // field/scale x and y, aspect, near, far, zoom
    r_.runSchema(kCamera);
  }

  SectionReader& r_;
  FileStructure& fs_;
  TreeLinks& links_;
};

}  // namespace

void readTreeSection(SectionReader& reader, FileStructure& fs, TreeLinks& links) {
  TreeReader(reader, fs, links).read();
}

}  // namespace prc
