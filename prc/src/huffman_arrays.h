// Readers of the bit-packed and Huffman-coded number arrays used by highly
// compressed tessellations.
#pragma once

#include "bit_reader.h"

#include <cstdint>
#include <vector>

namespace prc {

// Fixed-width signed number: one sign bit (1 = negative), then bits-1 bits of
// magnitude, most significant first. Zero bits give 0. More than 32 bits is
// malformed.
std::int32_t readIntegerWithVariableBitNumber(BitReader& reader, unsigned bits);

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
void readCodedArray(BitReader& reader, bool coded, unsigned value_bits, bool raw_is_short, bool sign_extend,
                    std::vector<std::int32_t>& out);

// Boolean is_compressed, then a readCodedArray of Characters.
void readCharacterArray(BitReader& reader, unsigned value_bits, std::vector<std::int32_t>& out);

// Boolean is_compressed, then a readCodedArray of shorts (unsigned values).
void readShortArray(BitReader& reader, unsigned value_bits, std::vector<std::int32_t>& out);

// A CharacterArray(6) of bit counts, then one readIntegerWithVariableBitNumber
// per count.
void readCompressedIntegerArray(BitReader& reader, std::vector<std::int32_t>& out);

// Difference-coded indices: a coded array of signed bit-count differences,
// then the first value and the differences of the following values, each
// with the running bit count. With has_flag the form is given by a leading
// Boolean, otherwise by `coded`.
void readCompressedIndiceArray(BitReader& reader, bool has_flag, bool coded, std::vector<std::int32_t>& out);

}  // namespace prc
