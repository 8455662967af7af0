// The tests' 2007 decoder on AutoCAD's own 2007 drawing: every code word and
// check value of AutoCAD's file is valid under its rules, its decompressor
// reads every section, and damage anywhere is caught.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "r2007_checks.h"
#include "r2007_decoder.h"
#include "test_support.h"

namespace {

namespace r2007 = dwg_decoder::r2007;
using Bytes = std::vector<std::uint8_t>;

// The sample is read once into a function-local static, so every test decodes the same bytes
// without rereading the file. CatchesDamageAnywhere copies the bytes before flipping any of them.
const Bytes& autocad_file() {
  static const Bytes bytes =
      veloxa::test::read_bytes(veloxa::test::kTestDataDir / "dwg-samples" / "autocad_sample_AC1021.dwg");
  return bytes;
}

// Puts each failure message on its own line, so one failed expectation prints every failed check
// together.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The test relies on decode returning nullopt only when the file cannot be read at all, which the
// assert reports through error. A readable file with a wrong value still decodes, so all_passed is
// what tests validity, and failures lists every failed check at once.
TEST(R2007Decoder, FindsEveryCodeWordAndCheckValueOfAutocadsFileValid) {
  std::string error;
  const auto c = r2007::decode(autocad_file(), error);
  ASSERT_TRUE(c) << error;
  EXPECT_TRUE(c->all_passed()) << joined(c->failures());
  // A loose floor that only guards against a decoder that checks little. The exact code word count
  // below pins how much was verified.
  EXPECT_GT(c->checks.size(), 100u);
  // 3 (file header) + 2 x 6 (page map) + 2 x 24 (section map) + every data page's.
  EXPECT_EQ(c->code_words, 4155u);
}

TEST(R2007Decoder, ListsAutocadsSectionsAsItsMapHasThem) {
  std::string error;
  const auto c = r2007::decode(autocad_file(), error);
  ASSERT_TRUE(c) << error;
  struct Expected {
    const char* name;
    std::uint64_t hash, encoding, max_page, size;
  } expected[] = {
      {"AcDb:AppInfoHistory", 0x96DE0737, 1, 0x600, 0x5C6},
      {"AcDb:AppInfo", 0x3FA0043E, 1, 0x300, 0x2CE},
      {"AcDb:Preview", 0x40AA0473, 1, 0x6400, 0x62AF},
      {"AcDb:SummaryInfo", 0x717A060F, 1, 0x80, 0x4C},
      {"AcDb:RevHistory", 0x60A205B3, 4, 0x1000, 0x10},
      {"AcDb:AcDbObjects", 0x674C05A9, 4, 0xF800, 0x14D57C},
      {"AcDb:ObjFreeSpace", 0x77E2061F, 4, 0xF800, 0x35},
      {"AcDb:Template", 0x4A1404CE, 4, 0x400, 0x6},
      {"AcDb:Handles", 0x3F6E0450, 4, 0xF800, 0xBAC},
      {"AcDb:Classes", 0x3F54045F, 4, 0xF800, 0x1895},
      {"AcDb:AuxHeader", 0x54F0050A, 4, 0x800, 0x7B},
      {"AcDb:Header", 0x32B803D9, 4, 0x800, 0x350},
      {"", 0, 4, 0xF800, 0},
  };
  // The loop below indexes expected by position, so the counts must agree first; the last entry is
  // the empty section that closes the map.
  ASSERT_EQ(c->sections.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& s = c->sections[i];
    EXPECT_EQ(s.name, expected[i].name);
    EXPECT_EQ(s.hash_code, expected[i].hash) << s.name;
    EXPECT_EQ(s.encoding, expected[i].encoding) << s.name;
    EXPECT_EQ(s.max_page_size, expected[i].max_page) << s.name;
    EXPECT_EQ(s.size, expected[i].size) << s.name;
    EXPECT_EQ(s.encrypted, 0u) << s.name;
  }
  EXPECT_EQ(c->metadata[0x0B], 0x32);  // maintenance release
  EXPECT_EQ(c->header[29], 0x60100u);  // stream version
}

TEST(R2007Decoder, DecompressesAutocadsSectionsToTheirKnownContent) {
  std::string error;
  const auto c = r2007::decode(autocad_file(), error);
  ASSERT_TRUE(c) << error;
  // Sections that open with a sentinel: the decompressor got every byte right
  // up to it, and the CRCs and checksums cover the rest.
  const Bytes header_sentinel = {0xCF, 0x7B, 0x1F, 0x23, 0xFD, 0xDE, 0x38, 0xA9,
                                 0x5F, 0x7C, 0x68, 0xB8, 0x4E, 0x6D, 0x33, 0x5F};
  const Bytes classes_sentinel = {0x8D, 0xA1, 0xC4, 0xB8, 0xC4, 0xA9, 0xF8, 0xC5,
                                  0xC0, 0xDC, 0xF4, 0x5F, 0xE7, 0xCF, 0xB6, 0x8A};
  const auto* header = c->section("AcDb:Header");
  const auto* classes = c->section("AcDb:Classes");
  ASSERT_TRUE(header && classes);
  // Compares only the 16 sentinel bytes against the start of the decoded data, so the section must
  // hold at least 16 bytes.
  EXPECT_TRUE(std::equal(header_sentinel.begin(), header_sentinel.end(), header->data.begin()));
  EXPECT_TRUE(std::equal(classes_sentinel.begin(), classes_sentinel.end(), classes->data.begin()));
  const auto* objects = c->section("AcDb:AcDbObjects");
  ASSERT_TRUE(objects);
  EXPECT_EQ(objects->pages.size(), 21u);
  // Reads the first two bytes of the objects data as a little-endian 16-bit value.
  EXPECT_EQ(objects->data[0] | objects->data[1] << 8, 0x0DCA);
}

TEST(R2007Decoder, CatchesDamageAnywhere) {
  std::string error;
  const auto base = r2007::decode(autocad_file(), error);
  ASSERT_TRUE(base) << error;
  // These pointers point into base, which lives until the end of the test, and they give the page
  // addresses for the data page cases below.
  const auto* objects = base->section("AcDb:AcDbObjects");
  const auto* summary = base->section("AcDb:SummaryInfo");
  struct Case {
    const char* what;
    std::size_t at;
  } cases[] = {
      {"file header page", 0x80 + 0x10},
      {"check data", 0x80 + 0x3F0},
      {"trailing copy of the file header", autocad_file().size() - 0x200},
      {"page map copy", 0x102F00 + 0x40},
      {"section map", 0xFFB00 + 0x100},
      {"interleaved data page", objects->pages[3].address + 0x1000},
      {"page coded in sequence", summary->pages[0].address + 0x10},
  };
  // Each case starts from a fresh copy of the file, so exactly one bit differs from AutoCAD's. The
  // damage counts as caught whether decode gives up outright or returns a container with a failed
  // check.
  for (const Case& c : cases) {
    Bytes damaged = autocad_file();
    damaged[c.at] ^= 0x40;
    const auto d = r2007::decode(damaged, error);
    EXPECT_TRUE(!d || !d->all_passed()) << c.what;
  }
}

}  // namespace
