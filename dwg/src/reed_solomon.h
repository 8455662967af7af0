// Systematic Reed-Solomon codes over GF(256) with 255-byte code words, as the
// AutoCAD 2007 container protects its pages with them: (255,239) for the file
// header and the system pages, (255,251) for data pages.
//
// A code word is its k data bytes followed by its 255 - k parity bytes, the
// first byte being the coefficient of the highest power; the generator's
// roots are alpha^k ... alpha^254, alpha being the root of the primitive
// polynomial.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dwg {

class ReedSolomonCode {
 public:
  static constexpr std::size_t kCodeWord = 255;

  // data_length: k, 1 to 254; primitive: the field's polynomial with its x^8
  // term (0x11D for x^8 + x^4 + x^3 + x^2 + 1).
  ReedSolomonCode(std::size_t data_length, unsigned primitive);

  std::size_t data_length() const { return k_; }
  std::size_t parity_length() const { return kCodeWord - k_; }

  // The parity of one code word: data holds k bytes, parity gets 255 - k.
  void parity(std::span<const std::uint8_t> data, std::span<std::uint8_t> parity) const;

  // Codes blocks * k data bytes as `blocks` code words, interleaved: byte j
  // of code word b goes to out[b + blocks * j]. out holds blocks * 255 bytes.
  void encode_interleaved(std::span<const std::uint8_t> data, std::size_t blocks, std::span<std::uint8_t> out) const;

 private:
  std::size_t k_;
  // product_[f][i]: f times the generator's coefficient of x^(r-1-i).
  std::vector<std::array<std::uint8_t, 16>> product_;
  // For four parity bytes: the same products packed into one word.
  std::array<std::uint32_t, 256> product4_{};
};

// The code of the file header and the system pages: (255,239).
const ReedSolomonCode& system_page_code();
// The code of data pages: (255,251).
const ReedSolomonCode& data_page_code();

}  // namespace dwg
