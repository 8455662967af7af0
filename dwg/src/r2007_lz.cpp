#include "r2007_lz.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

namespace dwg {
namespace {

// The LZ variant stores a literal run of up to 32 bytes permuted: the run is
// cut into blocks, each (length, offset in the run), which come out in the
// listed order and are themselves permuted the same way.
struct RunBlock {
  std::uint8_t length, offset;
};
constexpr RunBlock kRunBlocks[33][5] = {
    {},
    {{1, 0}},
    {{1, 1}, {1, 0}},
    {{1, 2}, {1, 1}, {1, 0}},
    {{1, 0}, {1, 1}, {1, 2}, {1, 3}},
    {{1, 4}, {4, 0}},
    {{1, 5}, {4, 1}, {1, 0}},
    {{2, 5}, {4, 1}, {1, 0}},
    {{4, 0}, {4, 4}},
    {{1, 8}, {8, 0}},
    {{1, 9}, {8, 1}, {1, 0}},
    {{2, 9}, {8, 1}, {1, 0}},
    {{4, 8}, {8, 0}},
    {{1, 12}, {4, 8}, {8, 0}},
    {{1, 13}, {4, 9}, {8, 1}, {1, 0}},
    {{2, 13}, {4, 9}, {8, 1}, {1, 0}},
    {{8, 8}, {8, 0}},
    {{8, 9}, {1, 8}, {8, 0}},
    {{1, 17}, {16, 1}, {1, 0}},
    {{3, 16}, {16, 0}},
    {{4, 16}, {16, 0}},
    {{1, 20}, {4, 16}, {16, 0}},
    {{2, 20}, {4, 16}, {16, 0}},
    {{3, 20}, {4, 16}, {16, 0}},
    {{8, 16}, {16, 0}},
    {{8, 17}, {1, 16}, {16, 0}},
    {{1, 25}, {8, 17}, {1, 16}, {16, 0}},
    {{2, 25}, {8, 17}, {1, 16}, {16, 0}},
    {{4, 24}, {8, 16}, {16, 0}},
    {{1, 28}, {4, 24}, {8, 16}, {16, 0}},
    {{2, 28}, {4, 24}, {8, 16}, {16, 0}},
    {{1, 30}, {4, 26}, {8, 18}, {16, 2}, {2, 0}},
    {{16, 16}, {16, 0}},
};

// Writes, for a run of n bytes starting at `first`, the run index each
// output byte comes from.
constexpr std::uint8_t* run_order(std::uint8_t first, std::size_t n, std::uint8_t* order) {
  if (n == 1) {
    *order++ = first;
    return order;
  }
  for (const RunBlock& b : kRunBlocks[n]) {
    if (b.length == 0) break;
    order = run_order(static_cast<std::uint8_t>(first + b.offset), b.length, order);
  }
  return order;
}

// kRunOrder[n][i]: where output byte i of a run of n bytes is stored.
constexpr auto kRunOrder = [] {
  std::array<std::array<std::uint8_t, 32>, 33> t{};
  for (std::size_t n = 1; n <= 32; ++n) run_order(0, n, t[n].data());
  return t;
}();

// Appends a literal run's bytes, permuted in blocks of 32 as they are stored.
void append_permuted(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> run) {
  for (std::size_t at = 0; at < run.size(); at += 32) {
    const std::size_t len = std::min<std::size_t>(32, run.size() - at);
    const auto& order = kRunOrder[len];
    const std::size_t base = out.size();
    out.resize(base + len);
    for (std::size_t i = 0; i < len; ++i) out[base + order[i]] = run[at + i];
  }
}

// The length opcode of a run of n >= 8 literals, with its extension bytes.
void append_literal_length(std::vector<std::uint8_t>& out, std::size_t n) {
  if (n - 8 < 0x0F) {
    out.push_back(static_cast<std::uint8_t>(n - 8));
    return;
  }
  out.push_back(0x0F);
  std::size_t rest = n - 0x17;
  if (rest < 0xFF) {
    out.push_back(static_cast<std::uint8_t>(rest));
    return;
  }
  out.push_back(0xFF);
  rest -= 0xFF;
  for (; rest >= 0xFFFF; rest -= 0xFFFF) out.insert(out.end(), {0xFF, 0xFF});
  out.insert(out.end(), {static_cast<std::uint8_t>(rest), static_cast<std::uint8_t>(rest >> 8)});
}

constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxDistance = 0xFFFF;
constexpr std::size_t kMaxLength = 0x100 + 0x1FFFF;
constexpr unsigned kHashBits = 15;

// A copy instruction; returns where its last byte (which also carries the
// count of the literals after it, 0 to 7) is.
std::size_t append_copy(std::vector<std::uint8_t>& out, std::size_t distance, std::size_t length) {
  const std::size_t d = distance - 1;
  if (length <= 14 && d < 0x200) {  // one byte: length and low distance bits
    out.push_back(static_cast<std::uint8_t>(length << 4 | (d & 0x0F)));
    out.push_back(static_cast<std::uint8_t>((d >> 4) << 3));
  } else if (length <= 18 && d < 0x2000) {
    out.push_back(static_cast<std::uint8_t>(0x10 | (length - 3)));
    out.push_back(static_cast<std::uint8_t>(d & 0xFF));
    out.push_back(static_cast<std::uint8_t>((d >> 8) << 3));
  } else if (length < 0x100) {
    out.push_back(static_cast<std::uint8_t>(0x20 | (length & 7)));
    out.push_back(static_cast<std::uint8_t>(distance & 0xFF));
    out.push_back(static_cast<std::uint8_t>(distance >> 8));
    out.push_back(static_cast<std::uint8_t>(length & 0xF8));
  } else {
    const std::size_t l = length - 0x100;
    out.push_back(static_cast<std::uint8_t>(0x28 | (l & 7)));
    out.push_back(static_cast<std::uint8_t>(d & 0xFF));
    out.push_back(static_cast<std::uint8_t>(d >> 8));
    out.push_back(static_cast<std::uint8_t>((l >> 3) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(((l >> 11) & 0x1F) << 3));
  }
  return out.size() - 1;
}

std::uint32_t hash3(const std::uint8_t* p) {
  const std::uint32_t v = p[0] | p[1] << 8 | p[2] << 16;
  return (v * 2654435761u) >> (32 - kHashBits);
}

}  // namespace

std::vector<std::uint8_t> literal_stream(std::span<const std::uint8_t> data) {
  assert(data.size() >= 8);
  std::vector<std::uint8_t> out;
  out.reserve(data.size() + 8);
  append_literal_length(out, data.size());
  append_permuted(out, data);
  return out;
}

std::vector<std::uint8_t> r2007_compress(std::span<const std::uint8_t> data) {
  const std::size_t n = data.size();
  if (n < 8) return {};
  std::vector<std::uint8_t> out;
  out.reserve(n);
  std::vector<std::int64_t> last(std::size_t{1} << kHashBits, -1);

  // The stream opens with a literal run of at least 8 bytes: no copy starts
  // before byte 8.
  std::size_t literal_start = 0;
  std::size_t tail = SIZE_MAX;  // the last copy's final byte
  std::size_t i = 0;
  auto emit_literals = [&](std::size_t end) {
    const std::size_t count = end - literal_start;
    if (count == 0) return;
    if (tail != SIZE_MAX && count <= 7) {
      out[tail] |= static_cast<std::uint8_t>(count);
    } else {
      append_literal_length(out, count);
    }
    append_permuted(out, data.subspan(literal_start, count));
  };
  while (i + kMinMatch <= n) {
    const std::uint32_t h = hash3(data.data() + i);
    const std::int64_t candidate = last[h];
    last[h] = static_cast<std::int64_t>(i);
    if (i < 8 || candidate < 0 || i - static_cast<std::size_t>(candidate) > kMaxDistance ||
        std::memcmp(data.data() + candidate, data.data() + i, kMinMatch) != 0) {
      ++i;
      continue;
    }
    const std::size_t from = static_cast<std::size_t>(candidate);
    std::size_t length = kMinMatch;
    const std::size_t most = std::min(kMaxLength, n - i);
    while (length < most && data[from + length] == data[i + length]) ++length;
    emit_literals(i);
    if (out.size() >= n) return {};
    tail = append_copy(out, i - from, length);
    for (std::size_t k = 1; k < length && i + k + kMinMatch <= n; k += (length > 64 ? 7 : 1))
      last[hash3(data.data() + i + k)] = static_cast<std::int64_t>(i + k);
    i += length;
    literal_start = i;
  }
  emit_literals(n);
  if (out.size() >= n) return {};
  return out;
}

}  // namespace dwg
