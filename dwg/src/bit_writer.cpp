#include "dwg/bit_writer.h"

#include <algorithm>

namespace dwg {

void BitWriter::grow(std::size_t need) {
  buf_.resize(std::max(need, buf_.size() * 2));
}

void BitWriter::drain() {
  sync();
  const unsigned whole = used_ >> 3;
  if (whole == 0) return;
  flushed_ += whole;
  acc_ <<= 8 * whole;
  used_ &= 7;
}

void BitWriter::patch_bits(std::size_t pos, std::uint32_t v, unsigned n) {
  if (n == 0) return;
  sync();
  const std::size_t i = pos >> 3;
  const unsigned off = pos & 7;
  std::uint64_t window;
  std::memcpy(&window, buf_.data() + i, 8);
  window = __builtin_bswap64(window);
  const std::uint64_t mask = (n == 32) ? 0xFFFFFFFFull : ((1ull << n) - 1);
  const unsigned shift = 64 - off - n;
  window = (window & ~(mask << shift)) | ((static_cast<std::uint64_t>(v) & mask) << shift);
  window = __builtin_bswap64(window);
  std::memcpy(buf_.data() + i, &window, 8);
  reload();
}

void BitWriter::patch_bytes(std::size_t pos, std::span<const std::uint8_t> b) {
  sync();
  std::memcpy(buf_.data() + pos, b.data(), b.size());
  reload();
}

void BitWriter::append_bits(const std::uint8_t* data, std::size_t nbits) {
  const std::size_t whole = nbits >> 3;
  if ((used_ & 7) == 0) {
    drain();
    reserve_bytes(flushed_ + whole + 8);
    std::memcpy(buf_.data() + flushed_, data, whole);
    flushed_ += whole;
  } else {
    std::size_t i = 0;
    for (; i + 4 <= whole; i += 4) {
      std::uint32_t w;
      std::memcpy(&w, data + i, 4);
      put_bits(__builtin_bswap32(w), 32);
    }
    if (i < whole) {  // the last one to three whole bytes at once
      std::uint32_t w = 0;
      for (std::size_t k = i; k < whole; ++k) w = (w << 8) | data[k];
      put_bits(w, static_cast<unsigned>(8 * (whole - i)));
    }
  }
  const unsigned rest = nbits & 7;
  if (rest) put_bits(static_cast<std::uint32_t>(data[whole] >> (8 - rest)), rest);
}

void BitWriter::B3(unsigned v) {
  switch (v) {
    case 0:
      put_bits(0, 1);
      break;
    case 2:
      put_bits(2, 2);
      break;
    case 6:
      put_bits(6, 3);
      break;
    default:
      put_bits(7, 3);
      break;
  }
}

void BitWriter::BLL(std::uint64_t v) {
  unsigned n = 0;
  for (std::uint64_t t = v; t != 0; t >>= 8) ++n;
  put_bits(n, 3);
  for (unsigned k = 0; k < n; ++k) RC(static_cast<std::uint8_t>(v >> (8 * k)));
}

void BitWriter::DD(double d, double default_value) {
  std::uint64_t a, b;
  std::memcpy(&a, &d, 8);
  std::memcpy(&b, &default_value, 8);
  if (a == b) {
    BB(0);
  } else if ((a >> 32) == (b >> 32)) {
    // the reader keeps the default's high 4 bytes and takes the low 4
    BB(1);
    RL(static_cast<std::uint32_t>(a));
  } else if ((a >> 48) == (b >> 48)) {
    // the default's bytes 6-7 stay; bytes 4-5, then 0-3 follow
    BB(2);
    RS(static_cast<std::uint16_t>(a >> 32));
    RL(static_cast<std::uint32_t>(a));
  } else {
    BB(3);
    RD(d);
  }
}

void BitWriter::BT(double thickness) {
  std::uint64_t u;
  std::memcpy(&u, &thickness, 8);
  if (u == 0) {
    B(true);
  } else {
    B(false);
    BD(thickness);
  }
}

void BitWriter::BE(double x, double y, double z) {
  if (x == 0.0 && y == 0.0 && z == 1.0) {
    B(true);
  } else {
    B(false);
    BD3(x, y, z);
  }
}

void BitWriter::MC(std::int64_t v) {
  const bool negative = v < 0;
  std::uint64_t a = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  // 7-bit groups, least significant first; the last byte carries the sign in
  // bit 6, so it only has 6 value bits.
  while (a >= 0x40) {
    RC(static_cast<std::uint8_t>(0x80 | (a & 0x7F)));
    a >>= 7;
  }
  RC(static_cast<std::uint8_t>(a | (negative ? 0x40 : 0)));
}

void BitWriter::UMC(std::uint64_t v) {
  while (v >= 0x80) {
    RC(static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    v >>= 7;
  }
  RC(static_cast<std::uint8_t>(v));
}

void BitWriter::MS(std::uint32_t v) {
  if (v <= 0x7FFF) {
    RS(static_cast<std::uint16_t>(v));
  } else {
    RS(static_cast<std::uint16_t>((v & 0x7FFF) | 0x8000));
    RS(static_cast<std::uint16_t>(v >> 15));
  }
}

void BitWriter::TV(std::string_view s) {
  BS(static_cast<std::int32_t>(s.size()));
  for (char c : s) RC(static_cast<std::uint8_t>(c));
}

}  // namespace dwg
