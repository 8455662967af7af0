// The globals section after its schema and type code: the graphic tables a
// mesh reader does not need, parsed field by field to reach the reference
// coordinate systems at its end, which items name as their local coordinate
// systems.

#include "sections.h"

#include <string>

namespace prc {

namespace {

constexpr std::uint32_t kGlobals = 303;
constexpr std::uint32_t kStyle = 701;
constexpr std::uint32_t kMaterial = 702;
constexpr std::uint32_t kPicture = 703;
constexpr std::uint32_t kTextureApplication = 711;
constexpr std::uint32_t kTextureDefinition = 712;
constexpr std::uint32_t kLinePattern = 721;
constexpr std::uint32_t kDottingPattern = 723;
constexpr std::uint32_t kHatchingPattern = 724;
constexpr std::uint32_t kSolidPattern = 725;
constexpr std::uint32_t kPicturePattern = 726;

// Texture definition values that announce further fields.
constexpr std::int32_t kMappingByOperator = 3;
constexpr std::int32_t kTextureFunctionBlend = 3;
constexpr std::uint8_t kApplyingModeAlphaTest = 0x02;

// The fewest bits an entity of a list can take; bounds the counts read.
constexpr std::size_t kMinEntityBits = 8;

class GlobalsReader {
 public:
  GlobalsReader(SectionReader& reader, FileStructure& fs) : r_(reader), fs_(fs) {}

  void read() {
    auto& bits = r_.bits;
    r_.read_content_base();
    const std::uint32_t referenced = r_.read_count(4, "referenced file structures");
    for (std::uint32_t i = 0; i < referenced; ++i) r_.read_uuid();
    bits.read_double();  // tessellation chord-height ratio
    bits.read_double();  // tessellation angle
    bits.read_string();  // default font family
    each("fonts", [&] {
      bits.read_string();            // name
      bits.read_unsigned_integer();  // character set
      const std::uint32_t keys = r_.read_count(9, "font keys");
      for (std::uint32_t k = 0; k < keys; ++k) {
        bits.read_unsigned_integer();  // size + 1
        bits.read_character();         // attributes
      }
    });
    each("colours", [&] { r_.read_doubles(3); });
    each("pictures", [&] { read_picture(); });
    each("texture definitions", [&] { read_texture_definition(); });
    each("materials", [&] { read_material(); });
    each("line patterns", [&] { read_line_pattern(); });
    each("styles", [&] { read_style(); });
    each("fill patterns", [&] { read_fill_pattern(); });
    const std::uint32_t systems = r_.read_count(kMinEntityBits, "reference coordinate systems");
    for (std::uint32_t i = 0; i < systems; ++i) {
      try {
        fs_.coordinate_systems.push_back(read_coordinate_system());
      } catch (const ParseError& e) {
        throw ParseError("reference coordinate system " + std::to_string(i) + ": " + e.description(), e.bit_offset());
      }
    }
    r_.run_schema(kGlobals);
    r_.read_user_data();
  }

 private:
  // A counted list whose elements `read` parses, with errors naming the element.
  template <typename Read>
  void each(const char* what, Read&& read) {
    const std::uint32_t count = r_.read_count(kMinEntityBits, what);
    for (std::uint32_t i = 0; i < count; ++i) {
      try {
        read();
      } catch (const ParseError& e) {
        throw ParseError(std::string(what) + ", element " + std::to_string(i) + ": " + e.description(), e.bit_offset());
      }
    }
  }

  void skip_doubles(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) r_.bits.read_double();
  }

  void read_picture() {
    auto& bits = r_.bits;
    r_.expect_type(kPicture, "picture");
    r_.read_content_base();
    bits.read_integer();           // format
    bits.read_unsigned_integer();  // uncompressed file + 1
    bits.read_unsigned_integer();  // width in pixels
    bits.read_unsigned_integer();  // height in pixels
    r_.run_schema(kPicture);
  }

  void read_texture_definition() {
    auto& bits = r_.bits;
    r_.expect_type(kTextureDefinition, "texture definition");
    r_.read_content_ref_base();
    bits.read_unsigned_integer();  // picture + 1
    const std::uint8_t dimension = bits.read_character();
    const std::size_t mapping_at = bits.bit_position();
    if (bits.read_integer() == kMappingByOperator)
      throw ParseError("texture mapping by operator is not supported", mapping_at);
    bits.read_unsigned_integer();  // mapping attributes
    const std::uint32_t intensities = r_.read_count(2, "texture intensities");
    skip_doubles(intensities);
    const std::uint32_t components = r_.read_count(8, "texture components");
    for (std::uint32_t i = 0; i < components; ++i) bits.read_character();
    if (bits.read_integer() == kTextureFunctionBlend) r_.read_doubles(4);  // blend colour
    if (bits.read_integer() != 0) bits.read_integer();                     // RGB blend: source, then destination
    if (bits.read_integer() != 0) bits.read_integer();                     // alpha blend: source, then destination
    if (bits.read_character() & kApplyingModeAlphaTest) {
      bits.read_integer();  // alpha test
      bits.read_double();   // its reference value
    }
    bits.read_integer();                     // wrapping mode S
    if (dimension > 1) bits.read_integer();  // T
    if (dimension > 2) bits.read_integer();  // R
    const std::size_t transformation_at = bits.bit_position();
    if (bits.read_boolean()) throw ParseError("texture transformations are not supported", transformation_at);
    r_.run_schema(kTextureDefinition);
  }

  // A generic material (702) or a texture application (711).
  void read_material() {
    auto& bits = r_.bits;
    const std::size_t at = bits.bit_position();
    const std::uint32_t material_type = bits.read_unsigned_integer();
    if (material_type != kMaterial && material_type != kTextureApplication)
      r_.unknown_type(material_type, "material", at);
    r_.read_content_ref_base();
    for (int i = 0; i < 4; ++i) bits.read_unsigned_integer();  // colours, or material, texture, next, UV set + 1
    if (material_type == kMaterial) r_.read_doubles(5);        // shininess and four alphas
    r_.run_schema(material_type);
  }

  void read_line_pattern() {
    r_.expect_type(kLinePattern, "line pattern");
    r_.read_content_ref_base();
    const std::uint32_t lengths = r_.read_count(2, "line pattern lengths");
    skip_doubles(lengths);
    r_.bits.read_double();   // phase
    r_.bits.read_boolean();  // real lengths
    r_.run_schema(kLinePattern);
  }

  void read_style() {
    auto& bits = r_.bits;
    r_.expect_type(kStyle, "style");
    r_.read_content_ref_base();
    bits.read_double();                               // line width
    bits.read_boolean();                              // pattern is a vector picture
    bits.read_unsigned_integer();                     // line pattern + 1
    bits.read_boolean();                              // colour is a material
    bits.read_unsigned_integer();                     // colour or material + 1
    for (int optional = 0; optional < 4; ++optional)  // transparency, three rendering parameters
      if (bits.read_boolean()) bits.read_character();
    r_.run_schema(kStyle);
  }

  void read_fill_pattern() {
    auto& bits = r_.bits;
    const std::size_t at = bits.bit_position();
    const std::uint32_t pattern_type = bits.read_unsigned_integer();
    r_.read_content_ref_base();
    bits.read_unsigned_integer();  // next pattern + 1
    switch (pattern_type) {
      case kDottingPattern:
        bits.read_double();            // pitch
        bits.read_boolean();           // offset
        bits.read_unsigned_integer();  // colour + 1
        break;
      case kHatchingPattern: {
        const std::uint32_t lines = r_.read_count(6, "hatching lines");
        for (std::uint32_t i = 0; i < lines; ++i) {
          r_.read_doubles(5);            // start, direction, angle
          bits.read_unsigned_integer();  // style
        }
        break;
      }
      case kSolidPattern:
        bits.read_boolean();           // is a material
        bits.read_unsigned_integer();  // colour or material + 1
        break;
      case kPicturePattern:
        r_.read_doubles(2);  // dimensions
        throw ParseError("vector picture fill patterns are not supported", at);
      default:
        r_.unknown_type(pattern_type, "fill pattern", at);
    }
    r_.run_schema(pattern_type);
  }

  std::unique_ptr<RepresentationItem> read_coordinate_system() {
    r_.expect_type(type::kCoordinateSystem, "coordinate system");
    auto system = std::make_unique<RepresentationItem>();
    system->type = type::kCoordinateSystem;
    r_.read_base_with_graphics(&system->name);
    r_.bits.read_unsigned_integer();  // its own local coordinate system + 1
    r_.bits.read_unsigned_integer();  // tessellation + 1
    system->transformation = r_.read_transformation();
    r_.run_schema(type::kCoordinateSystem);
    r_.read_user_data();
    return system;
  }

  SectionReader& r_;
  FileStructure& fs_;
};

}  // namespace

void read_globals_section(SectionReader& reader, FileStructure& fs) {
  GlobalsReader(reader, fs).read();
}

}  // namespace prc
