#include "huffman_arrays.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <span>
#include <string>

namespace prc {

namespace {

// Bits of the coded block, least significant bit of each byte first. The
// buffer carries eight zero bytes of padding so that peeks never leave it.
class LsbBits {
 public:
  LsbBits(const std::vector<std::uint8_t>& bytes, std::size_t bit_count, std::size_t stream_offset)
      : data_(bytes.data()), bit_count_(bit_count), stream_offset_(stream_offset) {}

  // The next bits, first bit in bit 0; at least 57 are meaningful.
  std::uint64_t peek() const noexcept { return peek_at(pos_); }

  // The same from a position at most 8 bytes past the end.
  std::uint64_t peek_at(std::size_t position) const noexcept {
    std::uint64_t word;
    std::memcpy(&word, data_ + (position >> 3), 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word >> (position & 7);
  }

  std::uint32_t read(unsigned n, const char* what) {
    if (n == 0) return 0;
    require(n, what);
    // n <= 32, well within the 57 bits a peek provides.
    const std::uint64_t value = peek() & ((std::uint64_t{1} << n) - 1);
    pos_ += n;
    return static_cast<std::uint32_t>(value);
  }

  void advance(std::size_t n) noexcept { pos_ += n; }
  std::size_t position() const noexcept { return pos_; }
  std::size_t bits_left() const noexcept { return bit_count_ - pos_; }

  void require(std::size_t n, const char* what) const {
    if (n > bit_count_ - pos_) fail(std::string("Huffman-coded array: ") + what + " runs past the coded block");
  }

  [[noreturn]] void fail(const std::string& message) const { throw ParseError(message, stream_offset_); }

 private:
  const std::uint8_t* data_;
  std::size_t bit_count_;
  std::size_t stream_offset_;
  std::size_t pos_ = 0;
};

std::int32_t sign_extended(std::uint32_t value, unsigned bits) {
  if (bits == 0 || bits >= 32) return static_cast<std::int32_t>(value);
  const std::uint32_t sign = 1u << (bits - 1);
  return static_cast<std::int32_t>((value ^ sign) - sign);
}

// Adds the second leaf to each entry whose bits hold one more whole code:
// the entry at the bits after the first code tells, if its code is no
// longer than the bits left (then the unknown bits above do not matter).
void pair_leaves(std::span<CodedArrayScratch::Entry> table, unsigned width) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    CodedArrayScratch::Entry& entry = table[i];
    if (!entry.leaf || entry.length >= width) continue;
    const CodedArrayScratch::Entry& next = table[i >> entry.length];
    if (!next.leaf || next.length > width - entry.length) continue;
    entry.second = next.first;
    entry.both_length = static_cast<std::uint8_t>(entry.length + next.length);
    entry.symbols = 2;
  }
}

void fill_table(const CodedArrayScratch& tree, std::span<CodedArrayScratch::Entry> table, unsigned width,
                std::int32_t node, unsigned depth, std::uint32_t pattern) {
  for (unsigned bit = 0; bit < 2; ++bit) {
    const std::int32_t child = tree.nodes[node][bit];
    const std::uint32_t child_pattern = pattern | (bit << depth);
    const unsigned child_depth = depth + 1;
    if (child < 0 || child == 0 || child_depth == width) {
      const auto length = static_cast<std::uint8_t>(child_depth);
      // A leaf, or where the code goes on (a node), or no code (0).
      const CodedArrayScratch::Entry entry =
          child < 0 ? CodedArrayScratch::Entry{tree.values[~child], 0, length, length, 1, true}
                    : CodedArrayScratch::Entry{child, 0, length, length, 1, false};
      const std::size_t step = std::size_t{1} << child_depth;
      for (std::size_t i = child_pattern; i < table.size(); i += step) table[i] = entry;
    } else {
      fill_table(tree, table, width, child, child_depth, child_pattern);
    }
  }
}

// The coded words, most significant bit first in the stream, as bytes whose
// bits are then read least significant first; eight zero bytes follow so
// that peeks never leave the buffer.
void copy_words(BitReader& reader, std::uint32_t word_count, std::vector<std::uint8_t>& bytes) {
  reader.require(std::size_t{word_count} * 32, "Huffman-coded array words");
  bytes.resize(std::size_t{word_count} * 4 + 8);
  std::uint8_t* out = bytes.data();
  const std::size_t start = reader.bit_position();
  const std::size_t byte_count = std::size_t{word_count} * 4;
  // The bytes as they stand in the stream, seven from each window (of 57
  // meaningful bits); the eighth byte written lands where the next window
  // goes, or in the padding.
  for (std::size_t k = 0; k < byte_count; k += 7) {
    std::uint64_t window = reader.peek_bits_at(start + 8 * k);
    if constexpr (std::endian::native == std::endian::little) window = __builtin_bswap64(window);
    std::memcpy(out + k, &window, 8);
  }
  std::memset(out + byte_count, 0, 8);
  reader.skip_bits(std::size_t{word_count} * 32);
}

void decode_coded(BitReader& reader, std::uint32_t word_count, unsigned value_bits, bool sign_extend,
                  std::vector<std::int32_t>& out, CodedArrayScratch& scratch) {
  const std::size_t start = reader.bit_position();
  copy_words(reader, word_count, scratch.bytes);
  const std::uint32_t last_word_bits = reader.read_unsigned_integer();
  if (last_word_bits > 32) {
    throw ParseError("Huffman-coded array: " + std::to_string(last_word_bits) + " bits used in a 32-bit word",
                     reader.bit_position());
  }

  LsbBits bits(scratch.bytes, std::size_t{word_count} * 32, start);
  const std::uint32_t leaf_count = bits.read(value_bits + 1, "leaf count");
  if (leaf_count == 0) {
    out.clear();
    return;
  }
  const unsigned length_bits = bits.read(8, "code length width");
  if (length_bits > 32) bits.fail("Huffman-coded array: code length width " + std::to_string(length_bits) + " > 32");

  // The tree in a flat array: a child value > 0 is a node index, < 0 is
  // ~leaf, 0 is absent.
  auto& nodes = scratch.nodes;
  auto& leaf_values = scratch.values;
  nodes.clear();
  leaf_values.clear();
  nodes.push_back({0, 0});
  bool root_is_leaf = false;
  unsigned shortest = 32;
  // A leaf's value, code length and code (at most 25 + 32 bits) come from
  // one peek when the block holds the value and length; otherwise field by
  // field, which names the field that runs past the block.
  const unsigned header_bits = value_bits + length_bits;
  const bool header_in_one_peek = header_bits <= 25;
  const auto field = [](std::uint64_t window, unsigned n) {
    return static_cast<std::uint32_t>(window & ((std::uint64_t{1} << n) - 1));
  };
  for (std::uint32_t leaf = 0; leaf < leaf_count; ++leaf) {
    std::uint32_t raw;
    unsigned length;
    std::uint32_t code;
    if (header_in_one_peek && bits.bits_left() >= header_bits) {
      const std::uint64_t window = bits.peek();
      raw = field(window, value_bits);
      length = field(window >> value_bits, length_bits);
      bits.advance(header_bits);
      if (length > 32) bits.fail("Huffman-coded array: code longer than 32 bits");
      bits.require(length, "code");
      code = field(window >> header_bits, length);
      bits.advance(length);
    } else {
      raw = bits.read(value_bits, "leaf value");
      length = bits.read(length_bits, "code length");
      if (length > 32) bits.fail("Huffman-coded array: code longer than 32 bits");
      code = bits.read(length, "code");
    }
    leaf_values.push_back(sign_extend ? sign_extended(raw, value_bits) : static_cast<std::int32_t>(raw));
    const std::int32_t leaf_ref = ~static_cast<std::int32_t>(leaf);
    if (length == 0) {
      // A lone symbol may have an empty code; then nothing else fits.
      if (leaf_count != 1) bits.fail("Huffman-coded array: empty code among several symbols");
      root_is_leaf = true;
      break;
    }
    shortest = std::min(shortest, length);
    // The nodes of the code's first length - 1 bits, then its leaf.
    std::int32_t node = 0;
    for (unsigned i = length - 1; i > 0; --i) {
      std::int32_t next = nodes[node][(code >> i) & 1u];
      if (next < 0) bits.fail("Huffman-coded array: code table is not a prefix code");
      if (next == 0) {
        next = static_cast<std::int32_t>(nodes.size());
        nodes[node][(code >> i) & 1u] = next;
        nodes.push_back({0, 0});
      }
      node = next;
    }
    std::int32_t& leaf_child = nodes[node][code & 1u];
    if (leaf_child != 0) bits.fail("Huffman-coded array: code table is not a prefix code");
    leaf_child = leaf_ref;
  }

  const std::uint32_t count = bits.read(32, "element count");
  // Every element takes at least the shortest code; a lone symbol with an
  // empty code takes nothing, so its count is held to the size of the
  // whole stream instead.
  const std::size_t limit = root_is_leaf ? reader.bit_count() : bits.bits_left() / std::max(shortest, 1u);
  if (count > limit) {
    bits.fail("Huffman-coded array: " + std::to_string(count) + " elements cannot fit in the coded block");
  }
  out.resize(count);
  if (root_is_leaf) {
    std::fill(out.begin(), out.end(), leaf_values[0]);
    return;
  }

  // Table over the next `width` bits: entries an eighth of the element
  // count at most, so that short arrays do not pay for a large table, and
  // 1024 at most, so that it stays in the first-level cache. It may be
  // wider than the longest code: then more entries hold two codes.
  const unsigned width = std::max(1u, std::min(10u, static_cast<unsigned>(std::bit_width(count >> 4))));
  // The table only grows (up to release_large()): every entry in use is
  // written by fill_table, so none is cleared first.
  auto& table = scratch.table;
  const std::size_t table_size = std::size_t{1} << width;
  if (table.size() < table_size) table.resize(table_size);
  fill_table(scratch, {table.data(), table_size}, width, 0, 0, 0);
  // Two codes fit in an entry only if twice the shortest does.
  if (2 * shortest <= width) pair_leaves({table.data(), table_size}, width);
  const std::uint64_t mask = (std::uint64_t{1} << width) - 1;

  // The next bits stay in a register, refilled when fewer than a longest
  // code remain, so that a symbol waits only for the table lookup of the
  // one before (not for a load from the block as well). While two
  // elements or more are left, an entry holding two short codes gives both
  // at once, without a branch on which kind it is. Whether the codes run
  // past the block is checked at each refill and at the end, not per code:
  // a window holds at most 57 bits past the block's end, all in the zero
  // padding, and elements decoded from the padding are never kept. The
  // loop keeps its state in locals (stores to `out` could otherwise alias
  // it).
  const CodedArrayScratch::Entry* const lookup = table.data();
  std::int32_t* const values = out.data();
  const std::size_t end = std::size_t{word_count} * 32;
  std::size_t position = bits.position();  // of `window`'s first bit
  std::uint64_t window = bits.peek_at(position);
  unsigned available = 57;
  const std::int32_t* const leaves = leaf_values.data();
  const std::array<std::int32_t, 2>* const tree = nodes.data();
  // Decodes one code whose table entry does not hold a leaf: walks the
  // tree bit by bit from the entry's node. Codes have at most 32 bits, so
  // the 32 bits or more in the window suffice. Gives false for an invalid
  // code.
  const auto long_code = [tree, leaves](const CodedArrayScratch::Entry& entry, std::uint64_t rest, unsigned& used,
                                        std::int32_t& value) {
    std::int32_t target = entry.first;
    while (target > 0) {
      target = tree[target][rest & 1u];
      rest >>= 1;
      ++used;
    }
    if (target == 0) return false;
    value = leaves[~target];
    return true;
  };
  constexpr const char* kPastTheBlock = "Huffman-coded array: codes runs past the coded block";
  // An invalid code met after the codes ran past the block is reported as
  // the overrun, which came first.
  const auto invalid_code = [&position, end] {
    return position > end ? kPastTheBlock : "Huffman-coded array: invalid code";
  };
  std::uint32_t i = 0;
  const char* fault = nullptr;
  while (i + 1 < count) {
    if (available < 32) {
      if (position > end) [[unlikely]] {
        fault = kPastTheBlock;
        break;
      }
      window = bits.peek_at(position);
      available = 57;
    }
    const CodedArrayScratch::Entry entry = lookup[window & mask];
    unsigned used = entry.both_length;
    if (!entry.leaf) [[unlikely]] {
      if (!long_code(entry, window >> used, used, values[i])) {
        fault = invalid_code();
        break;
      }
    } else {
      values[i] = entry.first;
      values[i + 1] = entry.second;
    }
    window >>= used;
    available -= used;
    position += used;
    i += entry.symbols;
  }
  if (!fault && i + 1 == count) {
    if (position > end) {
      fault = kPastTheBlock;
    } else {
      if (available < 32) window = bits.peek_at(position);
      const CodedArrayScratch::Entry entry = lookup[window & mask];
      unsigned used = entry.length;
      if (entry.leaf)
        values[i] = entry.first;
      else if (!long_code(entry, window >> used, used, values[i]))
        fault = invalid_code();
      if (!fault) position += used;
    }
  }
  if (!fault && position > end) fault = kPastTheBlock;
  bits.advance(position - bits.position());
  if (fault) bits.fail(fault);
}

// Reads `out.size()` raw elements of kBytes Characters each (low byte first),
// as many as fit in each 57-bit window, and moves the reader past them; the
// caller checked that they are there.
template <unsigned kBytes, bool kSigned>
void read_raw_elements(BitReader& reader, std::span<std::int32_t> out) {
  constexpr unsigned kPerWindow = 7 / kBytes;
  const auto element = [](std::uint64_t window, unsigned k) {
    const unsigned shift = 56 - 8 * kBytes * k;
    if constexpr (kBytes == 2) {
      const auto low = static_cast<std::uint32_t>((window >> shift) & 0xFFu);
      const auto high = static_cast<std::uint32_t>((window >> (shift - 8)) & 0xFFu);
      return static_cast<std::int32_t>(low | (high << 8));
    } else if constexpr (kSigned) {
      return static_cast<std::int32_t>(static_cast<std::int8_t>(window >> shift));
    } else {
      return static_cast<std::int32_t>((window >> shift) & 0xFFu);
    }
  };
  std::size_t position = reader.bit_position();
  std::size_t i = 0;
  for (; i + kPerWindow <= out.size(); i += kPerWindow, position += 8 * kBytes * kPerWindow) {
    const std::uint64_t window = reader.peek_bits_at(position);
    for (unsigned k = 0; k < kPerWindow; ++k) out[i + k] = element(window, k);
  }
  if (i < out.size()) {
    const std::uint64_t window = reader.peek_bits_at(position);
    for (unsigned k = 0; i + k < out.size(); ++k) out[i + k] = element(window, k);
  }
  reader.skip_bits(out.size() * 8 * kBytes);
}

}  // namespace

std::int32_t read_integer_with_variable_bit_number(BitReader& reader, unsigned bits) {
  if (bits == 0) return 0;
  if (bits > 32) {
    throw ParseError("fixed-width integer of " + std::to_string(bits) + " bits", reader.bit_position());
  }
  return sign_magnitude(reader.read_bits(bits), bits);
}

void read_coded_array(BitReader& reader, bool coded, unsigned value_bits, bool raw_is_short, bool sign_extend,
                      std::vector<std::int32_t>& out, CodedArrayScratch& scratch) {
  const std::uint32_t size = reader.read_unsigned_integer();
  if (coded) {
    if (size == 0) {
      out.clear();
      return;
    }
    decode_coded(reader, size, value_bits, sign_extend, out, scratch);
    return;
  }
  const unsigned element_bits = raw_is_short ? 16 : 8;
  reader.require(std::size_t{size} * element_bits, raw_is_short ? "array of shorts" : "array of Characters");
  out.resize(size);
  if (raw_is_short)
    read_raw_elements<2, false>(reader, out);
  else if (sign_extend)
    read_raw_elements<1, true>(reader, out);
  else
    read_raw_elements<1, false>(reader, out);
}

void read_character_array(BitReader& reader, unsigned value_bits, std::vector<std::int32_t>& out,
                          CodedArrayScratch& scratch) {
  const bool coded = reader.read_boolean();
  read_coded_array(reader, coded, value_bits, false, false, out, scratch);
}

void read_short_array(BitReader& reader, unsigned value_bits, std::vector<std::int32_t>& out,
                      CodedArrayScratch& scratch) {
  const bool coded = reader.read_boolean();
  read_coded_array(reader, coded, value_bits, true, false, out, scratch);
}

void read_compressed_integer_array(BitReader& reader, std::vector<std::int32_t>& out, CodedArrayScratch& scratch) {
  std::vector<std::int32_t>& widths = scratch.widths;
  read_character_array(reader, 6, widths, scratch);
  // Checked after the sum, so that the loop has no branch.
  std::uint64_t total = 0;
  std::uint32_t widest = 0;
  for (const std::int32_t w : widths) {
    widest = std::max(widest, static_cast<std::uint32_t>(w));
    total += static_cast<std::uint32_t>(w);
  }
  if (widest > 32) {
    const auto bad = std::find_if(widths.begin(), widths.end(), [](std::int32_t w) { return w < 0 || w > 32; });
    throw ParseError("compressed integer array: bit count " + std::to_string(*bad), reader.bit_position());
  }
  reader.require(total, "compressed integer array values");
  out.resize(widths.size());
  // Through spans, so that stores to `out` do not make the loop reload the
  // vectors' bounds.
  const std::span<const std::int32_t> width_of(widths);
  const std::span<std::int32_t> values(out);
  FieldReader fields(reader);
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = fields.read_sign_magnitude(static_cast<unsigned>(width_of[i]));
  fields.sync();
}

void read_compressed_indice_array(BitReader& reader, bool has_flag, bool coded, std::vector<std::int32_t>& out,
                                  CodedArrayScratch& scratch) {
  if (has_flag) coded = reader.read_boolean();
  std::vector<std::int32_t>& steps = scratch.widths;
  read_coded_array(reader, coded, 6, false, true, steps, scratch);
  out.resize(steps.size());
  // When every running width is valid and all values fit in the stream,
  // read them from a window; otherwise value by value, which stops at the
  // first fault.
  std::int64_t total = 0;
  bool valid = true;
  std::int32_t width = 0;
  for (const std::int32_t step : steps) {
    width += step;
    valid = valid && width >= 0 && width <= 32;
    total += width;
    if (!valid) break;
  }
  std::int64_t value = 0;
  if (valid && static_cast<std::uint64_t>(total) <= reader.bits_left()) {
    // Through spans, so that stores to `out` do not make the loop reload
    // the vectors' bounds.
    const std::span<const std::int32_t> step_of(steps);
    const std::span<std::int32_t> values(out);
    FieldReader fields(reader);
    width = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
      width += step_of[i];
      const std::int32_t delta = fields.read_sign_magnitude(static_cast<unsigned>(width));
      value = i == 0 ? delta : value + delta;
      if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        fields.sync();
        throw ParseError("compressed index array: value out of range", reader.bit_position());
      }
      values[i] = static_cast<std::int32_t>(value);
    }
    fields.sync();
    return;
  }
  width = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    width += steps[i];
    if (width < 0 || width > 32) {
      throw ParseError("compressed index array: running bit count " + std::to_string(width), reader.bit_position());
    }
    const std::int32_t delta = read_integer_with_variable_bit_number(reader, static_cast<unsigned>(width));
    value = i == 0 ? delta : value + delta;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
      throw ParseError("compressed index array: value out of range", reader.bit_position());
    }
    out[i] = static_cast<std::int32_t>(value);
  }
}

}  // namespace prc
