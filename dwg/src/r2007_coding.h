// The coding of the AutoCAD 2007 container's pages: the pseudo-random stream
// that pads them and hides the CRC seed, page checksums, system pages (held
// several times over, Reed-Solomon coded), data pages (Reed-Solomon coded,
// code words interleaved or in sequence) and the file header page with its
// check data. The file header's fields go out as a literal-only stream of the
// container's LZ variant, as AutoCAD writes them compressed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dwg {

// The container's pseudo-random numbers: 624 words grown from a 64-bit seed
// (the file header keeps the seed). Their bytes, in order, pad pages and fill
// the last code word of a data page coded in sequence; pairs of them are the
// random values of the check data and of seed encoding.
class R2007Random {
 public:
  explicit R2007Random(std::uint64_t seed);

  std::uint64_t seed() const { return seed_; }
  // The next pair of words as one value (first word in the high half).
  std::uint64_t next();
  // Byte i of the padding stream (the words' bytes, little-endian, repeating).
  std::uint8_t padding(std::size_t i) const;
  void fill_padding(std::span<std::uint8_t> out) const;

 private:
  std::uint64_t seed_;
  std::array<std::uint32_t, 624> words_{};
  std::size_t next_ = 0;
};

// Hides a value of up to 10 bits among the bits of a random value.
std::uint64_t encode_seed(std::uint64_t value, std::uint64_t random);

// The checksum of a data page, over its bytes as stored.
std::uint32_t page_checksum(std::span<const std::uint8_t> data);

// A system page (page map or section map) written stored.
struct SystemPage {
  std::vector<std::uint8_t> bytes;  // the whole page as it goes to the file
  std::uint64_t data_size = 0;      // stored and expanded size alike
  std::uint64_t repeat_count = 0;   // how often the data is held (correction factor)
  std::uint64_t crc = 0;            // over the data, compressed and expanded alike
};
SystemPage encode_system_page(std::span<const std::uint8_t> data, const R2007Random& random);

// A data page, compressed when that makes it smaller, else stored.
// Interleaved pages take just the space their code words need; pages in
// sequence take what `capacity` bytes of data would need, as AutoCAD sizes
// them.
struct DataPage {
  std::vector<std::uint8_t> bytes;
  std::uint64_t stored_size = 0;  // compressed size, or the data's when stored
  std::uint32_t checksum = 0;     // over the data
  std::uint64_t crc = 0;          // over the stored bytes
};
DataPage encode_data_page(std::span<const std::uint8_t> data, bool interleaved, std::size_t capacity,
                          const R2007Random& random, bool compress = true);

// The file header's fields (0x110 bytes when laid out, CRC-64 last).
struct R2007FileHeader {
  std::uint64_t file_size = 0;
  std::uint64_t page_map_crc = 0;
  std::uint64_t page_map_repeat_count = 0;
  std::uint64_t page_map_crc_seed = 0;     // encoded
  std::uint64_t page_map_copy_offset = 0;  // from 0x480
  std::uint64_t page_map_copy_id = 0;
  std::uint64_t page_map_offset = 0;  // from 0x480
  std::uint64_t page_map_id = 0;
  std::uint64_t header_copy_offset = 0;  // from 0x480
  std::uint64_t page_map_size = 0;
  std::uint64_t page_count = 0;
  std::uint64_t max_page_id = 0;
  std::uint64_t section_count = 0;  // with the empty section
  std::uint64_t section_map_crc = 0;
  std::uint64_t section_map_size = 0;
  std::uint64_t section_map_copy_id = 0;
  std::uint64_t section_map_id = 0;
  std::uint64_t section_map_repeat_count = 0;
  std::uint64_t section_map_crc_seed = 0;  // encoded
  std::uint64_t crc_seed = 0;
  std::uint64_t crc_seed_encoded = 0;
  std::uint64_t random_seed = 0;

  static constexpr std::size_t kSize = 0x110;
  std::array<std::uint8_t, kSize> bytes() const;
};

// The 0x28 bytes that close the file header page: two CRCs of values rotated
// out of two random numbers, the numbers, and the CRC seed hidden in a third.
inline constexpr std::size_t kR2007CheckDataSize = 0x28;
std::array<std::uint8_t, kR2007CheckDataSize> check_data(std::uint64_t random1, std::uint64_t random2,
                                                         std::uint64_t encoded_crc_seed);

// The 0x400-byte file header page: the fields' block (check sequence, CRCs,
// literal stream) repeated as often as it fits, coded as three interleaved
// (255,239) code words, padded, and closed by 0x28 bytes of check data. It
// stands at 0x80 and again at the end of the file.
inline constexpr std::size_t kR2007HeaderPageSize = 0x400;
std::array<std::uint8_t, kR2007HeaderPageSize> encode_file_header_page(const R2007FileHeader& header,
                                                                       R2007Random& random);

}  // namespace dwg
