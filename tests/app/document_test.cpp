// The qpdf document model over the corpus: pages, annotations, Cos lookups and
// 3D stream data decoded byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document.h"
#include "test_support.h"

namespace vxapp {
namespace {

// Every case below appends a corpus file name to this build-time directory.
const std::string kCorpus = std::string(VELOXA_TEST_DATA_DIR) + "/corpus/";

// Stops at the first read shorter than the buffer, so a size that is an exact multiple of chunk
// costs one extra read returning 0. For example, 2048 bytes with chunk 1024 take reads of 1024,
// 1024 and 0.
std::vector<unsigned char> read_all(StreamData& data, std::size_t chunk) {
  std::vector<unsigned char> bytes;
  std::vector<unsigned char> buffer(chunk);
  for (;;) {
    const std::size_t n = data.read(buffer.data(), buffer.size());
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    if (n < chunk) break;
  }
  return bytes;
}

struct Found3D {
  std::size_t page;
  std::size_t annotation;
  std::string subtype;  // of the /3DD stream, or "" when /3DD is no stream
  // Size after filters, or 0 when /3DD is no stream or could not be opened.
  std::uint64_t decoded_size;
};

// Walks a document the way the plug-in does: every annotation of every page.
std::vector<Found3D> find_3d(Document& doc) {
  // Skips annotations that are not dictionaries or whose /Subtype name is not 3D. A /3DD that is
  // no stream is still listed, with an empty subtype and size 0, so every 3D annotation appears. A
  // stream without a /Subtype name is listed as "?".
  std::vector<Found3D> found;
  for (std::size_t p = 0; p < doc.page_count(); ++p) {
    Page* page = doc.page(p);
    for (std::size_t a = 0; a < doc.annotation_count(*page); ++a) {
      ObjectRef annot = doc.annotation(*page, a);
      if (doc.type(annot) != CosType::Dictionary) continue;
      if (doc.name(doc.lookup(annot, "Subtype")) != "3D") continue;
      ObjectRef dd = doc.lookup(annot, "3DD");
      if (doc.type(dd) != CosType::Stream) {
        found.push_back({p, a, "", 0});
        continue;
      }
      auto data = doc.open_stream(dd, StreamMode::Filtered);
      found.push_back({p, a, doc.name(doc.lookup(dd, "Subtype")).value_or("?"), data ? data->size() : 0});
    }
  }
  return found;
}

// Each case gives the page count, the (page, index) of every 3D annotation in walking order, and
// how many carry PRC streams. A U3D stream or a /3DRef dictionary counts as a 3D annotation but
// not as PRC.
TEST(DocumentTest, PagesAndThreeDAnnotationsOfTheCorpus) {
  struct Case {
    const char* file;
    std::size_t pages;
    std::vector<std::pair<std::size_t, std::size_t>> annotations_3d;  // (page, index)
    std::size_t prc;
  };
  const std::vector<Case> cases = {
      {"mathgl_surf.pdf", 1, {{0, 0}}, 1},
      {"mathgl_mesh.pdf", 1, {{0, 0}}, 1},
      {"latex_movie15_cube.pdf", 1, {{0, 0}}, 1},
      {"latex_movie15_two_on_page.pdf", 1, {{0, 0}, {0, 1}}, 2},
      {"latex_movie15_three_pages.pdf", 3, {{0, 0}, {1, 0}, {2, 0}}, 3},
      {"latex_movie15_u3d_dice.pdf", 1, {{0, 0}}, 0},
      {"latex_media9_grid.pdf", 1, {}, 0},
      {"asy_pdf_grid.pdf", 1, {}, 0},
      {"edge_3dd_3dref_dict.pdf", 1, {{0, 0}}, 0},
      {"edge_non3d_annots.pdf", 2, {{0, 2}}, 1},
      {"edge_objstm_xrefstm.pdf", 1, {{0, 0}}, 1},
      {"edge_page_without_annots.pdf", 2, {{1, 0}}, 1},
      {"edge_encrypted_empty_user_pw.pdf", 1, {{0, 0}, {0, 1}}, 2},
      {"texlive-doc_movie15.pdf", 19, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto doc = Document::open(kCorpus + c.file);
    EXPECT_EQ(doc->page_count(), c.pages);
    const auto found = find_3d(*doc);
    std::vector<std::pair<std::size_t, std::size_t>> where;
    std::size_t prc = 0;
    for (const auto& f : found) {
      where.emplace_back(f.page, f.annotation);
      if (f.subtype == "PRC") ++prc;
    }
    // This manual has many annotations, so only the page of its single 3D annotation is checked;
    // 15 is the zero-based number of page 16.
    if (std::string(c.file) == "texlive-doc_movie15.pdf") {
      ASSERT_EQ(where.size(), 1u);  // page 16, among many other annotations
      EXPECT_EQ(where[0].first, 15u);
    } else {
      EXPECT_EQ(where, c.annotations_3d);
    }
    EXPECT_EQ(prc, c.prc);
    // Opening and walking must record no problem, even for the encrypted and object-stream files.
    EXPECT_TRUE(doc->problems().empty());
  }
}

// The decoded 3D streams are the very PRC files the PDFs were made from.
TEST(DocumentTest, DecodedPrcStreamsAreByteExact) {
  struct Case {
    const char* pdf;
    std::size_t index;  // among the PRC streams of the document
    const char* prc;
  };
  const std::vector<Case> cases = {
      {"mathgl_surf.pdf", 0, "mathgl_surf.prc"},  // unfiltered
      {"mathgl_mesh.pdf", 0, "mathgl_mesh.prc"},
      {"edge_objstm_xrefstm.pdf", 0, "mathgl_surf.prc"},  // FlateDecode, object streams
      {"edge_page_without_annots.pdf", 0, "mathgl_surf.prc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pdf);
    auto doc = Document::open(kCorpus + c.pdf);
    // seen counts PRC streams across all pages in walking order, so index picks the nth; checked
    // ends both loops once it is compared.
    std::size_t seen = 0;
    bool checked = false;
    for (std::size_t p = 0; p < doc->page_count() && !checked; ++p) {
      Page* page = doc->page(p);
      for (std::size_t a = 0; a < doc->annotation_count(*page) && !checked; ++a) {
        ObjectRef dd = doc->lookup(doc->annotation(*page, a), "3DD");
        if (doc->type(dd) != CosType::Stream || doc->name(doc->lookup(dd, "Subtype")) != "PRC") continue;
        if (seen++ != c.index) continue;
        auto data = doc->open_stream(dd, StreamMode::Filtered);
        ASSERT_NE(data, nullptr);
        // The whole decoded stream, read in 1024-byte pieces, must equal the PRC file on disk.
        EXPECT_EQ(read_all(*data, 1024), veloxa::test::read_bytes(kCorpus + c.prc));
        checked = true;
      }
    }
    EXPECT_TRUE(checked);
  }
}

TEST(DocumentTest, StreamSizesAndModes) {
  auto doc = Document::open(kCorpus + "latex_movie15_u3d_dice.pdf");
  ObjectRef dd = doc->lookup(doc->annotation(*doc->page(0), 0), "3DD");
  ASSERT_EQ(doc->type(dd), CosType::Stream);
  EXPECT_EQ(doc->name(doc->lookup(dd, "Subtype")), "U3D");
  auto decoded = doc->open_stream(dd, StreamMode::Filtered);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->size(), 160672u);
  auto raw = doc->open_stream(dd, StreamMode::Raw);
  ASSERT_NE(raw, nullptr);
  // Raw size must equal the /Length entry and, the stream being compressed, be smaller than the
  // decoded size.
  EXPECT_EQ(static_cast<std::int64_t>(raw->size()), doc->integer(doc->lookup(dd, "Length")));
  EXPECT_LT(raw->size(), decoded->size());
  // Chunked reads of any size give the same bytes.
  auto again = doc->open_stream(dd, StreamMode::Filtered);
  auto bytes1024 = read_all(*again, 1024);
  auto odd = doc->open_stream(dd, StreamMode::Filtered);
  // 777 does not divide 1024, so the pieces break at other offsets; the joined bytes must still
  // match.
  EXPECT_EQ(read_all(*odd, 777), bytes1024);
}

TEST(DocumentTest, EncryptedWithEmptyUserPasswordOpensAndDecrypts) {
  // Opens with no password given; its two 3D streams must decode to the same sizes as in the
  // unencrypted file, compared in walking order.
  auto doc = Document::open(kCorpus + "edge_encrypted_empty_user_pw.pdf");
  EXPECT_TRUE(doc->encrypted());
  auto found = find_3d(*doc);
  ASSERT_EQ(found.size(), 2u);
  auto plain = Document::open(kCorpus + "latex_movie15_two_on_page.pdf");
  auto expected = find_3d(*plain);
  ASSERT_EQ(expected.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(found[i].subtype, "PRC");
    EXPECT_EQ(found[i].decoded_size, expected[i].decoded_size);
    EXPECT_GT(found[i].decoded_size, 0u);
  }
}

TEST(DocumentTest, LookupAnswersFromAStreamsDictionaryAndTypesObjects) {
  auto doc = Document::open(kCorpus + "latex_movie15_cube.pdf");
  ObjectRef annot = doc->annotation(*doc->page(0), 0);
  EXPECT_EQ(doc->type(annot), CosType::Dictionary);
  EXPECT_EQ(doc->type(doc->lookup(annot, "Subtype")), CosType::Name);
  EXPECT_EQ(doc->type(doc->lookup(annot, "Rect")), CosType::Array);
  EXPECT_EQ(doc->type(doc->lookup(annot, "NoSuchKey")), CosType::Null);
  ObjectRef dd = doc->lookup(annot, "3DD");
  EXPECT_EQ(doc->type(dd), CosType::Stream);
  EXPECT_EQ(doc->type(doc->lookup(dd, "Length")), CosType::Integer);
  EXPECT_EQ(doc->name(doc->lookup(dd, "Filter")), "FlateDecode");
  // The same object keeps its value; asking again does not grow anything.
  EXPECT_EQ(doc->lookup(annot, "3DD"), dd);
  EXPECT_EQ(doc->annotation(*doc->page(0), 0), annot);
  // Out of range and foreign values read as null.
  EXPECT_EQ(doc->type(doc->annotation(*doc->page(0), 99)), CosType::Null);
  EXPECT_EQ(doc->page(1), nullptr);
  auto other = Document::open(kCorpus + "mathgl_surf.pdf");
  EXPECT_EQ(other->type(annot), CosType::Null);
  // An annotation dictionary is no stream, so opening it gives nullptr.
  EXPECT_EQ(doc->open_stream(annot, StreamMode::Filtered), nullptr);
}

TEST(DocumentTest, ThreeDReferenceDictionaryIsNoStream) {
  auto doc = Document::open(kCorpus + "edge_3dd_3dref_dict.pdf");
  ObjectRef dd = doc->lookup(doc->annotation(*doc->page(0), 0), "3DD");
  EXPECT_EQ(doc->type(dd), CosType::Dictionary);
  EXPECT_EQ(doc->name(doc->lookup(dd, "Type")), "3DRef");
}

TEST(DocumentTest, BadFilesGiveClearErrors) {
  struct Case {
    std::string path;
    std::string says;
  };
  // The folder and the text file are made at test time; each error message must name both the
  // cause and the path.
  const std::string dir = std::string(VELOXA_TEST_BIN_DIR) + "/document_test_files";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/notes.txt") << "just some text, no PDF at all\n";
  const std::vector<Case> cases = {
      {kCorpus + "edge_truncated.pdf", "damaged and cannot be repaired"},
      {kCorpus + "no_such_file.pdf", "No such file or directory"},
      {dir, "is a folder"},
      {dir + "/notes.txt", "is not a PDF file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      Document::open(c.path);
      // Reached only when open returns without throwing.
      ADD_FAILURE() << "opened";
    } catch (const DocumentError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
    }
  }
}

TEST(DocumentTest, StreamDataSpillsBeyondTheMemoryLimit) {
  StreamData data;
  std::vector<unsigned char> chunk(1 << 20);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<unsigned char>(i * 7);
  // Enough 1 MiB chunks, each holding the byte pattern i*7 mod 256, to pass kMemoryLimit by at
  // least one chunk; with an 8 MiB limit, 10 chunks are written.
  const std::size_t chunks = StreamData::kMemoryLimit / chunk.size() + 2;
  for (std::size_t i = 0; i < chunks; ++i) ASSERT_TRUE(data.append(chunk.data(), chunk.size()));
  EXPECT_EQ(data.size(), chunks * chunk.size());
  std::vector<unsigned char> buffer(chunk.size());
  // Reading back chunk by chunk must give the same bytes in order, and one more read must return
  // 0.
  for (std::size_t i = 0; i < chunks; ++i) {
    ASSERT_EQ(data.read(buffer.data(), buffer.size()), buffer.size());
    ASSERT_EQ(buffer, chunk);
  }
  EXPECT_EQ(data.read(buffer.data(), buffer.size()), 0u);
}

}  // namespace
}  // namespace vxapp
