// Damaged and hostile input: every case fails to load with a message that
// says where and what, and never crashes, hangs or allocates without bound
// (the sanitizer build runs these too).

#include "prc/reader.h"
#include "prc_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using prcwriter::Occurrence;

// Arguments map to the aggregate's fields in order. Only with_location adds a placement, always
// the translation (10, -20, 0.5); otherwise the location is left empty.
Occurrence occurrence(std::string name, std::uint32_t part = 0, prcwriter::Reference prototype = {},
                      prcwriter::Reference external_data = {}, std::vector<std::uint32_t> children = {},
                      bool with_location = false) {
  return Occurrence{
      std::move(name),     part,
      prototype,           external_data,
      std::move(children), with_location ? std::optional(prcwriter::translation(10, -20, 0.5)) : std::nullopt};
}

std::vector<std::uint8_t> read_corpus(const std::string& name) {
  return veloxa::test::read_bytes(veloxa::test::kCorpusDir / name);
}

// Starts from the single-mesh model and adds a wire tessellation sharing the mesh's coordinates,
// an extra part item with nested entries, and a placed occurrence. This gives damaged tree and
// tessellation sections more kinds of content for the parser to meet.
prcwriter::Model rich_model() {
  prcwriter::Tessellation mesh;
  mesh.coordinates = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0};
  mesh.recalculate_normals = false;
  mesh.normals = {0, 0, 1};
  mesh.triangulated = {0, 0, 0, 3, 0, 6, 0, 0, 0, 6, 0, 9, 0, 12};
  prcwriter::Face f;
  f.kinds = 0x2 | 0x4;
  f.sizes = {1, 1, 4};
  f.vertex_colors = true;
  f.point_entries = 7;
  mesh.faces = {f};
  prcwriter::Tessellation wire;
  wire.type = 175;
  wire.coordinates = mesh.coordinates;
  wire.wire_indices = {2, 0, 3};
  // file_structures[0] and parts[0] are indexed directly, so single_mesh has to yield at least one
  // file structure with one part.
  prcwriter::Model model = prcwriter::single_mesh(mesh);
  auto& fs = model.file_structures[0];
  fs.tessellations.push_back(wire);
  fs.parts[0].items.push_back({239, 2, {{238, 2, {}}, {240, 0, {}}}});
  // Inserting at the front keeps the occurrence that was last in last place, and the next line
  // gives that occurrence a prototype reference.
  fs.occurrences.insert(fs.occurrences.begin(), occurrence("proto", 1, {}, {}, {}, true));
  fs.occurrences.back().prototype = {1, {}};
  return model;
}

// A load that still succeeds passes. Only a failed load is checked, and its message must not be
// empty, so damage that leaves a valid file is not an error here.
void expect_clean_failure(const prc::LoadResult& result, const std::string& what) {
  if (result.ok()) return;
  EXPECT_FALSE(result.error().message.empty()) << what;
}

// Each file first loads whole, so every failure below comes from the cut. Each cut size from 0 to
// one byte short of the file must fail, which costs one load per byte.
TEST(Malformed, EveryTruncationFails) {
  for (const char* name : {"asy_cube_tess.prc", "asy_assembly.prc", "asy_lines_tess.prc"}) {
    const auto data = read_corpus(name);
    ASSERT_FALSE(data.empty()) << name;
    ASSERT_TRUE(prc::load_model(data).ok()) << name;
    for (std::size_t size = 0; size < data.size(); ++size) {
      const prc::LoadResult result = prc::load_model(std::span(data.data(), size));
      EXPECT_FALSE(result.ok()) << name << " cut to " << size;
    }
  }
}

TEST(Malformed, FlippedBytesOfARealFile) {
  auto data = read_corpus("asy_assembly.prc");
  for (std::size_t i = 0; i < data.size(); ++i) {
    // XOR with 0x5A and then again with 0x5A restores the byte, so each iteration damages exactly
    // one byte of an otherwise intact file.
    data[i] ^= 0x5A;
    expect_clean_failure(prc::load_model(data), "byte " + std::to_string(i));
    data[i] ^= 0x5A;
  }
}

// Bit flips inside the inflated sections, where zlib's checksum does not
// catch them, so the parser itself meets the damage.
TEST(Malformed, FlippedBitsInsideSections) {
  const prcwriter::Sections clean = prcwriter::write_sections(rich_model());
  ASSERT_TRUE(prc::load_model(prcwriter::assemble(clean)).ok());
  std::mt19937 random(1234);
  int failures = 0;
  for (int round = 0; round < 600; ++round) {
    // Copying the clean sections each round keeps damage from piling up across rounds.
    prcwriter::Sections damaged = clean;
    // Rounds cycle through three targets: round 0 hits the tree, round 1 the tessellation section,
    // round 2 the model file section, and then the cycle repeats.
    auto& target = round % 3 == 0   ? damaged.file_structures[0].tree
                   : round % 3 == 1 ? damaged.file_structures[0].tessellation
                                    : damaged.model_file;
    // One to four flips, cycling with the round: round 5 makes 2 flips, round 7 makes 4.
    const int flips = 1 + round % 4;
    for (int k = 0; k < flips; ++k) {
      // The fixed seed makes the chosen bits the same on every run. The bit is counted from each
      // byte's most significant bit, through 0x80 >> (bit % 8).
      const std::size_t bit = random() % (target.size() * 8);
      target[bit / 8] ^= static_cast<std::uint8_t>(0x80u >> (bit % 8));
    }
    const prc::LoadResult result = prc::load_model(prcwriter::assemble(damaged));
    expect_clean_failure(result, "round " + std::to_string(round));
    failures += !result.ok();
  }
  // More than half of the 600 damaged loads must fail, not merely fail cleanly.
  EXPECT_GT(failures, 300);
}

// Starts from a well-formed file built from an empty mesh and swaps in the hand-written bytes as
// file structure 0's tessellation section, so the errors come from that section's parser.
std::vector<std::uint8_t> with_tessellation_section(const prcwriter::BitWriter& section) {
  prcwriter::Sections sections = prcwriter::write_sections(prcwriter::single_mesh({}));
  sections.file_structures[0].tessellation = section.bytes();
  return prcwriter::assemble(sections);
}

// Writes the fields ahead of a tessellation's own data. These are the section's entity type 305
// (the one the last case shows the reader expects), an attribute count of 0, a bit, an empty
// string, a count of 1 and the given tessellation type.
prcwriter::BitWriter tessellation_head(std::uint32_t type) {
  prcwriter::BitWriter w;
  w.unsigned_integer(305);
  w.unsigned_integer(0);
  w.bit(false);
  w.string("");
  w.unsigned_integer(1);
  w.unsigned_integer(type);
  return w;
}

TEST(Malformed, HostileSectionContent) {
  struct Case {
    const char* name;
    prcwriter::BitWriter section;
    const char* message;
  };
  std::vector<Case> cases;
  {
    prcwriter::BitWriter w = tessellation_head(172);
    w.bit(false);
    // A count near 2^32 has to be checked against the bits left rather than trusted for
    // allocation.
    w.unsigned_integer(0xFFFFFFF0u);  // coordinate count
    cases.push_back({"huge coordinate count", w, "exceeds the data left"});
  }
  {
    prcwriter::BitWriter w = tessellation_head(172);
    w.bit(false);
    w.unsigned_integer(4);  // not a multiple of 3
    for (int i = 0; i < 4; ++i) w.real(1);
    // The extra bits keep data in the section after the four reals, so the count check is what
    // fails rather than running out of data.
    for (int i = 0; i < 64; ++i) w.bit(false);
    cases.push_back({"coordinates not in triples", w, "not a multiple of 3"});
  }
  cases.push_back({"unknown tessellation type", tessellation_head(171), "unsupported tessellation of entity type 171"});
  {
    prcwriter::BitWriter w;
    w.unsigned_integer(305);
    w.unsigned_integer(0x7FFFFFFF);  // attributes
    cases.push_back({"huge attribute count", w, "attributes: count"});
  }
  {
    prcwriter::BitWriter w;
    w.unsigned_integer(305);
    w.unsigned_integer(0);
    w.bit(false);
    w.string("");
    w.unsigned_integer(0);
    w.unsigned_integer(0);
    w.character(0x40);  // a stray bit after the last field
    cases.push_back({"data after the last field", w, "not padding"});
  }
  {
    prcwriter::BitWriter w;
    w.unsigned_integer(306);
    cases.push_back({"wrong section type", w, "expected entity type 305, found 306"});
  }
  // Every case must fail and name the expected problem, the tessellation section of file structure
  // 0 and a bit position.
  for (const Case& c : cases) {
    const prc::LoadResult result = prc::load_model(with_tessellation_section(c.section));
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_NE(result.error().message.find(c.message), std::string::npos) << c.name << ": " << result.error().message;
    EXPECT_EQ(result.error().structure, "tessellation section of file structure 0") << c.name;
    EXPECT_NE(result.error().message.find(", bit "), std::string::npos) << result.error().message;
  }
}

// A tree section padded with 4 MiB of zeros inflates to about a thousand
// times its compressed size: within the budget it loads (the output buffer
// has to grow several times), beyond it the load stops.
TEST(Malformed, DecompressionBombIsStopped) {
  prcwriter::Sections sections = prcwriter::write_sections(prcwriter::single_mesh({}));
  // The geometry section becomes a single zero byte, and 4 << 20 = 4,194,304 zero bytes are
  // appended to the tree, which compress to very little.
  sections.file_structures[0].geometry.assign(1, 0);
  sections.file_structures[0].tree.resize(sections.file_structures[0].tree.size() + (4 << 20), 0);
  const auto data = prcwriter::assemble(sections);
  EXPECT_TRUE(prc::load_model(data).ok());
  // A budget smaller than any first buffer is stopped the same way.
  for (const std::size_t budget : {std::size_t{1} << 20, std::size_t{100}}) {
    prc::LoadOptions options;
    options.max_inflated_bytes = budget;
    const prc::LoadResult result = prc::load_model(data, options);
    ASSERT_FALSE(result.ok()) << budget;
    EXPECT_NE(result.error().message.find("decompression bomb"), std::string::npos) << result.error().message;
  }
}

TEST(Malformed, DamagedHeaders) {
  const auto good = prcwriter::write_file(prcwriter::single_mesh({}));
  // Writes v little-endian into a copy of the good file at byte at.
  auto patch32 = [&](std::size_t at, std::uint32_t v) {
    auto data = good;
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return data;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> data;
    const char* message;
  };
  auto not_prc = good;
  not_prc[0] = 'X';
  auto bad_zlib = good;
  bad_zlib[47 + 48 + 12 + 47 + 2] ^= 0xFF;
  // The offsets follow the layout geometry_sections reads in the B-rep test: the file structure
  // count at byte 43, the first file structure entry at 47, its section-offset count at +20 and
  // its offsets from +24.
  const std::vector<Case> cases = {
      {"empty", {}, "data ends inside file header"},
      {"signature", not_prc, "does not start with \"PRC\""},
      {"file structure count", patch32(43, 0x10000000), "file structure count"},
      {"offset count", patch32(47 + 20, 2), "section offsets"},
      {"file structure header offset", patch32(47 + 24, 0xFFFFFF00u), "beyond the end"},
      {"globals offset", patch32(47 + 28, 0x7FFFFFF0u), "beyond the end"},
      {"model file offset", patch32(47 + 48, 0xFFFFFFF0u), "beyond the end"},
      {"uncompressed file size", patch32(47 + 56, 0xFFFFFFF0u), "data ends inside"},
      {"file structure identity", patch32(47 + 48 + 12 + 11, 77), "instead of"},
      {"damaged zlib stream", bad_zlib, "zlib"},
  };
  // Each damaged header must fail with a message containing the expected text.
  for (const Case& c : cases) {
    const prc::LoadResult result = prc::load_model(c.data);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_NE(result.error().message.find(c.message), std::string::npos) << c.name << ": " << result.error().message;
  }
}

TEST(Malformed, MissingFileReportsThePath) {
  // The path does not exist, and the error message must repeat it.
  const prc::LoadResult result = prc::load_model_file("no/such/file.prc");
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message.find("no/such/file.prc"), std::string::npos);
}

}  // namespace
