// The paged container of AutoCAD 2004 to 2018 files: 0x100-byte file header
// with an encrypted part, then pages. The page map locates the pages, the
// section map tells which pages make up which section.
#include <algorithm>
#include <array>
#include <cstring>

#include "dwg_decoder/decoder.h"

namespace dwg_decoder {
namespace {

constexpr std::uint32_t kPageMapType = 0x41630E3B;
constexpr std::uint32_t kSectionMapType = 0x4163003B;
constexpr std::uint32_t kDataPageType = 0x4163043B;
constexpr std::uint32_t kDataPageMask = 0x4164536B;
constexpr std::size_t kEncryptedSize = 0x6C;

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t off) {
  if (off + 4 > b.size()) throw DecodeError("read of 4 bytes at " + std::to_string(off) + " past the end");
  return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (static_cast<std::uint32_t>(b[off + 3]) << 24);
}
std::uint64_t le64(std::span<const std::uint8_t> b, std::size_t off) {
  return le32(b, off) | (static_cast<std::uint64_t>(le32(b, off + 4)) << 32);
}

std::string hex(std::uint64_t v) {
  char s[24];
  std::snprintf(s, sizeof s, "0x%llX", static_cast<unsigned long long>(v));
  return s;
}

// The byte sequence of the C runtime's rand() seeded with 1.
std::array<std::uint8_t, 0x100> magic_sequence() {
  std::array<std::uint8_t, 0x100> m{};
  std::uint32_t seed = 1;
  for (auto& b : m) {
    seed = seed * 0x343FD + 0x269EC3;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return m;
}

std::span<const std::uint8_t> slice(std::span<const std::uint8_t> file, std::uint64_t at, std::uint64_t n,
                                    const std::string& what) {
  if (at > file.size() || n > file.size() - at)
    throw DecodeError(what + " at file offset " + hex(at) + " (" + std::to_string(n) +
                      " bytes) lies past the end of the " + std::to_string(file.size()) + "-byte file");
  return file.subspan(at, n);
}

// A system page: 20-byte header, then LZ77 data. Returns the decompressed data.
std::vector<std::uint8_t> system_page(std::span<const std::uint8_t> file, std::uint64_t at, std::uint32_t type,
                                      const std::string& what) {
  const auto head = slice(file, at, 20, what + " header");
  if (le32(head, 0) != type)
    throw DecodeError(what + " at " + hex(at) + " has page type " + hex(le32(head, 0)) + ", not " + hex(type));
  const std::uint32_t size = le32(head, 4), csize = le32(head, 8), method = le32(head, 12), sum = le32(head, 16);
  if (method != 2) throw DecodeError(what + " at " + hex(at) + " has compression type " + std::to_string(method));
  const auto data = slice(file, at + 20, csize, what + " data");
  std::array<std::uint8_t, 20> zeroed{};
  std::memcpy(zeroed.data(), head.data(), 16);
  const std::uint32_t want = page_checksum(page_checksum(0, zeroed), data);
  if (want != sum)
    throw DecodeError(what + " at " + hex(at) + ": checksum " + hex(sum) + " stored, " + hex(want) + " computed");
  try {
    return decompress(data, size);
  } catch (const DecodeError& e) {
    throw DecodeError(what + " at " + hex(at) + ": " + e.what());
  }
}

}  // namespace

Version version_from_id(const std::string& id) {
  static const std::pair<const char*, Version> kIds[] = {
      {"AC1014", Version::R14},   {"AC1015", Version::R2000}, {"AC1018", Version::R2004}, {"AC1021", Version::R2007},
      {"AC1024", Version::R2010}, {"AC1027", Version::R2013}, {"AC1032", Version::R2018}};
  for (const auto& [text, v] : kIds)
    if (id == text) return v;
  throw DecodeError("unknown file version \"" + id + "\"");
}

const char* version_id(Version v) {
  switch (v) {
    case Version::R14:
      return "AC1014";
    case Version::R2000:
      return "AC1015";
    case Version::R2004:
      return "AC1018";
    case Version::R2007:
      return "AC1021";
    case Version::R2010:
      return "AC1024";
    case Version::R2013:
      return "AC1027";
    case Version::R2018:
      return "AC1032";
  }
  return "?";
}

const Section* PagedFile::find(const std::string& name) const {
  for (const Section& s : sections)
    if (s.name == name) return &s;
  return nullptr;
}

const Section& PagedFile::at(const std::string& name) const {
  if (const Section* s = find(name)) return *s;
  throw DecodeError("the file has no section " + name);
}

PagedFile open_paged(std::span<const std::uint8_t> file) {
  PagedFile f;
  const auto meta = slice(file, 0, 0x100, "file header");
  f.meta.version_id.assign(meta.begin(), meta.begin() + 6);
  f.version = version_from_id(f.meta.version_id);
  if (f.version <= Version::R2000 || f.version == Version::R2007)
    throw DecodeError(f.meta.version_id + " files do not use the container of AutoCAD 2004");
  for (std::size_t i = 6; i < 11; ++i)
    if (meta[i] != 0) throw DecodeError("file header byte " + hex(i) + " is not 0");
  f.meta.maintenance = meta[0x0B];
  f.meta.byte_0c = meta[0x0C];
  f.meta.preview_address = le32(meta, 0x0D);
  f.meta.app_version = meta[0x11];
  f.meta.app_maintenance = meta[0x12];
  f.meta.codepage = static_cast<std::uint16_t>(meta[0x13] | (meta[0x14] << 8));
  f.meta.summary_address = le32(meta, 0x20);
  f.meta.vba_address = le32(meta, 0x24);
  f.meta.appinfo_address = le32(meta, 0x2C);

  // the encrypted header and the magic bytes after it
  const auto magic = magic_sequence();
  std::array<std::uint8_t, kEncryptedSize> h{};
  for (std::size_t i = 0; i < kEncryptedSize; ++i) h[i] = meta[0x80 + i] ^ magic[i];
  for (std::size_t i = kEncryptedSize; i < 0x80; ++i)
    if (meta[0x80 + i] != magic[0x80 + i])
      throw DecodeError("byte " + hex(0x80 + i) + " of the file header is not the magic byte");
  if (std::memcmp(h.data(), "AcFssFcAJMB\0", 12) != 0)
    throw DecodeError("the decrypted file header does not start with its id");
  {
    auto zeroed = h;
    std::memset(zeroed.data() + 0x68, 0, 4);
    const std::uint32_t want = crc32(zeroed), got = le32(h, 0x68);
    if (want != got) throw DecodeError("file header CRC-32 " + hex(got) + " stored, " + hex(want) + " computed");
  }
  const std::uint32_t fixed[][2] = {{0x0C, 0},    {0x10, 0x6C}, {0x14, 4},   {0x24, 1},
                                    {0x44, 0x20}, {0x48, 0x80}, {0x4C, 0x40}};
  for (const auto& [off, want] : fixed)
    if (le32(h, off) != want)
      throw DecodeError("file header field " + hex(off) + " is " + hex(le32(h, off)) + ", not " + hex(want));
  f.header.last_page_id = le32(h, 0x28);
  f.header.last_page_end = le64(h, 0x2C);
  f.header.second_header_address = le64(h, 0x34);
  f.header.gap_count = le32(h, 0x3C);
  f.header.page_count = le32(h, 0x40);
  f.header.page_map_id = le32(h, 0x50);
  f.header.page_map_address = le64(h, 0x54);
  f.header.section_map_id = le32(h, 0x5C);
  f.header.page_array_size = le32(h, 0x60);
  f.header.gap_array_size = le32(h, 0x64);

  // the copy of the encrypted header at the end of the file
  {
    const auto copy = slice(file, f.header.second_header_address, kEncryptedSize, "second file header");
    if (!std::equal(copy.begin(), copy.end(), meta.begin() + 0x80))
      throw DecodeError("the file header copy at " + hex(f.header.second_header_address) +
                        " differs from the file header");
  }

  // page map
  const std::uint64_t map_at = f.header.page_map_address + 0x100;
  const auto map = system_page(file, map_at, kPageMapType, "page map");
  std::uint64_t address = 0x100;
  for (std::size_t i = 0; i + 8 <= map.size();) {
    PageMapEntry e;
    e.id = static_cast<std::int32_t>(le32(map, i));
    e.size = le32(map, i + 4);
    e.address = address;
    address += e.size;
    i += e.id < 0 ? 24 : 8;
    f.page_map.push_back(e);
  }
  if (f.page_map.size() != f.header.page_count)
    throw DecodeError("the page map lists " + std::to_string(f.page_map.size()) + " pages, the file header " +
                      std::to_string(f.header.page_count));
  auto page = [&](std::uint32_t id) -> const PageMapEntry& {
    for (const PageMapEntry& e : f.page_map)
      if (e.id == static_cast<std::int32_t>(id)) return e;
    throw DecodeError("page " + std::to_string(id) + " is not in the page map");
  };
  if (page(f.header.page_map_id).address != map_at)
    throw DecodeError("the page map is not where the page map says its own page is");
  if (f.header.last_page_end != page(f.header.page_map_id).address + page(f.header.page_map_id).size - 0x100)
    throw DecodeError("the file header's last page end " + hex(f.header.last_page_end) +
                      " does not match the page map");
  std::uint32_t highest = 0;
  for (const PageMapEntry& e : f.page_map) highest = std::max<std::uint32_t>(highest, e.id < 0 ? 0 : e.id);
  if (f.header.page_array_size != highest || f.header.last_page_id != highest)
    throw DecodeError("the file header's page counts do not match the page map's highest id " +
                      std::to_string(highest));

  // section map
  const auto smap = system_page(file, page(f.header.section_map_id).address, kSectionMapType, "section map");
  const std::uint32_t count = le32(smap, 0);
  if (le32(smap, 4) != 2 || le32(smap, 8) != 0x7400 || le32(smap, 12) != 0 || le32(smap, 16) != count)
    throw DecodeError("the section map's heading is not (count, 2, 0x7400, 0, count)");
  std::size_t pos = 20;
  std::map<std::uint64_t, std::string> owner;  // page address -> section
  for (std::uint32_t s = 0; s < count; ++s) {
    Section sec;
    sec.size = le64(smap, pos);
    const std::uint32_t pages = le32(smap, pos + 8);
    sec.max_page_size = le32(smap, pos + 12);
    if (le32(smap, pos + 16) != 1)
      throw DecodeError("section description " + std::to_string(s) + ": field 0x10 is not 1");
    sec.compressed = le32(smap, pos + 20);
    sec.id = le32(smap, pos + 24);
    sec.encrypted = le32(smap, pos + 28);
    const auto name = slice(smap, pos + 32, 64, "section name");
    sec.name.assign(reinterpret_cast<const char*>(name.data()),
                    strnlen(reinterpret_cast<const char*>(name.data()), 64));
    pos += 96;
    if (sec.compressed != 1 && sec.compressed != 2)
      throw DecodeError("section " + sec.name + " has compression " + std::to_string(sec.compressed));
    if (sec.encrypted != 0) throw DecodeError("section " + sec.name + " is encrypted");
    sec.data.assign(sec.size, 0);
    for (std::uint32_t p = 0; p < pages; ++p) {
      SectionPage sp;
      sp.page_id = le32(smap, pos);
      sp.compressed_size = le32(smap, pos + 4);
      sp.start_offset = le64(smap, pos + 8);
      pos += 16;
      const PageMapEntry& pe = page(sp.page_id);
      sp.address = pe.address;
      sp.size_on_disk = pe.size;
      owner[pe.address] = sec.name;
      const std::string where = "page " + std::to_string(sp.page_id) + " of " + sec.name + " at " + hex(pe.address);
      const auto enc = slice(file, pe.address, 32, where);
      std::array<std::uint8_t, 32> ph{};
      const std::uint32_t mask = kDataPageMask ^ static_cast<std::uint32_t>(pe.address);
      for (std::size_t k = 0; k < 32; k += 4) {
        const std::uint32_t v = le32(enc, k) ^ mask;
        std::memcpy(ph.data() + k, &v, 4);
      }
      if (le32(ph, 0) != kDataPageType) throw DecodeError(where + ": page type " + hex(le32(ph, 0)));
      if (le32(ph, 4) != sec.id) throw DecodeError(where + ": page says section " + std::to_string(le32(ph, 4)));
      if (le32(ph, 8) != sp.compressed_size)
        throw DecodeError(where + ": page says " + std::to_string(le32(ph, 8)) + " data bytes, the section map " +
                          std::to_string(sp.compressed_size));
      const std::uint32_t disk = (32 + sp.compressed_size + 0x1F) & ~0x1Fu;
      if (le32(ph, 12) != disk || pe.size != disk)
        throw DecodeError(where + ": page size " + std::to_string(le32(ph, 12)) + " stored, map " +
                          std::to_string(pe.size) + ", data needs " + std::to_string(disk));
      if (le64(ph, 16) != sp.start_offset) throw DecodeError(where + ": start offset differs from the section map");
      const auto data = slice(file, pe.address + 32, sp.compressed_size, where + " data");
      const std::uint32_t data_sum = page_checksum(0, data);
      if (data_sum != le32(ph, 28))
        throw DecodeError(where + ": data checksum " + hex(le32(ph, 28)) + " stored, " + hex(data_sum) + " computed");
      auto zeroed = ph;
      std::memset(zeroed.data() + 24, 0, 4);
      const std::uint32_t head_sum = page_checksum(data_sum, zeroed);
      if (head_sum != le32(ph, 24))
        throw DecodeError(where + ": header checksum " + hex(le32(ph, 24)) + " stored, " + hex(head_sum) + " computed");
      std::vector<std::uint8_t> plain;
      if (sec.compressed == 2) {
        try {
          plain = decompress(data, sec.max_page_size);
        } catch (const DecodeError& e) {
          throw DecodeError(where + ": " + e.what());
        }
      } else {
        plain.assign(data.begin(), data.end());
      }
      if (sp.start_offset > sec.size) throw DecodeError(where + ": starts past the section's end");
      const std::size_t n = std::min<std::uint64_t>(plain.size(), sec.size - sp.start_offset);
      std::copy_n(plain.begin(), n, sec.data.begin() + static_cast<std::ptrdiff_t>(sp.start_offset));
      sec.pages.push_back(sp);
    }
    f.sections.push_back(std::move(sec));
  }
  owner[page(f.header.section_map_id).address] = "(section map)";
  owner[map_at] = "(page map)";
  for (const PageMapEntry& e : f.page_map) {
    if (e.id < 0) continue;
    const auto it = owner.find(e.address);
    f.page_order.push_back(it == owner.end() ? "(unused)" : it->second);
  }
  return f;
}

}  // namespace dwg_decoder
