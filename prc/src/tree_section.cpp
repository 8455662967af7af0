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
    r_.expect_type(kTree, "tree section");
    r_.read_content_base();
    // Vectors grow as entities are read, so their memory stays in
    // proportion to the data actually present.
    const std::uint32_t part_count = r_.read_count(kMinEntityBits, "part definitions");
    for (std::uint32_t i = 0; i < part_count; ++i) {
      PartDefinition& part = fs_.parts.emplace_back();
      part.index = i;
      try {
        read_part_definition(part);
      } catch (const ParseError& e) {
        throw ParseError("part definition " + std::to_string(i) + ": " + e.description(), e.bit_offset());
      }
    }
    const std::uint32_t occurrence_count = r_.read_count(kMinEntityBits, "product occurrences");
    for (std::uint32_t i = 0; i < occurrence_count; ++i) {
      ProductOccurrence& occurrence = fs_.occurrences.emplace_back();
      occurrence.index = i;
      try {
        read_product_occurrence(occurrence, links_.occurrences.emplace_back());
      } catch (const ParseError& e) {
        throw ParseError("product occurrence " + std::to_string(i) + ": " + e.description(), e.bit_offset());
      }
    }
    r_.expect_type(kFileStructureInternal, "file structure data");
    r_.read_content_base();
    r_.bits.read_unsigned_integer();  // next available index
    r_.bits.read_unsigned_integer();  // index of the product occurrence
    r_.run_schema(kFileStructureInternal);
    r_.run_schema(kTree);
    r_.read_user_data();
  }

 private:
  void read_part_definition(PartDefinition& part) {
    r_.expect_type(type::kPartDefinition, "part definition");
    r_.read_base_with_graphics(&part.name);
    auto& box = part.bounding_box;
    for (double& v : box.min) v = r_.bits.read_double();
    for (double& v : box.max) v = r_.bits.read_double();
    const std::uint32_t item_count = r_.read_count(8, "representation items");
    part.items.reserve(item_count);
    for (std::uint32_t i = 0; i < item_count; ++i) part.items.push_back(read_representation_item());
    read_markup_data();
    read_views();
    r_.run_schema(type::kPartDefinition);
    r_.read_user_data();
  }

  // An item's exact geometry: context and body, both biased.
  void read_body_link(std::size_t slot) {
    if (!r_.bits.read_boolean()) return;
    links_.item_bodies[slot][0] = r_.bits.read_unsigned_integer();
    links_.item_bodies[slot][1] = r_.bits.read_unsigned_integer();
  }

  const RepresentationItem* read_representation_item() {
    SectionReader::Nesting nesting(r_);
    const std::size_t at = r_.bits.bit_position();
    const std::uint32_t item_type = r_.bits.read_unsigned_integer();
    if (item_type < type::kBrepModel || item_type > type::kCoordinateSystem)
      r_.unknown_type(item_type, "representation item", at);
    auto item = std::make_unique<RepresentationItem>();
    RepresentationItem* result = item.get();
    item->type = item_type;
    fs_.items.push_back(std::move(item));
    links_.item_tessellations.push_back(0);
    links_.item_coordinate_systems.push_back(0);
    links_.item_bodies.push_back({0, 0});
    const std::size_t slot = links_.item_tessellations.size() - 1;

    r_.read_base_with_graphics(&result->name);
    links_.item_coordinate_systems[slot] = r_.bits.read_unsigned_integer();
    links_.item_tessellations[slot] = r_.bits.read_unsigned_integer();
    auto& bits = r_.bits;
    switch (item_type) {
      case type::kBrepModel:
        read_body_link(slot);
        bits.read_boolean();  // is closed
        break;
      case type::kCurve:
        read_body_link(slot);
        break;
      case type::kDirection:
        if (bits.read_boolean()) r_.read_doubles(3);  // origin
        r_.read_doubles(3);
        break;
      case type::kPlane:
        read_body_link(slot);
        break;
      case type::kPointSet: {
        const std::uint32_t count = r_.read_count(6, "points");
        for (std::uint32_t i = 0; i < count; ++i) r_.read_doubles(3);
        break;
      }
      case type::kPolyBrepModel:
        bits.read_boolean();  // is closed
        break;
      case type::kPolyWire:
        break;
      case type::kSet: {
        const std::uint32_t count = r_.read_count(8, "set members");
        result->items.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) result->items.push_back(read_representation_item());
        break;
      }
      case type::kCoordinateSystem:
        result->transformation = r_.read_transformation();
        break;
      default:
        r_.unknown_type(item_type, "representation item", at);
    }
    r_.run_schema(item_type);
    r_.read_user_data();
    return result;
  }

  void read_product_occurrence(ProductOccurrence& occurrence, OccurrenceLinks& links) {
    r_.expect_type(type::kProductOccurrence, "product occurrence");
    auto& bits = r_.bits;
    r_.read_base_with_graphics(&occurrence.name);
    links.part_plus_one = bits.read_unsigned_integer();
    read_occurrence_reference(links.prototype);
    read_occurrence_reference(links.external_data);
    const std::uint32_t child_count = r_.read_count(1, "child occurrences");
    links.children.resize(child_count);
    for (auto& child : links.children) child = bits.read_unsigned_integer();
    bits.read_character();  // product behaviour
    bits.read_boolean();    // unit from CAD file
    bits.read_double();     // unit
    bits.read_character();  // product information flags
    bits.read_integer();    // product load status
    if (bits.read_boolean()) {
      fs_.locations.push_back(std::make_unique<Transformation>(r_.read_transformation()));
      occurrence.location = fs_.locations.back().get();
    }
    const std::uint32_t reference_count = r_.read_count(8, "entity references");
    for (std::uint32_t i = 0; i < reference_count; ++i) {
      r_.expect_type(kEntityReference, "entity reference");
      read_content_entity_reference();
      r_.run_schema(kEntityReference);
      r_.read_user_data();
    }
    read_markup_data();
    read_views();
    if (bits.read_boolean()) read_filter();
    const std::uint32_t display_filters = r_.read_count(8, "display filters");
    for (std::uint32_t i = 0; i < display_filters; ++i) read_filter();
    const std::uint32_t scene_parameters = r_.read_count(8, "scene display parameters");
    for (std::uint32_t i = 0; i < scene_parameters; ++i) read_scene_display_parameters();
    r_.run_schema(type::kProductOccurrence);
    r_.read_user_data();
  }

  void read_occurrence_reference(OccurrenceReference& reference) {
    reference.index_plus_one = r_.bits.read_unsigned_integer();
    if (reference.index_plus_one == 0) return;
    reference.same_file_structure = r_.bits.read_boolean();
    if (!reference.same_file_structure)
      for (auto& word : reference.file_structure.words) word = r_.bits.read_unsigned_integer();
  }

  // A type-dispatched reference (205 or 206).
  void read_reference_data() {
    const std::size_t at = r_.bits.bit_position();
    const std::uint32_t reference_type = r_.bits.read_unsigned_integer();
    if (reference_type == kReferenceOnBase)
      read_reference_on_base_body();
    else if (reference_type == kReferenceOnTopology) {
      auto& bits = r_.bits;
      bits.read_unsigned_integer();  // type of the target
      if (bits.read_boolean()) {
        if (!bits.read_boolean()) r_.read_uuid();
        bits.read_unsigned_integer();  // topological context
        bits.read_unsigned_integer();  // body
        const std::uint32_t count = r_.read_count(1, "topology indices");
        for (std::uint32_t i = 0; i < count; ++i) bits.read_unsigned_integer();
      }
      r_.run_schema(kReferenceOnTopology);
    } else {
      r_.unknown_type(reference_type, "reference", at);
    }
  }

  void read_reference_on_base_body() {
    auto& bits = r_.bits;
    bits.read_unsigned_integer();  // type of the target
    if (!bits.read_boolean()) r_.read_uuid();
    bits.read_unsigned_integer();  // unique identifier
    r_.run_schema(kReferenceOnBase);
  }

  void read_reference_on_base() {
    r_.expect_type(kReferenceOnBase, "reference");
    read_reference_on_base_body();
  }

  void read_references_on_base(const char* what) {
    const std::uint32_t count = r_.read_count(8, what);
    for (std::uint32_t i = 0; i < count; ++i) read_reference_on_base();
  }

  void read_content_entity_reference() {
    r_.read_base_with_graphics();
    r_.bits.read_unsigned_integer();  // local coordinate system
    if (r_.bits.read_boolean()) read_reference_data();
  }

  void read_markup_data() {
    auto& bits = r_.bits;
    const std::uint32_t linked_items = r_.read_count(8, "markup linked items");
    for (std::uint32_t i = 0; i < linked_items; ++i) {
      r_.expect_type(kMarkupLinkedItem, "markup linked item");
      read_content_entity_reference();
      if (bits.read_boolean()) read_reference_data();
      for (int flag = 0; flag < 4; ++flag) bits.read_boolean();
      r_.run_schema(kMarkupLinkedItem);
      r_.read_user_data();
    }
    const std::uint32_t leaders = r_.read_count(8, "leaders");
    for (std::uint32_t i = 0; i < leaders; ++i) {
      r_.expect_type(kLeader, "leader");
      r_.read_base_with_graphics();
      if (bits.read_boolean()) read_reference_on_base();
      if (bits.read_boolean()) read_reference_on_base();
      bits.read_unsigned_integer();  // tessellation + 1
      r_.run_schema(kLeader);
      r_.read_user_data();
    }
    const std::uint32_t markups = r_.read_count(8, "markups");
    for (std::uint32_t i = 0; i < markups; ++i) {
      r_.expect_type(kMarkup, "markup");
      r_.read_base_with_graphics();
      bits.read_unsigned_integer();  // type
      bits.read_unsigned_integer();  // sub-type
      read_references_on_base("markup linked items");
      read_references_on_base("markup leaders");
      bits.read_unsigned_integer();  // tessellation + 1
      r_.run_schema(kMarkup);
      r_.read_user_data();
    }
    const std::uint32_t annotations = r_.read_count(8, "annotation entities");
    for (std::uint32_t i = 0; i < annotations; ++i) read_annotation_entity();
  }

  void read_annotation_entity() {
    SectionReader::Nesting nesting(r_);
    const std::size_t at = r_.bits.bit_position();
    const std::uint32_t entity_type = r_.bits.read_unsigned_integer();
    r_.read_base_with_graphics();
    switch (entity_type) {
      case kAnnotationItem:
        read_reference_on_base();
        break;
      case kAnnotationSet: {
        const std::uint32_t count = r_.read_count(8, "annotation set members");
        for (std::uint32_t i = 0; i < count; ++i) read_annotation_entity();
        break;
      }
      case kAnnotationReference:
        read_references_on_base("annotation references");
        break;
      default:
        r_.unknown_type(entity_type, "annotation entity", at);
    }
    r_.run_schema(entity_type);
    r_.read_user_data();
  }

  void read_views() {
    const std::uint32_t count = r_.read_count(8, "views");
    for (std::uint32_t i = 0; i < count; ++i) read_view();
  }

  void read_view() {
    auto& bits = r_.bits;
    r_.expect_type(kView, "view");
    r_.read_base_with_graphics();
    read_references_on_base("view annotations");
    read_plane();
    if (bits.read_boolean()) read_scene_display_parameters();
    if (r_.version >= 8137) {
      bits.read_boolean();  // is annotation view
      bits.read_boolean();  // is default view
      bits.read_boolean();  // is direction
      read_references_on_base("view linked items");
      const std::uint32_t filters = r_.read_count(8, "view filters");
      for (std::uint32_t i = 0; i < filters; ++i) read_filter();
    }
    r_.run_schema(kView);
    r_.read_user_data();
  }

  void read_filter() {
    auto& bits = r_.bits;
    r_.expect_type(kFilter, "filter");
    r_.read_content_ref_base();
    bits.read_boolean();  // is active
    bits.read_boolean();  // layer filter: inclusive
    const std::uint32_t layers = r_.read_count(1, "filter layers");
    for (std::uint32_t i = 0; i < layers; ++i) bits.read_unsigned_integer();
    bits.read_boolean();  // entity filter: inclusive
    const std::uint32_t entities = r_.read_count(8, "filter entities");
    for (std::uint32_t i = 0; i < entities; ++i) {
      r_.expect_type(kEntityReference, "entity reference");
      read_content_entity_reference();
      r_.run_schema(kEntityReference);
      r_.read_user_data();
    }
    r_.run_schema(kFilter);
    r_.read_user_data();
  }

  void read_plane() {
    auto& bits = r_.bits;
    r_.expect_type(kSurfPlane, "plane");
    if (bits.read_boolean()) {
      r_.read_attribute_data();
      r_.read_name();
      bits.read_unsigned_integer();  // identifier
    }
    bits.read_unsigned_integer();  // extend info
    Transformation ignored;
    r_.read_cartesian_transformation(ignored);
    r_.read_doubles(4);  // domain
    r_.read_doubles(4);  // parameterisation
    r_.run_schema(kSurfPlane);
  }

  void read_scene_display_parameters() {
    auto& bits = r_.bits;
    r_.expect_type(kSceneDisplayParameters, "scene display parameters");
    r_.read_content_ref_base();
    bits.read_boolean();  // is active
    const std::uint32_t lights = r_.read_count(8, "lights");
    for (std::uint32_t i = 0; i < lights; ++i) read_light();
    if (bits.read_boolean()) read_camera();
    if (bits.read_boolean()) r_.read_doubles(3);  // rotation centre
    const std::uint32_t planes = r_.read_count(8, "clipping planes");
    for (std::uint32_t i = 0; i < planes; ++i) read_plane();
    bits.read_unsigned_integer();  // background style + 1
    bits.read_unsigned_integer();  // default style + 1
    const std::uint32_t pairs = r_.read_count(2, "per-type styles");
    for (std::uint32_t i = 0; i < pairs; ++i) {
      bits.read_unsigned_integer();
      bits.read_unsigned_integer();
    }
    if (r_.version >= 8137) bits.read_boolean();  // is absolute
    r_.run_schema(kSceneDisplayParameters);
  }

  void read_light() {
    const std::size_t at = r_.bits.bit_position();
    const std::uint32_t light_type = r_.bits.read_unsigned_integer();
    if (light_type < kAmbientLight || light_type > kSpotLight) r_.unknown_type(light_type, "light", at);
    r_.read_content_ref_base();
    for (int i = 0; i < 3; ++i) r_.bits.read_unsigned_integer();  // ambient, diffuse, specular colour + 1
    switch (light_type) {
      case kPointLight:
        r_.read_doubles(3 + 3);  // location, attenuations
        break;
      case kDirectionalLight:
        r_.read_doubles(3);
        if (r_.version >= 8030) r_.read_doubles(1);  // intensity
        break;
      case kSpotLight:
        r_.read_doubles(3 + 3 + 3 + 2);  // location, attenuations, direction, fall-off angle and exponent
        break;
      default:
        break;
    }
    r_.run_schema(light_type);
  }

  void read_camera() {
    r_.expect_type(kCamera, "camera");
    r_.read_content_ref_base();
    r_.bits.read_boolean();  // orthographic
    r_.read_doubles(9);      // position, look-at, up
    r_.read_doubles(6);      // field/scale x and y, aspect, near, far, zoom
    r_.run_schema(kCamera);
  }

  SectionReader& r_;
  FileStructure& fs_;
  TreeLinks& links_;
};

}  // namespace

void read_tree_section(SectionReader& reader, FileStructure& fs, TreeLinks& links) {
  TreeReader(reader, fs, links).read();
}

}  // namespace prc
