// Whole objects framed by the encoder (size, bit stream, handles, CRC) against
// the bytes AutoCAD wrote for the same objects in sample_2000.dwg.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "drawing.h"
#include "object_encoder.h"
#include "test_support.h"

namespace {

using namespace dwg;

std::vector<std::uint8_t> read_sample() {
  return veloxa::test::read_bytes(veloxa::test::kTestDataDir / "dwg-samples" / "sample_2000.dwg");
}

struct ControlCase {
  const char* name;
  std::uint16_t type;
  std::uint64_t handle;
  std::vector<std::uint64_t> entries;     // soft-owned
  std::vector<std::uint64_t> hard_owned;  // extra handles
  std::size_t file_offset;                // where AutoCAD wrote the object
};

TEST(ObjectBytes, ControlObjectsMatchAutoCad) {
  const auto file = read_sample();
  ASSERT_GT(file.size(), 0x4700u);
  const ControlCase cases[] = {
      {"STYLE_CONTROL", detail::type::kStyleControl, 0x03, {0x11}, {}, 0x46A7},
      {"LTYPE_CONTROL", detail::type::kLtypeControl, 0x05, {0x16}, {0x14, 0x15}, 0x46B8},
      {"VIEW_CONTROL", detail::type::kViewControl, 0x06, {}, {}, 0x46CD},
      {"LAYER_CONTROL", detail::type::kLayerControl, 0x02, {0x10, 0x81}, {}, 0x4694},
  };
  for (const ControlCase& c : cases) {
    std::vector<std::uint8_t> out;
    VectorSink sink(out);
    ObjectEncoder enc(sink, Version::R2000);
    enc.begin_object(c.type, c.handle, 0);
    enc.data().BS(static_cast<std::int32_t>(c.entries.size()));
    for (std::uint64_t e : c.entries) enc.add_handle(kSoftOwner, e);
    for (std::uint64_t e : c.hard_owned) enc.add_handle(kHardOwner, e);
    enc.finish();
    ASSERT_LE(c.file_offset + out.size(), file.size());
    const std::vector<std::uint8_t> expected(file.begin() + static_cast<std::ptrdiff_t>(c.file_offset),
                                             file.begin() + static_cast<std::ptrdiff_t>(c.file_offset + out.size()));
    EXPECT_EQ(out, expected) << c.name;
  }
}

TEST(ObjectBytes, MapEntriesMatchAutoCadAndRejectDisorder) {
  const auto file = read_sample();
  ObjectMapWriter map;
  EXPECT_TRUE(map.add(1, 0x467E));
  EXPECT_TRUE(map.add(2, 0x4694));
  EXPECT_FALSE(map.add(2, 0x46A7));
  const auto bytes = map.finish();
  // AutoCAD's first map page (at 0x54C9) starts with the same two entries:
  // handle +1 at 0x467E (UMC 01, MC FE 8C 01), handle +1 at +0x16
  ASSERT_GT(file.size(), 0x54C9u + 8);
  EXPECT_TRUE(std::equal(bytes.begin() + 2, bytes.begin() + 8, file.begin() + 0x54C9 + 2));
  // our page: size 2 + 6 data bytes, CRC; then the empty page 00 02 with its CRC
  ASSERT_EQ(bytes.size(), 2u + 6u + 2u + 4u);
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0x08);
  const std::uint8_t tail[] = {0x00, 0x02, 0x01, 0xD0};
  EXPECT_TRUE(std::equal(std::begin(tail), std::end(tail), bytes.end() - 4));
}

}  // namespace
