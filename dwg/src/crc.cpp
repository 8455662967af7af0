#include "dwg/crc.h"

#include <array>
#include <utility>

namespace dwg {
namespace {

constexpr std::array<std::uint16_t, 256> make_crc16_table() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
    t[i] = static_cast<std::uint16_t>(c);
  }
  return t;
}

constexpr std::array<std::uint32_t, 256> make_crc32_table() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}

// Slicing tables: entry k of table j is the CRC contribution of byte k
// followed by j zero bytes, so up to sixteen bytes are folded per step.
constexpr std::size_t kSlices = 16;
constexpr std::array<std::array<std::uint16_t, 256>, kSlices> make_crc16_slices() {
  std::array<std::array<std::uint16_t, 256>, kSlices> t{};
  t[0] = make_crc16_table();
  for (std::size_t j = 1; j < kSlices; ++j)
    for (std::size_t i = 0; i < 256; ++i)
      t[j][i] = static_cast<std::uint16_t>((t[j - 1][i] >> 8) ^ t[0][t[j - 1][i] & 0xFF]);
  return t;
}

constexpr auto kCrc16Slices = make_crc16_slices();
constexpr auto kCrc32Table = make_crc32_table();

// Folds the N bytes at `p` into `crc` in one step: the CRC enters through the
// first two bytes, and each byte looks up the table of the bytes after it.
template <std::size_t N, std::size_t... I>
inline std::uint32_t fold(std::uint32_t crc, const std::uint8_t* p, std::index_sequence<I...>) {
  const auto& t = kCrc16Slices;
  const std::uint32_t lo = (p[0] | p[1] << 8) ^ crc;
  const std::uint32_t first = t[N - 1][lo & 0xFF] ^ t[N - 2][lo >> 8];
  return (first ^ ... ^ t[N - 3 - I][p[I + 2]]);
}
template <std::size_t N>
inline std::uint32_t fold(std::uint32_t crc, const std::uint8_t* p) {
  return fold<N>(crc, p, std::make_index_sequence<N - 2>());
}

}  // namespace

std::uint16_t crc16(std::uint16_t seed, std::span<const std::uint8_t> data) {
  std::uint32_t crc = seed;
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  for (; n >= 16; n -= 16, p += 16) crc = fold<16>(crc, p);
  // the rest (records are mostly a few dozen bytes) in at most four steps
  if (n & 8) {
    crc = fold<8>(crc, p);
    p += 8;
  }
  if (n & 4) {
    crc = fold<4>(crc, p);
    p += 4;
  }
  if (n & 2) {
    crc = fold<2>(crc, p);
    p += 2;
  }
  if (n & 1) crc = (crc >> 8) ^ kCrc16Slices[0][(*p ^ crc) & 0xFF];
  return static_cast<std::uint16_t>(crc);
}

std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> data) {
  crc = ~crc;
  for (std::uint8_t b : data) crc = (crc >> 8) ^ kCrc32Table[(crc ^ b) & 0xFF];
  return ~crc;
}

std::uint32_t page_checksum(std::uint32_t seed, std::span<const std::uint8_t> data) {
  // 0x15B0 bytes is the longest run whose sums cannot overflow 32 bits
  constexpr std::size_t kRun = 0x15B0;
  constexpr std::uint32_t kModulus = 0xFFF1;
  std::uint32_t sum1 = seed & 0xFFFF, sum2 = seed >> 16;
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  while (n > 0) {
    const std::size_t run = n < kRun ? n : kRun;
    std::size_t k = 0;
    for (; k + 8 <= run; k += 8) {
      sum1 += p[k];
      sum2 += sum1;
      sum1 += p[k + 1];
      sum2 += sum1;
      sum1 += p[k + 2];
      sum2 += sum1;
      sum1 += p[k + 3];
      sum2 += sum1;
      sum1 += p[k + 4];
      sum2 += sum1;
      sum1 += p[k + 5];
      sum2 += sum1;
      sum1 += p[k + 6];
      sum2 += sum1;
      sum1 += p[k + 7];
      sum2 += sum1;
    }
    for (; k < run; ++k) {
      sum1 += p[k];
      sum2 += sum1;
    }
    sum1 %= kModulus;
    sum2 %= kModulus;
    p += run;
    n -= run;
  }
  return (sum2 << 16) | sum1;
}

}  // namespace dwg
