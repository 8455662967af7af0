#pragma once

#include "bit_reader.h"
#include "prc/model.h"
#include "schema.h"

#include <cstdint>
#include <span>
#include <string>

namespace prc {

// Bit reader of one inflated section plus the state the format carries
// through a section: the schema of its file structure, the file's authoring
// version, the "current name" that entities may inherit, and a nesting guard.
class SectionReader {
 public:
  SectionReader(std::span<const std::uint8_t> data, const Schema& schema, std::uint32_t authoring_version)
      : bits(data), schema(schema), version(authoring_version) {}

  BitReader bits;
  const Schema& schema;
  const std::uint32_t version;

  // An element count, checked against what the rest of the section can
  // hold (each element takes at least min_bits bits).
  std::uint32_t read_count(std::size_t min_bits, const char* what) {
    const std::uint32_t count = bits.read_unsigned_integer();
    if (std::size_t{count} * min_bits > bits.bits_left()) [[unlikely]]
      count_exceeds_data(count, what);
    return count;
  }

  // Reads a type code and checks it.
  void expect_type(std::uint32_t expected, const char* what) {
    const std::size_t at = bits.bit_position();
    const std::uint32_t found = bits.read_unsigned_integer();
    if (found != expected) [[unlikely]]
      unexpected_type(expected, found, what, at);
  }

  // The errors of the two above, out of line so that reading stays small.
  [[noreturn]] void count_exceeds_data(std::uint32_t count, const char* what) const;
  [[noreturn]] static void unexpected_type(std::uint32_t expected, std::uint32_t found, const char* what,
                                           std::size_t at);

  [[noreturn]] void unknown_type(std::uint32_t found, const char* what, std::size_t at) const {
    throw ParseError(std::string("unsupported ") + what + " of entity type " + std::to_string(found), at);
  }

  void run_schema(std::uint32_t entity_type) { schema.execute(entity_type, bits, schema_steps_left_); }

  void read_user_data() {
    const std::uint32_t bit_count = bits.read_unsigned_integer();
    bits.skip_bits(bit_count);
  }

  void read_attribute_data();
  std::string read_name();
  void read_content_base(std::string* name = nullptr);
  void read_content_ref_base(std::string* name = nullptr);
  void read_graphics();
  void read_base_with_graphics(std::string* name = nullptr);

  // A Cartesian transformation's behaviour and parts (no type code).
  void read_cartesian_transformation(Transformation& transformation);
  // A type-dispatched transformation (202 or 207) with its schema extension.
  Transformation read_transformation();

  void read_uuid() {
    for (int i = 0; i < 4; ++i) bits.read_unsigned_integer();
  }
  void read_doubles(int n) {
    for (int i = 0; i < n; ++i) bits.read_double();
  }

  // Guards recursion through nested entities (sets, annotation sets).
  class Nesting {
   public:
    explicit Nesting(SectionReader& reader) : reader_(reader) {
      if (++reader_.depth_ > kMaxDepth) throw ParseError("entities nest too deeply", reader_.bits.bit_position());
    }
    ~Nesting() { --reader_.depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    SectionReader& reader_;
  };

 private:
  static constexpr unsigned kMaxDepth = 64;
  // Schema instructions one section may execute in all.
  std::uint64_t schema_steps_left_ = 20'000'000;
  std::string current_name_;
  unsigned depth_ = 0;
};

}  // namespace prc
