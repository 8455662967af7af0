// The preview section against the one AutoCAD wrote in its own file of the
// same version, read field by field by a reader of its own (and, for 2004 and
// later, through the test decoders of the containers).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "dwg/writer.h"
#include "dwg_decoder/decoder.h"
#include "r2007_decoder.h"
#include "picture/png.h"
#include "picture/render.h"
#include "preview.h"

namespace {

// Reads the whole file as binary. A missing file gives an empty vector, which preview_of reports
// as having no file header.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Little-endian 32-bit read. The top byte is widened to uint32_t before the shift by 24, so the
// shift never goes through a signed int. There is no bounds check, so at + 3 must lie inside d.
std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (std::uint32_t{d[at + 3]} << 24);
}
std::uint16_t le16(const std::vector<std::uint8_t>& d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}
// Big-endian read, the order PNG chunk fields use. It is used for the IHDR width and height.
std::uint32_t be32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return std::uint32_t{d[at]} << 24 | d[at + 1] << 16 | d[at + 2] << 8 | d[at + 3];
}

// Byte patterns that must open and close the section; parse compares them verbatim.
const std::uint8_t kStart[16] = {0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28,
                                 0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B};
const std::uint8_t kEnd[16] = {0xE0, 0xDA, 0x92, 0xF8, 0x2B, 0xC9, 0xD7, 0xD7,
                               0x62, 0xA8, 0x35, 0xC0, 0x62, 0xBB, 0xEF, 0xD4};

// One item of the section's list: a type code, where its data start, and how many bytes they take.
struct Entry {
  std::uint8_t code = 0;
  // Stored in the file as an absolute address; parse subtracts the section's address so the value
  // indexes `bytes` directly.
  std::uint32_t offset = 0;  // from the start sentinel
  std::uint32_t size = 0;
};

// The preview section, as its fields.
struct Preview {
  // Empty when parsing succeeded. Otherwise it holds the first problem found, and every other
  // field keeps its default.
  std::string error;
  std::uint32_t address = 0, size = 0;
  std::vector<Entry> entries;
  // Set from the entry whose code is 1, when every byte of it is zero.
  bool header_all_zero = false;
  // Code of the last entry that is not 1. The tests expect 2 for a bitmap and 6 for a PNG.
  std::uint8_t picture_code = 0;
  std::vector<std::uint8_t> picture;
  // a bitmap's header
  std::uint32_t info_size = 0, width = 0, height = 0, compression = 0, image_size = 0, x_ppm = 0, y_ppm = 0,
                colours_used = 0, colours_important = 0;
  std::uint16_t planes = 0, bits = 0;
  // a PNG file's header
  std::vector<std::uint8_t> png_signature;  // signature, IHDR length and name
  std::uint32_t png_width = 0, png_height = 0;
  std::vector<std::uint8_t> png_format;  // bit depth, colour type, compression, filter, interlace
};

Preview failure(std::string why) {
  Preview p;
  p.error = std::move(why);
  return p;
}

// The section `bytes`, whose first byte lies at file offset `address`.
Preview parse(const std::vector<std::uint8_t>& bytes, std::uint32_t address) {
  Preview p;
  p.address = address;
  // Layout read here: 16 sentinel bytes, a 32-bit size at 16, a count byte at 20, then `count`
  // entries of 9 bytes each (code, 32-bit file address, 32-bit size). The entries' data come next,
  // and the end sentinel follows. The minimum of 21 bytes covers the sentinel, the size and the
  // count.
  if (bytes.size() < 21 || !std::equal(kStart, kStart + 16, bytes.begin())) return failure("no start sentinel");
  p.size = le32(bytes, 16);
  // The size counts from the count byte. For example, size 1 means the section holds only the
  // count byte with zero entries, and the end sentinel begins at 21.
  const std::size_t end = 20 + std::size_t{p.size};
  if (end + 16 > bytes.size() || !std::equal(kEnd, kEnd + 16, bytes.begin() + static_cast<std::ptrdiff_t>(end)))
    return failure("no end sentinel after the size");
  const std::uint8_t n = bytes[20];
  std::size_t at = 21;
  // With n entries the first data start at 21 + 9n. Each later entry must start exactly where the
  // previous one ended, so gaps, overlaps or reordering all fail.
  std::size_t next = at + 9 * std::size_t{n};  // the data follow the list, in its order
  for (std::uint8_t i = 0; i < n; ++i, at += 9) {
    const Entry e{bytes[at], le32(bytes, at + 1) - address, le32(bytes, at + 5)};
    if (e.offset != next) return failure("entry " + std::to_string(i) + " does not follow on");
    next += e.size;
    p.entries.push_back(e);
  }
  // The data must end exactly at the end sentinel; bytes left over or missing fail the parse.
  if (next != end) return failure("the entries do not fill the section");
  for (const Entry& e : p.entries) {
    const auto from = bytes.begin() + e.offset;
    if (e.code == 1) {
      p.header_all_zero = std::all_of(from, from + e.size, [](std::uint8_t b) { return b == 0; });
    } else {
      p.picture_code = e.code;
      p.picture.assign(from, from + e.size);
    }
  }
  const auto& b = p.picture;
  // Only a picture holding at least the 40-byte info header is read as a bitmap. Its fields sit at
  // fixed little-endian offsets.
  if (p.picture_code == 2 && b.size() >= 40) {
    p.info_size = le32(b, 0);
    p.width = le32(b, 4);
    p.height = le32(b, 8);
    p.planes = le16(b, 12);
    p.bits = le16(b, 14);
    p.compression = le32(b, 16);
    p.image_size = le32(b, 20);
    p.x_ppm = le32(b, 24);
    p.y_ppm = le32(b, 28);
    p.colours_used = le32(b, 32);
    p.colours_important = le32(b, 36);
  }
  // 33 bytes is the 8-byte PNG signature plus the whole IHDR chunk with its CRC. The first 16
  // bytes take in the signature, the chunk length and the chunk name. Width and height follow at
  // 16 and 20, then the five one-byte format fields at 24 to 28.
  if (p.picture_code == 6 && b.size() >= 33) {
    p.png_signature.assign(b.begin(), b.begin() + 16);
    p.png_width = be32(b, 16);
    p.png_height = be32(b, 20);
    p.png_format.assign(b.begin() + 24, b.begin() + 29);
  }
  return p;
}

// The preview of a whole file: in an R14 or 2000 file where the file header
// points, in later files the AcDb:Preview section of the container, whose
// data the file header points at too.
Preview preview_of(const std::vector<std::uint8_t>& file) {
  // The first six bytes name the version; anything shorter than 0x80 bytes is rejected before any
  // header field is read.
  if (file.size() < 0x80) return failure("no file header");
  const std::string id(file.begin(), file.begin() + 6);
  // For these two ids the 32-bit value at 0x0D is the section's file address. The section is
  // parsed from there to the end of the file, and parse checks the end sentinel itself.
  if (id == "AC1014" || id == "AC1015") {
    const std::uint32_t address = le32(file, 0x0D);
    if (address >= file.size()) return failure("the preview address is outside the file");
    return parse(std::vector<std::uint8_t>(file.begin() + address, file.end()), address);
  }
  // 2007 files go through their own container decoder, which must pass all its checks. The preview
  // must occupy one page, and the header's address must equal that page's address exactly.
  if (id == "AC1021") {
    std::string error;
    const auto container = dwg_decoder::r2007::decode(file, error);
    if (!container) return failure(error);
    if (!container->all_passed())
      return failure("the 2007 container fails its checks: " + container->failures().front());
    const dwg_decoder::r2007::Section* s = container->section("AcDb:Preview");
    if (s == nullptr || s->pages.size() != 1) return failure("the preview is not in one page");
    if (le32(file, 0x0D) != s->pages[0].address) return failure("the file header does not point at the preview");
    return parse(s->data, le32(file, 0x0D));
  }
  // Later versions use the paged decoder. The header's preview address must lie 32 bytes past the
  // page's start, where the page's data begin, and parse is given that address.
  const dwg_decoder::PagedFile paged = dwg_decoder::open_paged(file);
  const dwg_decoder::Section& s = paged.at("AcDb:Preview");
  if (s.pages.size() != 1) return failure("the preview is not in one page");
  if (paged.meta.preview_address != s.pages[0].address + 32)
    return failure("the file header does not point at the preview's data");
  return parse(s.data, paged.meta.preview_address);
}

// Unit cube whose vertex i has x, y, z taken from bits 0, 1 and 2 of i. Each face is split into
// two triangles, 12 in all.
dwg::Mesh cube() {
  dwg::Mesh m;
  for (int i = 0; i < 8; ++i) m.vertices.push_back({double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)});
  const std::uint32_t f[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                  {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
  for (const auto& t : f) m.triangles.push_back({t[0], t[1], t[2]});
  return m;
}

// Encodes in memory with timestamp 0 so the output does not depend on the clock. A failed encode
// is recorded as a test failure, and the buffer is returned anyway.
std::vector<std::uint8_t> encode(const std::vector<dwg::Mesh>& meshes, dwg::Version version = dwg::Version::R2000,
                                 bool preview = true) {
  dwg::WriteOptions options;
  options.timestamp = 0;
  options.preview = preview;
  options.version = version;
  std::vector<std::uint8_t> out;
  const dwg::Status s = dwg::encode_drawing(meshes, options, out);
  EXPECT_TRUE(s.ok()) << s.error;
  return out;
}

// Path of the reference drawing for version v, named by its version id under the test data folder.
std::string sample(dwg::Version v) {
  return std::string(VELOXA_TEST_DATA_DIR) + "/dwg-samples/autocad_sample_" + dwg::version_id(v) + ".dwg";
}

class PreviewLayout : public ::testing::TestWithParam<dwg::Version> {};

// Both previews are parsed by the same reader, so any field the encoder lays out differently from
// the reference file shows up as a mismatch.
TEST_P(PreviewLayout, MatchesAutoCadsFieldByField) {
  const Preview autocad = preview_of(read_file(sample(GetParam())));
  const Preview ours = preview_of(encode({cube()}, GetParam()));
  ASSERT_EQ(autocad.error, "");
  ASSERT_EQ(ours.error, "");
  // Where the section lies depends on what comes before it; entries are
  // compared relative to it.
  if (GetParam() <= dwg::Version::R2000) {
    EXPECT_EQ(ours.address, autocad.address);
  }
  ASSERT_EQ(ours.entries.size(), autocad.entries.size());
  for (std::size_t i = 0; i < ours.entries.size(); ++i) {
    EXPECT_EQ(ours.entries[i].code, autocad.entries[i].code) << i;
    EXPECT_EQ(ours.entries[i].offset, autocad.entries[i].offset) << i;
  }
  // Only the header entry's size is compared, since a PNG picture's size depends on its content.
  EXPECT_EQ(ours.entries[0].size, autocad.entries[0].size);  // the header entry
  EXPECT_TRUE(autocad.header_all_zero);
  EXPECT_TRUE(ours.header_all_zero);
  // Picture code 6 (PNG) from 2013 on, 2 (bitmap) before that.
  EXPECT_EQ(ours.picture_code, GetParam() >= dwg::Version::R2013 ? 6 : 2);
  // the bitmap's header ...
  EXPECT_EQ(ours.info_size, autocad.info_size);
  EXPECT_EQ(ours.planes, autocad.planes);
  EXPECT_EQ(ours.bits, autocad.bits);
  EXPECT_EQ(ours.compression, autocad.compression);
  EXPECT_EQ(ours.x_ppm, autocad.x_ppm);
  EXPECT_EQ(ours.y_ppm, autocad.y_ppm);
  EXPECT_EQ(ours.colours_used, autocad.colours_used);
  EXPECT_EQ(ours.colours_important, autocad.colours_important);
  // ... or the PNG file's
  EXPECT_EQ(ours.png_signature, autocad.png_signature);
  EXPECT_EQ(ours.png_format, autocad.png_format);
  // Sizes follow from the picture's size the same way in both.
  for (const Preview* p : {&autocad, &ours}) {
    // Bitmap rows are padded to a multiple of 4 bytes at one byte per pixel; a width of 3 gives
    // (3+3) & ~3 = 4 bytes per row. For a PNG, width, height and image_size all stay zero, so this
    // holds trivially. The total size is the info header, 4 bytes per palette colour, then the
    // rows.
    EXPECT_EQ(p->image_size, ((p->width + 3) & ~3u) * p->height);
    if (p->picture_code == 2) {
      EXPECT_EQ(p->picture.size(), p->info_size + 4 * p->colours_used + p->image_size);
    }
  }
  // Width and height come from the bitmap header or the IHDR, whichever the version uses. Both
  // must equal the renderer's preview size.
  const auto [width, height] =
      ours.picture_code == 2 ? std::pair{ours.width, ours.height} : std::pair{ours.png_width, ours.png_height};
  EXPECT_EQ(width, static_cast<std::uint32_t>(picture::kPreviewSize.width));
  EXPECT_EQ(height, static_cast<std::uint32_t>(picture::kPreviewSize.height));
}

// Each instance is named after its version id.
INSTANTIATE_TEST_SUITE_P(Versions, PreviewLayout,
                         ::testing::Values(dwg::Version::R14, dwg::Version::R2000, dwg::Version::R2004,
                                           dwg::Version::R2007, dwg::Version::R2010, dwg::Version::R2013,
                                           dwg::Version::R2018),
                         [](const auto& info) { return std::string(dwg::version_id(info.param)); });

TEST(Preview, HoldsTheRenderedPicture) {
  const std::vector<dwg::Mesh> meshes{cube()};
  // The picture the encoder should embed, rendered again here for a byte-by-byte comparison.
  const picture::Image image = picture::render(meshes, picture::kPreviewSize);
  // up to 2010: the bitmap's palette and rows (from the bottom)
  const Preview p = preview_of(encode(meshes));
  ASSERT_EQ(p.error, "");
  // A 40-byte info header, 256 palette entries of 4 bytes, then 170 rows of 256 bytes each; 256 is
  // already a multiple of 4, so the rows carry no padding.
  ASSERT_EQ(p.picture.size(), 40u + 1024u + 256u * 170u);
  for (std::size_t i = 0; i < 256; ++i) {
    const picture::Rgb c = image.palette[i];
    const std::size_t at = 40 + 4 * i;
    // Palette entries are stored as blue, green, red, then a zero byte.
    EXPECT_EQ((std::vector<int>{p.picture[at], p.picture[at + 1], p.picture[at + 2], p.picture[at + 3]}),
              (std::vector<int>{c.b, c.g, c.r, 0}))
        << i;
  }
  // Rows are stored bottom-up: image row y lands at stored row height - 1 - y, each 256 bytes
  // long.
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      ASSERT_EQ(p.picture[40 + 1024 + static_cast<std::size_t>(image.height - 1 - y) * 256 + x], image.index(x, y))
          << x << "," << y;
  // from 2013: the PNG file of the same picture
  EXPECT_EQ(preview_of(encode(meshes, dwg::Version::R2018)).picture, picture::encode_png(image));
}

TEST(Preview, RowsArePaddedToFourBytes) {
  // A 3 × 2 image gives 3-byte rows padded to 4, so 8 bytes of pixels, and image_size at offset 20
  // is 8. The palette still takes 1024 bytes with only 7 colours. Rows come bottom-up, so the
  // second row 4,5,6 is stored first, each row followed by one zero byte.
  picture::Image image;
  image.width = 3;
  image.height = 2;
  image.pixels = {1, 2, 3, 4, 5, 6};
  image.palette.assign(7, picture::Rgb{});
  const auto bitmap = dwg::detail::preview_bitmap(image);
  ASSERT_EQ(bitmap.size(), 40u + 1024u + 8u);
  EXPECT_EQ(le32(bitmap, 20), 8u);
  EXPECT_EQ(std::vector<std::uint8_t>(bitmap.end() - 8, bitmap.end()),
            (std::vector<std::uint8_t>{4, 5, 6, 0, 1, 2, 3, 0}));
}

TEST(Preview, EmptyDrawingAndNoPreviewKeepTheEmptyForm) {
  // For each version there are three inputs that must give no picture: no meshes, a cube with
  // preview off, and one empty mesh. Each must still keep a section whose size of 1 covers only
  // the count byte, with no entries.
  for (dwg::Version v :
       {dwg::Version::R14, dwg::Version::R2000, dwg::Version::R2004, dwg::Version::R2007, dwg::Version::R2018})
    for (const auto& file : {encode({}, v), encode({cube()}, v, false), encode({dwg::Mesh{}}, v)}) {
      const Preview p = preview_of(file);
      ASSERT_EQ(p.error, "") << dwg::version_id(v);
      EXPECT_EQ(p.size, 1u);
      EXPECT_TRUE(p.entries.empty());
    }
}

}  // namespace
