// Greedy LZ77 with a hash table of 4-byte sequences, skipping faster through
// data that does not repeat.
#include "lz77.h"

#include <algorithm>
#include <cstring>

namespace dwg::detail {
namespace {

constexpr std::size_t kMinMatch = 4;
// Farthest copy the opcodes can express.
constexpr std::size_t kMaxDistance = 0xBFFF;
// Copies up to this length and distance fit in one opcode byte and one offset byte.
constexpr std::size_t kShortMaxLength = 14, kShortMaxDistance = 0x400;
// Copies up to this distance use the 0x20 opcodes, farther ones the 0x10 opcodes.
constexpr std::size_t kNearMaxDistance = 0x4000;
constexpr std::uint8_t kEndMark = 0x11;

std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::size_t common_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t n = 0;
  while (n + 8 <= limit) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<std::size_t>(__builtin_ctzll(x ^ y) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// Writes the stream through a pointer into room the caller made for the
// most the input can take (Lz77Compressor::bound).
class Emitter {
 public:
  explicit Emitter(std::uint8_t* out) : out_(out) {}
  std::uint8_t* end() const { return out_; }

  void byte(std::uint8_t b) { *out_++ = b; }
  void bytes(const std::uint8_t* p, std::size_t n) {
    if (n <= 3) {  // the literals after a copy: too few for a call
      for (std::size_t k = 0; k < n; ++k) out_[k] = p[k];
    } else {
      std::memcpy(out_, p, n);
    }
    out_ += n;
  }

  // 0x00 bytes add 0xFF each; the last, non-zero byte adds itself.
  void count(std::size_t v) {
    for (; v > 0xFF; v -= 0xFF) byte(0);
    byte(static_cast<std::uint8_t>(v));
  }
  // A literal run of 4 or more bytes that no copy's low bits announce.
  void literal_run(const std::uint8_t* p, std::size_t n) {
    if (n <= 18) {
      byte(static_cast<std::uint8_t>(n - 3));
    } else {
      byte(0);
      count(n - 18);
    }
    bytes(p, n);
  }
  // A copy followed by `lit` (0..3) literals announced in its low bits.
  void copy(std::size_t length, std::size_t distance, unsigned lit) {
    if (length <= kShortMaxLength && distance <= kShortMaxDistance) {
      const std::size_t d = distance - 1;
      byte(static_cast<std::uint8_t>(((length + 1) << 4) | ((d & 3) << 2) | lit));
      byte(static_cast<std::uint8_t>(d >> 2));
      return;
    }
    std::size_t d;
    if (distance <= kNearMaxDistance) {
      d = distance - 1;
      if (length <= 0x21) {
        byte(static_cast<std::uint8_t>(0x20 | (length - 2)));
      } else {
        byte(0x20);
        count(length - 0x21);
      }
    } else {
      d = distance - kNearMaxDistance;
      const unsigned far = d >= kNearMaxDistance ? 8 : 0;
      d &= kNearMaxDistance - 1;
      if (length <= 9) {
        byte(static_cast<std::uint8_t>(0x10 | far | (length - 2)));
      } else {
        byte(static_cast<std::uint8_t>(0x10 | far));
        count(length - 9);
      }
    }
    byte(static_cast<std::uint8_t>(((d & 0x3F) << 2) | lit));
    byte(static_cast<std::uint8_t>(d >> 6));
  }
  void end_mark() {
    byte(kEndMark);
    byte(0);
    byte(0);
  }

 private:
  std::uint8_t* out_;
};

}  // namespace

Lz77Compressor::Lz77Compressor() : table_(std::size_t{1} << kHashBits, 0) {}

bool Lz77Compressor::compress(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) {
  const std::size_t from = out.size();
  out.resize(from + bound(input.size()));
  const std::size_t n = compress(input, out.data() + from);
  out.resize(from + n);
  return n > 0;
}

std::size_t Lz77Compressor::compress(std::span<const std::uint8_t> input, std::uint8_t* out) {
  const std::size_t n = input.size();
  if (n > 0 && n < kMinMatch) return 0;
  if (n > 0x7FFFFFFF) return 0;
  if (base_ > 0xFFFFFFFFu - 2 * n - kMaxDistance - 2) {
    std::fill(table_.begin(), table_.end(), 0);
    base_ = 0;
  }
  const std::uint32_t base = base_ + 1;  // stored value = base + position
  base_ += static_cast<std::uint32_t>(n) + kMaxDistance + 1;

  Emitter emit(out);
  const std::uint8_t* in = input.data();
  std::size_t anchor = 0;  // first byte not yet written
  bool pending = false;    // a copy found but not written: its literals follow
  std::size_t pending_length = 0, pending_distance = 0;

  // Writes the pending copy (or the opening literal run) with the literals
  // from the anchor up to `end`.
  auto flush = [&](std::size_t end) {
    const std::size_t lit = end - anchor;
    if (pending) {
      emit.copy(pending_length, pending_distance, lit <= 3 ? static_cast<unsigned>(lit) : 0);
      if (lit <= 3)
        emit.bytes(in + anchor, lit);
      else
        emit.literal_run(in + anchor, lit);
    } else if (lit > 0) {
      emit.literal_run(in + anchor, lit);
    }
  };

  std::size_t i = 0;
  while (n >= kMinMatch && i + kMinMatch <= n) {
    const std::uint32_t word = load32(in + i);
    const std::uint32_t h = (word * 2654435761u) >> (32 - kHashBits);
    const std::uint32_t stored = table_[h];
    table_[h] = base + static_cast<std::uint32_t>(i);
    if (stored >= base) {
      const std::size_t cand = stored - base;
      // an opening literal run of 1-3 bytes cannot be written: no copy yet
      if (i - cand <= kMaxDistance && load32(in + cand) == word && (pending || i == 0 || i >= 4)) {
        const std::size_t length =
            kMinMatch + common_length(in + cand + kMinMatch, in + i + kMinMatch, n - i - kMinMatch);
        flush(i);
        pending = true;
        pending_length = length;
        pending_distance = i - cand;
        i += length;
        anchor = i;
        if (i >= 2 && i + 2 <= n) {
          // remember the end of the copy, where the next repeat often starts
          const std::size_t p = i - 2;
          table_[(load32(in + p) * 2654435761u) >> (32 - kHashBits)] = base + static_cast<std::uint32_t>(p);
        }
        continue;
      }
    }
    i += 1 + ((i - anchor) >> 6);
  }
  flush(n);
  emit.end_mark();
  return static_cast<std::size_t>(emit.end() - out);
}

}  // namespace dwg::detail
