#include "reed_solomon.h"

#include <algorithm>
#include <cassert>

namespace dwg {
namespace {

struct Field {
  std::array<std::uint8_t, 510> exp{};
  std::array<int, 256> log{};

  explicit Field(unsigned primitive) {
    unsigned x = 1;
    for (int i = 0; i < 255; ++i) {
      exp[i] = static_cast<std::uint8_t>(x);
      log[x] = i;
      x <<= 1;
      if (x & 0x100) x ^= primitive;
    }
    for (int i = 255; i < 510; ++i) exp[i] = exp[i - 255];
  }

  std::uint8_t mul(std::uint8_t a, std::uint8_t b) const { return (a == 0 || b == 0) ? 0 : exp[log[a] + log[b]]; }
};

}  // namespace

ReedSolomonCode::ReedSolomonCode(std::size_t data_length, unsigned primitive) : k_(data_length), product_(256) {
  assert(k_ >= 239 && k_ < kCodeWord);  // at most 16 parity bytes
  const Field field(primitive);
  const std::size_t r = parity_length();
  // g(x) = prod (x + alpha^j), j = k..254; g[i] is the coefficient of x^i.
  std::vector<std::uint8_t> g{1};
  for (std::size_t j = k_; j < kCodeWord; ++j) {
    const std::uint8_t root = field.exp[j];
    std::vector<std::uint8_t> next(g.size() + 1, 0);
    for (std::size_t i = 0; i < g.size(); ++i) {
      next[i + 1] ^= g[i];
      next[i] ^= field.mul(g[i], root);
    }
    g = std::move(next);
  }
  for (unsigned f = 0; f < 256; ++f)
    for (std::size_t i = 0; i < r; ++i) product_[f][i] = field.mul(static_cast<std::uint8_t>(f), g[r - 1 - i]);
  if (r == 4)
    for (unsigned f = 0; f < 256; ++f)
      product4_[f] = static_cast<std::uint32_t>(product_[f][0]) << 24 | product_[f][1] << 16 | product_[f][2] << 8 |
                     product_[f][3];
}

void ReedSolomonCode::parity(std::span<const std::uint8_t> data, std::span<std::uint8_t> parity) const {
  assert(data.size() == k_ && parity.size() == parity_length());
  const std::size_t r = parity_length();
  if (r == 4) {  // data pages: the four parity bytes as one shift register
    std::uint32_t reg = 0;
    for (std::uint8_t d : data) reg = (reg << 8) ^ product4_[d ^ (reg >> 24)];
    for (int i = 0; i < 4; ++i) parity[i] = static_cast<std::uint8_t>(reg >> (24 - 8 * i));
    return;
  }
  std::array<std::uint8_t, 16> reg{};
  for (std::uint8_t d : data) {
    const auto& p = product_[d ^ reg[0]];
    for (std::size_t i = 0; i + 1 < r; ++i) reg[i] = reg[i + 1] ^ p[i];
    reg[r - 1] = p[r - 1];
  }
  std::copy_n(reg.begin(), r, parity.begin());
}

void ReedSolomonCode::encode_interleaved(std::span<const std::uint8_t> data, std::size_t blocks,
                                         std::span<std::uint8_t> out) const {
  assert(data.size() == blocks * k_ && out.size() == blocks * kCodeWord);
  std::array<std::uint8_t, kCodeWord> word{};
  for (std::size_t b = 0; b < blocks; ++b) {
    const auto block = data.subspan(b * k_, k_);
    std::copy(block.begin(), block.end(), word.begin());
    parity(block, std::span(word).subspan(k_));
    std::uint8_t* o = out.data() + b;
    for (std::size_t j = 0; j < kCodeWord; ++j, o += blocks) *o = word[j];
  }
}

const ReedSolomonCode& system_page_code() {
  static const ReedSolomonCode kCode(239, 0x169);
  return kCode;
}

const ReedSolomonCode& data_page_code() {
  static const ReedSolomonCode kCode(251, 0x11D);
  return kCode;
}

}  // namespace dwg
