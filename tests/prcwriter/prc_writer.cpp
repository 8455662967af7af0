#include "prc_writer.h"

#include <zlib.h>

#include <bit>
#include <cmath>
#include <stdexcept>

namespace prcwriter {

namespace {

// Exponent codes of the Double: exponents first..first+count-1 have codes of
// 'length' bits with values code..code+count-1.
struct ExponentRun {
    std::uint32_t first;
    std::uint32_t count;
    unsigned length;
    std::uint32_t code;
};

constexpr ExponentRun kExponentRuns[] = {
    {0x000, 2, 22, 0x0D1D32},
    {0x002, 40, 22, 0x0F78D8},
    {0x02A, 810, 22, 0x3A8300},
    {0x354, 1, 18, 0x00F787},
    {0x355, 1, 18, 0x00D1D4},
    {0x356, 1, 19, 0x077F9F},
    {0x357, 1, 18, 0x03B8FB},
    {0x358, 1, 19, 0x01EF1A},
    {0x359, 1, 21, 0x1D4315},
    {0x35A, 1, 16, 0x003DE2},
    {0x35B, 13, 22, 0x3A862C},
    {0x368, 1, 21, 0x1D431D},
    {0x369, 1, 22, 0x3A8639},
    {0x36A, 1, 22, 0x3A863C},
    {0x36B, 1, 16, 0x003DE0},
    {0x36C, 1, 18, 0x03A95E},
    {0x36D, 1, 21, 0x1D431F},
    {0x36E, 1, 22, 0x3A863D},
    {0x36F, 1, 22, 0x3A8640},
    {0x370, 1, 20, 0x034749},
    {0x371, 1, 20, 0x03474D},
    {0x372, 29, 22, 0x3A8641},
    {0x38F, 1, 21, 0x1D432F},
    {0x390, 3, 22, 0x3A8660},
    {0x393, 1, 21, 0x1D4332},
    {0x394, 1, 18, 0x00D1D5},
    {0x395, 1, 18, 0x03BFDA},
    {0x396, 2, 15, 0x007528},
    {0x398, 1, 18, 0x03A95F},
    {0x399, 1, 17, 0x01D434},
    {0x39A, 1, 19, 0x0750CD},
    {0x39B, 1, 18, 0x03A867},
    {0x39C, 1, 19, 0x0771FD},
    {0x39D, 1, 15, 0x007764},
    {0x39E, 1, 20, 0x0EE3F9},
    {0x39F, 1, 18, 0x03BFDB},
    {0x3A0, 1, 16, 0x00EFF7},
    {0x3A1, 1, 18, 0x00D1D6},
    {0x3A2, 1, 22, 0x3A8663},
    {0x3A3, 1, 22, 0x3A8666},
    {0x3A4, 1, 18, 0x03B8FA},
    {0x3A5, 1, 17, 0x01D435},
    {0x3A6, 1, 17, 0x01DFE4},
    {0x3A7, 1, 19, 0x0750D8},
    {0x3A8, 1, 18, 0x03A95B},
    {0x3A9, 1, 19, 0x077F9E},
    {0x3AA, 1, 19, 0x0750D9},
    {0x3AB, 1, 18, 0x00D1D7},
    {0x3AC, 1, 18, 0x03B8FF},
    {0x3AD, 1, 17, 0x01DC7C},
    {0x3AE, 1, 19, 0x0750DA},
    {0x3AF, 1, 17, 0x007BC2},
    {0x3B0, 1, 18, 0x03BFCA},
    {0x3B1, 1, 19, 0x01A3A5},
    {0x3B2, 1, 17, 0x01D4AC},
    {0x3B3, 1, 18, 0x03A86E},
    {0x3B4, 1, 17, 0x01D438},
    {0x3B5, 1, 18, 0x03BFCB},
    {0x3B6, 1, 19, 0x01A3A7},
    {0x3B7, 1, 17, 0x01D4AE},
    {0x3B8, 1, 18, 0x03BFCE},
    {0x3B9, 1, 18, 0x00F78C},
    {0x3BA, 1, 17, 0x01DFEC},
    {0x3BB, 1, 17, 0x01D439},
    {0x3BC, 1, 17, 0x0068E8},
    {0x3BD, 1, 18, 0x00F786},
    {0x3BE, 1, 15, 0x00771E},
    {0x3BF, 1, 17, 0x01DFE6},
    {0x3C0, 1, 15, 0x0077F8},
    {0x3C1, 1, 14, 0x003BB3},
    {0x3C2, 1, 14, 0x003B8E},
    {0x3C3, 1, 14, 0x003A82},
    {0x3C4, 1, 14, 0x003B96},
    {0x3C5, 1, 13, 0x00068F},
    {0x3C6, 1, 12, 0x0003D4},
    {0x3C7, 1, 13, 0x001DCA},
    {0x3C8, 1, 12, 0x000346},
    {0x3C9, 1, 12, 0x000EE7},
    {0x3CA, 1, 12, 0x000EEA},
    {0x3CB, 1, 11, 0x0001ED},
    {0x3CC, 1, 12, 0x0003DF},
    {0x3CD, 1, 11, 0x0001A2},
    {0x3CE, 1, 11, 0x00056F},
    {0x3CF, 1, 11, 0x0000B9},
    {0x3D0, 1, 13, 0x0007B2},
    {0x3D1, 1, 13, 0x001DD8},
    {0x3D2, 1, 13, 0x0015BA},
    {0x3D3, 1, 12, 0x000EE6},
    {0x3D4, 1, 13, 0x0015B8},
    {0x3D5, 1, 14, 0x000F79},
    {0x3D6, 1, 14, 0x003A81},
    {0x3D7, 1, 14, 0x000D1C},
    {0x3D8, 1, 15, 0x007765},
    {0x3D9, 1, 14, 0x000F54},
    {0x3DA, 1, 13, 0x0015B9},
    {0x3DB, 1, 13, 0x0007AB},
    {0x3DC, 1, 15, 0x007500},
    {0x3DD, 1, 15, 0x001EAA},
    {0x3DE, 1, 15, 0x007501},
    {0x3DF, 1, 15, 0x001EAB},
    {0x3E0, 1, 14, 0x003B97},
    {0x3E1, 1, 15, 0x00752A},
    {0x3E2, 1, 15, 0x0077FA},
    {0x3E3, 1, 14, 0x003A93},
    {0x3E4, 1, 13, 0x001DC6},
    {0x3E5, 1, 13, 0x0007BD},
    {0x3E6, 1, 13, 0x001DFF},
    {0x3E7, 1, 12, 0x000EFE},
    {0x3E8, 1, 12, 0x000EED},
    {0x3E9, 1, 11, 0x0000B8},
    {0x3EA, 1, 12, 0x0003D8},
    {0x3EB, 1, 11, 0x0001EB},
    {0x3EC, 1, 13, 0x001D4B},
    {0x3ED, 1, 13, 0x0007B3},
    {0x3EE, 1, 10, 0x00005D},
    {0x3EF, 1, 12, 0x000EEB},
    {0x3F0, 1, 11, 0x0001EE},
    {0x3F1, 1, 10, 0x00005F},
    {0x3F2, 1, 10, 0x0002B6},
    {0x3F3, 1, 9, 0x0001DE},
    {0x3F4, 1, 8, 0x0000E8},
    {0x3F5, 1, 8, 0x0000AE},
    {0x3F6, 1, 7, 0x00001B},
    {0x3F7, 1, 7, 0x000076},
    {0x3F8, 1, 7, 0x00000A},
    {0x3F9, 1, 6, 0x000008},
    {0x3FA, 1, 6, 0x00000E},
    {0x3FB, 1, 6, 0x000004},
    {0x3FC, 1, 6, 0x00000C},
    {0x3FD, 1, 5, 0x000003},
    {0x3FE, 1, 4, 0x000008},
    {0x3FF, 1, 5, 0x000013},
    {0x400, 1, 5, 0x00001B},
    {0x401, 1, 5, 0x000017},
    {0x402, 1, 5, 0x000012},
    {0x403, 2, 5, 0x000019},
    {0x405, 1, 5, 0x000018},
    {0x406, 1, 5, 0x00001C},
    {0x407, 1, 5, 0x000014},
    {0x408, 1, 5, 0x000005},
    {0x409, 1, 8, 0x000016},
    {0x40A, 1, 12, 0x000EE2},
    {0x40B, 1, 12, 0x000EE4},
    {0x40C, 1, 8, 0x0000AC},
    {0x40D, 1, 13, 0x0015BB},
    {0x40E, 1, 22, 0x3A8667},
    {0x40F, 3, 22, 0x3A86D8},
    {0x412, 1, 17, 0x01DC7E},
    {0x413, 5, 22, 0x3A86DB},
    {0x418, 16, 22, 0x3A86F0},
    {0x428, 25, 22, 0x3A8740},
    {0x441, 1, 15, 0x001A3B},
    {0x442, 167, 22, 0x3A8759},
    {0x4E9, 768, 22, 0x3A9000},
    {0x7E9, 16, 22, 0x3A95A0},
    {0x7F9, 4, 22, 0x3B8FE0},
    {0x7FD, 2, 21, 0x068E90},
    {0x7FF, 1, 21, 0x068E98}
};

}  // namespace

void BitWriter::bit(bool value) {
    if (bit_count_ % 8 == 0) bytes_.push_back(0);
    if (value) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (bit_count_ % 8));
    ++bit_count_;
}

void BitWriter::bits(std::uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) bit((value >> i) & 1u);
}

void BitWriter::unsignedInteger(std::uint32_t value) {
    while (value != 0) {
        bit(true);
        character(static_cast<std::uint8_t>(value & 0xFF));
        value >>= 8;
    }
    bit(false);
}

void BitWriter::integer(std::int32_t value) {
    if (value == 0) {
        bit(false);
        return;
    }
    std::int64_t v = value;
    for (;;) {
        const auto byte = static_cast<std::uint8_t>(v & 0xFF);
        bit(true);
        character(byte);
        v >>= 8;
        if ((v == 0 && !(byte & 0x80)) || (v == -1 && (byte & 0x80))) break;
    }
    bit(false);
}

void BitWriter::real(double value) {
    const auto pattern = std::bit_cast<std::uint64_t>(value);
    if (pattern == 0) {  // +0.0 has its own two-bit code
        bits(0b01, 2);
        return;
    }
    const auto exponent = static_cast<std::uint32_t>((pattern >> 52) & 0x7FF);
    if (exponent == 0x7FF) throw std::invalid_argument("the test writer does not write infinities or NaN");
    const ExponentRun* run = nullptr;
    for (const auto& r : kExponentRuns)
        if (exponent >= r.first && exponent < r.first + r.count) run = &r;
    bits(run->code + (exponent - run->first), run->length);
    bit(pattern >> 63);
    const std::uint64_t mantissa = pattern & ((std::uint64_t{1} << 52) - 1);
    bit(mantissa != 0);
    if (mantissa == 0) return;
    bits(static_cast<std::uint32_t>(mantissa >> 48), 4);
    for (int i = 5; i >= 0; --i) {
        bit(true);
        character(static_cast<std::uint8_t>(mantissa >> (8 * i)));
    }
}

void BitWriter::string(const std::string& text) {
    if (text.empty()) {
        bit(false);
        return;
    }
    bit(true);
    unsignedInteger(static_cast<std::uint32_t>(text.size()));
    for (char c : text) character(static_cast<std::uint8_t>(c));
}

void BitWriter::uuid(const Uuid& id) {
    for (std::uint32_t w : id) unsignedInteger(w);
}

namespace {

void contentBase(BitWriter& w, const std::string& name = {}) {
    w.unsignedInteger(0);  // no attributes
    w.bit(false);          // not the current name
    w.string(name);
}

void baseWithGraphics(BitWriter& w, const std::string& name = {}) {
    contentBase(w, name);
    w.unsignedInteger(0);
    w.unsignedInteger(0);
    w.unsignedInteger(0);
    w.bit(false);  // own graphics
    w.unsignedInteger(0);
    w.unsignedInteger(0);
    w.character(1);  // behaviour, low byte first
    w.character(0);
}

void markupData(BitWriter& w) {
    for (int i = 0; i < 4; ++i) w.unsignedInteger(0);
}

void item(BitWriter& w, const Item& it) {
    w.unsignedInteger(it.type);
    baseWithGraphics(w);
    w.unsignedInteger(0);  // local coordinate system
    w.unsignedInteger(it.tessellation_plus_one);
    switch (it.type) {
        case 232: w.bit(false); w.bit(true); break;
        case 233: w.bit(false); break;
        case 234: w.bit(false); w.real(0); w.real(0); w.real(1); break;
        case 235: w.bit(false); break;
        case 236: w.unsignedInteger(1); w.real(1); w.real(2); w.real(3); break;
        case 237: w.bit(true); break;
        case 238: break;
        case 239:
            w.unsignedInteger(static_cast<std::uint32_t>(it.members.size()));
            for (const Item& m : it.members) item(w, m);
            break;
        case 240: w.unsignedInteger(202); w.character(0x01); w.real(1); w.real(2); w.real(3); break;
        default: throw std::invalid_argument("unknown item type");
    }
    w.userData();
}

void reference(BitWriter& w, const Reference& r) {
    w.unsignedInteger(r.index_plus_one);
    if (r.index_plus_one == 0) return;
    w.bit(!r.file_structure.has_value());
    if (r.file_structure) w.uuid(*r.file_structure);
}

void occurrence(BitWriter& w, const Occurrence& o) {
    w.unsignedInteger(310);
    baseWithGraphics(w, o.name);
    w.unsignedInteger(o.part_plus_one);
    reference(w, o.prototype);
    reference(w, o.external_data);
    w.unsignedInteger(static_cast<std::uint32_t>(o.children.size()));
    for (std::uint32_t c : o.children) w.unsignedInteger(c);
    w.character(0);  // product behaviour
    w.bit(true);     // unit from CAD file
    w.real(1.0);
    w.character(0);
    w.integer(4);  // loaded
    w.bit(o.with_location);
    if (o.with_location) {
        w.unsignedInteger(202);
        w.character(0x01);
        w.real(10);
        w.real(-20);
        w.real(0.5);
    }
    w.unsignedInteger(0);  // references
    markupData(w);
    w.unsignedInteger(0);  // views
    w.bit(false);          // entity filter
    w.unsignedInteger(0);  // display filters
    w.unsignedInteger(0);  // scene display parameters
    w.userData();
}

void doubles(BitWriter& w, const std::vector<double>& values) {
    w.unsignedInteger(static_cast<std::uint32_t>(values.size()));
    for (double v : values) w.real(v);
}

void indices(BitWriter& w, const std::vector<std::uint32_t>& values) {
    w.unsignedInteger(static_cast<std::uint32_t>(values.size()));
    for (std::uint32_t v : values) w.unsignedInteger(v);
}

void tessellation(BitWriter& w, const Tessellation& t, std::uint32_t version) {
    w.unsignedInteger(t.type);
    if (t.type == 173) {
        for (bool b : t.raw_body) w.bit(b);
        return;
    }
    w.bit(false);  // is calculated
    doubles(w, t.coordinates);
    if (t.type == 172) {
        w.bit(true);  // has faces
        if (version >= 7039) w.bit(false);
        if (version >= 7047) w.bit(t.recalculate_normals);
        if (t.recalculate_normals) {
            w.character(0);
            w.real(25.0);
        }
        doubles(w, t.normals);
        w.unsignedInteger(0);  // wire indices
        indices(w, t.triangulated);
        w.unsignedInteger(static_cast<std::uint32_t>(t.faces.size()));
        for (const Face& f : t.faces) {
            w.unsignedInteger(174);
            w.unsignedInteger(0);  // line attributes
            w.unsignedInteger(0);  // start wire
            w.unsignedInteger(0);  // wire sizes
            w.unsignedInteger(f.kinds);
            w.unsignedInteger(f.start);
            indices(w, f.sizes);
            w.unsignedInteger(f.textures_per_vertex);
            w.bit(f.vertex_colors);
            if (f.vertex_colors) {
                w.bit(false);  // RGB
                w.bit(false);  // not optimised
                for (std::uint32_t i = 0; i < f.point_entries; ++i) {
                    if (i > 0) w.bit(i % 2 == 0);  // every other colour repeats the previous
                    if (i == 0 || i % 2 != 0) {
                        w.character(static_cast<std::uint8_t>(i));
                        w.character(200);
                        w.character(7);
                    }
                }
            }
        }
        doubles(w, t.texture_coordinates);
    } else if (t.type == 175) {
        indices(w, t.wire_indices);
        w.bit(false);  // vertex colours
    } else if (t.type == 176) {
        w.unsignedInteger(1);
        w.unsignedInteger(0);
        w.unsignedInteger(1);
        w.string("label text");
        w.string("");
        w.character(0);
    } else {
        throw std::invalid_argument("unknown tessellation type");
    }
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& raw) {
    uLongf size = compressBound(raw.size());
    std::vector<std::uint8_t> out(size);
    if (compress2(out.data(), &size, raw.data(), raw.size(), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib compress failed");
    out.resize(size);
    return out;
}

void u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

Sections writeSections(const Model& model) {
    Sections sections;
    sections.version = model.version;
    for (const FileStructure& fs : model.file_structures) {
        Sections::PerFileStructure out;
        out.uuid = fs.uuid;
        {
            BitWriter w;
            w.unsignedInteger(0);  // schema
            w.unsignedInteger(303);
            contentBase(w);
            w.unsignedInteger(0);  // referenced file structures
            w.real(2000);          // chord-height ratio
            w.real(40);            // angle
            w.string("");          // default font family
            for (int i = 0; i < 10; ++i) w.unsignedInteger(0);  // fonts, colours, pictures ... coordinate systems
            w.userData();
            out.globals = w.bytes();
        }
        {
            BitWriter w;
            w.unsignedInteger(304);
            contentBase(w);
            w.unsignedInteger(static_cast<std::uint32_t>(fs.parts.size()));
            for (const Part& p : fs.parts) {
                w.unsignedInteger(311);
                baseWithGraphics(w, p.name);
                for (int i = 0; i < 6; ++i) w.real(0);
                w.unsignedInteger(static_cast<std::uint32_t>(p.items.size()));
                for (const Item& it : p.items) item(w, it);
                markupData(w);
                w.unsignedInteger(0);
                w.userData();
            }
            w.unsignedInteger(static_cast<std::uint32_t>(fs.occurrences.size()));
            for (const Occurrence& o : fs.occurrences) occurrence(w, o);
            w.unsignedInteger(302);
            contentBase(w);
            w.unsignedInteger(0);
            w.unsignedInteger(static_cast<std::uint32_t>(fs.occurrences.size()));
            w.userData();
            out.tree = w.bytes();
        }
        {
            BitWriter w;
            w.unsignedInteger(305);
            contentBase(w);
            w.unsignedInteger(static_cast<std::uint32_t>(fs.tessellations.size()));
            for (const Tessellation& t : fs.tessellations) tessellation(w, t, model.version);
            w.userData();
            out.tessellation = w.bytes();
        }
        for (std::uint32_t code : {306u, 307u}) {
            BitWriter w;
            w.unsignedInteger(code);
            contentBase(w);
            w.unsignedInteger(0);
            w.userData();
            (code == 306 ? out.geometry : out.extra_geometry) = w.bytes();
        }
        sections.file_structures.push_back(std::move(out));
    }
    BitWriter w;
    w.unsignedInteger(0);  // schema
    w.unsignedInteger(301);
    contentBase(w);
    w.bit(true);
    w.real(1.0);
    std::vector<Root> roots = model.roots;
    if (roots.empty() && !model.file_structures.empty() && !model.file_structures[0].occurrences.empty())
        roots.push_back({model.file_structures[0].uuid,
                         static_cast<std::uint32_t>(model.file_structures[0].occurrences.size())});
    w.unsignedInteger(static_cast<std::uint32_t>(roots.size()));
    for (const Root& r : roots) {
        w.uuid(r.file_structure);
        w.unsignedInteger(r.index_plus_one);
        w.bit(true);
    }
    for (std::size_t i = 0; i < model.file_structures.size(); ++i) w.unsignedInteger(0);
    w.userData();
    sections.model_file = w.bytes();
    return sections;
}

std::vector<std::uint8_t> assemble(const Sections& sections) {
    const std::size_t n = sections.file_structures.size();
    std::vector<std::vector<std::uint8_t>> compressed;
    for (const auto& fs : sections.file_structures)
        for (const auto* raw : {&fs.globals, &fs.tree, &fs.tessellation, &fs.geometry, &fs.extra_geometry})
            compressed.push_back(compress(*raw));
    const std::vector<std::uint8_t> model_file = compress(sections.model_file);

    const std::size_t header_size = 47 + n * 48 + 12;
    std::vector<std::uint32_t> offsets;
    std::size_t position = header_size;
    for (std::size_t f = 0; f < n; ++f) {
        offsets.push_back(static_cast<std::uint32_t>(position));
        position += 47;
        for (int s = 0; s < 5; ++s) {
            offsets.push_back(static_cast<std::uint32_t>(position));
            position += compressed[f * 5 + s].size();
        }
    }
    const std::size_t model_start = position;
    const std::size_t model_end = position + model_file.size();

    std::vector<std::uint8_t> out = {'P', 'R', 'C'};
    u32(out, 8137);
    u32(out, sections.version);
    for (std::uint32_t w : {11u, 22u, 33u, 44u}) u32(out, w);
    for (int i = 0; i < 4; ++i) u32(out, 0);
    u32(out, static_cast<std::uint32_t>(n));
    for (std::size_t f = 0; f < n; ++f) {
        for (std::uint32_t w : sections.file_structures[f].uuid) u32(out, w);
        u32(out, 0);
        u32(out, 6);
        for (int s = 0; s < 6; ++s) u32(out, offsets[f * 6 + s]);
    }
    u32(out, static_cast<std::uint32_t>(model_start));
    u32(out, static_cast<std::uint32_t>(model_end));
    u32(out, 0);
    for (std::size_t f = 0; f < n; ++f) {
        out.insert(out.end(), {'P', 'R', 'C'});
        u32(out, 8137);
        u32(out, sections.version);
        for (std::uint32_t w : sections.file_structures[f].uuid) u32(out, w);
        for (int i = 0; i < 4; ++i) u32(out, 0);
        u32(out, 0);
        for (int s = 0; s < 5; ++s) out.insert(out.end(), compressed[f * 5 + s].begin(), compressed[f * 5 + s].end());
    }
    out.insert(out.end(), model_file.begin(), model_file.end());
    return out;
}

Model singleMesh(Tessellation tessellation) {
    Model model;
    FileStructure fs;
    fs.tessellations.push_back(std::move(tessellation));
    fs.parts.push_back({"part", {Item{237, 1, {}}}});
    fs.occurrences.push_back(Occurrence{"root", 1, {}, {}, {}, false});
    model.file_structures.push_back(std::move(fs));
    return model;
}

Tessellation gridMesh(std::uint32_t triangles, bool with_normals) {
    const auto side = static_cast<std::uint32_t>(std::ceil(std::sqrt(triangles / 2.0)));
    Tessellation t;
    t.type = 172;
    t.recalculate_normals = !with_normals;
    t.coordinates.reserve(3ull * (side + 1) * (side + 1));
    for (std::uint32_t j = 0; j <= side; ++j)
        for (std::uint32_t i = 0; i <= side; ++i) {
            t.coordinates.push_back(i * 0.25);
            t.coordinates.push_back(j * 0.25);
            t.coordinates.push_back(std::sin(i * 0.1) * std::cos(j * 0.1));
        }
    if (with_normals) t.normals = {0.0, 0.0, 1.0};
    std::uint32_t count = 0;
    auto corner = [&](std::uint32_t v) {
        if (with_normals) t.triangulated.push_back(0);
        t.triangulated.push_back(3 * v);
    };
    for (std::uint32_t j = 0; j < side && count < triangles; ++j)
        for (std::uint32_t i = 0; i < side && count < triangles; ++i) {
            const std::uint32_t a = j * (side + 1) + i, b = a + 1, c = a + side + 1, d = c + 1;
            corner(a), corner(b), corner(d);
            ++count;
            if (count == triangles) break;
            corner(a), corner(d), corner(c);
            ++count;
        }
    Face face;
    face.kinds = 0x0002;
    face.sizes = {count};
    t.faces.push_back(face);
    return t;
}

}  // namespace prcwriter
