// Our R14 drawing next to AutoCAD's: the file header (version bytes, five
// section locators, the preview right after it), the header variables
// walked with R14's field list to their last bit, every object's frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dwg/writer.h"
#include "dwg_decoder/decoder.h"
#include "r14_file.h"
#include "test_support.h"

namespace {

namespace r14 = dwg_decoder::r14;
using Bytes = std::vector<std::uint8_t>;

TEST(R14Layout, MatchesAutoCads) {
  dwg::Mesh m;
  for (int j = 0; j < 50; ++j)
    for (int i = 0; i < 60; ++i) m.vertices.push_back({i * 2.0, j * 1.0, (i * j % 5) * 0.5 - 3});
  for (std::uint32_t j = 0; j + 1 < 50; ++j)
    for (std::uint32_t i = 0; i + 1 < 60; ++i) {
      const std::uint32_t a = j * 60 + i, b = a + 1, c = a + 60, d = c + 1;
      m.triangles.push_back({a, b, d});
      m.triangles.push_back({a, d, c});
    }
  dwg::WriteOptions options;
  options.version = dwg::Version::R14;
  options.linear_precision = 3;
  Bytes ours;
  ASSERT_TRUE(dwg::encode_drawing(std::vector<dwg::Mesh>{m}, options, ours).ok());
  const Bytes theirs =
      veloxa::test::read_bytes(veloxa::test::kTestDataDir / "dwg-samples" / "autocad_sample_AC1014.dwg");

  const r14::FileHeader a = r14::read_file_header(ours);
  const r14::FileHeader b = r14::read_file_header(theirs);
  EXPECT_EQ(a.version, "AC1014");
  EXPECT_EQ(a.version, b.version);
  EXPECT_EQ(a.maintenance, b.maintenance);
  EXPECT_EQ(a.byte_0c, b.byte_0c);
  EXPECT_EQ(a.codepage, b.codepage);
  EXPECT_TRUE(a.crc_ok);
  EXPECT_TRUE(b.crc_ok);
  EXPECT_EQ(a.size, 0x58u);
  EXPECT_EQ(a.size, b.size);
  EXPECT_EQ(a.preview_address, a.size);  // no auxiliary header: the preview comes next
  EXPECT_EQ(b.preview_address, b.size);
  ASSERT_EQ(a.locators.size(), 5u);
  ASSERT_EQ(a.locators.size(), b.locators.size());
  for (std::size_t i = 0; i < a.locators.size(); ++i) EXPECT_EQ(a.locators[i].number, i);
  EXPECT_EQ(a.locators[3].address, 0u);  // no free-space record
  EXPECT_EQ(a.locators[3].size, b.locators[3].size);
  EXPECT_EQ(a.locators[4].size, b.locators[4].size);  // template

  // The header variables end where the section ends, in both files.
  for (const Bytes* f : std::initializer_list<const Bytes*>{&ours, &theirs}) {
    const r14::FileHeader fh = r14::read_file_header(*f);
    const r14::HeaderVariables h = r14::read_header_variables(*f, fh.locators[0]);
    EXPECT_TRUE(h.crc_ok);
    EXPECT_EQ((h.bits_read + 7) / 8, h.size);
    EXPECT_EQ(h.handles.at("BLOCK_CONTROL"), 1u);
    EXPECT_EQ(h.handles.at("DIMSTYLE_CONTROL"), 0x0Au);
    EXPECT_NE(h.handles.at("VX_CONTROL"), 0u);
    EXPECT_NE(h.handles.at("MODEL_SPACE"), 0u);
  }
  const r14::HeaderVariables h = r14::read_header_variables(ours, a.locators[0]);
  EXPECT_EQ(h.numbers.at("LUPREC"), 3);
  EXPECT_EQ(h.numbers.at("EXTMIN.x"), 0);
  EXPECT_EQ(h.numbers.at("EXTMAX.x"), 118);
  EXPECT_EQ(h.numbers.at("EXTMIN.z"), -3);
  EXPECT_EQ(h.numbers.at("EXTMAX.y"), 49);

  const auto& map = a.locators[2];
  const auto objects =
      dwg_decoder::check_objects(std::span(ours).subspan(map.address, map.size), ours, dwg_decoder::Version::R14);
  EXPECT_GT(objects.size(), 3000u);
  EXPECT_LT(objects.back().handle, h.handles.at("HANDSEED"));
  const auto& their_map = b.locators[2];
  EXPECT_GT(dwg_decoder::check_objects(std::span(theirs).subspan(their_map.address, their_map.size), theirs,
                                       dwg_decoder::Version::R14)
                .size(),
            1000u);
}

}  // namespace
