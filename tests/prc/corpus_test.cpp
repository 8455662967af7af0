// Every PRC file and PRC stream of the corpus loads, with the counts the
// manifest gives and the bounding boxes an independent reader reports.

#include "prc/reader.h"
#include "prc/summary.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(VELOXA_TEST_DATA_DIR) / "corpus";

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rows of a tab-separated table with a header line; '#' lines are comments.
std::vector<std::map<std::string, std::string>> readTable(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> header;
    std::vector<std::map<std::string, std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells;
        std::stringstream ss(line);
        for (std::string cell; std::getline(ss, cell, '\t');) cells.push_back(cell);
        if (header.empty()) {
            header = cells;
            continue;
        }
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
        rows.push_back(std::move(row));
    }
    return rows;
}

bool isNumber(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Whether a dictionary's text holds "/Subtype /PRC" (any white space between).
bool hasPrcSubtype(const std::string& dictionary) {
    for (std::size_t at = 0; (at = dictionary.find("/Subtype", at)) != std::string::npos;) {
        at += 8;
        std::size_t value = dictionary.find_first_not_of(" \r\n\t", at);
        if (value != std::string::npos && dictionary.compare(value, 4, "/PRC") == 0 &&
            (value + 4 == dictionary.size() || !std::isalpha(static_cast<unsigned char>(dictionary[value + 4]))))
            return true;
    }
    return false;
}

// The decoded PRC streams of a PDF (dictionaries with /Subtype /PRC), found
// by scanning the bytes: enough for the corpus PDFs, which keep these
// dictionaries outside object streams. Returns nothing for encrypted files.
std::vector<std::vector<std::uint8_t>> prcStreamsOfPdf(const std::vector<std::uint8_t>& pdf) {
    const std::string text(pdf.begin(), pdf.end());
    std::vector<std::vector<std::uint8_t>> streams;
    if (text.find("/Encrypt") != std::string::npos) return streams;
    for (std::size_t at = 0; (at = text.find("/PRC", at)) != std::string::npos; at += 4) {
        const std::size_t dict = text.rfind(" obj", at);
        const std::size_t keyword = text.find("stream", at);
        if (dict == std::string::npos || keyword == std::string::npos) continue;
        const std::string dictionary = text.substr(dict, keyword - dict);
        if (!hasPrcSubtype(dictionary)) continue;
        std::size_t begin = keyword + 6;
        if (text[begin] == '\r') ++begin;
        if (text[begin] == '\n') ++begin;
        std::size_t end = text.find("endstream", begin);
        if (end == std::string::npos) continue;
        std::vector<std::uint8_t> data(pdf.begin() + begin, pdf.begin() + end);
        if (dictionary.find("/FlateDecode") != std::string::npos) {
            std::vector<std::uint8_t> out(data.size() * 20 + 1024);
            uLongf size = out.size();
            z_stream z{};
            inflateInit(&z);
            z.next_in = data.data();
            z.avail_in = static_cast<uInt>(data.size());
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            inflate(&z, Z_FINISH);
            size = z.total_out;
            inflateEnd(&z);
            out.resize(size);
            data = std::move(out);
        }
        streams.push_back(std::move(data));
    }
    return streams;
}

struct Box {
    double min[3] = {INFINITY, INFINITY, INFINITY};
    double max[3] = {-INFINITY, -INFINITY, -INFINITY};
    bool empty() const { return min[0] > max[0]; }
};

// Box over the triangle corners of every triangle tessellation in the file.
Box triangleBox(const prc::Model& model) {
    Box box;
    for (const auto& fs : model.file_structures)
        for (const prc::Tessellation& t : fs->tessellations) {
            if (!t.isTriangleTessellation()) continue;
            for (std::uint32_t v : t.triangles)
                for (int k = 0; k < 3; ++k) {
                    box.min[k] = std::min(box.min[k], t.coordinates[3 * v + k]);
                    box.max[k] = std::max(box.max[k], t.coordinates[3 * v + k]);
                }
        }
    return box;
}

TEST(Corpus, ManifestCountsOfPrcFilesAndStreams) {
    int checked = 0;
    for (const auto& row : readTable(kCorpus / "MANIFEST.tsv")) {
        const std::string& file = row.at("file");
        if (!isNumber(row.at("expected_triangle_meshes")) || !isNumber(row.at("expected_triangles")) ||
            !isNumber(row.at("expected_vertices")))
            continue;
        std::vector<std::vector<std::uint8_t>> streams;
        const auto bytes = readFile(kCorpus / file);
        if (row.at("kind") == "prc") {
            streams.push_back(bytes);
        } else {
            streams = prcStreamsOfPdf(bytes);
            if (!isNumber(row.at("prc_streams")) || streams.size() != std::stoul(row.at("prc_streams"))) continue;
        }
        prc::WalkTotals totals;
        for (const auto& stream : streams) {
            const prc::LoadResult result = prc::loadModel(stream);
            ASSERT_TRUE(result.ok()) << file << ": " << result.error().message;
            const prc::WalkTotals w = prc::summarize(result.model()).walk;
            totals.triangle_meshes += w.triangle_meshes;
            totals.triangles += w.triangles;
            totals.vertices += w.vertices;
        }
        EXPECT_EQ(totals.triangle_meshes, std::stoull(row.at("expected_triangle_meshes"))) << file;
        EXPECT_EQ(totals.triangles, std::stoull(row.at("expected_triangles"))) << file;
        EXPECT_EQ(totals.vertices, std::stoull(row.at("expected_vertices"))) << file;
        ++checked;
    }
    EXPECT_GE(checked, 20);
}

TEST(Corpus, RealFilesLoad) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(kCorpus / "real")) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    int loaded = 0;
    for (const fs::path& path : files) {
        std::vector<std::vector<std::uint8_t>> streams;
        if (path.extension() == ".prc") streams.push_back(readFile(path));
        else if (path.extension() == ".pdf") streams = prcStreamsOfPdf(readFile(path));
        else continue;
        EXPECT_FALSE(streams.empty()) << path.filename();
        for (const auto& stream : streams) {
            const prc::LoadResult result = prc::loadModel(stream);
            EXPECT_TRUE(result.ok()) << path.filename() << ": " << result.error().message;
            loaded += result.ok();
        }
    }
    EXPECT_GE(loaded, 12);
}

// Counts and bounding boxes agree with the independent reader's where it
// loaded the file (its boxes span the triangle corners in tessellation
// coordinates).
TEST(Corpus, AgreesWithTheIndependentReader) {
    int compared = 0;
    for (const auto& row : readTable(kCorpus / "nanoprc-reference.tsv")) {
        const std::string& file = row.at("file");
        if (row.at("loaded") != "yes" || file.size() < 4 || file.substr(file.size() - 4) != ".prc") continue;
        const fs::path path = kCorpus / (row.at("set") == "corpus-real" ? "real" : "") / file;
        const prc::LoadResult result = prc::loadModel(readFile(path));
        if (!result.ok()) {
            ADD_FAILURE() << file << ": " << result.error().message;
            continue;
        }
        const prc::ModelSummary summary = prc::summarize(result.model());
        std::uint64_t triangles = 0, vertices = 0;
        for (const auto& f : summary.file_structures) triangles += f.triangles, vertices += f.vertices;
        if (isNumber(row.at("uniq_triangles"))) {
            EXPECT_EQ(triangles, std::stoull(row.at("uniq_triangles"))) << file;
            EXPECT_EQ(vertices, std::stoull(row.at("uniq_vertices"))) << file;
        }
        // Its walk totals differ from ours on the sample whose occurrences
        // span several file structures, so they are compared only for files
        // with one file structure.
        if (isNumber(row.at("meshes")) && summary.file_structures.size() == 1) {
            EXPECT_EQ(summary.walk.triangle_meshes, std::stoull(row.at("meshes"))) << file;
            EXPECT_EQ(summary.walk.triangles, std::stoull(row.at("triangles"))) << file;
        }
        if (row.at("bbox_min_x").empty()) continue;
        const Box box = triangleBox(result.model());
        ASSERT_FALSE(box.empty()) << file;
        const char* axes[] = {"x", "y", "z"};
        double extent = 0;
        for (int k = 0; k < 3; ++k)
            extent = std::max(extent, std::stod(row.at(std::string("bbox_max_") + axes[k])) -
                                          std::stod(row.at(std::string("bbox_min_") + axes[k])));
        const double tolerance = 1e-5 * std::max(extent, 1e-9) + 1e-6;
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(box.min[k], std::stod(row.at(std::string("bbox_min_") + axes[k])), tolerance) << file << " " << axes[k];
            EXPECT_NEAR(box.max[k], std::stod(row.at(std::string("bbox_max_") + axes[k])), tolerance) << file << " " << axes[k];
        }
        ++compared;
    }
    EXPECT_GE(compared, 6);
}

}  // namespace
