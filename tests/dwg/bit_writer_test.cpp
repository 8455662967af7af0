// Every bit code of the writer against its documented bit patterns.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "dwg/bit_writer.h"

namespace {

using dwg::BitWriter;

// The written bits as a string of '0'/'1'.
std::string bits(const BitWriter& w) {
  std::string s;
  const auto b = w.bytes();
  for (std::size_t i = 0; i < w.bit_size(); ++i) s += ((b[i >> 3] >> (7 - (i & 7))) & 1) ? '1' : '0';
  return s;
}

struct Case {
  const char* name;
  std::function<void(BitWriter&)> write;
  const char* expected;  // bits, spaces ignored
};

std::string strip(const char* s) {
  std::string r;
  for (; *s; ++s)
    if (*s != ' ') r += *s;
  return r;
}

TEST(BitWriter, EncodesEveryCode) {
  const Case cases[] = {
      {"B 1", [](BitWriter& w) { w.B(true); }, "1"},
      {"BB 2", [](BitWriter& w) { w.BB(2); }, "10"},
      {"3B 0", [](BitWriter& w) { w.B3(0); }, "0"},
      {"3B 6", [](BitWriter& w) { w.B3(6); }, "110"},
      {"3B 7", [](BitWriter& w) { w.B3(7); }, "111"},
      {"RC", [](BitWriter& w) { w.RC(0xA5); }, "10100101"},
      {"RS little-endian", [](BitWriter& w) { w.RS(0x1234); }, "00110100 00010010"},
      {"RL little-endian", [](BitWriter& w) { w.RL(0x01020304); }, "00000100 00000011 00000010 00000001"},
      {"RD 1.0", [](BitWriter& w) { w.RD(1.0); },
       "00000000 00000000 00000000 00000000 00000000 00000000 11110000 00111111"},
      {"BS 0", [](BitWriter& w) { w.BS(0); }, "10"},
      {"BS 256", [](BitWriter& w) { w.BS(256); }, "11"},
      {"BS 5 as RC", [](BitWriter& w) { w.BS(5); }, "01 00000101"},
      {"BS 255 as RC", [](BitWriter& w) { w.BS(255); }, "01 11111111"},
      {"BS 257 as RS", [](BitWriter& w) { w.BS(257); }, "00 00000001 00000001"},
      {"BS -2 as RS", [](BitWriter& w) { w.BS(-2); }, "00 11111110 11111111"},
      {"BL 0", [](BitWriter& w) { w.BL(0); }, "10"},
      {"BL 24", [](BitWriter& w) { w.BL(24); }, "01 00011000"},
      {"BL 256 as RL", [](BitWriter& w) { w.BL(256); }, "00 00000000 00000001 00000000 00000000"},
      {"BL -1", [](BitWriter& w) { w.BL(-1); }, "00 11111111 11111111 11111111 11111111"},
      {"BLL 0", [](BitWriter& w) { w.BLL(0); }, "000"},
      {"BLL 0x1234", [](BitWriter& w) { w.BLL(0x1234); }, "010 00110100 00010010"},
      {"BD 0", [](BitWriter& w) { w.BD(0.0); }, "10"},
      {"BD 1", [](BitWriter& w) { w.BD(1.0); }, "01"},
      {"BD 2 raw", [](BitWriter& w) { w.BD(2.0); },
       "00 00000000 00000000 00000000 00000000 00000000 00000000 00000000 01000000"},
      {"BD -0 keeps its sign", [](BitWriter& w) { w.BD(-0.0); },
       "00 00000000 00000000 00000000 00000000 00000000 00000000 00000000 10000000"},
      {"DD equal to default", [](BitWriter& w) { w.DD(3.5, 3.5); }, "00"},
      // 1.0 = 3FF0000000000000, 1.0000000000000002 = 3FF0000000000001: high bytes equal
      {"DD low 4 bytes", [](BitWriter& w) { w.DD(1.0000000000000002, 1.0); }, "01 00000001 00000000 00000000 00000000"},
      // 1.0 vs 1 + 2^-20 = 3FF0000100000000: bytes 6-7 equal, bytes 4-5 differ
      {"DD low 6 bytes", [](BitWriter& w) { w.DD(1.00000095367431640625, 1.0); },
       "10 00000001 00000000 00000000 00000000 00000000 00000000"},
      {"DD raw", [](BitWriter& w) { w.DD(2.0, 1.0); },
       "11 00000000 00000000 00000000 00000000 00000000 00000000 00000000 01000000"},
      {"BT 0", [](BitWriter& w) { w.BT(0.0); }, "1"},
      {"BT 1", [](BitWriter& w) { w.BT(1.0); }, "0 01"},
      {"BE default", [](BitWriter& w) { w.BE(0, 0, 1); }, "1"},
      {"BE other", [](BitWriter& w) { w.BE(0, 0, 0); }, "0 10 10 10"},
      {"MC small", [](BitWriter& w) { w.MC(0x3F); }, "00111111"},
      {"MC 0x40 needs a second byte", [](BitWriter& w) { w.MC(0x40); }, "11000000 00000000"},
      {"MC negative", [](BitWriter& w) { w.MC(-5); }, "01000101"},
      {"MC 200", [](BitWriter& w) { w.MC(200); }, "11001000 00000001"},
      {"MC -200", [](BitWriter& w) { w.MC(-200); }, "11001000 01000001"},
      {"UMC 0x56", [](BitWriter& w) { w.UMC(0x56); }, "01010110"},
      {"UMC 0x80", [](BitWriter& w) { w.UMC(0x80); }, "10000000 00000001"},
      {"MS small", [](BitWriter& w) { w.MS(0x1234); }, "00110100 00010010"},
      {"MS two words", [](BitWriter& w) { w.MS(0x8000); }, "00000000 10000000 00000001 00000000"},
      {"H null soft pointer", [](BitWriter& w) { w.H(4, 0); }, "01000000"},
      {"H hard owner 0x1F", [](BitWriter& w) { w.H(3, 0x1F); }, "00110001 00011111"},
      {"H big-endian value", [](BitWriter& w) { w.H(5, 0x1234); }, "01010010 00010010 00110100"},
      {"TV no terminator", [](BitWriter& w) { w.TV("m"); }, "01 00000001 01101101"},
      {"TV empty", [](BitWriter& w) { w.TV(""); }, "10"},
      {"CMC ByLayer", [](BitWriter& w) { w.CMC(256); }, "11"},
      {"unaligned RS",
       [](BitWriter& w) {
         w.B(true);
         w.RS(0x00FF);
       },
       "1 11111111 00000000"},
  };
  for (const Case& c : cases) {
    BitWriter w;
    c.write(w);
    EXPECT_EQ(bits(w), strip(c.expected)) << c.name;
  }
}

TEST(BitWriter, AppendsUnalignedStreamsAndPatches) {
  BitWriter a;
  a.BB(1);
  BitWriter b;
  for (int i = 0; i < 5; ++i) b.RC(static_cast<std::uint8_t>(0xF0 | i));
  b.BB(3);
  a.append(b);
  EXPECT_EQ(bits(a), strip("01 11110000 11110001 11110010 11110011 11110100 11"));
  a.patch_bits(2, 0x0F, 8);
  EXPECT_EQ(bits(a).substr(0, 10), "0100001111");
  a.pad_to_byte();
  EXPECT_EQ(a.bit_size() % 8, 0u);
}

// Runs of up to 57 bits read back at every offset, pending or stored, give
// the bits written there, and written again with put_bits64 give the same
// stream.
TEST(BitWriter, ReadsBackAndRewritesRunsAtAnyOffset) {
  BitWriter w;
  for (std::uint32_t i = 0; i < 40; ++i) w.put_bits(i * 0x9E3779B9u, 1 + i % 32);
  const std::string all = bits(w);
  for (std::size_t pos = 0; pos + 57 <= w.bit_size(); pos += 5) {
    for (unsigned n : {0u, 1u, 13u, 32u, 33u, 57u}) {
      const std::uint64_t run = w.bits_at(pos, n);
      std::string expected = all.substr(pos, n), got;
      for (unsigned k = n; k-- > 0;) got += (run >> k) & 1 ? '1' : '0';
      EXPECT_EQ(got, expected) << pos << " " << n;
      BitWriter copy;
      copy.append_bits(w.bytes().data(), pos);
      copy.put_bits64(run, n);
      EXPECT_EQ(bits(copy), all.substr(0, pos + n)) << pos << " " << n;
    }
  }
}

TEST(BitWriter, ClearReusesTheBufferFromZero) {
  BitWriter w;
  for (int i = 0; i < 1000; ++i) w.RL(0xFFFFFFFF);
  w.clear();
  EXPECT_EQ(w.bit_size(), 0u);
  w.BB(0);
  w.BB(0);
  w.pad_to_byte();
  EXPECT_EQ(bits(w), "00000000");
}

}  // namespace
