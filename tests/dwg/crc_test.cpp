// The CRCs against values stored in AutoCAD 2000 files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dwg/crc.h"
#include "test_support.h"

namespace {

std::uint32_t rl(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t rs(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(Crc16, MatchesTheArcTable) {
  const std::uint8_t one[] = {0x01};
  EXPECT_EQ(dwg::crc16(0, one), 0xC0C1);
  const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(dwg::crc16(0, check), 0xBB3D);  // CRC-16/ARC check value
}

TEST(Crc32, MatchesZlib) {
  const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(dwg::crc32(0, check), 0xCBF43926u);
}

// File header, header variables, classes and the first object-map page of
// AutoCAD 2000 files, each recomputed and compared with the stored CRC.
TEST(Crc16, ReproducesTheSectionCrcsOfSampleFiles) {
  for (const char* name : {"sample_2000.dwg", "2000_entities-3d.dwg"}) {
    SCOPED_TRACE(name);
    const auto f = veloxa::test::read_bytes(veloxa::test::kTestDataDir / "dwg-samples" / name);
    ASSERT_GT(f.size(), 0x61u);
    ASSERT_EQ(std::string(f.begin(), f.begin() + 6), "AC1015");

    EXPECT_EQ(dwg::crc16(dwg::kCrcSeed, std::span(f).first(0x4F)), rs(f, 0x4F));

    for (int record : {0, 1}) {  // header variables, classes: sentinel, RL size, data, CRC
      const std::size_t at = 0x19 + 9 * static_cast<std::size_t>(record);
      ASSERT_EQ(f[at], record);
      const std::size_t address = rl(f, at + 1);
      const std::size_t size = rl(f, address + 16);
      ASSERT_LT(address + 20 + size + 2, f.size());
      EXPECT_EQ(dwg::crc16(dwg::kCrcSeed, std::span(f).subspan(address + 16, 4 + size)), rs(f, address + 20 + size))
          << "section " << record;
    }

    const std::size_t map = rl(f, 0x19 + 9 * 2 + 1);
    const std::size_t page = static_cast<std::size_t>(f[map] << 8 | f[map + 1]);
    const std::uint16_t stored = static_cast<std::uint16_t>(f[map + page] << 8 | f[map + page + 1]);
    EXPECT_EQ(dwg::crc16(dwg::kCrcSeed, std::span(f).subspan(map, page)), stored);
  }
}

}  // namespace
