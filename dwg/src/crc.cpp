#include "dwg/crc.h"

#include <array>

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

// Slicing-by-8 tables: entry k of table j is the CRC contribution of byte k
// followed by j zero bytes, so eight bytes are folded per step.
constexpr std::array<std::array<std::uint16_t, 256>, 8> make_crc16_slices() {
  std::array<std::array<std::uint16_t, 256>, 8> t{};
  t[0] = make_crc16_table();
  for (std::size_t j = 1; j < 8; ++j)
    for (std::size_t i = 0; i < 256; ++i)
      t[j][i] = static_cast<std::uint16_t>((t[j - 1][i] >> 8) ^ t[0][t[j - 1][i] & 0xFF]);
  return t;
}

constexpr auto kCrc16Slices = make_crc16_slices();
constexpr auto kCrc32Table = make_crc32_table();

}  // namespace

std::uint16_t crc16(std::uint16_t seed, std::span<const std::uint8_t> data) {
  const auto& t = kCrc16Slices;
  std::uint32_t crc = seed;
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint32_t lo = (p[0] | p[1] << 8) ^ crc;
    crc = t[7][lo & 0xFF] ^ t[6][lo >> 8] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n > 0; --n, ++p) crc = (crc >> 8) ^ t[0][(*p ^ crc) & 0xFF];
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
