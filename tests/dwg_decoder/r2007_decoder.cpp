#include "r2007_decoder.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "r2007_checks.h"

namespace dwg_decoder::r2007 {
namespace {

constexpr std::size_t kHeaderPage = 0x80;
constexpr std::size_t kHeaderPageSize = 0x400;
constexpr std::size_t kPagesStart = 0x480;
constexpr std::size_t kWord = 255;

std::string hex(std::uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}

std::uint64_t u64(std::span<const std::uint8_t> b, std::size_t at) {
  if (at + 8 > b.size()) throw std::runtime_error("read past the end at " + hex(at));
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

std::size_t aligned8(std::size_t n) {
  return (n + 7) / 8 * 8;
}

class Decoder {
 public:
  Decoder(std::span<const std::uint8_t> file, Container& c) : f_(file), c_(c) {}

  void run() {
    if (f_.size() < kPagesStart + kHeaderPageSize) throw std::runtime_error("too short for a 2007 drawing");
    std::copy_n(f_.begin(), 0x80, c_.metadata.begin());
    check(std::equal(f_.begin(), f_.begin() + 6, "AC1021"), "version string AC1021");
    read_file_header();
    read_page_map();
    read_section_map();
    for (Section& s : c_.sections) read_section(s);
  }

 private:
  void check(bool ok, const std::string& what) { c_.checks.push_back({what, ok}); }

  std::span<const std::uint8_t> at(std::uint64_t address, std::uint64_t size) const {
    if (address > f_.size() || size > f_.size() - address)
      throw std::runtime_error(hex(size) + " bytes at " + hex(address) + " lie past the file's end");
    return f_.subspan(address, size);
  }

  // Verifies `blocks` interleaved code words of k data bytes and returns
  // their data.
  std::vector<std::uint8_t> interleaved(std::span<const std::uint8_t> raw, std::size_t blocks, std::size_t k,
                                        unsigned primitive, const std::string& where) {
    std::vector<std::uint8_t> word(kWord), data(blocks * k);
    std::size_t bad = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
      for (std::size_t j = 0; j < kWord; ++j) word[j] = raw[b + blocks * j];
      if (!code_word_valid(word, k, primitive)) ++bad;
      std::copy_n(word.begin(), k, data.begin() + b * k);
    }
    c_.code_words += blocks;
    check(bad == 0, where + ": " + std::to_string(blocks) + " code words, " + std::to_string(bad) + " invalid");
    return data;
  }

  void read_file_header() {
    const auto page = at(kHeaderPage, kHeaderPageSize);
    const auto copy = f_.subspan(f_.size() - kHeaderPageSize);
    check(std::equal(page.begin(), page.end(), copy.begin()), "file header page equals its copy at the end");
    const auto block = interleaved(page, 3, 239, 0x169, "file header page");

    // The check data that closes the page.
    const auto tail = page.subspan(kHeaderPageSize - 0x28);
    const CheckCrcs crcs = check_crcs(u64(tail, 16), u64(tail, 24));
    check(crcs.normal == u64(tail, 0), "check data: normal CRC");
    check(crcs.mirrored == u64(tail, 8), "check data: mirrored CRC");

    // The block: check sequence, compressed CRC, length, fields; repeated.
    const std::uint64_t key = u64(block, 8);
    std::array<std::uint8_t, 16> sequence{};
    for (int i = 0; i < 8; ++i) {
      sequence[i] = static_cast<std::uint8_t>(key >> (8 * i));
      sequence[8 + i] = static_cast<std::uint8_t>(rotate_by(key, key) >> (8 * i));
    }
    check(crc_normal(seed_update1(0, 16), sequence) == u64(block, 0), "file header: check sequence CRC");
    const std::int32_t length = static_cast<std::int32_t>(u64(block, 24));
    const std::size_t stored =
        length < 0 ? static_cast<std::size_t>(-static_cast<std::int64_t>(length)) : static_cast<std::size_t>(length);
    if (32 + stored > block.size()) throw std::runtime_error("file header block longer than its page");
    const auto body = std::span(block).subspan(32, stored);
    check(crc_normal(seed_update2(0, stored), body) == u64(block, 16), "file header: compressed data CRC");
    const std::size_t step = aligned8(32 + stored);
    bool copies_agree = true;
    for (std::size_t c = step; c + step <= block.size(); c += step)
      copies_agree &= std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(32 + stored),
                                 block.begin() + static_cast<std::ptrdiff_t>(c));
    check(copies_agree, "file header: the block's copies agree");

    std::vector<std::uint8_t> fields(body.begin(), body.end());
    if (length > 0) {
      std::string error;
      auto expanded = decompress(body, 0x110, error);
      if (!expanded) throw std::runtime_error("file header fields: " + error);
      fields = std::move(*expanded);
    }
    if (fields.size() < 0x110) throw std::runtime_error("file header fields too short");
    for (std::size_t i = 0; i < 34; ++i) c_.header[i] = u64(fields, 8 * i);
    std::vector<std::uint8_t> zeroed(fields.begin(), fields.begin() + 0x110);
    std::fill(zeroed.begin() + 0x108, zeroed.end(), 0);
    check(crc_normal(seed_update2(0, 0x110), zeroed) == c_.header[33], "file header: fields CRC");

    const std::uint64_t crc_seed = c_.header[30];
    check(decode_seed(c_.header[4]) == crc_seed && decode_seed(c_.header[28]) == crc_seed &&
              decode_seed(c_.header[31]) == crc_seed && decode_seed(u64(tail, 32)) == crc_seed,
          "encoded CRC seeds agree with the CRC seed");
    check(c_.header[1] == f_.size(), "file header: file size");
    check(c_.header[9] + kPagesStart == f_.size() - kHeaderPageSize, "file header: address of its copy");
  }

  // A system page: its code words, its copies of the data, its CRCs.
  std::vector<std::uint8_t> system_page(std::uint64_t address, std::uint64_t stored, std::uint64_t size,
                                        std::uint64_t repeat, std::uint64_t stored_crc, std::uint64_t crc,
                                        const std::string& what) {
    const std::uint64_t seed = c_.header[30];
    if (repeat == 0 || repeat > 1024 || stored > (1u << 26) || size > (1u << 26))
      throw std::runtime_error(what + ": implausible sizes");
    const std::size_t step = aligned8(stored);
    const std::size_t blocks = (repeat * step + 238) / 239;
    const auto data = interleaved(at(address, blocks * kWord), blocks, 239, 0x169, what + " at " + hex(address));
    bool agree = true;
    for (std::size_t c = 1; c < repeat; ++c)
      agree &= std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(stored),
                          data.begin() + static_cast<std::ptrdiff_t>(c * step));
    check(agree, what + ": its " + std::to_string(repeat) + " copies of the data agree");
    const auto body = std::span(data).first(stored);
    check(crc_mirrored(seed_update1(seed, stored), body) == stored_crc, what + ": CRC of the stored data");
    std::vector<std::uint8_t> out(body.begin(), body.end());
    if (stored < size) {
      std::string error;
      auto expanded = decompress(body, size, error);
      if (!expanded) throw std::runtime_error(what + ": " + error);
      out = std::move(*expanded);
    } else {
      out.resize(size);
    }
    check(crc_mirrored(seed_update1(seed, size), out) == crc, what + ": CRC of the expanded data");
    return out;
  }

  void read_page_map() {
    const auto& h = c_.header;
    const auto first = system_page(kPagesStart + h[7], h[10], h[11], h[3], h[2], h[16], "page map");
    const auto second = system_page(kPagesStart + h[5], h[10], h[11], h[3], h[2], h[16], "page map copy");
    check(first == second, "page map equals its copy");
    std::uint64_t address = kPagesStart;
    for (std::size_t i = 0; i + 16 <= first.size(); i += 16) {
      const std::uint64_t size = u64(first, i);
      const auto id = static_cast<std::int64_t>(u64(first, i + 8));
      c_.page_map.emplace_back(id, size);
      if (id > 0) addresses_[static_cast<std::uint64_t>(id)] = {address, size};
      address += size;
    }
    check(address == h[9] + kPagesStart, "pages end where the file header's copy starts");
    check(addresses_.count(h[8]) && addresses_[h[8]].first == kPagesStart + h[7], "page map lists itself");
    check(addresses_.count(h[6]) && addresses_[h[6]].first == kPagesStart + h[5], "page map lists its copy");
    std::uint64_t largest = 0;
    for (const auto& [id, where] : addresses_) largest = std::max(largest, id);
    check(h[12] == c_.page_map.size() && h[13] == largest, "file header: page count and largest page id");
  }

  std::pair<std::uint64_t, std::uint64_t> page(std::uint64_t id) const {
    const auto it = addresses_.find(id);
    if (it == addresses_.end()) throw std::runtime_error("page " + std::to_string(id) + " is not in the page map");
    return it->second;
  }

  void read_section_map() {
    const auto& h = c_.header;
    const auto first = system_page(page(h[24]).first, h[22], h[25], h[27], h[26], h[21], "section map");
    const auto second = system_page(page(h[23]).first, h[22], h[25], h[27], h[26], h[21], "section map copy");
    check(first == second, "section map equals its copy");
    std::span<const std::uint8_t> m(first);
    std::size_t i = 0;
    while (i + 64 <= m.size()) {
      Section s;
      s.size = u64(m, i);
      s.max_page_size = u64(m, i + 8);
      s.encrypted = u64(m, i + 16);
      s.hash_code = u64(m, i + 24);
      const std::uint64_t name_bytes = u64(m, i + 32);
      s.encoding = u64(m, i + 48);
      const std::uint64_t count = u64(m, i + 56);
      i += 64;
      if (name_bytes > m.size() - i) throw std::runtime_error("section map: name past its end");
      for (std::size_t k = 0; k + 1 < name_bytes; k += 2) {
        const unsigned unit = m[i + k] | m[i + k + 1] << 8;
        if (unit == 0) break;
        s.name.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
      }
      i += name_bytes;
      if (count > (m.size() - i) / 56) throw std::runtime_error("section map: " + s.name + " has pages past its end");
      for (std::uint64_t p = 0; p < count; ++p, i += 56) {
        Page pg;
        pg.offset = u64(m, i);
        pg.page_size = u64(m, i + 8);
        pg.id = u64(m, i + 16);
        pg.size = u64(m, i + 24);
        pg.stored_size = u64(m, i + 32);
        pg.checksum = u64(m, i + 40);
        pg.crc = u64(m, i + 48);
        std::tie(pg.address, pg.disk_size) = page(pg.id);
        s.pages.push_back(pg);
      }
      c_.sections.push_back(std::move(s));
    }
    check(i == m.size(), "section map ends with its last section");
    check(c_.sections.size() == h[20], "file header: section count");
  }

  void read_section(Section& s) {
    if (s.size > (1ull << 31)) throw std::runtime_error(s.name + ": implausible size");
    s.data.assign(s.size, 0);
    for (const Page& p : s.pages) {
      const std::string where = s.name + " page " + std::to_string(p.id) + " at " + hex(p.address);
      if (p.stored_size > p.disk_size || p.size > (1u << 24)) throw std::runtime_error(where + ": implausible sizes");
      const std::size_t step = aligned8(p.stored_size);
      const std::size_t blocks = (step + 250) / 251;
      std::vector<std::uint8_t> stored;
      if (s.encoding == 4) {
        stored = interleaved(at(p.address, blocks * kWord), blocks, 251, 0x11D, where);
      } else if (s.encoding == 1) {
        stored = in_sequence(at(p.address, step + blocks * 4), step, blocks, where);
      } else {
        throw std::runtime_error(where + ": unknown encoding " + std::to_string(s.encoding));
      }
      stored.resize(p.stored_size);
      if (s.encoding == 4 && p.stored_size == p.size)
        check(blocks == 1, where + ": stored in one code word (readers copy stored pages as they lie)");
      check(crc_mirrored(seed_update1(c_.header[30], p.stored_size), stored) == p.crc, where + ": CRC");
      std::vector<std::uint8_t> data = stored;
      if (p.stored_size < p.size) {
        std::string error;
        auto expanded = decompress(stored, p.size, error);
        check(expanded.has_value(), where + ": expands" + (expanded ? "" : " (" + error + ")"));
        if (!expanded) continue;
        data = std::move(*expanded);
      }
      check(page_checksum(data) == p.checksum, where + ": checksum");
      if (p.offset > s.size) {
        check(false, where + ": starts past the section's end");
        continue;
      }
      std::copy_n(data.begin(), std::min<std::uint64_t>(data.size(), s.size - p.offset),
                  s.data.begin() + static_cast<std::ptrdiff_t>(p.offset));
    }
  }

  // Code words in sequence: the data first, then four parity bytes for each
  // 251 bytes of it; the last word's missing bytes are the padding stream's.
  std::vector<std::uint8_t> in_sequence(std::span<const std::uint8_t> raw, std::size_t step, std::size_t blocks,
                                        const std::string& where) {
    const auto filler = padding_stream(c_.header[32], 251);
    std::vector<std::uint8_t> word(kWord);
    std::size_t bad = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::size_t n = std::min<std::size_t>(251, step - b * 251);
      std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(b * 251), n, word.begin());
      std::copy_n(filler.begin(), 251 - n, word.begin() + static_cast<std::ptrdiff_t>(n));
      std::copy_n(raw.begin() + static_cast<std::ptrdiff_t>(step + b * 4), 4, word.begin() + 251);
      if (!code_word_valid(word, 251, 0x11D)) ++bad;
    }
    c_.code_words += blocks;
    check(bad == 0, where + ": " + std::to_string(blocks) + " code words, " + std::to_string(bad) + " invalid");
    return {raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(step)};
  }

  std::span<const std::uint8_t> f_;
  Container& c_;
  std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> addresses_;  // id -> (address, size)
};

}  // namespace

bool Container::all_passed() const {
  return std::all_of(checks.begin(), checks.end(), [](const Check& c) { return c.passed; });
}

std::vector<std::string> Container::failures() const {
  std::vector<std::string> out;
  for (const Check& c : checks)
    if (!c.passed) out.push_back(c.what);
  return out;
}

const Section* Container::section(const std::string& name) const {
  for (const Section& s : sections)
    if (s.name == name) return &s;
  return nullptr;
}

std::optional<Container> decode(std::span<const std::uint8_t> file, std::string& error) {
  Container c;
  try {
    Decoder(file, c).run();
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
  return c;
}

}  // namespace dwg_decoder::r2007
