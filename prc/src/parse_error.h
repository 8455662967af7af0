#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace prc {

// Thrown inside the parser when the data is malformed or ends too early. The
// public load API catches it and turns it into an error value.
class ParseError : public std::runtime_error {
 public:
  ParseError(const std::string& what_was_read, std::size_t bit_offset)
      : std::runtime_error(what_was_read + " at bit " + std::to_string(bit_offset)),
        description_(what_was_read),
        bit_offset_(bit_offset) {}

  // What was being read when the fault was found.
  const std::string& description() const noexcept { return description_; }
  // Bit position inside the stream being read (section-relative).
  std::size_t bit_offset() const noexcept { return bit_offset_; }

 private:
  std::string description_;
  std::size_t bit_offset_;
};

}  // namespace prc
