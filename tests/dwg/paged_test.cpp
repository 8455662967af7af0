// Drawings of 2004 and later opened by the test decoder and compared with
// AutoCAD's own file of the same version; the LZ77 compressor against the
// decoder's decompressor, on AutoCAD's section data and on ours.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "dwg/writer.h"
#include "dwg_decoder/decoder.h"
#include "lz77.h"

namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

dwg::Mesh grid(std::uint32_t nx, std::uint32_t ny) {
  dwg::Mesh m;
  for (std::uint32_t j = 0; j < ny; ++j)
    for (std::uint32_t i = 0; i < nx; ++i) m.vertices.push_back({i * 0.5, j * 0.25, ((i * 7 + j * 3) % 11) * 0.1});
  for (std::uint32_t j = 0; j + 1 < ny; ++j)
    for (std::uint32_t i = 0; i + 1 < nx; ++i) {
      const std::uint32_t a = j * nx + i, b = a + 1, c = a + nx, d = c + 1;
      m.triangles.push_back({a, b, d});
      m.triangles.push_back({a, d, c});
    }
  return m;
}

// Sections AutoCAD writes that a drawing of meshes has no use for.
bool optional_section(const std::string& name) {
  return name == "AcDb:AppInfoHistory" || name == "AcDb:AcDsPrototype_1b";
}

// A decoded drawing: its container, header variables and objects.
struct Decoded {
  const dwg_decoder::PagedFile& file;
  const dwg_decoder::HeaderVariables& header;
  std::vector<dwg_decoder::ObjectInfo> objects;

  std::span<const std::uint8_t> section() const { return file.at("AcDb:AcDbObjects").data; }
  const dwg_decoder::ObjectInfo& object(std::uint64_t handle) const {
    for (const auto& o : objects)
      if (o.handle == handle) return o;
    throw dwg_decoder::DecodeError("no object " + std::to_string(handle));
  }
  // the object a header variable points at
  const dwg_decoder::ObjectInfo& object(const std::string& variable) const {
    const std::string& value = header.at(variable).value;
    return object(std::stoull(value.substr(value.find('.') + 1), nullptr, 16));
  }
  std::vector<dwg_decoder::DictionaryEntry> dictionary(const dwg_decoder::ObjectInfo& o) const {
    return dwg_decoder::decode_dictionary(section(), o, file.version);
  }
  std::uint64_t entry(const std::vector<dwg_decoder::DictionaryEntry>& entries, const std::string& name) const {
    for (const auto& e : entries)
      if (e.name == name) return e.handle;
    ADD_FAILURE() << "no entry " << name;
    return 0;
  }
  std::set<std::string> type_names() const {
    const auto classes = dwg_decoder::decode_classes(file.at("AcDb:Classes").data, file.version, file.meta.maintenance);
    std::set<std::string> names;
    for (const auto& o : objects) names.insert(dwg_decoder::object_type_name(o.type, classes));
    return names;
  }
};

// The standard objects of our drawing against AutoCAD's: no object type
// AutoCAD's file lacks, no named-object dictionary entry AutoCAD's lacks, the
// three materials of AutoCAD's ACAD_MATERIAL dictionary with AutoCAD's field
// list, and the current material and layer 0's material pointing where
// AutoCAD's do.
void compare_standard_objects(const Decoded& ours, const Decoded& theirs) {
  const auto their_types = theirs.type_names();
  for (const std::string& name : ours.type_names()) EXPECT_TRUE(their_types.contains(name)) << name;

  const auto named = ours.dictionary(ours.object("DICTIONARY_NAMED_OBJECTS"));
  const auto their_named = theirs.dictionary(theirs.object("DICTIONARY_NAMED_OBJECTS"));
  for (const auto& e : named) theirs.entry(their_named, e.name);

  const auto materials = ours.dictionary(ours.object("DICTIONARY_MATERIAL"));
  const auto their_materials = theirs.dictionary(theirs.object("DICTIONARY_MATERIAL"));
  std::vector<std::string> names;
  for (const auto& e : materials) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ByBlock", "ByLayer", "Global"}));
  for (const Decoded* d : {&ours, &theirs}) {
    const auto& entries = d == &ours ? materials : their_materials;
    for (const char* name : {"ByBlock", "ByLayer", "Global"}) {
      const auto m = dwg_decoder::decode_material(d->section(), d->object(d->entry(entries, name)), d->file.version);
      EXPECT_EQ(m.name, name);
      EXPECT_EQ(m.data_left, 0u) << name << (d == &ours ? " (ours)" : " (AutoCAD's)");
      EXPECT_EQ(m.strings_left, 0u) << name;
    }
    if (d->file.version >= dwg_decoder::Version::R2007) {
      EXPECT_EQ(d->object("CMATERIAL").handle, d->entry(entries, "ByLayer"));
      // the current layer ("0" in both): xref block, plot style, material, ...
      const auto layer = dwg_decoder::object_handles(d->section(), d->object("CLAYER"), d->file.version);
      ASSERT_GE(layer.own.size(), 3u);
      EXPECT_EQ(layer.own[2], d->entry(entries, "Global"));
    }
  }
}

class PagedDrawing : public ::testing::TestWithParam<dwg::Version> {};

TEST_P(PagedDrawing, MatchesAutoCadsLayout) {
  const dwg::Version v = GetParam();
  dwg::WriteOptions o;
  o.version = v;
  std::vector<std::uint8_t> ours;
  ASSERT_TRUE(dwg::encode_drawing(std::vector<dwg::Mesh>{grid(300, 200)}, o, ours).ok());
  const auto theirs =
      read_file(std::string(VELOXA_TEST_DATA_DIR) + "/dwg-samples/autocad_sample_" + dwg::version_id(v) + ".dwg");
  const dwg_decoder::PagedFile a = dwg_decoder::open_paged(ours);
  const dwg_decoder::PagedFile b = dwg_decoder::open_paged(theirs);

  EXPECT_EQ(a.meta.version_id, b.meta.version_id);
  EXPECT_EQ(a.meta.maintenance, b.meta.maintenance);
  EXPECT_EQ(a.meta.byte_0c, b.meta.byte_0c);
  EXPECT_EQ(a.meta.app_maintenance, b.meta.app_maintenance);
  EXPECT_EQ(a.meta.codepage, b.meta.codepage);

  // the same sections, in the same order, with the same ids, storage and page sizes
  std::vector<const dwg_decoder::Section*> expected;
  for (const auto& s : b.sections)
    if (!optional_section(s.name)) expected.push_back(&s);
  ASSERT_EQ(a.sections.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& x = a.sections[i];
    const auto& y = *expected[i];
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.id, y.id) << y.name;
    EXPECT_EQ(x.compressed, y.compressed) << y.name;
    if (y.name != "AcDb:Preview") {
      EXPECT_EQ(x.max_page_size, y.max_page_size) << y.name;
    }
  }
  // the pages in AutoCAD's order; a template of zeros (AutoCAD's imperial
  // one) has no page at all, so the template is left out of the comparison
  auto order = [](const dwg_decoder::PagedFile& f) {
    std::vector<std::string> names;
    for (const auto& n : f.page_order)
      if (!optional_section(n) && n != "AcDb:Template" && (names.empty() || names.back() != n)) names.push_back(n);
    return names;
  };
  const auto order_a = order(a), order_b = order(b);
  EXPECT_EQ(order_a, order_b);
  for (const char* fixed : {"AcDb:RevHistory", "AcDb:ObjFreeSpace", "AcDb:Template", "AcDb:AuxHeader"})
    EXPECT_EQ(a.at(fixed).size, b.at(fixed).size) << fixed;
  // the classes fit the field list, and end with AutoCAD's bytes after the
  // sentinel (readers that skip a byte after the class list need them)
  const auto ca = dwg_decoder::decode_classes(a.at("AcDb:Classes").data, a.version, a.meta.maintenance);
  const auto cb = dwg_decoder::decode_classes(b.at("AcDb:Classes").data, b.version, b.meta.maintenance);
  EXPECT_EQ(ca.classes.size(), ca.max_number - 499);
  EXPECT_LE(ca.data_left, 8u);
  EXPECT_EQ(ca.strings_left, 0u);
  EXPECT_EQ(ca.trailing_bytes, cb.trailing_bytes);

  // the header variables: the same fields, of the same types, in the same
  // streams; every stream read to its end in both files; handles with
  // AutoCAD's reference codes and text with AutoCAD's terminators
  auto header = [](const dwg_decoder::PagedFile& f, const char* whose) {
    dwg_decoder::HeaderVariables h;
    try {
      h = dwg_decoder::decode_header_variables(f.at("AcDb:Header").data, f.version, f.meta.maintenance);
    } catch (const dwg_decoder::DecodeError& e) {
      ADD_FAILURE() << whose << " header variables do not fit the field list: " << e.what();
    }
    EXPECT_EQ(dwg_decoder::layout_problems(h), std::vector<std::string>{}) << whose << " header variables";
    return h;
  };
  const auto ha = header(a, "our");
  const auto hb = header(b, "AutoCAD's");
  ASSERT_EQ(ha.fields.size(), hb.fields.size());
  for (std::size_t i = 0; i < ha.fields.size(); ++i) {
    const auto& x = ha.fields[i];
    const auto& y = hb.fields[i];
    SCOPED_TRACE("header field " + std::to_string(i) + " " + y.name + ": AutoCAD " + y.value + ", ours " + x.value);
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.type, y.type);
    EXPECT_EQ(x.stream, y.stream);
    if (y.type == "H") {
      EXPECT_EQ(x.value.substr(0, x.value.find('.')), y.value.substr(0, y.value.find('.')));
    }
    if (y.type == "T" && x.value != "\"\"" && y.value != "\"\"") {
      EXPECT_EQ(x.nul, y.nul);
    }
  }

  const auto objects = dwg_decoder::check_objects(a.at("AcDb:Handles").data, a.at("AcDb:AcDbObjects").data, a.version);
  EXPECT_GT(objects.size(), 60000u);
  compare_standard_objects(
      {a, ha, objects},
      {b, hb, dwg_decoder::check_objects(b.at("AcDb:Handles").data, b.at("AcDb:AcDbObjects").data, b.version)});
  // compressed for real: the objects take fewer bytes on disk than their data
  std::uint64_t stored = 0;
  for (const auto& p : a.at("AcDb:AcDbObjects").pages) stored += p.compressed_size;
  EXPECT_LT(stored, a.at("AcDb:AcDbObjects").size * 3 / 4);
}

INSTANTIATE_TEST_SUITE_P(Versions, PagedDrawing,
                         ::testing::Values(dwg::Version::R2004, dwg::Version::R2010, dwg::Version::R2013,
                                           dwg::Version::R2018),
                         [](const auto& info) { return std::string(dwg::version_id(info.param)); });

// compress, then decompress with the decoder: the input again, byte for byte
void round_trip(std::span<const std::uint8_t> data, const std::string& what) {
  dwg::detail::Lz77Compressor lz;
  std::vector<std::uint8_t> packed;
  ASSERT_TRUE(lz.compress(data, packed)) << what;
  EXPECT_LE(packed.size(), dwg::detail::Lz77Compressor::bound(data.size())) << what;
  const auto back = dwg_decoder::decompress(packed, data.size());
  EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin(), data.end())) << what;
}

TEST(Lz77, RoundTripsAutoCadsSectionsAndOurs) {
  for (const char* id : {"AC1018", "AC1024", "AC1027", "AC1032"}) {
    const auto file = read_file(std::string(VELOXA_TEST_DATA_DIR) + "/dwg-samples/autocad_sample_" + id + ".dwg");
    const auto f = dwg_decoder::open_paged(file);
    for (const auto& s : f.sections) {
      // whole pages, as the writer compresses them
      for (std::size_t at = 0; at < s.data.size(); at += 0x7400) {
        const std::size_t n = std::min<std::size_t>(0x7400, s.data.size() - at);
        if (n >= 4) round_trip(std::span(s.data).subspan(at, n), std::string(id) + " " + s.name);
      }
    }
  }
  dwg::WriteOptions o;
  o.version = dwg::Version::R2018;
  std::vector<std::uint8_t> ours;
  ASSERT_TRUE(dwg::encode_drawing(std::vector<dwg::Mesh>{grid(60, 40)}, o, ours).ok());
  round_trip(ours, "our AC1032 file");
}

TEST(Lz77, EdgeCases) {
  std::vector<std::uint8_t> zeros(0x7400, 0), ramp(70000), noise(5000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  std::uint32_t x = 12345;
  for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
  const std::vector<std::uint8_t> four = {1, 2, 3, 4};
  round_trip(zeros, "zeros");
  round_trip(ramp, "a long repeating ramp (copies farther than 0x4000)");
  round_trip(noise, "noise");
  round_trip(four, "four bytes");
  round_trip({}, "nothing");
  dwg::detail::Lz77Compressor lz;
  std::vector<std::uint8_t> out;
  const std::vector<std::uint8_t> three = {1, 2, 3};
  EXPECT_FALSE(lz.compress(three, out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
