#include "bit_reader.h"

#include <array>
#include <bit>
#include <vector>

namespace prc {

namespace {

// One leaf of the Double prefix code.
struct DoubleCode {
    std::uint64_t pattern;  // start value (IEEE-754 bits)
    bool is_value;          // a frequent value, complete after the sign bit
};

// Frequent values: code, code length, bit pattern.
struct FrequentValue {
    std::uint32_t code;
    unsigned length;
    std::uint64_t pattern;
};

constexpr FrequentValue kFrequentValues[] = {
    {0b01, 2, 0x0000000000000000},          {0b0000, 4, 0x3FF0000000000000},
    {0b1111, 4, 0x3F50624DD2F1A9FC},        {0b10110, 5, 0x3F60624DD2F1A9FC},
    {0b001001, 6, 0x3F4A36E2EB1C432D},      {0b101010, 6, 0x41CDCD64FF800000},
    {0b0011111, 7, 0x40C81C8000000000},     {0b00110101, 8, 0x4092AC0000000000},
    {0b00111100, 8, 0x4092340000000000},    {0b10101111, 8, 0x3E8AD7F29ABCAF4A},
    {0b101011010, 9, 0x401921FB54442D18},   {0b111010010, 9, 0x3EC0C6F7A0B5ED8E},
    {0b111010011, 9, 0x404CA5DC1A63C1F8},   {0b111010101, 9, 0x4076800000000000},
    {0b111010110, 9, 0x3FEFFFFFF8000002},   {0b111010111, 9, 0x4066800000000000},
    {0b0001011110, 10, 0x405C332FE0000000}, {0b0011010000, 10, 0x3F454C985F06F694},
    {0b0011010010, 10, 0x409233FFFFFFFFFF}, {0b0011010011, 10, 0x4092ABFFFFFFFFFF},
    {0b0011110100, 10, 0x3E35798EE2308C3A}, {0b11101010001, 11, 0x3FBE69AD42C3C9EE},
    {0b11101010011, 11, 0x4092340000000001}, {0b11101110000, 11, 0x4092AC0000000001},
    {0b11101110100, 11, 0x4035EE1480000000}, {0b11101110111, 11, 0x3FE0000000000000},
    {0b11101111100, 11, 0x3E45798EE2308C3A}, {0b11101111101, 11, 0x408F400000000000},
    {0b11101111110, 11, 0x405BB32FE0000000},
};

// Exponent codes in runs: exponents first..first+count-1 have codes of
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

constexpr unsigned kMaxCodeLength = 22;
constexpr unsigned kRootBits = 12;
constexpr unsigned kSubBits = kMaxCodeLength - kRootBits;
constexpr std::uint32_t kSubtableFlag = 0x80000000u;

// Two-level lookup: the first 12 bits index the root table; longer codes
// continue in a 10-bit subtable. A slot holds (code index << 5) | length, or
// kSubtableFlag | subtable number.
struct DoubleDecoder {
    std::vector<DoubleCode> codes;
    std::array<std::uint32_t, 1u << kRootBits> root{};
    std::vector<std::uint32_t> sub;

    void add(std::uint32_t code, unsigned length, std::uint64_t pattern, bool is_value) {
        const auto index = static_cast<std::uint32_t>(codes.size());
        codes.push_back({pattern, is_value});
        const std::uint32_t slot = (index << 5) | length;
        if (length <= kRootBits) {
            const std::uint32_t first = code << (kRootBits - length);
            for (std::uint32_t i = 0; i < (1u << (kRootBits - length)); ++i) root[first + i] = slot;
            return;
        }
        const std::uint32_t prefix = code >> (length - kRootBits);
        if (!(root[prefix] & kSubtableFlag)) {
            root[prefix] = kSubtableFlag | static_cast<std::uint32_t>(sub.size() >> kSubBits);
            sub.resize(sub.size() + (1u << kSubBits), 0);
        }
        const std::size_t base = std::size_t{root[prefix] & ~kSubtableFlag} << kSubBits;
        const std::uint32_t rest = code & ((1u << (length - kRootBits)) - 1);
        const std::uint32_t first = rest << (kMaxCodeLength - length);
        for (std::uint32_t i = 0; i < (1u << (kMaxCodeLength - length)); ++i) sub[base + first + i] = slot;
    }

    DoubleDecoder() {
        for (const auto& v : kFrequentValues) add(v.code, v.length, v.pattern, true);
        for (const auto& run : kExponentRuns) {
            for (std::uint32_t i = 0; i < run.count; ++i) {
                const std::uint64_t exponent = run.first + i;
                const std::uint64_t pattern = exponent == 0x7FF ? 0x7FF8000000000000ull : exponent << 52;
                add(run.code + i, run.length, pattern, false);
            }
        }
    }
};

const DoubleDecoder& doubleDecoder() {
    static const DoubleDecoder decoder;
    return decoder;
}

}  // namespace

void BitReader::throwOverrun(const char* what) const {
    throw ParseError(std::string("stream ends inside ") + what, pos_);
}

void BitReader::throwAt(const char* what, const char* problem) const {
    throw ParseError(std::string(what) + " " + problem, pos_);
}

// Decoded from two 57-bit windows: the first holds the code (at most 22
// bits), the sign, the mantissa flag and the top mantissa nibble; the second
// the remaining mantissa bytes (at most 57 bits). Bits past the end read as
// zero in a window, so the lengths are checked before the position moves.
double BitReader::readDouble() {
    const DoubleDecoder& decoder = doubleDecoder();
    std::uint64_t window = peek57();
    std::uint32_t slot = decoder.root[window >> (64 - kRootBits)];
    if (slot & kSubtableFlag) {
        const std::size_t base = std::size_t{slot & ~kSubtableFlag} << kSubBits;
        slot = decoder.sub[base + ((window << kRootBits) >> (64 - kSubBits))];
    }
    const DoubleCode& code = decoder.codes[slot >> 5];
    unsigned used = slot & 31u;
    auto take = [&](unsigned n) {
        const auto v = static_cast<std::uint32_t>((window << used) >> (64 - n));
        used += n;
        return v;
    };

    std::uint64_t value = code.pattern;
    if (code.is_value && value == 0) {  // 0.0: no sign bit follows
        require(used, "Double");
        pos_ += used;
        return 0.0;
    }
    if (take(1)) value |= 0x8000000000000000ull;
    if (code.is_value || !take(1)) {
        require(used, "Double");
        pos_ += used;
        return std::bit_cast<double>(value);
    }
    value |= std::uint64_t{take(4)} << 48;
    require(used, "Double");
    pos_ += used;

    window = peek57();
    used = 0;
    std::uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
    for (int i = 5; i >= 0; --i) {
        if (take(1)) {
            b[i] = static_cast<std::uint8_t>(take(8));
            continue;
        }
        const unsigned k = take(3);
        if (k == 0) {
            for (int j = i; j >= 0; --j) b[j] = b[i + 1];
            break;
        }
        if (k == 6) {
            for (int j = i; j >= 1; --j) b[j] = b[i + 1];
            b[0] = static_cast<std::uint8_t>(take(8));
            break;
        }
        if (k == 7 || i + static_cast<int>(k) > 7) {
            pos_ += used;
            throwAt("Double", "has an invalid mantissa byte reference");
        }
        b[i] = b[i + k];
    }
    require(used, "Double");
    pos_ += used;
    value = 0;
    for (int i = 0; i < 8; ++i) value |= std::uint64_t{b[i]} << (8 * i);
    return std::bit_cast<double>(value);
}

std::string BitReader::readString() {
    if (!readBoolean()) return {};
    const std::uint32_t length = readUnsignedInteger();
    require(std::size_t{length} * 8, "String");
    std::string text(length, '\0');
    for (auto& c : text) c = static_cast<char>(readCharacter());
    return text;
}

}  // namespace prc
