// An AutoCAD R14 (AC1014) file reader for the tests, independent of the
// writer: the file header with its section locators and CRC, and the header
// variables walked field by field with R14's own field list, so that a
// drawing's layout can be compared with AutoCAD's.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace dwg_decoder::r14 {

struct Locator {
  std::uint8_t number = 0;
  std::uint32_t address = 0, size = 0;
};

struct FileHeader {
  std::string version;  // "AC1014"
  std::uint8_t maintenance = 0, byte_0c = 0;
  std::uint32_t preview_address = 0;
  std::uint16_t codepage = 0;
  std::vector<Locator> locators;
  std::uint32_t size = 0;  // bytes up to the end sentinel
  bool crc_ok = false;
};

// Throws std::runtime_error saying what is wrong and where.
FileHeader read_file_header(std::span<const std::uint8_t> file);

struct HeaderVariables {
  std::uint32_t size = 0;       // as the section says
  std::uint64_t bits_read = 0;  // where the field list ends
  bool crc_ok = false;
  std::map<std::string, double> numbers;         // flags and numbers by name
  std::map<std::string, std::uint64_t> handles;  // handle values by name
  std::map<std::string, std::string> texts;
};

// Walks the header variables section at `at`.
HeaderVariables read_header_variables(std::span<const std::uint8_t> file, const Locator& at);

}  // namespace dwg_decoder::r14
