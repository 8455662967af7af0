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
    r_.readContentBase();
    const std::uint32_t referenced = r_.readCount(4, "referenced file structures");
    for (std::uint32_t i = 0; i < referenced; ++i) r_.readUuid();
    bits.readDouble();  // tessellation chord-height ratio
    bits.readDouble();  // tessellation angle
    bits.readString();  // default font family
    each("fonts", [&] {
      bits.readString();           // name
      bits.readUnsignedInteger();  // character set
      const std::uint32_t keys = r_.readCount(9, "font keys");
      for (std::uint32_t k = 0; k < keys; ++k) {
        bits.readUnsignedInteger();  // size + 1
        bits.readCharacter();        // attributes
      }
    });
    each("colours", [&] { r_.readDoubles(3); });
    each("pictures", [&] { readPicture(); });
    each("texture definitions", [&] { readTextureDefinition(); });
    each("materials", [&] { readMaterial(); });
    each("line patterns", [&] { readLinePattern(); });
    each("styles", [&] { readStyle(); });
    each("fill patterns", [&] { readFillPattern(); });
    const std::uint32_t systems = r_.readCount(kMinEntityBits, "reference coordinate systems");
    for (std::uint32_t i = 0; i < systems; ++i) {
      try {
        fs_.coordinate_systems.push_back(readCoordinateSystem());
      } catch (const ParseError& e) {
        throw ParseError("reference coordinate system " + std::to_string(i) + ": " + e.description(), e.bitOffset());
      }
    }
    r_.runSchema(kGlobals);
    r_.readUserData();
  }

 private:
  // A counted list whose elements `read` parses, with errors naming the element.
  template <typename Read>
  void each(const char* what, Read&& read) {
    const std::uint32_t count = r_.readCount(kMinEntityBits, what);
    for (std::uint32_t i = 0; i < count; ++i) {
      try {
        read();
      } catch (const ParseError& e) {
        throw ParseError(std::string(what) + ", element " + std::to_string(i) + ": " + e.description(), e.bitOffset());
      }
    }
  }

  void skipDoubles(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) r_.bits.readDouble();
  }

  void readPicture() {
    auto& bits = r_.bits;
    r_.expectType(kPicture, "picture");
    r_.readContentBase();
    bits.readInteger();          // format
    bits.readUnsignedInteger();  // uncompressed file + 1
    bits.readUnsignedInteger();  // width in pixels
    bits.readUnsignedInteger();  // height in pixels
    r_.runSchema(kPicture);
  }

  void readTextureDefinition() {
    auto& bits = r_.bits;
    r_.expectType(kTextureDefinition, "texture definition");
    r_.readContentRefBase();
    bits.readUnsignedInteger();  // picture + 1
    const std::uint8_t dimension = bits.readCharacter();
    const std::size_t mapping_at = bits.bitPosition();
    if (bits.readInteger() == kMappingByOperator)
      throw ParseError("texture mapping by operator is not supported", mapping_at);
    bits.readUnsignedInteger();  // mapping attributes
    const std::uint32_t intensities = r_.readCount(2, "texture intensities");
    skipDoubles(intensities);
    const std::uint32_t components = r_.readCount(8, "texture components");
    for (std::uint32_t i = 0; i < components; ++i) bits.readCharacter();
    if (bits.readInteger() == kTextureFunctionBlend) r_.readDoubles(4);  // blend colour
    if (bits.readInteger() != 0) bits.readInteger();                     // RGB blend: source, then destination
    if (bits.readInteger() != 0) bits.readInteger();                     // alpha blend: source, then destination
    if (bits.readCharacter() & kApplyingModeAlphaTest) {
      bits.readInteger();  // alpha test
      bits.readDouble();   // its reference value
    }
    bits.readInteger();                     // wrapping mode S
    if (dimension > 1) bits.readInteger();  // T
    if (dimension > 2) bits.readInteger();  // R
    const std::size_t transformation_at = bits.bitPosition();
    if (bits.readBoolean()) throw ParseError("texture transformations are not supported", transformation_at);
    r_.runSchema(kTextureDefinition);
  }

  // A generic material (702) or a texture application (711).
  void readMaterial() {
    auto& bits = r_.bits;
    const std::size_t at = bits.bitPosition();
    const std::uint32_t material_type = bits.readUnsignedInteger();
    if (material_type != kMaterial && material_type != kTextureApplication)
      r_.unknownType(material_type, "material", at);
    r_.readContentRefBase();
    for (int i = 0; i < 4; ++i) bits.readUnsignedInteger();  // colours, or material, texture, next, UV set + 1
    if (material_type == kMaterial) r_.readDoubles(5);       // shininess and four alphas
    r_.runSchema(material_type);
  }

  void readLinePattern() {
    r_.expectType(kLinePattern, "line pattern");
    r_.readContentRefBase();
    const std::uint32_t lengths = r_.readCount(2, "line pattern lengths");
    skipDoubles(lengths);
    r_.bits.readDouble();   // phase
    r_.bits.readBoolean();  // real lengths
    r_.runSchema(kLinePattern);
  }

  void readStyle() {
    auto& bits = r_.bits;
    r_.expectType(kStyle, "style");
    r_.readContentRefBase();
    bits.readDouble();                                // line width
    bits.readBoolean();                               // pattern is a vector picture
    bits.readUnsignedInteger();                       // line pattern + 1
    bits.readBoolean();                               // colour is a material
    bits.readUnsignedInteger();                       // colour or material + 1
    for (int optional = 0; optional < 4; ++optional)  // transparency, three rendering parameters
      if (bits.readBoolean()) bits.readCharacter();
    r_.runSchema(kStyle);
  }

  void readFillPattern() {
    auto& bits = r_.bits;
    const std::size_t at = bits.bitPosition();
    const std::uint32_t pattern_type = bits.readUnsignedInteger();
    r_.readContentRefBase();
    bits.readUnsignedInteger();  // next pattern + 1
    switch (pattern_type) {
      case kDottingPattern:
        bits.readDouble();           // pitch
        bits.readBoolean();          // offset
        bits.readUnsignedInteger();  // colour + 1
        break;
      case kHatchingPattern: {
        const std::uint32_t lines = r_.readCount(6, "hatching lines");
        for (std::uint32_t i = 0; i < lines; ++i) {
          r_.readDoubles(5);           // start, direction, angle
          bits.readUnsignedInteger();  // style
        }
        break;
      }
      case kSolidPattern:
        bits.readBoolean();          // is a material
        bits.readUnsignedInteger();  // colour or material + 1
        break;
      case kPicturePattern:
        r_.readDoubles(2);  // dimensions
        throw ParseError("vector picture fill patterns are not supported", at);
      default:
        r_.unknownType(pattern_type, "fill pattern", at);
    }
    r_.runSchema(pattern_type);
  }

  std::unique_ptr<RepresentationItem> readCoordinateSystem() {
    r_.expectType(type::kCoordinateSystem, "coordinate system");
    auto system = std::make_unique<RepresentationItem>();
    system->type = type::kCoordinateSystem;
    r_.readBaseWithGraphics(&system->name);
    r_.bits.readUnsignedInteger();  // its own local coordinate system + 1
    r_.bits.readUnsignedInteger();  // tessellation + 1
    system->transformation = r_.readTransformation();
    r_.runSchema(type::kCoordinateSystem);
    r_.readUserData();
    return system;
  }

  SectionReader& r_;
  FileStructure& fs_;
};

}  // namespace

void readGlobalsSection(SectionReader& reader, FileStructure& fs) {
  GlobalsReader(reader, fs).read();
}

}  // namespace prc
