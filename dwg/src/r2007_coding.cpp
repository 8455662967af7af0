#include "r2007_coding.h"

#include <algorithm>

#include "crc64.h"
#include "r2007_lz.h"
#include "reed_solomon.h"

namespace dwg {
namespace {

constexpr std::size_t align_up(std::size_t n, std::size_t to) {
  return (n + to - 1) / to * to;
}
constexpr std::size_t ceil_div(std::size_t n, std::size_t d) {
  return (n + d - 1) / d;
}

void put_u64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t rotate(std::uint64_t value, std::uint64_t control) {
  const unsigned s = static_cast<unsigned>(control & 0x1F);
  return s == 0 ? value : (value << s) | (value >> (64 - s));
}

}  // namespace

R2007Random::R2007Random(std::uint64_t seed) : seed_(seed) {
  words_[0] = static_cast<std::uint32_t>(seed) * 0x343FDu + 0x269EC3u;
  words_[1] = static_cast<std::uint32_t>(seed >> 32) * 0x343FDu + 0x269EC3u;
  for (std::size_t i = 2; i < words_.size(); ++i)
    words_[i] = ((words_[i - 1] >> 30) ^ words_[i - 1]) * 0x6C078965u + static_cast<std::uint32_t>(i);
  next_ = 0x80;  // the draws start past the words that pad most pages
}

std::uint64_t R2007Random::next() {
  if (next_ + 1 >= words_.size()) next_ = 0;
  const std::uint64_t v = static_cast<std::uint64_t>(words_[next_]) << 32 | words_[next_ + 1];
  next_ += 2;
  return v;
}

std::uint8_t R2007Random::padding(std::size_t i) const {
  i %= words_.size() * 4;
  return static_cast<std::uint8_t>(words_[i / 4] >> (8 * (i % 4)));
}

void R2007Random::fill_padding(std::span<std::uint8_t> out) const {
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = padding(i);
}

std::uint64_t encode_seed(std::uint64_t value, std::uint64_t random) {
  std::uint32_t lo = static_cast<std::uint32_t>(random) & 0xDF7DF7DFu;
  std::uint32_t hi = static_cast<std::uint32_t>(random >> 32) & 0xF7DF7DF7u;
  // Value bits 9..5 go to bits 5, 11, 17, 23, 29 of the low word, bits 4..0
  // to bits 3, 9, 15, 21, 27 of the high word.
  for (int k = 0; k < 5; ++k) {
    if (value & (0x200u >> k)) lo |= 1u << (5 + 6 * k);
    if (value & (0x10u >> k)) hi |= 1u << (3 + 6 * k);
  }
  return static_cast<std::uint64_t>(hi) << 32 | lo;
}

std::uint32_t page_checksum(std::span<const std::uint8_t> data) {
  const std::uint64_t seed = data.size() * 0x343FDull + 0x269EC3ull;
  std::uint32_t sum1 = seed & 0xFFFF;
  std::uint32_t sum2 = (seed >> 16) & 0xFFFF;
  static constexpr int kBlock[8] = {6, 7, 4, 5, 2, 3, 0, 1};
  static constexpr int kFour[4] = {2, 3, 0, 1};
  constexpr std::size_t kChunk = 0x15B0;  // a multiple of 8: blocks never straddle chunks
  for (std::size_t at = 0; at < data.size(); at += kChunk) {
    const std::uint8_t* p = data.data() + at;
    std::size_t n = std::min(kChunk, data.size() - at);
    for (; n >= 8; n -= 8, p += 8)
      for (int k : kBlock) sum2 += sum1 += p[k];
    std::size_t i = 0;
    if (n >= 4) {
      for (int k : kFour) sum2 += sum1 += p[k];
      i = 4;
    }
    for (; i < n; ++i) sum2 += sum1 += p[i];
    sum1 %= 0xFFF1;
    sum2 %= 0xFFF1;
  }
  return sum2 << 16 | sum1;
}

SystemPage encode_system_page(std::span<const std::uint8_t> data, const R2007Random& random) {
  const ReedSolomonCode& rs = system_page_code();
  const std::size_t k = rs.data_length();
  const std::size_t aligned = align_up(std::max<std::size_t>(data.size(), 1), 8);
  // Room for the data twice at least, in 0x200-byte steps, as AutoCAD sizes
  // these pages; then as many copies as the code words of the page hold.
  const std::size_t page_size =
      std::max<std::size_t>(0x400, align_up(ceil_div(2 * aligned, k) * ReedSolomonCode::kCodeWord, 0x200));
  const std::size_t repeat = page_size / ReedSolomonCode::kCodeWord * k / aligned;
  const std::size_t blocks = ceil_div(repeat * aligned, k);

  std::vector<std::uint8_t> plain(blocks * k, 0);
  for (std::size_t c = 0; c < repeat; ++c) std::copy(data.begin(), data.end(), plain.begin() + c * aligned);
  random.fill_padding(std::span(plain).subspan(repeat * aligned));

  SystemPage page;
  page.bytes.resize(page_size);
  rs.encode_interleaved(plain, blocks, std::span(page.bytes).first(blocks * ReedSolomonCode::kCodeWord));
  random.fill_padding(std::span(page.bytes).subspan(blocks * ReedSolomonCode::kCodeWord));
  page.data_size = data.size();
  page.repeat_count = repeat;
  page.crc = crc64_mirrored(crc64_seed1(0, data.size()), data);
  return page;
}

DataPage encode_data_page(std::span<const std::uint8_t> data, bool interleaved, std::size_t capacity,
                          const R2007Random& random, bool compress) {
  const ReedSolomonCode& rs = data_page_code();
  const std::size_t k = rs.data_length();
  const std::size_t r = rs.parity_length();

  DataPage page;
  page.checksum = page_checksum(data);
  const std::vector<std::uint8_t> packed = compress ? r2007_compress(data) : std::vector<std::uint8_t>{};
  const std::span<const std::uint8_t> stored = packed.empty() ? data : std::span<const std::uint8_t>(packed);
  page.stored_size = stored.size();
  page.crc = crc64_mirrored(crc64_seed1(0, stored.size()), stored);

  const std::size_t aligned = align_up(stored.size(), 8);
  const std::size_t blocks = ceil_div(aligned, k);
  if (interleaved) {
    std::vector<std::uint8_t> plain(blocks * k, 0);
    std::copy(stored.begin(), stored.end(), plain.begin());
    const std::size_t coded = blocks * ReedSolomonCode::kCodeWord;
    page.bytes.resize(align_up(coded, 0x20));
    rs.encode_interleaved(plain, blocks, std::span(page.bytes).first(coded));
    random.fill_padding(std::span(page.bytes).subspan(coded));
    return page;
  }
  // In sequence: all data first, then the parity of each code word; the last
  // code word's missing data bytes are the padding stream's first bytes.
  const std::size_t coded = aligned + blocks * r;
  const std::size_t room = std::max(capacity, stored.size());
  page.bytes.resize(align_up(std::max(coded, room + ceil_div(room, k) * r), 0x20));
  std::copy(stored.begin(), stored.end(), page.bytes.begin());
  std::vector<std::uint8_t> word(k);
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t from = b * k;
    const std::size_t n = std::min(k, aligned - from);
    std::copy_n(page.bytes.begin() + static_cast<std::ptrdiff_t>(from), n, word.begin());
    random.fill_padding(std::span(word).subspan(n));
    rs.parity(word, std::span(page.bytes).subspan(aligned + b * r, r));
  }
  random.fill_padding(std::span(page.bytes).subspan(coded));
  return page;
}

std::array<std::uint8_t, R2007FileHeader::kSize> R2007FileHeader::bytes() const {
  const std::uint64_t fields[kSize / 8 - 1] = {
      0x70,
      file_size,
      page_map_crc,
      page_map_repeat_count,
      page_map_crc_seed,
      page_map_copy_offset,
      page_map_copy_id,
      page_map_offset,
      page_map_id,
      header_copy_offset,
      page_map_size,  // stored: compressed and expanded sizes agree
      page_map_size,
      page_count,
      max_page_id,
      0x20,
      0x40,
      page_map_crc,  // over the expanded data
      0xF800,
      4,
      1,
      section_count,
      section_map_crc,  // over the expanded data
      section_map_size,
      section_map_copy_id,
      section_map_id,
      section_map_size,
      section_map_crc,
      section_map_repeat_count,
      section_map_crc_seed,
      0x60100,  // stream version
      crc_seed,
      crc_seed_encoded,
      random_seed,
  };
  std::array<std::uint8_t, kSize> out{};
  for (std::size_t i = 0; i < std::size(fields); ++i) put_u64(out.data() + 8 * i, fields[i]);
  put_u64(out.data() + kSize - 8, crc64_normal(crc64_seed2(0, kSize), out));
  return out;
}

std::array<std::uint8_t, kR2007CheckDataSize> check_data(std::uint64_t r1, std::uint64_t r2,
                                                         std::uint64_t encoded_crc_seed) {
  std::uint64_t v[8];
  std::uint8_t buf[64];
  v[0] = rotate(r1, r2);
  v[1] = rotate(v[0], v[0]);
  v[2] = rotate(r2, v[1]);
  v[3] = rotate(v[2], v[2]);
  v[4] = rotate(r1, v[3]);
  v[5] = rotate(v[4], v[4]);
  v[6] = rotate(v[5], v[5]);
  v[7] = rotate(v[6], v[6]);
  for (int i = 0; i < 8; ++i) put_u64(buf + 8 * i, v[i]);
  const std::uint64_t normal = crc64_normal(~r2, buf);
  v[1] = rotate(normal, v[0]);
  v[2] = rotate(r2, v[1]);
  v[3] = rotate(normal, v[2]);
  v[4] = rotate(r1, v[3]);
  v[5] = rotate(normal, v[4]);
  v[6] = rotate(r2, v[5]);
  v[7] = rotate(v[6], v[6]);
  for (int i = 0; i < 8; ++i) put_u64(buf + 8 * i, v[i]);
  std::array<std::uint8_t, kR2007CheckDataSize> out{};
  put_u64(out.data(), normal);
  put_u64(out.data() + 8, crc64_mirrored(~r1, buf));
  put_u64(out.data() + 16, r1);
  put_u64(out.data() + 24, r2);
  put_u64(out.data() + 32, encoded_crc_seed);
  return out;
}

std::array<std::uint8_t, kR2007HeaderPageSize> encode_file_header_page(const R2007FileHeader& header,
                                                                       R2007Random& random) {
  const ReedSolomonCode& rs = system_page_code();
  constexpr std::size_t kWords = 3;
  const std::size_t k = rs.data_length();

  const auto fields = header.bytes();
  const std::vector<std::uint8_t> stream = literal_stream(fields);
  // Check sequence: a random value and its rotation by itself.
  const std::uint64_t key = random.next();
  std::uint8_t sequence[16];
  put_u64(sequence, key);
  put_u64(sequence + 8, rotate(key, key));

  std::vector<std::uint8_t> block(align_up(32 + stream.size(), 8), 0);
  put_u64(block.data(), crc64_normal(crc64_seed1(header.crc_seed, sizeof sequence), sequence));
  put_u64(block.data() + 8, key);
  put_u64(block.data() + 16, crc64_normal(crc64_seed2(header.crc_seed, stream.size()), stream));
  put_u64(block.data() + 24, stream.size());  // compressed length; 0 in the upper half
  std::copy(stream.begin(), stream.end(), block.begin() + 32);

  std::vector<std::uint8_t> plain(kWords * k);
  const std::size_t copies = plain.size() / block.size();
  for (std::size_t c = 0; c < copies; ++c) std::copy(block.begin(), block.end(), plain.begin() + c * block.size());
  random.fill_padding(std::span(plain).subspan(copies * block.size()));

  std::array<std::uint8_t, kR2007HeaderPageSize> page{};
  constexpr std::size_t coded = kWords * ReedSolomonCode::kCodeWord;
  rs.encode_interleaved(plain, kWords, std::span(page).first(coded));
  random.fill_padding(std::span(page).subspan(coded, page.size() - kR2007CheckDataSize - coded));

  const std::uint64_t random1 = random.next();
  const std::uint64_t random2 = random.next();
  const auto check = check_data(random1, random2, encode_seed(header.crc_seed, random.next()));
  std::copy(check.begin(), check.end(), page.end() - check.size());
  return page;
}

}  // namespace dwg
