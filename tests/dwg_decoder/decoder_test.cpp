// The decoder against AutoCAD's own files: every page's checksum, every
// decompressed page, every object's CRC.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "dwg_decoder/decoder.h"

namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> sample(const std::string& version) {
  return read_file(std::string(VELOXA_TEST_DATA_DIR) + "/dwg-samples/autocad_sample_" + version + ".dwg");
}

class AutoCadSample : public ::testing::TestWithParam<const char*> {};

TEST_P(AutoCadSample, EveryPageAndObjectChecks) {
  const auto bytes = sample(GetParam());
  ASSERT_FALSE(bytes.empty());
  const dwg_decoder::PagedFile f = dwg_decoder::open_paged(bytes);
  EXPECT_EQ(f.meta.version_id, GetParam());
  for (const char* name :
       {"AcDb:Header", "AcDb:AuxHeader", "AcDb:Classes", "AcDb:Handles", "AcDb:Template", "AcDb:ObjFreeSpace",
        "AcDb:AcDbObjects", "AcDb:RevHistory", "AcDb:SummaryInfo", "AcDb:Preview", "AcDb:AppInfo"})
    EXPECT_NE(f.find(name), nullptr) << name;
  const auto objects = dwg_decoder::check_objects(f.at("AcDb:Handles").data, f.at("AcDb:AcDbObjects").data, f.version);
  EXPECT_GT(objects.size(), 100u);
  // the class list fits its field list: every class read, nothing left but
  // the padding, and AutoCAD's eight bytes after the end sentinel
  const auto classes = dwg_decoder::decode_classes(f.at("AcDb:Classes").data, f.version, f.meta.maintenance);
  EXPECT_EQ(classes.classes.size(), classes.max_number - 499);
  EXPECT_LE(classes.data_left, 8u);
  EXPECT_EQ(classes.strings_left, 0u);
  EXPECT_EQ(classes.trailing_bytes, 8u);
}

INSTANTIATE_TEST_SUITE_P(Versions, AutoCadSample, ::testing::Values("AC1018", "AC1024", "AC1027", "AC1032"));

// The field list of the header variables fits AutoCAD's files of every
// version: each stream is read exactly to its end. What AutoCAD's files show:
// 8-bit text of 2004 ends in a counted NUL, UTF-16 text has none; from 2010
// on the four closing values follow the handles.
TEST(HeaderVariables, FieldListFitsAutoCadsFiles) {
  for (const char* name : {"autocad_sample_AC1015", "autocad_sample_AC1018", "autocad_sample_AC1024",
                           "autocad_sample_AC1027", "autocad_sample_AC1032", "autocad_empty"}) {
    SCOPED_TRACE(name);
    const auto bytes = read_file(std::string(VELOXA_TEST_DATA_DIR) + "/dwg-samples/" + name + ".dwg");
    ASSERT_GT(bytes.size(), 0x100u);
    const auto v = dwg_decoder::version_from_id(std::string(bytes.begin(), bytes.begin() + 6));
    dwg_decoder::HeaderVariables h;
    if (v == dwg_decoder::Version::R2000) {
      h = dwg_decoder::decode_header_variables(dwg_decoder::r2000_header_section(bytes), v, bytes[0x0B]);
    } else {
      const auto f = dwg_decoder::open_paged(bytes);
      h = dwg_decoder::decode_header_variables(f.at("AcDb:Header").data, v, f.meta.maintenance);
    }
    EXPECT_EQ(dwg_decoder::layout_problems(h), std::vector<std::string>{});
    EXPECT_EQ(h.at("(unit ratio 1)").value, "412148564080");
    EXPECT_EQ(h.at("TREEDEPTH").value, "3020");
    EXPECT_EQ(h.at("HANDSEED").value.substr(0, 2), "0.");
    EXPECT_EQ(h.at("BLOCK_CONTROL").value, "3.1");
    EXPECT_EQ(h.at("FINGERPRINTGUID").value.size(), 40u);
    if (v >= dwg_decoder::Version::R2004) {
      EXPECT_EQ(h.at("FINGERPRINTGUID").nul, v == dwg_decoder::Version::R2004);
    }
    EXPECT_EQ(h.at("(unknown BS 4)").stream, v >= dwg_decoder::Version::R2010 ? 'h' : 'd');
  }
}

TEST(Decompress, RejectsDamagedStreams) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::size_t expected;
  } cases[] = {
      {"no end mark", {0x01, 'a', 'b', 'c', 'd'}, 4},
      {"copy before the start", {0x01, 'a', 'b', 'c', 'd', 0x40, 0x10, 0x11}, 7},
      {"longer than announced", {0x01, 'a', 'b', 'c', 'd', 0x11}, 3},
      {"shorter than announced", {0x01, 'a', 'b', 'c', 'd', 0x11}, 5},
  };
  for (const auto& c : cases)
    EXPECT_THROW(dwg_decoder::decompress(c.bytes, c.expected), dwg_decoder::DecodeError) << c.name;
  // literals, a copy of 3 bytes from 4 back, the end mark
  const std::vector<std::uint8_t> good = {0x01, 'a', 'b', 'c', 'd', 0x40 | (3 << 2), 0x00, 0x11};
  const auto out = dwg_decoder::decompress(good, 7);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcdabc");
}

}  // namespace
