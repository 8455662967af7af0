// A reader of DWG files for tests, independent of the writer in dwg/: it opens
// the paged container of AutoCAD 2004 to 2018 files (decrypting the file
// header and the data-page headers, checking every checksum and CRC,
// decompressing every page), and walks the object map checking every
// object's frame and CRC.
//
// Every failure is a DecodeError whose text says what is wrong and where
// (file offset, page, section, handle).
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace dwg_decoder {

class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file versions this decoder knows, in release order.
enum class Version { R14, R2000, R2004, R2007, R2010, R2013, R2018 };

// "AC1015" -> Version; throws for an unknown id.
Version version_from_id(const std::string& id);
const char* version_id(Version v);

// ---- LZ77 of the paged container

// Decompresses one page (or one system page). `expected` is the size the
// page header announces; the output must reach it exactly.
std::vector<std::uint8_t> decompress(std::span<const std::uint8_t> in, std::size_t expected);

// ---- checksums

// The Adler-like page checksum, seeded.
std::uint32_t page_checksum(std::uint32_t seed, std::span<const std::uint8_t> data);
// CRC-16 (polynomial 0xA001, reflected) and IEEE CRC-32.
std::uint16_t crc16(std::uint16_t seed, std::span<const std::uint8_t> data);
std::uint32_t crc32(std::span<const std::uint8_t> data);

// ---- the paged container

// Bytes 0x00-0x7F of the file, before the encrypted header.
struct FileMeta {
  std::string version_id;             // "AC1018"
  std::uint8_t maintenance = 0;       // byte 0x0B
  std::uint8_t byte_0c = 0;           // byte 0x0C
  std::uint32_t preview_address = 0;  // 0x0D
  std::uint8_t app_version = 0;       // 0x11
  std::uint8_t app_maintenance = 0;   // 0x12
  std::uint16_t codepage = 0;         // 0x13
  std::uint32_t summary_address = 0;  // 0x20
  std::uint32_t vba_address = 0;      // 0x24
  std::uint32_t appinfo_address = 0;  // 0x2C
};

// The decrypted 0x6C-byte file header at 0x80.
struct EncryptedHeader {
  std::uint32_t last_page_id = 0;
  std::uint64_t last_page_end = 0;
  std::uint64_t second_header_address = 0;
  std::uint32_t gap_count = 0;
  std::uint32_t page_count = 0;
  std::uint32_t page_map_id = 0;
  std::uint64_t page_map_address = 0;  // as stored: file offset - 0x100
  std::uint32_t section_map_id = 0;
  std::uint32_t page_array_size = 0;
  std::uint32_t gap_array_size = 0;
};

struct PageMapEntry {
  std::int32_t id = 0;
  std::uint32_t size = 0;
  std::uint64_t address = 0;  // file offset
};

struct SectionPage {
  std::uint32_t page_id = 0;
  std::uint32_t compressed_size = 0;  // as the section map says
  std::uint64_t start_offset = 0;     // in the section's data
  std::uint64_t address = 0;          // file offset of the page
  std::uint32_t size_on_disk = 0;     // header + data + padding
};

struct Section {
  std::string name;
  std::uint32_t id = 0;
  std::uint32_t compressed = 0;  // 1 stored, 2 LZ77
  std::uint32_t encrypted = 0;
  std::uint32_t max_page_size = 0;
  std::uint64_t size = 0;  // the section's data size
  std::vector<SectionPage> pages;
  std::vector<std::uint8_t> data;  // decompressed, exactly `size` bytes
};

struct PagedFile {
  Version version = Version::R2004;
  FileMeta meta;
  EncryptedHeader header;
  std::vector<PageMapEntry> page_map;
  std::vector<Section> sections;        // in the order of the section map
  std::vector<std::string> page_order;  // section name of each data page, in file order

  const Section* find(const std::string& name) const;
  const Section& at(const std::string& name) const;  // throws when missing
};

// Opens an AutoCAD 2004/2010/2013/2018 file, checking everything it reads.
PagedFile open_paged(std::span<const std::uint8_t> file);

// ---- bit streams of sections and objects

// One entry of the object map with what its object frame says.
struct ObjectInfo {
  std::uint64_t handle = 0;
  std::uint64_t offset = 0;  // in the objects section
  std::uint32_t size = 0;    // MS
  std::uint32_t type = 0;
};

// Reads the object map (the handles section) and checks every page CRC,
// then every object it points at in `objects`: frame, size and CRC.
std::vector<ObjectInfo> check_objects(std::span<const std::uint8_t> handles_section,
                                      std::span<const std::uint8_t> objects_section, Version v);

// ---- the fields of a few non-entity objects

// The handle references of a non-entity object, relative codes resolved:
// owner, reactors, extension dictionary (0 when it has none), then the
// object's own references in order.
struct ObjectHandles {
  std::uint64_t owner = 0;
  std::vector<std::uint64_t> reactors;
  std::uint64_t xdictionary = 0;
  std::vector<std::uint64_t> own;
};

// Any non-entity object: its handle references (up to 2004 only when its
// data is known to end where they start, which holds for every object).
ObjectHandles object_handles(std::span<const std::uint8_t> objects, const ObjectInfo& o, Version v);

struct DictionaryEntry {
  std::string name;
  std::uint64_t handle = 0;
};
// A DICTIONARY (or ACDBDICTIONARYWDFLT): its entries in stored order.
std::vector<DictionaryEntry> decode_dictionary(std::span<const std::uint8_t> objects, const ObjectInfo& o, Version v);

// A MATERIAL read with the field list of the format notes; `data_left` and
// `strings_left` are the bits left after the last field (0 when the list
// fits the object).
struct Material {
  std::string name;
  std::uint64_t data_left = 0, strings_left = 0;
};
Material decode_material(std::span<const std::uint8_t> objects, const ObjectInfo& o, Version v);

// ---- header variables

// One decoded header variable: its name, its type code ("BD", "H", "T"...),
// the stream it was read from and its value as text (a handle as
// "code.value" in hex, text in quotes).
struct HeaderField {
  std::string name;
  std::string type;
  char stream = 'd';  // 'd' data, 's' strings (2007 on), 'h' handles (2007 on)
  std::string value;
  bool nul = false;  // text stored with a terminating NUL (0 byte or 0 unit)
};

struct HeaderVariables {
  std::vector<HeaderField> fields;
  bool split_streams = false;  // 2007 on: data, strings and handles apart
  // Bits left in each stream after its last field. A field list that fits
  // the section leaves nothing between the data and the strings, nothing
  // after the strings, and only the padding (at most 8 bits) after the
  // handle stream (2007 on) or after the data (up to 2004).
  std::uint64_t data_left = 0, strings_left = 0, handles_left = 0;

  const HeaderField& at(const std::string& name) const;  // throws when missing
};

// Decodes the header variables section (sentinels, size and CRC checked)
// with the field list of version `v`; `maintenance` is file header byte
// 0x0B, which decides whether 2010 and 2013 sections carry a second size
// word. Throws when a field runs past the end of its stream.
HeaderVariables decode_header_variables(std::span<const std::uint8_t> section, Version v, std::uint8_t maintenance);

// What the stream ends say about the field list: empty when every stream
// ended where it should, else one line per stream that did not.
std::vector<std::string> layout_problems(const HeaderVariables& h);

// ---- classes

struct ClassInfo {
  std::uint32_t number = 0;  // the object type of its objects
  std::string application, cpp_name, dxf_name;
  bool entity = false;
  std::int32_t instances = 0;  // 2004 on, as the next two
  std::int32_t dwg_version = 0, maintenance_version = 0;
};

struct Classes {
  std::vector<ClassInfo> classes;
  std::uint32_t max_number = 0;                   // 2004 on: the highest class number
  std::size_t trailing_bytes = 0;                 // bytes after the end sentinel
  std::uint64_t data_left = 0, strings_left = 0;  // bits left after the last class, as in HeaderVariables
};

// Decodes the classes section (sentinels, size and CRC checked).
Classes decode_classes(std::span<const std::uint8_t> section, Version v, std::uint8_t maintenance);

// The name of an object type: the fixed types by name, the others by the
// DXF name of their class ("type N" when neither knows it).
std::string object_type_name(std::uint32_t type, const Classes& classes);

// The header variables section of an AutoCAD 2000 file (its first locator record).
std::span<const std::uint8_t> r2000_header_section(std::span<const std::uint8_t> file);

}  // namespace dwg_decoder
