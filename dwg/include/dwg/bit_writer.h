// Bit-level encoder for the DWG bit stream: bits fill each byte from its most
// significant bit down, fields are packed without alignment, and multi-byte raw
// numbers are little-endian unless a field says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace dwg {

// A reference from one object to another: a code (ownership/pointer kind) and
// the referenced handle value (0 = null reference).
struct HandleRef {
  std::uint8_t code = 0;
  std::uint64_t value = 0;
};

// Bits collect in a 64-bit register and go to memory 32 at a time; bytes()
// and the patch functions bring memory up to date first.
class BitWriter {
 public:
  BitWriter() { buf_.resize(kInitial + kSlack); }

  // Number of bits written so far.
  std::size_t bit_size() const { return flushed_ * 8 + used_; }
  // Number of bytes the written bits occupy (the last one possibly partial,
  // its unused bits zero).
  std::size_t byte_size() const { return (bit_size() + 7) >> 3; }
  std::span<const std::uint8_t> bytes() const {
    sync();
    return {buf_.data(), byte_size()};
  }

  // Forgets everything written, keeping the allocated buffer.
  void clear() {
    flushed_ = 0;
    acc_ = 0;
    used_ = 0;
  }
  void reserve_bytes(std::size_t n) {
    if (buf_.size() < n + kSlack) buf_.resize(n + kSlack);
  }

  // Writes the low `n` bits of `v`, most significant first (n <= 32).
  void put_bits(std::uint32_t v, unsigned n) {
    if (n == 0) return;
    const std::uint64_t mask = (n == 32) ? 0xFFFFFFFFull : ((1ull << n) - 1);
    // used_ < 32 between calls, so the bits always fit the register
    acc_ |= (static_cast<std::uint64_t>(v) & mask) << (64 - used_ - n);
    used_ += n;
    if (used_ >= 32) flush32();
  }
  // Writes the low `n` bits of `v`, most significant first (n <= 64).
  void put_bits64(std::uint64_t v, unsigned n) {
    if (n > 32) {
      put_bits(static_cast<std::uint32_t>(v >> 32), n - 32);
      put_bits(static_cast<std::uint32_t>(v), 32);
    } else {
      put_bits(static_cast<std::uint32_t>(v), n);
    }
  }
  // The `n` bits written from bit offset `pos` on (n <= 57), as the low bits
  // of the result.
  std::uint64_t bits_at(std::size_t pos, unsigned n) const {
    if (n == 0) return 0;
    sync();
    std::uint64_t w;
    std::memcpy(&w, buf_.data() + (pos >> 3), 8);
    return (__builtin_bswap64(w) << (pos & 7)) >> (64 - n);
  }
  // Leaves `n` bits (a multiple of 8, at a byte boundary) as they are, for a
  // caller that fills them in later with patch_bytes().
  void skip_bytes(std::size_t n) {
    if (used_ != 0) drain();
    reserve_bytes(flushed_ + n);
    flushed_ += n;
  }

  // Overwrites `n` bits (n <= 32) at bit offset `pos`, which must lie inside
  // what was already written.
  void patch_bits(std::size_t pos, std::uint32_t v, unsigned n);
  // Overwrites whole bytes at byte offset `pos`, inside what was written.
  void patch_bytes(std::size_t pos, std::span<const std::uint8_t> b);

  // Pads with zero bits up to the next byte boundary.
  void pad_to_byte() {
    used_ = (used_ + 7) & ~7u;
    if (used_ >= 32) flush32();
  }

  // Pads to a byte boundary and hands out the written bytes, with room for
  // `extra` more after them, for a caller that finishes a record in place
  // (overwriting and appending whole bytes). The writer must be cleared, or
  // resumed, before it is written to again.
  std::uint8_t* seal(std::size_t extra) {
    pad_to_byte();
    reserve_bytes(byte_size() + extra);
    sync();
    return buf_.data();
  }
  // After seal(): goes on writing after the first `n` bytes, which the caller
  // finished (n is at most the sealed size plus the extra room).
  void resume_at(std::size_t n) {
    flushed_ = n;
    acc_ = 0;
    used_ = 0;
  }
  // Appends the first `nbits` bits of another writer's stream.
  void append(const BitWriter& other) { append_bits(other.bytes().data(), other.bit_size()); }
  void append_bits(const std::uint8_t* data, std::size_t nbits);

  // ---- raw codes
  void B(bool b) { put_bits(b ? 1u : 0u, 1); }
  void BB(unsigned v) { put_bits(v & 3u, 2); }
  void RC(std::uint8_t v) { put_bits(v, 8); }
  void RS(std::uint16_t v) { put_bits(static_cast<std::uint16_t>((v >> 8) | (v << 8)), 16); }
  void RL(std::uint32_t v) { put_bits(__builtin_bswap32(v), 32); }
  void RLL(std::uint64_t v) {
    RL(static_cast<std::uint32_t>(v));
    RL(static_cast<std::uint32_t>(v >> 32));
  }
  void RD(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    RLL(u);
  }
  void raw_bytes(std::span<const std::uint8_t> b) {
    for (std::uint8_t c : b) RC(c);
  }
  // Bits 1..3 read until a 0 bit: 0 -> "0", 2 -> "10", 6 -> "110", 7 -> "111".
  void B3(unsigned v);

  // ---- compressed codes
  // bitshort: any value in -32768..65535
  [[gnu::always_inline]] void BS(std::int32_t v) {
    const std::uint16_t u = static_cast<std::uint16_t>(v);
    if (u == 0)
      BB(2);
    else if (u == 256)
      BB(3);
    else if (u < 256)
      put_bits((1u << 8) | u, 10);
    else
      put_bits(static_cast<std::uint32_t>(static_cast<std::uint16_t>((u >> 8) | (u << 8))), 18);
  }
  // bitlong: any 32-bit value (signed or unsigned)
  void BL(std::int64_t v) {
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    if (u == 0) {
      BB(2);
    } else if (u < 256) {
      put_bits((1u << 8) | u, 10);
    } else {
      BB(0);
      RL(u);
    }
  }
  void BLL(std::uint64_t v);  // bitlonglong: 3-bit byte count + bytes
  // bitdouble: +0.0 and 1.0 take two bits, anything else (-0.0 too) is raw
  void BD(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    if (u == 0) {
      BB(2);
    } else if (d == 1.0) {
      BB(1);
    } else {
      BB(0);
      RLL(u);
    }
  }
  void DD(double d, double default_value);
  void BT(double thickness);              // bit thickness
  void BE(double x, double y, double z);  // bit extrusion
  void RD2(double x, double y) {
    RD(x);
    RD(y);
  }
  void BD2(double x, double y) {
    BD(x);
    BD(y);
  }
  void BD3(double x, double y, double z) {
    BD(x);
    BD(y);
    BD(z);
  }
  void MC(std::int64_t v);    // modular char, signed
  void UMC(std::uint64_t v);  // modular char, unsigned
  void MS(std::uint32_t v);   // modular short
  // object type from 2010 on: one byte, one byte above 0x1F0, or a raw short
  void BOT(unsigned type) {
    if (type < 0x100)
      put_bits(type, 10);
    else if (type >= 0x1F0 && type < 0x2F0)
      put_bits((1u << 8) | (type - 0x1F0), 10);
    else
      put_bits((2u << 16) | ((type & 0xFF) << 8) | (type >> 8), 18);
  }
  // handle reference: code and byte count, then the value most significant byte first
  void H(HandleRef h) {
    const unsigned n = h.value == 0 ? 0 : (71 - static_cast<unsigned>(__builtin_clzll(h.value))) / 8;
    if (n <= 3) {
      put_bits(static_cast<std::uint32_t>(((h.code << 4) | n)) << (8 * n) | static_cast<std::uint32_t>(h.value),
               8 + 8 * n);
      return;
    }
    RC(static_cast<std::uint8_t>((h.code << 4) | n));
    for (unsigned k = n; k-- > 0;) RC(static_cast<std::uint8_t>(h.value >> (8 * k)));
  }
  void H(std::uint8_t code, std::uint64_t value) { H(HandleRef{code, value}); }
  // Text as stored up to AutoCAD 2000: BS byte count (no terminator), bytes.
  void TV(std::string_view s);
  // Colour up to AutoCAD 2000: the colour index as BS.
  void CMC(std::int16_t index) { BS(index); }

 private:
  // Memory past the written bytes that a register store may touch.
  static constexpr std::size_t kSlack = 16;
  static constexpr std::size_t kInitial = 64;

  // Stores the register's upper 32 bits.
  void flush32() {
    if (flushed_ + 4 + kSlack > buf_.size()) grow(flushed_ + 4 + kSlack);
    const std::uint32_t w = __builtin_bswap32(static_cast<std::uint32_t>(acc_ >> 32));
    std::memcpy(buf_.data() + flushed_, &w, 4);
    flushed_ += 4;
    acc_ <<= 32;
    used_ -= 32;
  }
  // Stores the register's whole bytes, leaving fewer than 8 bits in it.
  void drain();
  // Writes the register to memory after the flushed bytes, without taking
  // it out of the register.
  void sync() const {
    const std::uint64_t w = __builtin_bswap64(acc_);
    std::memcpy(buf_.data() + flushed_, &w, 8);
  }
  // Loads the register back from memory after a patch.
  void reload() {
    std::uint64_t w;
    std::memcpy(&w, buf_.data() + flushed_, 8);
    w = __builtin_bswap64(w);
    acc_ = used_ == 0 ? 0 : w & ~(~0ull >> used_);
  }
  void grow(std::size_t need);

  mutable std::vector<std::uint8_t> buf_;
  std::size_t flushed_ = 0;  // bytes in memory
  std::uint64_t acc_ = 0;    // pending bits, from the most significant down
  unsigned used_ = 0;        // pending bits, always < 32 between calls
};

}  // namespace dwg
