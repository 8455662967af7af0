/*
 * Reads the header parts that entities share: skipped attributes, a name that may repeat the
 * previous one, three identifiers, graphics, and a schema extension. Each part is read in stream
 * order. read_base_with_graphics chains the others, so callers get the whole header from one call.
 */
#include "section_reader.h"

namespace prc {

namespace {
// The type code that each attribute must start with.
constexpr std::uint32_t kAttributeType = 201;
}

// Attributes: titled lists of keys with typed values; read to be skipped.
void SectionReader::count_exceeds_data(std::uint32_t count, const char* what) const {
  // The message gives the count, and the position is the one after the count was read.
  throw ParseError(std::string(what) + ": count " + std::to_string(count) + " exceeds the data left",
                   bits.bit_position());
}

void SectionReader::unexpected_type(std::uint32_t expected, std::uint32_t found, const char* what, std::size_t at) {
  throw ParseError(
      std::string(what) + ": expected entity type " + std::to_string(expected) + ", found " + std::to_string(found),
      at);
}

void SectionReader::read_attribute_data() {
  // Each attribute takes at least two bits, which bounds the count before the loop runs.
  const std::uint32_t count = read_count(2, "attributes");
  for (std::uint32_t i = 0; i < count; ++i) {
    expect_type(kAttributeType, "attribute");
    // An entry starts with a flag: when set, the entry is an unsigned integer, otherwise a string
    // to skip.
    auto read_entry = [this] {
      if (bits.read_boolean())
        bits.read_unsigned_integer();
      else
        bits.skip_string();
    };
    read_entry();  // title
    const std::uint32_t keys = read_count(3, "attribute keys");
    for (std::uint32_t k = 0; k < keys; ++k) {
      read_entry();
      // The position is taken before the value type so that an error points at the type itself.
      const std::size_t at = bits.bit_position();
      const std::uint32_t value_type = bits.read_unsigned_integer();
      switch (value_type) {
        case 1:
          bits.read_integer();
          break;
        case 2:
          bits.read_double();
          break;
        case 3:
          bits.read_unsigned_integer();
          break;
        case 4:
          bits.skip_string();
          break;
        case 5:
          // Value type 5 holds two unsigned integers.
          bits.read_unsigned_integer();
          bits.read_unsigned_integer();
          break;
        default:
          throw ParseError("attribute key of unknown value type " + std::to_string(value_type), at);
      }
    }
  }
}

std::string SectionReader::read_name() {
  // A set flag reuses the last name read in this section; otherwise the new name becomes current
  // for later entities.
  if (!bits.read_boolean()) current_name_ = bits.read_string();
  return current_name_;
}

void SectionReader::read_content_base(std::string* name) {
  read_attribute_data();
  std::string read = read_name();
  // A null pointer discards the name, although it is still read and kept as current.
  if (name) *name = std::move(read);
}

void SectionReader::read_content_ref_base(std::string* name) {
  read_content_base(name);
  bits.read_unsigned_integer();  // CAD identifier
  bits.read_unsigned_integer();  // CAD persistent identifier
  bits.read_unsigned_integer();  // unique identifier
}

void SectionReader::read_graphics() {
  if (bits.read_boolean()) return;  // same as the current graphics
  bits.read_unsigned_integer();     // layer + 1
  bits.read_unsigned_integer();     // style + 1
  bits.read_unsigned_short();       // behaviour
}

void SectionReader::read_base_with_graphics(std::string* name) {
  read_content_ref_base(name);
  read_graphics();
  // The schema definition for entity type 2, if any, runs at this point because the stream is read
  // strictly in order.
  run_schema(2);
}

}  // namespace prc
