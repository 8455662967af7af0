// Number arrays of highly compressed tessellations: raw and Huffman-coded
// forms, and the faults they must reject.

#include "bit_reader.h"
#include "huffman_arrays.h"
#include "prc_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using prcwriter::BitWriter;

// Bits of a coded block, least significant bit first.
struct LsbBits {
  // Bytes grow one zeroed byte whenever count reaches a multiple of 8, so count is the exact
  // number of bits written and the last byte's unused high bits stay 0.
  std::vector<std::uint8_t> bytes;
  std::size_t count = 0;
  // Writes the low `width` bits of value, lowest first, each at bit count % 8 of the last byte: on
  // an empty block put(0b110, 3) gives byte 0x06 and count 3, and the next put starts at bit 3.
  void put(std::uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) {
      if (count % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1u) bytes.back() |= static_cast<std::uint8_t>(1u << (count % 8));
      ++count;
    }
  }
};

// One code-table entry: the value it decodes to, its code bits and the code's length in bits.
struct Leaf {
  std::uint32_t value;
  std::uint32_t code;
  unsigned length;
};

// The bits of a coded block: code table, element count, codes.
LsbBits coded_block(unsigned value_bits, unsigned length_bits, const std::vector<Leaf>& leaves,
                    const std::vector<int>& symbols, std::uint32_t count) {
  LsbBits s;
  // The leaf count takes value_bits + 1 bits, so 2-bit values allow up to 7 leaves and 6-bit
  // values up to 127.
  s.put(static_cast<std::uint32_t>(leaves.size()), value_bits + 1);
  // The code length width goes in 8 bits, so widths over 32, like 40, can still be written.
  s.put(length_bits, 8);
  for (const Leaf& leaf : leaves) {
    s.put(leaf.value, value_bits);
    s.put(leaf.length, length_bits);
    // In the table the code is written lowest bit first like any other field, while the element
    // codes below go out from their most significant bit.
    s.put(leaf.code, leaf.length);
  }
  // The count is written apart from symbols, so a block can claim more or fewer elements than it
  // has codes, as the malformed cases need.
  s.put(count, 32);
  for (const int symbol : symbols) {
    const Leaf& leaf = leaves[static_cast<std::size_t>(symbol)];
    // Runs i from length - 1 down to 0; a zero-length code emits no bits.
    for (unsigned i = leaf.length; i-- > 0;) s.put((leaf.code >> i) & 1u, 1);
  }
  return s;
}

// Writes the first `words` words of a block as a coded array (without its
// is_compressed flag): the word count, the words, the bits used in the
// last word.
void write_words(BitWriter& w, LsbBits s, std::size_t words) {
  // Truncates a longer block to whole words, or pads its last word with zero bytes.
  s.bytes.resize(words * 4, 0);
  w.unsigned_integer(static_cast<std::uint32_t>(words));
  for (const std::uint8_t byte : s.bytes) w.character(byte);
  // Bits used in the last word: a 138-bit block in 5 words gives 138 - 128 = 10; when the block is
  // cut short the difference is over 32 and is capped at 32.
  w.unsigned_integer(static_cast<std::uint32_t>(std::min<std::size_t>(s.count - (words - 1) * 32, 32)));
}

void write_coded(BitWriter& w, unsigned value_bits, unsigned length_bits, const std::vector<Leaf>& leaves,
                 const std::vector<int>& symbols, std::uint32_t count) {
  const LsbBits s = coded_block(value_bits, length_bits, leaves, symbols, count);
  // Rounds up to whole words: 138 bits take 5 words.
  write_words(w, s, (s.count + 31) / 32);
}

// Passes true where the raw tests pass false, because write_words leaves out the flag bit and the
// stream starts at the word count.
std::vector<std::int32_t> decode(const BitWriter& w, unsigned value_bits, bool sign_extend) {
  prc::BitReader reader(w.bytes());
  prc::CodedArrayScratch scratch;
  std::vector<std::int32_t> out;
  prc::read_coded_array(reader, true, value_bits, false, sign_extend, out, scratch);
  return out;
}

// Codes 1, 01, 00 for three symbols.
const std::vector<Leaf> kThreeLeaves = {{3, 0b1, 1}, {1, 0b01, 2}, {2, 0b00, 2}};

// A width of n bits is a sign bit above an (n - 1)-bit magnitude: 0b1101 is sign 1, magnitude 5,
// so -5.
TEST(HuffmanArrays, FixedWidthIntegersAreSignAndMagnitude) {
  BitWriter w;
  w.bits(0b0101, 4);  // +5
  w.bits(0b1101, 4);  // -5
  w.bits(0b1, 1);     // -0
  w.bits(0xFFFFFFFFu, 32);
  prc::BitReader r(w.bytes());
  EXPECT_EQ(prc::read_integer_with_variable_bit_number(r, 4), 5);
  EXPECT_EQ(prc::read_integer_with_variable_bit_number(r, 4), -5);
  EXPECT_EQ(prc::read_integer_with_variable_bit_number(r, 1), 0);
  // A width of 0 reads no bits and yields 0, so the 32 ones that follow are still there for the
  // next read.
  EXPECT_EQ(prc::read_integer_with_variable_bit_number(r, 0), 0);
  // With 32 bits the magnitude is 31 ones, so the sign bit gives -0x7FFFFFFF.
  EXPECT_EQ(prc::read_integer_with_variable_bit_number(r, 32), -0x7FFFFFFF);
  EXPECT_THROW(prc::read_integer_with_variable_bit_number(r, 33), prc::ParseError);
}

// Each raw array is a false flag bit, an element count, then one byte per character or two per
// short, low byte first.
TEST(HuffmanArrays, RawFormsReadCharactersAndLittleEndianShorts) {
  BitWriter w;
  w.bit(false);
  w.unsigned_integer(2);
  w.character(0x05);
  w.character(0xFE);
  w.bit(false);
  w.unsigned_integer(1);
  w.character(0x34);
  w.character(0x12);
  prc::BitReader r(w.bytes());
  prc::CodedArrayScratch scratch;
  std::vector<std::int32_t> characters, shorts;
  prc::read_character_array(r, 6, characters, scratch);
  prc::read_short_array(r, 16, shorts, scratch);
  EXPECT_EQ(characters, (std::vector<std::int32_t>{5, 0xFE}));
  EXPECT_EQ(shorts, (std::vector<std::int32_t>{0x1234}));
}

// Raw elements are taken several from each window of the stream: every
// length around the window sizes, at every bit offset, close to the end
// of the data, and the reader is left right after them.
TEST(HuffmanArrays, RawFormsReadEveryLengthAtEveryOffset) {
  // The leading padding of `offset` bits puts the array at every bit position within a byte.
  for (unsigned offset = 0; offset < 8; ++offset) {
    for (std::uint32_t size = 0; size <= 17; ++size) {
      for (const bool as_shorts : {false, true}) {
        for (const bool sign_extend : {false, true}) {
          SCOPED_TRACE(testing::Message()
                       << "offset " << offset << ", " << size << (as_shorts ? " shorts" : " characters")
                       << (sign_extend ? ", signed" : ""));
          BitWriter w;
          w.bits(0, offset);
          w.unsigned_integer(size);
          std::vector<std::int32_t> expected;
          for (std::uint32_t i = 0; i < size; ++i) {
            // Bytes vary per element and wrap mod 256: element 1 has low 0x83 + 37 = 0xA8 and high
            // 0xF1 - 29 = 0xD4.
            const auto low = static_cast<std::uint8_t>(0x83 + 37 * i);
            const auto high = static_cast<std::uint8_t>(0xF1 - 29 * i);
            w.character(low);
            if (as_shorts) w.character(high);
            // Shorts are expected unsigned even when sign_extend is set, e.g. 0xF183 for element
            // 0; characters are sign-extended only when asked, so 0x83 becomes -125.
            expected.push_back(as_shorts ? low | (high << 8) : sign_extend ? static_cast<std::int8_t>(low) : low);
          }
          w.bits(0b101, 3);  // what follows the array
          prc::BitReader r(w.bytes());
          r.skip_bits(offset);
          prc::CodedArrayScratch scratch;
          std::vector<std::int32_t> out;
          prc::read_coded_array(r, false, 8, as_shorts, sign_extend, out, scratch);
          EXPECT_EQ(out, expected);
          // The trailing 0b101 shows the reader stops right after the last element.
          EXPECT_EQ(r.read_bits(3), 0b101u);
        }
      }
    }
  }
}

TEST(HuffmanArrays, CodedArrayDecodesCodesFromTheirFirstBit) {
  BitWriter w;
  // Symbols index kThreeLeaves, so symbol 0 decodes to 3, 1 to 1 and 2 to 2.
  const std::vector<int> symbols = {0, 1, 2, 0, 0, 2, 1};
  write_coded(w, 2, 5, kThreeLeaves, symbols, 7);
  EXPECT_EQ(decode(w, 2, false), (std::vector<std::int32_t>{3, 1, 2, 3, 3, 2, 1}));
}

TEST(HuffmanArrays, LongArraysAndLongCodesUseTheTableAndTheTree) {
  // Codes 1, 01, 001, ..., 0...01 (20 bits), 0...00 (20 bits).
  std::vector<Leaf> leaves;
  // Leaf i has code 1 in i + 1 bits, i.e. i zeros then a 1 read from the first bit, and value i,
  // so the decoded values equal the symbols.
  for (unsigned i = 0; i < 20; ++i) leaves.push_back({i, 1, i + 1});
  leaves.push_back({20, 0, 20});
  std::vector<int> symbols;
  std::vector<std::int32_t> expected;
  for (int i = 0; i < 3000; ++i) {
    // 7 shares a factor with 21, so the symbols cycle 0, 7, 14, whose codes are 1, 8 and 15 bits
    // long.
    const int symbol = (i * 7) % 21;
    symbols.push_back(symbol);
    expected.push_back(symbol);
  }
  BitWriter w;
  write_coded(w, 6, 5, leaves, symbols, static_cast<std::uint32_t>(symbols.size()));
  EXPECT_EQ(decode(w, 6, false), expected);
}

// Codes 1, 01, ..., 0...01 (32 bits), 0...0 (32 bits): every length up to
// the longest, within and beyond the lookup table (1 to 10 bits wide,
// depending on the element count), with leaf fields of several widths.
TEST(HuffmanArrays, CodesOfEveryLengthDecodeWithAnyLeafFieldWidths) {
  std::vector<Leaf> leaves;
  // 33 leaves need a 6-bit leaf count, which every case's value_bits + 1 gives, and the 32-bit
  // lengths need length fields of at least 6 bits.
  for (unsigned i = 0; i < 32; ++i) leaves.push_back({i, 1, i + 1});
  leaves.push_back({32, 0, 32});
  struct Case {
    unsigned value_bits;
    unsigned length_bits;
    std::uint32_t count;
  };
  for (const Case c : {Case{6, 6, 40}, Case{6, 6, 3000}, Case{8, 17, 3000}, Case{16, 10, 3000}, Case{6, 26, 200}}) {
    SCOPED_TRACE(testing::Message() << c.value_bits << "-bit values, " << c.length_bits << "-bit lengths, " << c.count
                                    << " elements");
    std::vector<int> symbols;
    std::vector<std::int32_t> expected;
    for (std::uint32_t i = 0; i < c.count; ++i) {
      // 5 and 33 have no common factor, so every run of 33 elements uses all 33 codes once.
      const int symbol = static_cast<int>((i * 5) % 33);
      symbols.push_back(symbol);
      expected.push_back(symbol);
    }
    BitWriter w;
    write_coded(w, c.value_bits, c.length_bits, leaves, symbols, c.count);
    EXPECT_EQ(decode(w, c.value_bits, false), expected);
  }
}

// A block cut after any of its words ends within a leaf's value, length or
// code, or the element count: the error names that field.
TEST(HuffmanArrays, CodeTablesCutShortNameTheFieldThatRunsPast) {
  std::vector<Leaf> leaves;
  for (unsigned i = 0; i < 32; ++i) leaves.push_back({i, 1, i + 1});
  leaves.push_back({32, 0, 32});
  constexpr unsigned kLengthBits = 10;
  for (const unsigned value_bits : {6u, 16u}) {  // the leaf header in one peek or field by field
    // Where each field ends, in the order read.
    std::vector<std::pair<std::size_t, const char*>> field_ends;
    // The header before the first leaf: the leaf count in value_bits + 1 bits and the 8-bit length
    // width.
    std::size_t end = value_bits + 1 + 8;
    for (const Leaf& leaf : leaves) {
      // With 6-bit values the first leaf's value ends at bit 21, its length at 31 and its 1-bit
      // code at 32.
      field_ends.emplace_back(end += value_bits, "leaf value");
      field_ends.emplace_back(end += kLengthBits, "code length");
      field_ends.emplace_back(end += leaf.length, "code");
    }
    field_ends.emplace_back(end += 32, "element count");
    // One element with code 1, so the block ends one bit after the element count.
    const LsbBits s = coded_block(value_bits, kLengthBits, leaves, {0}, 1);
    // Cuts only where some field is still incomplete; a field is reported as running past when it
    // ends beyond words * 32, so one ending exactly at the cut counts as whole.
    for (std::size_t words = 1; words * 32 < end; ++words) {
      const char* field = nullptr;
      for (const auto& [field_end, name] : field_ends) {
        // With 6-bit values and one word, the first leaf's code ends at 32, so the next leaf
        // value, ending at 38, is the field named.
        if (field_end > words * 32) {
          field = name;
          break;
        }
      }
      const std::string expected = std::string("Huffman-coded array: ") + field + " runs past the coded block";
      SCOPED_TRACE(testing::Message() << value_bits << "-bit values, " << words << " words: " << expected);
      BitWriter w;
      write_words(w, s, words);
      // A try block instead of EXPECT_THROW so that the error's description can be compared.
      try {
        decode(w, value_bits, false);
        ADD_FAILURE() << "no error";
      } catch (const prc::ParseError& e) {
        EXPECT_EQ(e.description(), expected);
      }
    }
  }
}

TEST(HuffmanArrays, SignedDifferencesAreSignExtended) {
  BitWriter w;
  // Sign extension here is two's complement on value_bits: 0x3F in 6 bits becomes -1 while 0x02
  // stays 2, unlike the sign-and-magnitude integers above.
  write_coded(w, 6, 4, {{0x3F, 0b1, 1}, {0x02, 0b0, 1}}, {0, 1, 0}, 3);
  EXPECT_EQ(decode(w, 6, true), (std::vector<std::int32_t>{-1, 2, -1}));
}

TEST(HuffmanArrays, EmptyCodedArrayHasNoTrailer) {
  BitWriter w;
  // A word count of 0 is followed by no bits-used field, so the next character follows at once.
  w.unsigned_integer(0);
  w.character(0xA5);
  prc::BitReader r(w.bytes());
  prc::CodedArrayScratch scratch;
  // Starts non-empty to show the output is replaced, not appended to.
  std::vector<std::int32_t> out{1};
  prc::read_coded_array(r, true, 6, false, false, out, scratch);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(r.read_character(), 0xA5);
}

TEST(HuffmanArrays, LoneSymbolWithEmptyCodeRepeats) {
  BitWriter w;
  // A single leaf with a zero-length code takes no element bits; the count alone gives four
  // copies.
  write_coded(w, 2, 3, {{2, 0, 0}}, {}, 4);
  EXPECT_EQ(decode(w, 2, false), (std::vector<std::int32_t>{2, 2, 2, 2}));
}

TEST(HuffmanArrays, IndexArraysAddDifferencesWithRunningWidths) {
  // Widths 3, 3 + 1, 4 - 2: values 3, 3 + 5, 8 - 1.
  BitWriter w;
  // The width differences come first as a raw character array, then each value difference at its
  // running width, added to a running total.
  w.bit(false);
  w.unsigned_integer(3);
  w.character(3);
  w.character(1);
  w.character(0xFE);  // -2
  w.bits(0b011, 3);
  // In 4 bits 0b0101 is +5; the 2-bit 0b11 after it is sign 1, magnitude 1, so -1.
  w.bits(0b0101, 4);
  w.bits(0b11, 2);
  prc::BitReader r(w.bytes());
  prc::CodedArrayScratch scratch;
  std::vector<std::int32_t> out;
  prc::read_compressed_indice_array(r, true, false, out, scratch);
  EXPECT_EQ(out, (std::vector<std::int32_t>{3, 8, 7}));
}

TEST(HuffmanArrays, IntegerArraysReadOneWidthPerValue) {
  BitWriter w;
  w.bit(false);
  // Widths 0, 1 and 32 too, a set sign bit without magnitude (-0), and
  // the widest values last in the data.
  const std::vector<std::uint8_t> widths = {2, 0, 5, 1, 1, 32, 32};
  w.unsigned_integer(static_cast<std::uint32_t>(widths.size()));
  for (const std::uint8_t width : widths) w.character(width);
  // 0b11 in 2 bits is -1 and 0b01010 in 5 bits is +10.
  w.bits(0b11, 2);
  w.bits(0b01010, 5);
  w.bits(0b1, 1);
  w.bits(0b0, 1);
  w.bits(0xFFFFFFFFu, 32);
  w.bits(0x7FFFFFFFu, 32);
  prc::BitReader r(w.bytes());
  prc::CodedArrayScratch scratch;
  std::vector<std::int32_t> out;
  prc::read_compressed_integer_array(r, out, scratch);
  EXPECT_EQ(out, (std::vector<std::int32_t>{-1, 0, 10, 0, 0, -0x7FFFFFFF, 0x7FFFFFFF}));
}

// A named writer of one malformed coded stream; each is decoded with 2-bit values.
struct BadArray {
  const char* name;
  void (*write)(BitWriter&);
  bool sign_extend;
};

const BadArray kBadArrays[] = {
    {"duplicate code",
     [](BitWriter& w) {
       // Both leaves have the one-bit code 1.
       write_coded(w, 2, 3, {{1, 0b1, 1}, {2, 0b1, 1}}, {0}, 1);
     },
     false},
    {"code below another code",
     [](BitWriter& w) {
       // Code 1 is the first bit of code 10, read from its first bit.
       write_coded(w, 2, 3, {{1, 0b1, 1}, {2, 0b10, 2}}, {0}, 1);
     },
     false},
    {"empty code among several",
     [](BitWriter& w) {
       // A zero-length code is accepted only as the lone leaf, as in
       // LoneSymbolWithEmptyCodeRepeats.
       write_coded(w, 2, 3, {{1, 0b1, 1}, {2, 0, 0}}, {0}, 1);
     },
     false},
    {"missing branch used",
     [](BitWriter& w) {
       write_coded(w, 2, 3, {{1, 0b1, 1}, {2, 0b01, 2}}, {}, 1);  // no codes: zero padding reads 00
     },
     false},
    {"missing branch within the lookup table's bits",
     [](BitWriter& w) {
       // Seven codes of 1 are present; the eighth element reads the zero padding, 00, which no
       // leaf has.
       write_coded(w, 2, 3, {{1, 0b1, 1}, {2, 0b01, 2}}, {0, 0, 0, 0, 0, 0, 0}, 8);
     },
     false},
    {"more elements than bits",
     [](BitWriter& w) {
       // Two codes but a count of 1000000, far more than the block's bits could hold.
       write_coded(w, 2, 3, kThreeLeaves, {0, 1}, 1000000);
     },
     false},
    {"lone empty code repeated past the stream size",
     [](BitWriter& w) {
       // An empty code reads no bits, so only the count bounds the output: 2^32 - 1 copies.
       write_coded(w, 2, 3, {{2, 0, 0}}, {}, 0xFFFFFFFFu);
     },
     false},
    {"code length width over 32",
     [](BitWriter& w) {
       // A length width of 40 fits the 8-bit field but is over 32.
       write_coded(w, 2, 40, {{1, 0b1, 1}}, {}, 0);
     },
     false},
    {"bits used in last word over 32",
     [](BitWriter& w) {
       // One word, then a bits-used value of 33.
       w.unsigned_integer(1);
       for (int i = 0; i < 4; ++i) w.character(0xFF);
       w.unsigned_integer(33);
     },
     false},
    {"words missing", [](BitWriter& w) { w.unsigned_integer(1000); }, false},
};

TEST(HuffmanArrays, MalformedCodedArraysFailCleanly) {
  for (const BadArray& bad : kBadArrays) {
    SCOPED_TRACE(bad.name);
    BitWriter w;
    bad.write(w);
    EXPECT_THROW(decode(w, 2, bad.sign_extend), prc::ParseError);
  }
}

// The block ends with its last word, whose unused bits are zeros: a code of
// zeros fits there as often as it fits in the word, and one more element
// runs past the block, wherever that happens in the decoding loop.
TEST(HuffmanArrays, CodesRunningPastTheBlockAreCaught) {
  // Codes 1 and twenty 0s; header and three codes take 138 bits, 5 words.
  const std::vector<Leaf> leaves = {{1, 0b1, 1}, {2, 0, 20}};
  // Symbols 1 give three zero codes in bits 78 to 138; further elements read the zero padding up
  // to bit 160.
  for (std::uint32_t count = 1; count <= 40; ++count) {
    SCOPED_TRACE(testing::Message() << count << " elements");
    BitWriter w;
    write_coded(w, 2, 5, leaves, {1, 1, 1}, count);
    if (count <= 4)  // (160 - 78) / 20 codes of zeros fit in the block
      EXPECT_EQ(decode(w, 2, false), std::vector<std::int32_t>(count, 2));
    else
      EXPECT_THROW(decode(w, 2, false), prc::ParseError);
  }
}

TEST(HuffmanArrays, MalformedDerivedArraysFailCleanly) {
  {
    SCOPED_TRACE("width over 32");
    BitWriter w;
    w.bit(false);
    w.unsigned_integer(1);
    w.character(40);
    // 40 bits of data follow, so the failure comes from the width and not from running out of
    // bits.
    w.bits(0, 32);
    w.bits(0, 8);
    prc::BitReader r(w.bytes());
    prc::CodedArrayScratch scratch;
    std::vector<std::int32_t> out;
    EXPECT_THROW(prc::read_compressed_integer_array(r, out, scratch), prc::ParseError);
  }
  {
    SCOPED_TRACE("running width below zero");
    BitWriter w;
    w.bit(false);
    w.unsigned_integer(2);
    w.character(1);
    // Running widths 1 then 1 - 3 = -2.
    w.character(0xFD);  // 1 - 3
    w.bits(0, 8);
    prc::BitReader r(w.bytes());
    prc::CodedArrayScratch scratch;
    std::vector<std::int32_t> out;
    EXPECT_THROW(prc::read_compressed_indice_array(r, true, false, out, scratch), prc::ParseError);
  }
  {
    SCOPED_TRACE("raw count beyond the data");
    BitWriter w;
    w.bit(false);
    // A count of 0x7FFFFFFF shorts with no bytes after it.
    w.unsigned_integer(0x7FFFFFFF);
    prc::BitReader r(w.bytes());
    prc::CodedArrayScratch scratch;
    std::vector<std::int32_t> out;
    EXPECT_THROW(prc::read_short_array(r, 16, out, scratch), prc::ParseError);
  }
}

}  // namespace
