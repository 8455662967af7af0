// Readers of the bit-packed and Huffman-coded number arrays used by highly
// compressed tessellations.
#pragma once

#include "bit_reader.h"

#include <array>
#include <cstdint>
#include <vector>

namespace prc {

// Reads a run of fields of at most 32 bits each, each from a 64-bit window
// at its own position (one unaligned load, no refill bookkeeping). The
// caller checks the whole run's length with BitReader::require() first;
// sync() moves the reader to the end of what was read (also before
// reporting an error).
class FieldReader {
 public:
  explicit FieldReader(BitReader& reader) noexcept : reader_(reader), position_(reader.bit_position()) {}
  FieldReader(const FieldReader&) = delete;
  FieldReader& operator=(const FieldReader&) = delete;

  std::uint32_t read(unsigned n) {
    const std::uint64_t window = reader_.peek_bits_at(position_);
    position_ += n;
    // Two shifts, so that n == 0 gives 0.
    return static_cast<std::uint32_t>((window >> 1) >> (63 - n));
  }

  bool read_bit() { return read(1) != 0; }

  // A read_integer_with_variable_bit_number field of n bits (n <= 32),
  // without branches: the sign bit, then n - 1 bits of magnitude (0 and 1
  // bit give 0).
  std::int32_t read_sign_magnitude(unsigned n) {
    const std::uint64_t window = reader_.peek_bits_at(position_);
    position_ += n;
    const std::uint64_t magnitude = ((window << 1) >> 2) >> (63 - n);
    const std::uint64_t negative = 0 - (window >> 63);
    return static_cast<std::int32_t>((magnitude ^ negative) - negative);
  }

  std::size_t bits_left() const noexcept { return reader_.bit_count() - position_; }

  void sync() { reader_.skip_bits(position_ - reader_.bit_position()); }

 private:
  BitReader& reader_;
  std::size_t position_;
};

// The value of a read_integer_with_variable_bit_number field from its raw bits.
inline std::int32_t sign_magnitude(std::uint32_t raw, unsigned bits) {
  if (bits <= 1) return 0;
  const auto magnitude = static_cast<std::int32_t>(raw & ((1u << (bits - 1)) - 1));
  return (raw >> (bits - 1)) & 1u ? -magnitude : magnitude;
}

// Working memory of the array readers, kept from one array to the next so
// that reading many small arrays allocates nothing.
struct CodedArrayScratch {
  // A lookup table entry over the next bits of a coded block: one leaf,
  // two leaves whose codes both lie within those bits, or the tree node
  // where a longer code goes on.
  struct Entry {
    std::int32_t first;        // the value of a leaf, or the node (> 0; 0 for an invalid code)
    std::int32_t second;       // the value of the next leaf when `symbols` is 2
    std::uint8_t length;       // bits of the first code (of the path to the node)
    std::uint8_t both_length;  // bits of all the codes the entry gives
    std::uint8_t symbols;      // values it gives: 1 or 2
    bool leaf;                 // false: a longer code, walked in the tree
  };
  std::vector<std::uint8_t> bytes;                 // the coded block
  std::vector<std::array<std::int32_t, 2>> nodes;  // the code tree
  std::vector<std::int32_t> values;                // of its leaves
  std::vector<Entry> table;
  std::vector<std::int32_t> widths;  // of integer and index arrays

  // Frees the buffers grown for a large array (whose reading paid for
  // them), so that they do not add to the memory of what follows.
  void release_large() {
    constexpr std::size_t kKeptBytes = 4 * 1024;
    if (bytes.capacity() > kKeptBytes) std::vector<std::uint8_t>().swap(bytes);
    if (widths.capacity() * sizeof(std::int32_t) > kKeptBytes) std::vector<std::int32_t>().swap(widths);
    if (nodes.capacity() * sizeof(nodes[0]) > kKeptBytes) std::vector<std::array<std::int32_t, 2>>().swap(nodes);
    if (values.capacity() * sizeof(std::int32_t) > kKeptBytes) std::vector<std::int32_t>().swap(values);
    if (table.capacity() * sizeof(Entry) > kKeptBytes) std::vector<Entry>().swap(table);
  }
};

// Fixed-width signed number: one sign bit (1 = negative), then bits-1 bits of
// magnitude, most significant first. Zero bits give 0. More than 32 bits is
// malformed.
std::int32_t read_integer_with_variable_bit_number(BitReader& reader, unsigned bits);

// Array of small numbers, either stored raw or Huffman-coded.
//   raw:   UnsignedInteger count, then count Characters (or, with
//          raw_is_short, count two-Character little-endian shorts);
//   coded: UnsignedInteger word count W (0 = empty), W 32-bit words as four
//          Characters each, least significant first, then UnsignedInteger
//          bits used in the last word. The words form a least-significant-bit
//          first stream holding the code table and the codes.
// value_bits is the width of a value inside the code table. With sign_extend
// the values are two's complement numbers of that width (and raw Characters
// are signed bytes). Element counts are checked against the data available
// before anything is allocated.
void read_coded_array(BitReader& reader, bool coded, unsigned value_bits, bool raw_is_short, bool sign_extend,
                      std::vector<std::int32_t>& out, CodedArrayScratch& scratch);

// Boolean is_compressed, then a read_coded_array of Characters.
void read_character_array(BitReader& reader, unsigned value_bits, std::vector<std::int32_t>& out,
                          CodedArrayScratch& scratch);

// Boolean is_compressed, then a read_coded_array of shorts (unsigned values).
void read_short_array(BitReader& reader, unsigned value_bits, std::vector<std::int32_t>& out,
                      CodedArrayScratch& scratch);

// A CharacterArray(6) of bit counts, then one read_integer_with_variable_bit_number
// per count.
void read_compressed_integer_array(BitReader& reader, std::vector<std::int32_t>& out, CodedArrayScratch& scratch);

// Difference-coded indices: a coded array of signed bit-count differences,
// then the first value and the differences of the following values, each
// with the running bit count. With has_flag the form is given by a leading
// Boolean, otherwise by `coded`.
void read_compressed_indice_array(BitReader& reader, bool has_flag, bool coded, std::vector<std::int32_t>& out,
                                  CodedArrayScratch& scratch);

}  // namespace prc
