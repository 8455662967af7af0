// An AutoCAD 2007 (AC1021) container decoder for the tests, written from the
// format notes and independent of the writer. It reads the file header (and
// its copy at the end), the page map and the section map (each from both of
// their copies), and every data page, and it checks what ordinary readers do
// not: every Reed-Solomon code word, every CRC-64, every page checksum, the
// check data, the encoded seeds, and that the copies agree.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dwg_decoder::r2007 {

struct Page {                   // one page of a section
  std::uint64_t offset = 0;     // in the section's data
  std::uint64_t page_size = 0;  // as the section map gives it
  std::uint64_t id = 0;
  std::uint64_t size = 0;         // expanded
  std::uint64_t stored_size = 0;  // compressed, or equal to size when stored
  std::uint64_t checksum = 0;
  std::uint64_t crc = 0;
  std::uint64_t address = 0;    // in the file
  std::uint64_t disk_size = 0;  // from the page map
};

struct Section {
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t max_page_size = 0;
  std::uint64_t encrypted = 0;
  std::uint64_t hash_code = 0;
  std::uint64_t encoding = 0;  // 4: code words interleaved, 1: in sequence
  std::vector<Page> pages;
  std::vector<std::uint8_t> data;  // decoded
};

// One verification: what was checked, and whether it held.
struct Check {
  std::string what;
  bool passed = false;
};

struct Container {
  std::array<std::uint8_t, 0x80> metadata{};                     // the bytes before the file header page
  std::array<std::uint64_t, 34> header{};                        // the file header's fields, in order
  std::vector<std::pair<std::int64_t, std::uint64_t>> page_map;  // (id, size on disk), in file order
  std::vector<Section> sections;                                 // in section map order, the empty one included
  std::vector<Check> checks;
  std::uint64_t code_words = 0;  // Reed-Solomon code words verified

  bool all_passed() const;
  std::vector<std::string> failures() const;
  const Section* section(const std::string& name) const;
};

// Decodes a whole file; nullopt with `error` when it cannot be read at all.
// Everything readable but wrong is a failed check.
std::optional<Container> decode(std::span<const std::uint8_t> file, std::string& error);

}  // namespace dwg_decoder::r2007
