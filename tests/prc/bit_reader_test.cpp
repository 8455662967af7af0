/*
 * Checks the PRC bit reader against an independent bit writer, with input written either as text
 * of '0' and '1' digits or by the writer's typed calls. Unsigned integers come in chunks of a
 * continuation bit plus eight bits, low byte first, and integers are sign-extended from their last
 * byte. Doubles are read from frequent-value codes and from mantissas whose bytes may refer to
 * earlier ones. Strings, booleans, skips and reads past the end, which must throw ParseError with
 * an offset, are covered as well. The last tests give the schema interpreter definitions written
 * as unsigned integers, run them against data and expect malformed definitions to throw.
 */
#include "bit_reader.h"
#include "prc_writer.h"
#include "schema.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

// Characters other than '0' and '1' are ignored, so spaces can group the bits as in the tables
// below. The result is whole bytes, which is why later tests accept fewer than 8 bits left rather
// than exactly zero.
std::vector<std::uint8_t> bits_of(const std::string& text) {
  prcwriter::BitWriter w;
  for (char c : text)
    if (c == '0' || c == '1') w.bit(c == '1');
  return w.bytes();
}

// Worked case: "1 00110000 1 00000001 0" is 0x30 = 48 from the first chunk plus 1 × 256 from the
// second, 304 in all, and the final 0 bit ends the number. Four full chunks give 0xFFFFFFFF, the
// largest value.
TEST(BitReader, UnsignedIntegerChunks) {
  struct Case {
    const char* bits;
    std::uint32_t value;
  } cases[] = {
      {"0", 0},
      {"1 00000101 0", 5},
      {"1 00110000 1 00000001 0", 304},
      {"1 11111111 1 11111111 1 11111111 1 11111111 0", 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    const auto data = bits_of(c.bits);
    prc::BitReader r(data);
    EXPECT_EQ(r.read_unsigned_integer(), c.value) << c.bits;
    // Skipping lands where reading does.
    prc::BitReader skipped(data);
    // Skipping must consume exactly the bits that reading does, or every field after a skipped one
    // would be misread.
    skipped.skip_unsigned_integers(1);
    EXPECT_EQ(skipped.bit_position(), r.bit_position()) << c.bits;
  }
}

// The top bit of the last byte is the sign. 200 (0xC8) therefore needs a second, zero byte; "1
// 11111111 0" is -1, while "1 01111111 0" stays 127. In the last case the value 0x8000 has that
// bit set in its last byte, so it extends to -32768.
TEST(BitReader, IntegerIsSignExtendedFromTheLastByte) {
  struct Case {
    const char* bits;
    std::int32_t value;
  } cases[] = {
      {"0", 0},
      {"1 11111111 0", -1},
      {"1 11001000 1 00000000 0", 200},
      {"1 01111111 0", 127},
      {"1 00000000 1 10000000 0", -32768},
  };
  for (const auto& c : cases) {
    const auto data = bits_of(c.bits);
    prc::BitReader r(data);
    EXPECT_EQ(r.read_integer(), c.value) << c.bits;
  }
}

// "01" stands for 0.0 with no sign bit, while the other codes end in a sign bit, 0 for positive
// and 1 for negative, as the 1.0 and -1.0 pair shows.
TEST(BitReader, FrequentValueCodes) {
  struct Case {
    const char* bits;
    double value;
  } cases[] = {
      {"01", 0.0},  // no sign bit follows
      {"0000 0", 1.0}, {"0000 1", -1.0}, {"1111 0", 0.001}, {"101011010 0", 6.283185307179586}, {"11101110111 1", -0.5},
  };
  for (const auto& c : cases) {
    const auto data = bits_of(c.bits);
    prc::BitReader r(data);
    EXPECT_EQ(r.read_double(), c.value) << c.bits;
    EXPECT_LT(r.bits_left(), 8u);
  }
}

// The values are compared as bit patterns, because == would take -0.0 as equal to 0.0 and would
// not check the subnormal 1e-310 bit for bit. The loop adds multiples of 1.15 and 1.7 × 2^i for i
// from -200 to 200. All the values share one stream, so each read must also end where the next one
// begins.
TEST(BitReader, DoublesRoundTripThroughAnIndependentWriter) {
  std::vector<double> values = {1.0,   -2.0,    0.1,          1e-300, 1e300, 117.42330000001, -3.14159, 1e-310,
                                65536, -1.0e-5, 12345.678901, 0.5,    -0.0};
  for (int i = -200; i <= 200; ++i) values.push_back(i * 1.15), values.push_back(std::ldexp(1.0, i) * 1.7);
  prcwriter::BitWriter w;
  for (double v : values) w.real(v);
  prc::BitReader r(w.bytes());
  for (double v : values) {
    const double read = r.read_double();
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(v)) << v;
  }
}

// Each expected value starts with 0x3FF8, the IEEE exponent of 1.0 followed by the 0x8 nibble.
// Only the low six bytes vary with the references.
TEST(BitReader, MantissaByteReferences) {
  // Exponent of 1.0 (code 10011), sign 0, mantissa follows: nibble 0x8, then
  // bytes 5 down to 0, each "1 byte" in full or "0 k" (3 bits) a reference.
  struct Case {
    const char* name;
    const char* bits;
    std::uint64_t expected;
  } cases[] = {
      {"byte 5 in full, the rest copy the byte above (k = 0)", "10011 0 1 1000 1 01000000 0 000",
       0x3FF8404040404040ull},
      {"all six in full", "10011 0 1 1000 1 00000001 1 00000010 1 00000011 1 00000100 1 00000101 1 00000110",
       0x3FF8010203040506ull},
      {"bytes 4 to 1 copy byte 5, byte 0 in full (k = 6)", "10011 0 1 1000 1 01000000 0 110 00000111",
       0x3FF8404040404007ull},
      {"byte 3 is byte 5 (k = 2), then copies", "10011 0 1 1000 1 00010010 1 00110100 0 010 0 000",
       0x3FF8123412121212ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto data = bits_of(c.bits);
    prc::BitReader r(data);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(r.read_double()), c.expected);
    EXPECT_LT(r.bits_left(), 8u);
  }
  // A reference with k = 7 must throw rather than copy a byte from outside the mantissa.
  const auto bad = bits_of("10011 0 1 1000 1 01000000 0 111");  // k = 7 refers to no byte
  prc::BitReader r(bad);
  EXPECT_THROW(r.read_double(), prc::ParseError);
}

// The boolean after the two strings checks that each string, the empty one included, leaves the
// reader on the right bit.
TEST(BitReader, StringsAndBooleans) {
  prcwriter::BitWriter w;
  w.string("");
  w.string("héllo");
  w.bit(true);
  prc::BitReader r(w.bytes());
  EXPECT_EQ(r.read_string(), "");
  EXPECT_EQ(r.read_string(), "héllo");
  EXPECT_TRUE(r.read_boolean());
}

// Strings of every length around the sizes read at once, at every bit
// position, up to the end of the data.
TEST(BitReader, StringsAtEveryBitPosition) {
  // The 0x01 and 0xFF bytes put the lowest and highest byte values inside the string.
  const std::string text = "Product occurrence \x01\xff with a long name";
  for (unsigned shift = 0; shift < 8; ++shift) {
    for (std::size_t length = 0; length <= text.size(); ++length) {
      prcwriter::BitWriter w;
      // The shift filler bits are skipped before reading, so the string starts at every bit
      // alignment from 0 to 7.
      for (unsigned i = 0; i < shift; ++i) w.bit(i % 2 == 0);
      w.string(text.substr(0, length));
      prc::BitReader r(w.bytes());
      r.skip_bits(shift);
      EXPECT_EQ(r.read_string(), text.substr(0, length)) << shift << " " << length;
      EXPECT_LT(r.bits_left(), 8u);
      // skip_string must stop at the same bit where read_string stopped.
      prc::BitReader skipping(w.bytes());
      skipping.skip_bits(shift);
      skipping.skip_string();
      EXPECT_EQ(skipping.bit_position(), r.bit_position());
    }
  }
}

// Each reader gets one byte of all ones, so every unsigned integer chunk asks to continue. The
// double case first skips 6 bits and leaves 2. Whatever fails, the reported offset must lie within
// the 8 bits that exist.
TEST(BitReader, ReadsPastTheEndThrowWithTheOffset) {
  const std::vector<std::uint8_t> one_byte = {0xFF};
  struct Case {
    const char* name;
    void (*read)(prc::BitReader&);
  } cases[] = {
      {"unsigned integer", [](prc::BitReader& r) { r.read_unsigned_integer(); }},
      {"skipped unsigned integers", [](prc::BitReader& r) { r.skip_unsigned_integers(2); }},
      {"integer", [](prc::BitReader& r) { r.read_integer(); }},
      {"bits", [](prc::BitReader& r) { r.read_bits(9); }},
      {"double", [](prc::BitReader& r) { r.skip_bits(6), r.read_double(); }},
      {"string", [](prc::BitReader& r) { r.read_string(); }},
      {"skipped string", [](prc::BitReader& r) { r.skip_string(); }},
      {"skip", [](prc::BitReader& r) { r.skip_bits(9); }},
  };
  for (const auto& c : cases) {
    prc::BitReader r(one_byte);
    try {
      c.read(r);
      // Reached only if the read returned without throwing.
      ADD_FAILURE() << c.name << " read past the end";
    } catch (const prc::ParseError& e) {
      EXPECT_LE(e.bit_offset(), 8u) << c.name;
      EXPECT_FALSE(e.description().empty());
    }
  }
  // These 56 bits hold more than five chunks, so the throws here come from the limits rather than
  // the end of the data: a fifth chunk would go past 32 bits, and a 33-bit read is refused.
  const std::vector<std::uint8_t> five_chunks = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  prc::BitReader r(five_chunks);
  EXPECT_THROW(r.read_unsigned_integer(), prc::ParseError);
  EXPECT_THROW(prc::BitReader(five_chunks).skip_unsigned_integers(1), prc::ParseError);
  EXPECT_THROW(prc::BitReader(five_chunks).read_bits(33), prc::ParseError);
}

// The schema is written as a count followed, for each type, by its type number, its token count
// and its tokens. In the data, the first run of type 2 gets a true condition and reads 7 and 8
// through 802, while the second gets 0 and reads nothing more. Type 900 reads three integers. The
// marker 99 proves that exactly all of this was consumed.
TEST(Schema, ExecutesNewerBlocksAndSkipsKnownOnes) {
  // Type 2: block { skip-next 1; version 15083 { if (1 == Integer) { father 802 } } }
  // Type 802: block { skip-next 1; version 15083 { UnsignedInteger UnsignedInteger } }
  // Type 741: block { skip-next 1; version 8137 { Boolean } }  -- known natively
  prcwriter::BitWriter w;
  const std::vector<std::vector<std::uint32_t>> definitions = {
      {2, 19, 39, 1, 20, 15083, 17, 37, 26, 1, 4, 6, 802, 21, 21},
      {802, 19, 39, 1, 20, 15083, 3, 3, 21, 21},
      {741, 19, 39, 1, 20, 8137, 0, 21, 21},
      {900, 15, 26, 3, 4},  // for 3 times: Integer
  };
  w.unsigned_integer(static_cast<std::uint32_t>(definitions.size()));
  for (const auto& d : definitions) {
    w.unsigned_integer(d[0]);
    w.unsigned_integer(static_cast<std::uint32_t>(d.size() - 1));
    for (std::size_t i = 1; i < d.size(); ++i) w.unsigned_integer(d[i]);
  }
  // Schema::read must stop exactly at the end of the definitions.
  const std::size_t schema_end = w.bit_count();
  w.integer(1);  // type 2: condition true
  w.unsigned_integer(7);
  w.unsigned_integer(8);
  w.integer(0);                               // type 2 again: condition false, nothing follows
  w.integer(-5), w.integer(6), w.integer(7);  // type 900
  w.unsigned_integer(99);                     // marker
  prc::BitReader r(w.bytes());
  const prc::Schema schema = prc::Schema::read(r);
  EXPECT_EQ(r.bit_position(), schema_end);
  std::uint64_t steps = 1000;
  schema.execute(2, r, steps);
  schema.execute(741, r, steps);  // reads nothing
  schema.execute(2, r, steps);
  schema.execute(900, r, steps);
  schema.execute(310, r, steps);  // no definition: nothing
  EXPECT_EQ(r.read_unsigned_integer(), 99u);
}

// Each bad definition is the only one, for type 5. Eight zero characters follow, so data is there
// to read and the throw comes from the definition, not from the end of the input.
TEST(Schema, MalformedDefinitionsFailCleanly) {
  const std::vector<std::vector<std::uint32_t>> bad = {
      {5, 19, 3},                        // block without end
      {5, 6, 5},                         // calls itself forever
      {5, 12, 310},                      // object pointer
      {5, 25, 7},                        // variable never set
      {5, 30, 26, 1, 26, 0},             // division by zero
      {5, 15, 26, 4000000000u, 19, 21},  // loop far larger than the steps allowed
      {5, 15, 26, 900, 19, 21},          // loop within the count limit that runs out of steps
  };
  for (const auto& d : bad) {
    prcwriter::BitWriter w;
    w.unsigned_integer(1);
    w.unsigned_integer(d[0]);
    w.unsigned_integer(static_cast<std::uint32_t>(d.size() - 1));
    for (std::size_t i = 1; i < d.size(); ++i) w.unsigned_integer(d[i]);
    for (int i = 0; i < 8; ++i) w.character(0);
    prc::BitReader r(w.bytes());
    const prc::Schema schema = prc::Schema::read(r);
    std::uint64_t steps = 1000;
    // A failure is labelled by the definition's first token.
    EXPECT_THROW(schema.execute(5, r, steps), prc::ParseError) << d[1];
  }
}

}  // namespace
