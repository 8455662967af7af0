#include "section_reader.h"

namespace prc {

namespace {
constexpr std::uint32_t kAttributeType = 201;
}

// Attributes: titled lists of keys with typed values; read to be skipped.
void SectionReader::countExceedsData(std::uint32_t count, const char* what) const {
  throw ParseError(std::string(what) + ": count " + std::to_string(count) + " exceeds the data left",
                   bits.bitPosition());
}

void SectionReader::unexpectedType(std::uint32_t expected, std::uint32_t found, const char* what, std::size_t at) {
  throw ParseError(
      std::string(what) + ": expected entity type " + std::to_string(expected) + ", found " + std::to_string(found),
      at);
}

void SectionReader::readAttributeData() {
  const std::uint32_t count = readCount(2, "attributes");
  for (std::uint32_t i = 0; i < count; ++i) {
    expectType(kAttributeType, "attribute");
    auto readEntry = [this] {
      if (bits.readBoolean())
        bits.readUnsignedInteger();
      else
        bits.skipString();
    };
    readEntry();  // title
    const std::uint32_t keys = readCount(3, "attribute keys");
    for (std::uint32_t k = 0; k < keys; ++k) {
      readEntry();
      const std::size_t at = bits.bitPosition();
      const std::uint32_t value_type = bits.readUnsignedInteger();
      switch (value_type) {
        case 1:
          bits.readInteger();
          break;
        case 2:
          bits.readDouble();
          break;
        case 3:
          bits.readUnsignedInteger();
          break;
        case 4:
          bits.skipString();
          break;
        case 5:
          bits.readUnsignedInteger();
          bits.readUnsignedInteger();
          break;
        default:
          throw ParseError("attribute key of unknown value type " + std::to_string(value_type), at);
      }
    }
  }
}

std::string SectionReader::readName() {
  if (!bits.readBoolean()) current_name_ = bits.readString();
  return current_name_;
}

void SectionReader::readContentBase(std::string* name) {
  readAttributeData();
  std::string read = readName();
  if (name) *name = std::move(read);
}

void SectionReader::readContentRefBase(std::string* name) {
  readContentBase(name);
  bits.readUnsignedInteger();  // CAD identifier
  bits.readUnsignedInteger();  // CAD persistent identifier
  bits.readUnsignedInteger();  // unique identifier
}

void SectionReader::readGraphics() {
  if (bits.readBoolean()) return;  // same as the current graphics
  bits.readUnsignedInteger();      // layer + 1
  bits.readUnsignedInteger();      // style + 1
  bits.readUnsignedShort();        // behaviour
}

void SectionReader::readBaseWithGraphics(std::string* name) {
  readContentRefBase(name);
  readGraphics();
  runSchema(2);
}

}  // namespace prc
