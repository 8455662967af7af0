#include "bit_reader.h"

#include "double_exponent_codes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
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
    {0b01, 2, 0x0000000000000000},           {0b0000, 4, 0x3FF0000000000000},
    {0b1111, 4, 0x3F50624DD2F1A9FC},         {0b10110, 5, 0x3F60624DD2F1A9FC},
    {0b001001, 6, 0x3F4A36E2EB1C432D},       {0b101010, 6, 0x41CDCD64FF800000},
    {0b0011111, 7, 0x40C81C8000000000},      {0b00110101, 8, 0x4092AC0000000000},
    {0b00111100, 8, 0x4092340000000000},     {0b10101111, 8, 0x3E8AD7F29ABCAF4A},
    {0b101011010, 9, 0x401921FB54442D18},    {0b111010010, 9, 0x3EC0C6F7A0B5ED8E},
    {0b111010011, 9, 0x404CA5DC1A63C1F8},    {0b111010101, 9, 0x4076800000000000},
    {0b111010110, 9, 0x3FEFFFFFF8000002},    {0b111010111, 9, 0x4066800000000000},
    {0b0001011110, 10, 0x405C332FE0000000},  {0b0011010000, 10, 0x3F454C985F06F694},
    {0b0011010010, 10, 0x409233FFFFFFFFFF},  {0b0011010011, 10, 0x4092ABFFFFFFFFFF},
    {0b0011110100, 10, 0x3E35798EE2308C3A},  {0b11101010001, 11, 0x3FBE69AD42C3C9EE},
    {0b11101010011, 11, 0x4092340000000001}, {0b11101110000, 11, 0x4092AC0000000001},
    {0b11101110100, 11, 0x4035EE1480000000}, {0b11101110111, 11, 0x3FE0000000000000},
    {0b11101111100, 11, 0x3E45798EE2308C3A}, {0b11101111101, 11, 0x408F400000000000},
    {0b11101111110, 11, 0x405BB32FE0000000},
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

const DoubleDecoder& double_decoder() {
  static const DoubleDecoder decoder;
  return decoder;
}

}  // namespace

void BitReader::throw_overrun(const char* what) const {
  throw ParseError(std::string("stream ends inside ") + what, pos_);
}

void BitReader::throw_at(const char* what, const char* problem) const {
  throw ParseError(std::string(what) + " " + problem, pos_);
}

// Decoded from two 57-bit windows: the first holds the code (at most 22
// bits), the sign, the mantissa flag and the top mantissa nibble; the second
// the remaining mantissa bytes (at most 57 bits). Bits past the end read as
// zero in a window, so the lengths are checked before the position moves.
double BitReader::read_double() {
  const DoubleDecoder& decoder = double_decoder();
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

  // Mantissa bytes 5 down to 0, put together in `value` itself (no byte
  // array, so no store-to-load stalls), whose low 48 bits are still zero:
  // each is a 1 bit and the byte, or a 0 bit and a 3-bit reference to a
  // byte above.
  window = peek57();
  // Exact geometry mostly gives all six in full (54 bits): taken at once.
  constexpr std::uint64_t kAllInFull = 0x8040201008040000ull;  // their six flag bits
  if ((window & kAllInFull) == kAllInFull) {
    for (int i = 5; i >= 0; --i) value |= ((window >> (55 - 9 * (5 - i))) & 0xFFu) << (8 * i);
    require(54, "Double");
    pos_ += 54;
    return std::bit_cast<double>(value);
  }
  used = 0;
  const auto byte_at = [&](int i) { return (value >> (8 * i)) & 0xFFu; };
  for (int i = 5; i >= 0; --i) {
    if ((window << used) >> 63) {
      value |= ((window << (used + 1)) >> 56) << (8 * i);
      used += 9;
      continue;
    }
    const auto k = static_cast<unsigned>((window << (used + 1)) >> 61);
    used += 4;
    if (k == 0 || k == 6) {
      // Bytes i down to 0 (to 1 with k == 6) repeat byte i + 1.
      const std::uint64_t repeated = byte_at(i + 1) * 0x0101010101010101ull;
      const std::uint64_t low_bytes = (std::uint64_t{1} << (8 * (i + 1))) - 1;
      value |= repeated & (k == 0 ? low_bytes : low_bytes & ~std::uint64_t{0xFF});
      if (k == 6) value |= take(8);
      break;
    }
    if (k == 7 || i + static_cast<int>(k) > 7) {
      pos_ += used;
      throw_at("Double", "has an invalid mantissa byte reference");
    }
    value |= byte_at(i + static_cast<int>(k)) << (8 * i);
  }
  require(used, "Double");
  pos_ += used;
  return std::bit_cast<double>(value);
}

std::string BitReader::read_string() {
  if (!read_boolean()) return {};
  const std::uint32_t length = read_unsigned_integer();
  require(std::size_t{length} * 8, "String");
  std::string text(length, '\0');
  if ((pos_ & 7) == 0) {
    std::memcpy(text.data(), data_ + (pos_ >> 3), length);
  } else {
    // Seven characters from each 57-bit window.
    for (std::size_t i = 0; i < length;) {
      const std::uint64_t window = peek57();
      const std::size_t n = std::min<std::size_t>(7, length - i);
      for (std::size_t k = 0; k < n; ++k) text[i + k] = static_cast<char>(window >> (56 - 8 * k));
      pos_ += 8 * n;
      i += n;
    }
    return text;
  }
  pos_ += std::size_t{length} * 8;
  return text;
}

}  // namespace prc
