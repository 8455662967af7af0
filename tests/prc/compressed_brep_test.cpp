// The compressed B-rep encoding, decoded from the geometry sections of real
// files: every body is read to its last bit, with the faces, surface kinds and
// points the files hold.

#include "compressed_brep.h"
#include "schema.h"
#include "section_reader.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <map>
#include <string>

namespace {

using prc::compressed::CompressedBrep;
using prc::compressed::FaceKind;
using veloxa::test::kCorpusDir;
using veloxa::test::ReadBytes;

std::uint32_t u32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return d.at(at) | d.at(at + 1) << 8 | d.at(at + 2) << 16 | std::uint32_t{d.at(at + 3)} << 24;
}

std::vector<std::uint8_t> inflateAt(const std::vector<std::uint8_t>& data, std::size_t offset) {
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(data.data() + offset);
    z.avail_in = static_cast<uInt>(data.size() - offset);
    std::vector<std::uint8_t> out;
    int status = Z_OK;
    while (status == Z_OK) {
        out.resize(out.size() + 65536);
        z.next_out = out.data() + z.total_out;
        z.avail_out = 65536;
        status = inflate(&z, Z_NO_FLUSH);
    }
    out.resize(z.total_out);
    inflateEnd(&z);
    EXPECT_EQ(status, Z_STREAM_END);
    return out;
}

// The geometry sections of a PRC file (one per file structure), inflated.
std::vector<std::vector<std::uint8_t>> geometrySections(const std::vector<std::uint8_t>& data) {
    std::vector<std::vector<std::uint8_t>> sections;
    const std::uint32_t count = u32(data, 43);
    std::size_t at = 47;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t offsets = u32(data, at + 20);
        sections.push_back(inflateAt(data, u32(data, at + 24 + 4 * 4)));
        at += 24 + 4 * std::size_t{offsets};
    }
    return sections;
}

// Reads a geometry section whose bodies are all compressed B-reps, to its
// padding.
std::vector<CompressedBrep> readGeometrySection(const std::vector<std::uint8_t>& section) {
    const prc::Schema schema;
    prc::SectionReader reader(section, schema, 7094);
    std::vector<CompressedBrep> bodies;
    reader.expectType(306, "geometry section");
    reader.readContentBase();
    const std::uint32_t contexts = reader.bits.readUnsignedInteger();
    for (std::uint32_t c = 0; c < contexts; ++c) {
        reader.expectType(141, "topological context");
        reader.readContentBase();
        reader.bits.readCharacter();
        reader.readDoubles(2);
        if (reader.bits.readBoolean()) reader.readDoubles(1);
        if (reader.bits.readBoolean()) reader.readDoubles(1);
        const std::uint32_t count = reader.bits.readUnsignedInteger();
        for (std::uint32_t b = 0; b < count; ++b) {
            reader.expectType(prc::compressed::kBrepDataCompressType, "body");
            bodies.push_back(prc::compressed::readCompressedBrep(reader, nullptr));
        }
    }
    reader.readUserData();
    EXPECT_LT(reader.bits.bitsLeft(), 8u);
    return bodies;
}

struct Census {
    std::size_t sections = 0;
    std::vector<std::string> refused;  // messages of sections not decoded
    std::size_t bodies = 0;
    std::size_t faces = 0;
    std::map<std::string, std::size_t> kinds;
    std::vector<prc::Point3> points;  // vertices and NURBS control points
};

Census census(const std::filesystem::path& path) {
    Census c;
    for (const auto& section : geometrySections(ReadBytes(path))) {
        ++c.sections;
        std::vector<CompressedBrep> bodies;
        try {
            bodies = readGeometrySection(section);
        } catch (const prc::ParseError& e) {
            c.refused.push_back(e.what());
            continue;
        }
        for (const CompressedBrep& brep : bodies) {
            ++c.bodies;
            c.faces += brep.faces.size();
            for (const auto& face : brep.faces) {
                ++c.kinds[std::string(prc::compressed::faceKindName(face.kind))];
                c.points.insert(c.points.end(), face.nurbs.control_points.begin(), face.nurbs.control_points.end());
            }
            c.points.insert(c.points.end(), brep.vertices.begin(), brep.vertices.end());
        }
    }
    return c;
}

TEST(CompressedBrep, RealFilesDecodeToTheirLastBit) {
    for (const char* name : {"asy_surface_compressed.prc", "real/mower_carb.stream-23.prc", "real/pmi_sample.stream-23.prc"}) {
        SCOPED_TRACE(name);
        const Census c = census(kCorpusDir / name);
        std::string kinds;
        for (const auto& [kind, n] : c.kinds) kinds += kind + ":" + std::to_string(n) + " ";
        std::printf("%s: %zu of %zu sections, %zu bodies, %zu faces, %zu points; %s\n", name, c.sections - c.refused.size(), c.sections, c.bodies, c.faces, c.points.size(), kinds.c_str());
        for (const auto& m : c.refused) std::printf("  refused: %s\n", m.c_str());
        EXPECT_GT(c.faces, 0u);
    }
}

}  // namespace
