// The 2007 container's coding against the bytes of AutoCAD's own 2007 drawing:
// its code words, CRCs, check data, padding and pages are reproduced exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "crc64.h"
#include "r2007_coding.h"
#include "reed_solomon.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Loaded on first use and kept for the rest of the run, so every test reads the same bytes.
const Bytes& sample() {
  static const Bytes bytes =
      veloxa::test::read_bytes(veloxa::test::kTestDataDir / "dwg-samples" / "autocad_sample_AC1021.dwg");
  return bytes;
}

// Little-endian 64-bit read, built from the highest byte down.
std::uint64_t u64(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

// Where AutoCAD put things in its file (read off its page map and section map).
constexpr std::size_t kHeaderPage = 0x80;
constexpr std::uint64_t kRandomSeed = 0x057008892183AF8Eull;  // the file header's random seed
constexpr std::size_t kSummaryInfoPage = 0xC80;               // 0x4C bytes, coded in sequence
constexpr std::size_t kAppInfoHistoryPage = 0x75E0;           // 0x5C6 bytes, coded in sequence
constexpr std::size_t kHeaderSectionPage = 0xFF700;           // 0x2F5 bytes, interleaved

// The data of `blocks` interleaved code words of k data bytes at `at`.
Bytes deinterleave(std::size_t at, std::size_t blocks, std::size_t k) {
  Bytes out(blocks * k);
  for (std::size_t b = 0; b < blocks; ++b)
    for (std::size_t j = 0; j < k; ++j) out[b * k + j] = sample()[at + b + blocks * j];
  return out;
}

// Re-encodes the data read out of the file. The full 255-byte code words, parity included, must
// match the file byte for byte.
TEST(R2007Coding, ReedSolomonReproducesAutocadsCodeWords) {
  const auto& file = sample();
  struct Case {
    const char* what;
    const dwg::ReedSolomonCode& code;
    std::size_t at, blocks;
  } cases[] = {
      {"file header page", dwg::system_page_code(), kHeaderPage, 3},
      {"page map", dwg::system_page_code(), 0x480, 6},
      {"header section page", dwg::data_page_code(), kHeaderSectionPage, 4},
  };
  for (const Case& c : cases) {
    const Bytes data = deinterleave(c.at, c.blocks, c.code.data_length());
    Bytes coded(c.blocks * 255);
    c.code.encode_interleaved(data, c.blocks, coded);
    EXPECT_TRUE(std::equal(coded.begin(), coded.end(), file.begin() + static_cast<std::ptrdiff_t>(c.at))) << c.what;
  }
}

TEST(R2007Coding, CrcsMatchTheFileHeaderBlock) {
  // The file header page holds 3 interleaved blocks of 239 data bytes.
  const Bytes block = deinterleave(kHeaderPage, 3, 239);
  // The check sequence: a value and its rotation by itself.
  const std::uint64_t key = u64(block, 8);
  // The rotation count is the key's low 5 bits, 0 to 31. s = 0 is handled apart because a shift by
  // 64 is undefined in C++.
  const unsigned s = key & 0x1F;
  const std::uint64_t rotated = s ? (key << s) | (key >> (64 - s)) : key;
  // The 16 checked bytes are the key, then its rotation, each stored little-endian.
  std::uint8_t sequence[16];
  for (int i = 0; i < 8; ++i) {
    sequence[i] = static_cast<std::uint8_t>(key >> (8 * i));
    sequence[8 + i] = static_cast<std::uint8_t>(rotated >> (8 * i));
  }
  EXPECT_EQ(dwg::crc64_normal(dwg::crc64_seed1(0, 16), sequence), u64(block, 0));
  // A 16-bit little-endian length at 24; the second CRC covers that many bytes starting at offset
  // 32.
  const std::size_t length = block[24] | block[25] << 8;
  EXPECT_EQ(length, 164u);
  EXPECT_EQ(dwg::crc64_normal(dwg::crc64_seed2(0, length), std::span(block).subspan(32, length)), u64(block, 16));
  EXPECT_EQ(dwg::crc64_seed2(0, 0x110), 0xFC61189A45A9E6E5ull);
}

TEST(R2007Coding, CheckDataMatchesAutocads) {
  const auto& file = sample();
  // The check data fill the last kR2007CheckDataSize bytes of the 0x400-byte header page. Three
  // 64-bit values read from inside that block must regenerate the whole block.
  const std::size_t at = kHeaderPage + 0x400 - dwg::kR2007CheckDataSize;
  const auto check = dwg::check_data(u64(file, at + 16), u64(file, at + 24), u64(file, at + 32));
  EXPECT_TRUE(std::equal(check.begin(), check.end(), file.begin() + static_cast<std::ptrdiff_t>(at)));
}

TEST(R2007Coding, PaddingStreamGrowsFromTheRandomSeed) {
  const dwg::R2007Random random(kRandomSeed);
  // The padding between these two offsets of the header page must equal the random stream grown
  // from the header's seed.
  Bytes pad(0x3D8 - 0x2FD);
  random.fill_padding(pad);
  EXPECT_TRUE(std::equal(pad.begin(), pad.end(), sample().begin() + kHeaderPage + 0x2FD));
}

TEST(R2007Coding, PagesCodedInSequenceReproduceAutocadsPagesByteForByte) {
  const auto& file = sample();
  const dwg::R2007Random random(kRandomSeed);
  struct Case {
    std::size_t at, size, capacity, page_size;
    std::uint32_t checksum;  // as AutoCAD's section map has them
    std::uint64_t crc;
  } cases[] = {
      {kSummaryInfoPage, 0x4C, 0x80, 0xA0, 0x1B81D5F0u, 0x50C203A89028F4C4ull},
      {kAppInfoHistoryPage, 0x5C6, 0x600, 0x620, 0xCCB4364Eu, 0x02DB0634D0295C45ull},
  };
  // Each page is coded in sequence, not interleaved: the data are padded to capacity and the
  // result is page_size bytes long. Its checksum and CRC must equal the section map's values.
  for (const Case& c : cases) {
    const auto data = std::span(file).subspan(c.at, c.size);
    const dwg::DataPage page = dwg::encode_data_page(data, false, c.capacity, random, false);
    ASSERT_EQ(page.bytes.size(), c.page_size);
    EXPECT_TRUE(std::equal(page.bytes.begin(), page.bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(c.at)));
    EXPECT_EQ(page.checksum, c.checksum);
    EXPECT_EQ(page.crc, c.crc);
  }
}

TEST(R2007Coding, SeedEncodingUsesOnlyItsTenBits) {
  // The ten seed bits go to fixed positions, and the second argument supplies every other bit.
  // All-ones in the seed gives exactly the mask, and all-ones in the second argument gives the
  // mask's complement. Bit 9 lands at bit 5 and bit 0 at bit 59.
  EXPECT_EQ(dwg::encode_seed(0, 0), 0u);
  EXPECT_EQ(dwg::encode_seed(0x3FF, 0), 0x08208208'20820820ull);
  EXPECT_EQ(dwg::encode_seed(0, ~0ull), ~0x08208208'20820820ull);
  EXPECT_EQ(dwg::encode_seed(0x200, 0), 0x20u);  // bit 9 goes to bit 5
  EXPECT_EQ(dwg::encode_seed(0x001, 0), 0x08000000ull << 32);
}

TEST(R2007Coding, SystemPagesHoldTheirDataAtLeastTwice) {
  const dwg::R2007Random random(1);
  // The sizes include values that are not multiples of 8 and one far larger than a single block.
  for (std::size_t n : {16u, 232u, 592u, 2986u, 40000u}) {
    Bytes data(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    const dwg::SystemPage page = dwg::encode_system_page(data, random);
    // The data are rounded up to 8 bytes, stored at least twice, and coded 239 data bytes per
    // 255-byte word. For n = 16 with 2 copies, 32 bytes fit in one word, so the page needs at
    // least 255 bytes and is a multiple of 0x200.
    const std::size_t aligned = (n + 7) / 8 * 8;
    EXPECT_GE(page.repeat_count, 2u) << n;
    EXPECT_EQ(page.bytes.size() % 0x200, 0u) << n;
    EXPECT_LE((page.repeat_count * aligned + 238) / 239 * 255, page.bytes.size()) << n;
    EXPECT_EQ(page.crc, dwg::crc64_mirrored(dwg::crc64_seed1(0, n), data));
  }
}

}  // namespace
