#pragma once

#include "parse_error.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace prc {

// Reader of the PRC bit stream: bits are taken most significant bit first,
// bytes in order. Every read checks the remaining length and throws
// ParseError instead of reading past the end.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data) noexcept
      : data_(data.data()), size_(data.size()), bit_count_(data.size() * 8) {}

  bool read_boolean() {
    require(1, "Boolean");
    const bool bit = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u;
    ++pos_;
    return bit;
  }

  // n bits (n <= 32) assembled most significant bit first.
  std::uint32_t read_bits(unsigned n) {
    if (n == 0) return 0;
    if (n > 32) throw ParseError("bit field wider than 32 bits", pos_);
    require(n, "bit field");
    const std::uint32_t value = static_cast<std::uint32_t>(peek57() >> (64 - n));
    pos_ += n;
    return value;
  }

  void skip_bits(std::size_t n) {
    require(n, "skipped bits");
    pos_ += n;
  }

  std::uint8_t read_character() { return static_cast<std::uint8_t>(read_bits(8)); }

  // Two Characters, low byte first.
  std::uint16_t read_unsigned_short() {
    const std::uint16_t low = read_character();
    const std::uint16_t high = read_character();
    return static_cast<std::uint16_t>(low | (high << 8));
  }

  // Chunked encoding: while a 1 bit is read, the next Character is the next
  // more significant byte; at most four bytes.
  std::uint32_t read_unsigned_integer() {
    std::uint32_t value = 0;
    unsigned bytes = 0;
    read_chunks(value, bytes, "UnsignedInteger");
    return value;
  }

  // Moves past `count` UnsignedIntegers without assembling their values.
  void skip_unsigned_integers(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t w = peek57();
      std::size_t used = 0;
      while ((w << used) >> 63) {
        if (used == 36) throw_at("UnsignedInteger", "has more than four bytes");
        used += 9;
      }
      used += 1;
      if (used > bit_count_ - pos_) throw_overrun("UnsignedInteger");
      pos_ += used;
    }
  }

  // Same chunks, sign-extended from the highest bit of the last byte read.
  std::int32_t read_integer() {
    std::uint32_t value = 0;
    unsigned bytes = 0;
    read_chunks(value, bytes, "Integer");
    if (bytes == 0 || bytes == 4) return static_cast<std::int32_t>(value);
    const unsigned bits = bytes * 8;
    if (value & (1u << (bits - 1))) value |= ~0u << bits;
    return static_cast<std::int32_t>(value);
  }

  // The compressed double (prefix-coded exponent or frequent value, then
  // mantissa bytes with back references).
  double read_double();

  // Boolean not-null, then UnsignedInteger length and that many Characters.
  std::string read_string();

  // Moves past a String without making it.
  void skip_string() {
    if (!read_boolean()) return;
    const std::size_t bits = std::size_t{read_unsigned_integer()} * 8;
    require(bits, "String");
    pos_ += bits;
  }

  // The bits from `position`, left-aligned: at least 57 are valid, bits
  // past the end read as zero. For decoders of runs of fields that checked
  // the run's length with require() first.
  std::uint64_t peek_bits_at(std::size_t position) const noexcept {
    const std::size_t byte = position >> 3;
    std::uint64_t word;
    if (byte + 8 <= size_) [[likely]] {
      std::memcpy(&word, data_ + byte, 8);
      word = __builtin_bswap64(word);
    } else {
      word = 0;
      for (std::size_t i = byte; i < size_; ++i) word |= std::uint64_t{data_[i]} << (56 - 8 * (i - byte));
    }
    return word << (position & 7);
  }

  std::size_t bit_position() const noexcept { return pos_; }
  std::size_t bits_left() const noexcept { return bit_count_ - pos_; }
  std::size_t bit_count() const noexcept { return bit_count_; }

  // Throws unless n more bits are available; used to check element counts
  // against what the stream can possibly hold before allocating.
  void require(std::size_t n, const char* what) const {
    if (n > bit_count_ - pos_) throw_overrun(what);
  }

 private:
  // The bits from the current position, left-aligned in 64 bits. At least
  // 57 of them are valid; bits past the end of data read as zero.
  std::uint64_t peek57() const noexcept { return peek_bits_at(pos_); }

  void read_chunks(std::uint32_t& value, unsigned& bytes, const char* what) {
    // The longest encoding takes 4 x 9 + 1 = 37 bits, all within one peek.
    const std::uint64_t w = peek57();
    std::size_t used = 0;
    value = 0;
    bytes = 0;
    while ((w << used) >> 63) {
      if (bytes == 4) throw_at(what, "has more than four bytes");
      value |= static_cast<std::uint32_t>((w << (used + 1)) >> 56) << (8 * bytes);
      used += 9;
      ++bytes;
    }
    used += 1;
    if (used > bit_count_ - pos_) throw_overrun(what);
    pos_ += used;
  }

  [[noreturn]] void throw_overrun(const char* what) const;
  [[noreturn]] void throw_at(const char* what, const char* problem) const;

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t bit_count_;
  std::size_t pos_ = 0;
};

}  // namespace prc
