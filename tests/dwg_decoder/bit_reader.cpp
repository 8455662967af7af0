#include "bit_reader.h"

#include <cstring>

namespace dwg_decoder {

void BitReader::fail(const std::string& what) const {
  throw DecodeError(where_ + ", bit " + std::to_string(pos_) + ": " + what);
}

unsigned BitReader::bits(unsigned n) {
  if (pos_ + n > end_) fail("read of " + std::to_string(n) + " bits runs past the end at bit " + std::to_string(end_));
  unsigned v = 0;
  for (unsigned k = 0; k < n; ++k, ++pos_) v = (v << 1) | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u);
  return v;
}

unsigned BitReader::B3() {
  unsigned v = 0;
  for (int k = 0; k < 3; ++k) {
    const unsigned b = bits(1);
    v = (v << 1) | b;
    if (!b) break;
  }
  return v;
}

std::uint16_t BitReader::RS() {
  const unsigned lo = RC();
  return static_cast<std::uint16_t>(lo | (RC() << 8));
}

std::uint32_t BitReader::RL() {
  const std::uint32_t lo = RS();
  return lo | (static_cast<std::uint32_t>(RS()) << 16);
}

std::uint64_t BitReader::RLL() {
  const std::uint64_t lo = RL();
  return lo | (static_cast<std::uint64_t>(RL()) << 32);
}

double BitReader::RD() {
  const std::uint64_t u = RLL();
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

std::int32_t BitReader::BS() {
  switch (BB()) {
    case 0:
      return static_cast<std::int16_t>(RS());
    case 1:
      return RC();
    case 2:
      return 0;
    default:
      return 256;
  }
}

std::int32_t BitReader::BL() {
  switch (BB()) {
    case 0:
      return static_cast<std::int32_t>(RL());
    case 1:
      return RC();
    case 2:
      return 0;
    default:
      fail("bit long code 11 is not defined");
  }
}

std::uint64_t BitReader::BLL() {
  const unsigned n = bits(3);
  std::uint64_t v = 0;
  for (unsigned k = 0; k < n; ++k) v |= static_cast<std::uint64_t>(RC()) << (8 * k);
  return v;
}

double BitReader::BD() {
  switch (BB()) {
    case 0:
      return RD();
    case 1:
      return 1.0;
    case 2:
      return 0.0;
    default:
      fail("bit double code 11 is not defined");
  }
}

double BitReader::DD(double def) {
  std::uint64_t u;
  std::memcpy(&u, &def, 8);
  switch (BB()) {
    case 0:
      return def;
    case 1:
      u = (u & 0xFFFFFFFF00000000ull) | RL();
      break;
    case 2: {
      const std::uint64_t b45 = RS();
      const std::uint64_t b03 = RL();
      u = (u & 0xFFFF000000000000ull) | (b45 << 32) | b03;
      break;
    }
    default:
      return RD();
  }
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

std::uint64_t BitReader::MC_unsigned() {
  std::uint64_t v = 0;
  for (unsigned shift = 0; shift < 64; shift += 7) {
    const std::uint8_t b = RC();
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
  fail("modular char longer than 64 bits");
}

std::int64_t BitReader::MC() {
  std::uint64_t v = 0;
  for (unsigned shift = 0; shift < 64; shift += 7) {
    const std::uint8_t b = RC();
    if (!(b & 0x80)) {
      v |= static_cast<std::uint64_t>(b & 0x3F) << shift;
      return (b & 0x40) ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
    }
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
  }
  fail("modular char longer than 64 bits");
}

std::uint32_t BitReader::MS() {
  const std::uint32_t w0 = RS();
  if (!(w0 & 0x8000)) return w0;
  const std::uint32_t w1 = RS();
  if (w1 & 0x8000) fail("modular short longer than two words");
  return (w0 & 0x7FFF) | (w1 << 15);
}

std::uint32_t BitReader::BOT() {
  switch (BB()) {
    case 0:
      return RC();
    case 1:
      return RC() + 0x1F0u;
    default:
      return RS();
  }
}

Handle BitReader::H() {
  const std::uint8_t head = RC();
  Handle h{static_cast<unsigned>(head >> 4), 0};
  const unsigned n = head & 0x0F;
  if (n > 8) fail("handle with " + std::to_string(n) + " value bytes");
  for (unsigned k = 0; k < n; ++k) h.value = (h.value << 8) | RC();
  return h;
}

std::string BitReader::TV(bool nul_counted) {
  const std::int32_t n = BS();
  if (n < 0) fail("negative text length");
  std::string s;
  for (std::int32_t k = 0; k < n; ++k) s.push_back(static_cast<char>(RC()));
  if (nul_counted) {
    if (n == 0) return s;
    if (s.back() != '\0') fail("text \"" + s + "\" lacks its terminating NUL");
    s.pop_back();
  } else if (s.find('\0') != std::string::npos) {
    fail("text of this version carries a NUL byte");
  }
  return s;
}

std::string BitReader::TU(bool* nul) {
  const std::int32_t n = BS();
  if (n < 0) fail("negative text length");
  std::string s;
  if (nul) *nul = false;
  for (std::int32_t k = 0; k < n; ++k) {
    const unsigned c = RS();
    if (k + 1 == n && c == 0) {
      if (nul) *nul = true;
      break;
    }
    if (c < 0x80) {
      s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (c >> 6)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xE0 | (c >> 12)));
      s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return s;
}

}  // namespace dwg_decoder
