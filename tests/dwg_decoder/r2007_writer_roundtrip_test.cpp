// The writer's 2007 container, read back by the tests' independent decoder:
// every code word, CRC, checksum and map copy the writer produces is valid,
// and every section comes back byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "crc64.h"
#include "dwg/sink.h"
#include "dwg/writer.h"
#include "r2007_checks.h"
#include "r2007_coding.h"
#include "r2007_container.h"
#include "r2007_decoder.h"
#include "r2007_lz.h"
#include "dwg_decoder/decoder.h"
#include "dwgcheck.h"
#include "test_support.h"

namespace {

namespace r2007 = dwg_decoder::r2007;
namespace sections = dwg::detail::r2007_sections;
using Bytes = std::vector<std::uint8_t>;

// Data that compresses: short records with slowly changing fields.
Bytes records(std::size_t n) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i % 7 == 0 ? i / 700 : i % 7);
  return out;
}

// Data that does not compress.
Bytes pattern(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    out[i] = static_cast<std::uint8_t>(seed >> 16);
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(R2007Roundtrip, TheDecoderFindsTheWritersContainerValidAndWhole) {
  struct Part {
    const dwg::detail::R2007SectionKind* kind;
    Bytes data;
  };
  constexpr auto kPreview = sections::preview(0x6400 + 77);
  const std::vector<Part> parts = {
      {&sections::kSummaryInfo, pattern(0xC0, 1)},  // two pages coded in sequence
      {&kPreview, pattern(0x6400 + 77, 2)},
      {&sections::kAppInfo, pattern(0x2CE, 3)},
      {&sections::kRevHistory, pattern(16, 4)},
      {&sections::kObjects, records(3 * 0xF800 + 1234)},  // four compressed pages
      {&sections::kTemplate, {}},                         // no page at all
      {&sections::kHandles, pattern(2988, 6)},            // stored in pages of one code word
      {&sections::kHeader, pattern(848, 7)},
  };
  std::array<std::uint8_t, 0x80> metadata{};
  const char version[] = "AC1021";
  std::copy(version, version + 6, metadata.begin());
  metadata[0x0B] = 0x32;

  Bytes file;
  dwg::VectorSink sink(file);
  dwg::detail::R2007FileWriter writer(sink, metadata);
  for (const Part& p : parts) {
    if (p.kind == &sections::kObjects) {  // streamed in pieces of awkward sizes
      auto& s = writer.section(*p.kind);
      for (std::size_t at = 0; at < p.data.size(); at += 1000)
        s.write(std::span(p.data).subspan(at, std::min<std::size_t>(1000, p.data.size() - at)));
    } else {
      writer.section(*p.kind, p.data);
    }
  }
  writer.finish();
  ASSERT_EQ(writer.error(), "");

  std::string error;
  const auto c = r2007::decode(file, error);
  ASSERT_TRUE(c) << error;
  EXPECT_TRUE(c->all_passed()) << joined(c->failures());
  EXPECT_GT(c->code_words, 100u);
  for (const Part& p : parts) {
    const auto* s = c->section(p.kind->name);
    ASSERT_TRUE(s) << p.kind->name;
    EXPECT_EQ(s->data, p.data) << p.kind->name;
    EXPECT_EQ(s->hash_code, p.kind->hash_code) << p.kind->name;
    EXPECT_EQ(s->encoding, p.kind->interleaved ? 4u : 1u) << p.kind->name;
    EXPECT_EQ(s->max_page_size, p.kind->max_page) << p.kind->name;
  }
  EXPECT_EQ(c->section("AcDb:AcDbObjects")->pages.size(), 4u);
  for (const auto& p : c->section("AcDb:AcDbObjects")->pages) EXPECT_LT(p.stored_size, p.size);
  EXPECT_EQ(c->section("AcDb:Handles")->pages.size(), (2988u + 247) / 248);
  EXPECT_EQ(c->section("AcDb:SummaryInfo")->pages.size(), 2u);
  EXPECT_TRUE(c->section("AcDb:Template")->pages.empty());
  ASSERT_EQ(c->sections.size(), parts.size() + 1);
  EXPECT_EQ(c->sections.back().name, "");  // the empty section closes the map
  // The first bytes locate the pages of the small sections, as in AutoCAD's files.
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(c->metadata[at] | c->metadata[at + 1] << 8 | c->metadata[at + 2] << 16 |
                         c->metadata[at + 3] << 24);
  };
  EXPECT_EQ(u32(0x20), c->section("AcDb:SummaryInfo")->pages[0].address);
  EXPECT_EQ(u32(0x0D), c->section("AcDb:Preview")->pages[0].address);
  EXPECT_EQ(u32(0x2C), c->section("AcDb:AppInfo")->pages[0].address);
  EXPECT_EQ(c->metadata[0x0B], 0x32);
}

TEST(R2007Roundtrip, LiteralStreamsExpandToTheirInput) {
  for (std::size_t n : {8u, 9u, 22u, 23u, 24u, 31u, 32u, 33u, 64u, 272u, 277u, 300u, 1000u, 70000u}) {
    const Bytes data = pattern(n, static_cast<std::uint32_t>(n));
    std::string error;
    const auto back = r2007::decompress(dwg::literal_stream(data), n, error);
    ASSERT_TRUE(back) << n << ": " << error;
    EXPECT_EQ(*back, data) << n;
  }
}

// The compressor against the tests' decompressor (itself checked against
// AutoCAD's compressed pages): AutoCAD's own section data and awkward inputs
// come back byte for byte.
TEST(R2007Roundtrip, CompressedPagesExpandToTheirInput) {
  std::string error;
  const auto autocad = r2007::decode(
      veloxa::test::read_bytes(veloxa::test::kTestDataDir / "dwg-samples" / "autocad_sample_AC1021.dwg"), error);
  ASSERT_TRUE(autocad) << error;
  std::vector<std::pair<std::string, Bytes>> inputs;
  for (const auto& s : autocad->sections)
    for (std::size_t at = 0; at < s.data.size(); at += 0xF800)
      inputs.emplace_back(s.name, Bytes(s.data.begin() + at, s.data.begin() + std::min(s.data.size(), at + 0xF800)));
  inputs.emplace_back("zeros", Bytes(0xF800, 0));
  inputs.emplace_back("one long run after noise", [] {
    Bytes b = pattern(40, 3);
    b.resize(0x9000, 0x55);
    return b;
  }());
  inputs.emplace_back("noise", pattern(5000, 11));
  Bytes repeats;
  for (int k = 0; k < 3000; ++k) {
    const Bytes piece = pattern(1 + k % 37, static_cast<std::uint32_t>(k % 50));
    repeats.insert(repeats.end(), piece.begin(), piece.end());
  }
  inputs.emplace_back("short repeats near and far", repeats);
  std::size_t compressed = 0;
  for (const auto& [what, data] : inputs) {
    const Bytes packed = dwg::r2007_compress(data);
    if (packed.empty()) continue;  // not smaller: stored
    ++compressed;
    EXPECT_LT(packed.size(), data.size()) << what;
    const auto back = r2007::decompress(packed, data.size(), error);
    ASSERT_TRUE(back) << what << ": " << error;
    EXPECT_EQ(*back, data) << what;
  }
  EXPECT_GT(compressed, 20u);
  EXPECT_TRUE(dwg::r2007_compress(pattern(5000, 11)).empty());  // noise is stored
  const Bytes& objects = autocad->section("AcDb:AcDbObjects")->data;
  const Bytes first(objects.begin(), objects.begin() + 0xF800);
  EXPECT_LT(dwg::r2007_compress(first).size(), first.size() * 3 / 4);
}

TEST(R2007Roundtrip, WriterAndDecoderComputeTheSameCrcsAndChecksums) {
  for (std::size_t n = 0; n < 70; ++n) {
    const Bytes data = pattern(n, 99);
    const std::uint64_t seed = dwg::crc64_seed1(0, n);
    EXPECT_EQ(seed, r2007::seed_update1(0, n));
    EXPECT_EQ(dwg::crc64_seed2(0, n), r2007::seed_update2(0, n));
    EXPECT_EQ(dwg::crc64_normal(seed, data), r2007::crc_normal(seed, data)) << n;
    EXPECT_EQ(dwg::crc64_mirrored(seed, data), r2007::crc_mirrored(seed, data)) << n;
    EXPECT_EQ(dwg::page_checksum(data), r2007::page_checksum(data)) << n;
  }
  const Bytes big = pattern(0x15B0 * 3 + 5, 7);  // over several checksum chunks
  EXPECT_EQ(dwg::page_checksum(big), r2007::page_checksum(big));
  for (std::uint64_t v : {0u, 1u, 0x155u, 0x3FFu})
    EXPECT_EQ(r2007::decode_seed(dwg::encode_seed(v, 0x123456789ABCDEFull)), v);
}

}  // namespace

namespace {

// AutoCAD's own 2007 drawing with its container rebuilt by the writer: the
// same sections, stored pages, our maps and file header. LibreDWG must read
// the same drawing out of it as out of AutoCAD's file.
TEST(R2007Roundtrip, LibreDwgReadsAutocadsSectionsInTheWritersContainer) {
  const Bytes original =
      veloxa::test::read_bytes(veloxa::test::kTestDataDir / "dwg-samples" / "autocad_sample_AC1021.dwg");
  std::string error;
  const auto c = r2007::decode(original, error);
  ASSERT_TRUE(c) << error;
  constexpr auto kPreview = sections::preview(0x62AF);
  const dwg::detail::R2007SectionKind* kinds[] = {
      &sections::kSummaryInfo, &kPreview,           &sections::kAppInfo,      &sections::kAppInfoHistory,
      &sections::kRevHistory,  &sections::kObjects, &sections::kObjFreeSpace, &sections::kTemplate,
      &sections::kHandles,     &sections::kClasses, &sections::kAuxHeader,    &sections::kHeader};
  Bytes rebuilt;
  dwg::VectorSink sink(rebuilt);
  dwg::detail::R2007FileWriter writer(sink, c->metadata);
  for (const auto* kind : kinds) {
    const auto* s = c->section(kind->name);
    ASSERT_TRUE(s) << kind->name;
    writer.section(*kind, s->data);
  }
  writer.finish();
  ASSERT_EQ(writer.error(), "");

  const auto again = r2007::decode(rebuilt, error);
  ASSERT_TRUE(again) << error;
  EXPECT_TRUE(again->all_passed()) << joined(again->failures());

  veloxa::test::TempFolder dir("veloxa-r2007");
  veloxa::test::write_file(dir / "original.dwg", original);
  veloxa::test::write_file(dir / "rebuilt.dwg", rebuilt);
  const auto before = veloxa::dwgcheck::check((dir / "original.dwg").string(), false);
  const auto after = veloxa::dwgcheck::check((dir / "rebuilt.dwg").string(), false);
  ASSERT_TRUE(before.ran && after.ran) << before.error << after.error;
  const auto& a = before.json["readers"]["libredwg"];
  const auto& b = after.json["readers"]["libredwg"];
  ASSERT_TRUE(b["ok"].get<bool>()) << b.dump();
  EXPECT_EQ(b["dwgVersion"], "AC1021");
  EXPECT_EQ(b["error"]["code"], a["error"]["code"]);  // AutoCAD's own file has non-critical bits too
  EXPECT_EQ(b["numObjects"], a["numObjects"]);
  EXPECT_EQ(b["entityCounts"], a["entityCounts"]);
  EXPECT_EQ(b["objectCounts"], a["objectCounts"]);
  EXPECT_EQ(b["polyfaceMeshes"], a["polyfaceMeshes"]);
}

}  // namespace

namespace {

// The one error bit LibreDWG reports for our 2007 drawings, VALUEOUTOFBOUNDS,
// is its way of noting that the optional AppInfoHistory section is absent:
// with that section added, and nothing else changed, it reports nothing.
TEST(R2007Roundtrip, LibreDwgsOnlyComplaintIsTheAbsentAppInfoHistory) {
  dwg::Mesh tetra;
  tetra.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  tetra.triangles = {{0, 1, 2}, {0, 1, 3}, {1, 2, 3}, {0, 2, 3}};
  dwg::WriteOptions options;
  options.version = dwg::Version::R2007;
  Bytes ours;
  const dwg::Status written = dwg::encode_drawing(std::vector<dwg::Mesh>{tetra}, options, ours);
  ASSERT_TRUE(written.ok()) << written.error;

  std::string error;
  const auto c = r2007::decode(ours, error);
  ASSERT_TRUE(c) << error;
  EXPECT_TRUE(c->all_passed()) << joined(c->failures());
  EXPECT_EQ(c->section("AcDb:AppInfoHistory"), nullptr);
  const auto autocad = r2007::decode(
      veloxa::test::read_bytes(veloxa::test::kTestDataDir / "dwg-samples" / "autocad_sample_AC1021.dwg"), error);
  ASSERT_TRUE(autocad) << error;

  Bytes with_history;
  dwg::VectorSink sink(with_history);
  dwg::detail::R2007FileWriter writer(sink, c->metadata);
  for (const auto& s : c->sections) {
    if (s.name.empty()) continue;
    dwg::detail::R2007SectionKind kind{nullptr, static_cast<std::uint32_t>(s.hash_code), s.encoding == 4,
                                       static_cast<std::uint32_t>(s.max_page_size)};
    kind.name = s.name.c_str();
    writer.section(kind, s.data);
  }
  writer.section(sections::kAppInfoHistory, autocad->section("AcDb:AppInfoHistory")->data);
  writer.finish();
  ASSERT_EQ(writer.error(), "");

  veloxa::test::TempFolder dir("veloxa-r2007");
  veloxa::test::write_file(dir / "ours.dwg", ours);
  veloxa::test::write_file(dir / "with_history.dwg", with_history);
  const auto plain = veloxa::dwgcheck::check((dir / "ours.dwg").string(), true);
  const auto added = veloxa::dwgcheck::check((dir / "with_history.dwg").string(), true);
  ASSERT_TRUE(plain.ran && added.ran) << plain.error << added.error;
  const auto& a = plain.json["readers"]["libredwg"];
  const auto& b = added.json["readers"]["libredwg"];
  EXPECT_EQ(a["error"]["bits"], nlohmann::json::array({"VALUEOUTOFBOUNDS"})) << a.dump();
  EXPECT_EQ(b["error"]["code"], 0) << b.dump();
  EXPECT_EQ(b["polyfaceMeshes"], a["polyfaceMeshes"]);
  EXPECT_EQ(b["numObjects"], a["numObjects"]);
}

}  // namespace

namespace {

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

// Our 2007 drawing next to AutoCAD's: the same first bytes, the same fixed
// file header fields, the same sections in the same order with the same hash
// codes, codings and page sizes, pages in the same order; and every object
// framed as the 2007 frame has it.
TEST(R2007Layout, MatchesAutoCads) {
  dwg::WriteOptions options;
  options.version = dwg::Version::R2007;
  Bytes ours;
  ASSERT_TRUE(dwg::encode_drawing(std::vector<dwg::Mesh>{grid(300, 200)}, options, ours).ok());
  std::string error;
  const auto a = r2007::decode(ours, error);
  ASSERT_TRUE(a) << error;
  EXPECT_TRUE(a->all_passed()) << joined(a->failures());
  const auto b = r2007::decode(
      veloxa::test::read_bytes(veloxa::test::kTestDataDir / "dwg-samples" / "autocad_sample_AC1021.dwg"), error);
  ASSERT_TRUE(b) << error;

  for (std::size_t at : {0x0B, 0x0C, 0x12, 0x13, 0x14, 0x28}) EXPECT_EQ(a->metadata[at], b->metadata[at]) << at;
  EXPECT_TRUE(std::equal(a->metadata.begin(), a->metadata.begin() + 11, b->metadata.begin()));
  // header size, 0x20, 0x40, 0xF800, 4, 1, stream version, CRC seed
  for (std::size_t field : {0, 14, 15, 17, 18, 19, 29, 30}) EXPECT_EQ(a->header[field], b->header[field]) << field;

  std::vector<const r2007::Section*> expected;
  for (const auto& s : b->sections)
    if (s.name != "AcDb:AppInfoHistory") expected.push_back(&s);
  ASSERT_EQ(a->sections.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& x = a->sections[i];
    const auto& y = *expected[i];
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.hash_code, y.hash_code) << y.name;
    EXPECT_EQ(x.encoding, y.encoding) << y.name;
    EXPECT_EQ(x.encrypted, y.encrypted) << y.name;
    if (y.name != "AcDb:Preview") {
      EXPECT_EQ(x.max_page_size, y.max_page_size) << y.name;
    }
  }
  auto page_order = [](const r2007::Container& c) {
    std::vector<std::pair<std::uint64_t, std::string>> pages;
    for (const auto& s : c.sections)
      if (s.name != "AcDb:AppInfoHistory")
        for (const auto& p : s.pages) pages.emplace_back(p.address, s.name);
    std::sort(pages.begin(), pages.end());
    std::vector<std::string> names;
    for (const auto& [address, name] : pages)
      if (names.empty() || names.back() != name) names.push_back(name);
    return names;
  };
  EXPECT_EQ(page_order(*a), page_order(*b));
  for (const char* fixed : {"AcDb:RevHistory", "AcDb:ObjFreeSpace", "AcDb:Template", "AcDb:AuxHeader"})
    EXPECT_EQ(a->section(fixed)->size, b->section(fixed)->size) << fixed;

  // header and classes: sentinel, size, size in bits of data and text (no
  // high size word in 2007), data, CRC, end sentinel (AutoCAD may add bytes)
  for (const char* name : {"AcDb:Header", "AcDb:Classes"}) {
    for (const auto* c : {&*a, &*b}) {
      const auto& data = c->section(name)->data;
      const std::uint32_t size = data[16] | data[17] << 8 | data[18] << 16 | static_cast<std::uint32_t>(data[19]) << 24;
      const std::uint32_t bits = data[20] | data[21] << 8 | data[22] << 16 | static_cast<std::uint32_t>(data[23]) << 24;
      EXPECT_GE(data.size(), 16u + 4 + size + 2 + 16) << name;
      EXPECT_LE(bits, size * 8) << name;
      EXPECT_GT(bits, size * 4) << name;  // handles take less than half
    }
  }

  const auto objects = dwg_decoder::check_objects(a->section("AcDb:Handles")->data,
                                                  a->section("AcDb:AcDbObjects")->data, dwg_decoder::Version::R2007);
  EXPECT_GT(objects.size(), 60000u);
  // compressed for real: the objects take fewer bytes on disk than their data
  std::uint64_t stored = 0;
  for (const auto& p : a->section("AcDb:AcDbObjects")->pages) stored += p.stored_size;
  EXPECT_LT(stored, a->section("AcDb:AcDbObjects")->size * 3 / 4);
}

}  // namespace
