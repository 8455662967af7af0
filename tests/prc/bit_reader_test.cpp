#include "bit_reader.h"
#include "prc_writer.h"
#include "schema.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

std::vector<std::uint8_t> bitsOf(const std::string& text) {
  prcwriter::BitWriter w;
  for (char c : text)
    if (c == '0' || c == '1') w.bit(c == '1');
  return w.bytes();
}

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
    const auto data = bitsOf(c.bits);
    prc::BitReader r(data);
    EXPECT_EQ(r.readUnsignedInteger(), c.value) << c.bits;
    // Skipping lands where reading does.
    prc::BitReader skipped(data);
    skipped.skipUnsignedIntegers(1);
    EXPECT_EQ(skipped.bitPosition(), r.bitPosition()) << c.bits;
  }
}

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
    const auto data = bitsOf(c.bits);
    prc::BitReader r(data);
    EXPECT_EQ(r.readInteger(), c.value) << c.bits;
  }
}

TEST(BitReader, FrequentValueCodes) {
  struct Case {
    const char* bits;
    double value;
  } cases[] = {
      {"01", 0.0},  // no sign bit follows
      {"0000 0", 1.0}, {"0000 1", -1.0}, {"1111 0", 0.001}, {"101011010 0", 6.283185307179586}, {"11101110111 1", -0.5},
  };
  for (const auto& c : cases) {
    const auto data = bitsOf(c.bits);
    prc::BitReader r(data);
    EXPECT_EQ(r.readDouble(), c.value) << c.bits;
    EXPECT_LT(r.bitsLeft(), 8u);
  }
}

TEST(BitReader, DoublesRoundTripThroughAnIndependentWriter) {
  std::vector<double> values = {1.0,   -2.0,    0.1,          1e-300, 1e300, 117.42330000001, -3.14159, 1e-310,
                                65536, -1.0e-5, 12345.678901, 0.5,    -0.0};
  for (int i = -200; i <= 200; ++i) values.push_back(i * 1.15), values.push_back(std::ldexp(1.0, i) * 1.7);
  prcwriter::BitWriter w;
  for (double v : values) w.real(v);
  prc::BitReader r(w.bytes());
  for (double v : values) {
    const double read = r.readDouble();
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(v)) << v;
  }
}

TEST(BitReader, MantissaByteReferences) {
  // Exponent of 1.0 (code 10011), sign 0, mantissa follows: nibble 0x8,
  // byte 5 = 0x40 in full, then "copy the byte above" for bytes 4..0 (k=0).
  const auto data = bitsOf("10011 0 1 1000 1 01000000 0 000");
  prc::BitReader r(data);
  const std::uint64_t expected = 0x3FF8404040404040ull;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(r.readDouble()), expected);
}

TEST(BitReader, StringsAndBooleans) {
  prcwriter::BitWriter w;
  w.string("");
  w.string("héllo");
  w.bit(true);
  prc::BitReader r(w.bytes());
  EXPECT_EQ(r.readString(), "");
  EXPECT_EQ(r.readString(), "héllo");
  EXPECT_TRUE(r.readBoolean());
}

// Strings of every length around the sizes read at once, at every bit
// position, up to the end of the data.
TEST(BitReader, StringsAtEveryBitPosition) {
  const std::string text = "Product occurrence \x01\xff with a long name";
  for (unsigned shift = 0; shift < 8; ++shift) {
    for (std::size_t length = 0; length <= text.size(); ++length) {
      prcwriter::BitWriter w;
      for (unsigned i = 0; i < shift; ++i) w.bit(i % 2 == 0);
      w.string(text.substr(0, length));
      prc::BitReader r(w.bytes());
      r.skipBits(shift);
      EXPECT_EQ(r.readString(), text.substr(0, length)) << shift << " " << length;
      EXPECT_LT(r.bitsLeft(), 8u);
      prc::BitReader skipping(w.bytes());
      skipping.skipBits(shift);
      skipping.skipString();
      EXPECT_EQ(skipping.bitPosition(), r.bitPosition());
    }
  }
}

TEST(BitReader, ReadsPastTheEndThrowWithTheOffset) {
  const std::vector<std::uint8_t> one_byte = {0xFF};
  struct Case {
    const char* name;
    void (*read)(prc::BitReader&);
  } cases[] = {
      {"unsigned integer", [](prc::BitReader& r) { r.readUnsignedInteger(); }},
      {"skipped unsigned integers", [](prc::BitReader& r) { r.skipUnsignedIntegers(2); }},
      {"integer", [](prc::BitReader& r) { r.readInteger(); }},
      {"bits", [](prc::BitReader& r) { r.readBits(9); }},
      {"double", [](prc::BitReader& r) { r.skipBits(6), r.readDouble(); }},
      {"string", [](prc::BitReader& r) { r.readString(); }},
      {"skipped string", [](prc::BitReader& r) { r.skipString(); }},
      {"skip", [](prc::BitReader& r) { r.skipBits(9); }},
  };
  for (const auto& c : cases) {
    prc::BitReader r(one_byte);
    try {
      c.read(r);
      ADD_FAILURE() << c.name << " read past the end";
    } catch (const prc::ParseError& e) {
      EXPECT_LE(e.bitOffset(), 8u) << c.name;
      EXPECT_FALSE(e.description().empty());
    }
  }
  const std::vector<std::uint8_t> five_chunks = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  prc::BitReader r(five_chunks);
  EXPECT_THROW(r.readUnsignedInteger(), prc::ParseError);
  EXPECT_THROW(prc::BitReader(five_chunks).skipUnsignedIntegers(1), prc::ParseError);
  EXPECT_THROW(prc::BitReader(five_chunks).readBits(33), prc::ParseError);
}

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
  w.unsignedInteger(static_cast<std::uint32_t>(definitions.size()));
  for (const auto& d : definitions) {
    w.unsignedInteger(d[0]);
    w.unsignedInteger(static_cast<std::uint32_t>(d.size() - 1));
    for (std::size_t i = 1; i < d.size(); ++i) w.unsignedInteger(d[i]);
  }
  const std::size_t schema_end = w.bitCount();
  w.integer(1);  // type 2: condition true
  w.unsignedInteger(7);
  w.unsignedInteger(8);
  w.integer(0);                               // type 2 again: condition false, nothing follows
  w.integer(-5), w.integer(6), w.integer(7);  // type 900
  w.unsignedInteger(99);                      // marker
  prc::BitReader r(w.bytes());
  const prc::Schema schema = prc::Schema::read(r);
  EXPECT_EQ(r.bitPosition(), schema_end);
  std::uint64_t steps = 1000;
  schema.execute(2, r, steps);
  schema.execute(741, r, steps);  // reads nothing
  schema.execute(2, r, steps);
  schema.execute(900, r, steps);
  schema.execute(310, r, steps);  // no definition: nothing
  EXPECT_EQ(r.readUnsignedInteger(), 99u);
}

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
    w.unsignedInteger(1);
    w.unsignedInteger(d[0]);
    w.unsignedInteger(static_cast<std::uint32_t>(d.size() - 1));
    for (std::size_t i = 1; i < d.size(); ++i) w.unsignedInteger(d[i]);
    for (int i = 0; i < 8; ++i) w.character(0);
    prc::BitReader r(w.bytes());
    const prc::Schema schema = prc::Schema::read(r);
    std::uint64_t steps = 1000;
    EXPECT_THROW(schema.execute(5, r, steps), prc::ParseError) << d[1];
  }
}

}  // namespace
