// The container of AutoCAD 2007 (AC1021) files:
//
//   0x000  0x80 bytes: version, maintenance release, addresses of the
//          SummaryInfo, Preview, AppInfo and AppInfoHistory pages
//   0x080  the file header page (0x400 bytes, Reed-Solomon coded)
//   0x480  data pages, the sections' one after the other (compressed or
//          stored, Reed-Solomon coded)
//          the section map, twice (system pages)
//          the page map, twice (system pages)
//          a copy of the file header page
//
// Sections are written one at a time through section(); data pages go out as
// they fill. finish() writes the maps and the header copy and patches the
// file header page in.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dwg/sink.h"
#include "r2007_coding.h"

namespace dwg::detail {

// How a section is stored: its name and hash code in the section map,
// whether its pages are compressed with their code words interleaved (else
// stored, code words in sequence), and the most bytes one page holds.
// LibreDWG copies a stored page as it lies in the file, so a stored page of an
// interleaved section holds one code word only: data that does not compress
// is cut into such pages.
struct R2007SectionKind {
  const char* name;
  std::uint32_t hash_code;
  bool interleaved;
  std::uint32_t max_page;
};

// The sections AutoCAD writes, with AutoCAD's settings.
namespace r2007_sections {
inline constexpr R2007SectionKind kHeader{"AcDb:Header", 0x32B803D9, true, 0x800};
inline constexpr R2007SectionKind kAuxHeader{"AcDb:AuxHeader", 0x54F0050A, true, 0x800};
inline constexpr R2007SectionKind kClasses{"AcDb:Classes", 0x3F54045F, true, 0xF800};
inline constexpr R2007SectionKind kHandles{"AcDb:Handles", 0x3F6E0450, true, 0xF800};
inline constexpr R2007SectionKind kTemplate{"AcDb:Template", 0x4A1404CE, true, 0x400};
inline constexpr R2007SectionKind kObjFreeSpace{"AcDb:ObjFreeSpace", 0x77E2061F, true, 0xF800};
inline constexpr R2007SectionKind kObjects{"AcDb:AcDbObjects", 0x674C05A9, true, 0xF800};
inline constexpr R2007SectionKind kRevHistory{"AcDb:RevHistory", 0x60A205B3, true, 0x1000};
inline constexpr R2007SectionKind kSummaryInfo{"AcDb:SummaryInfo", 0x717A060F, false, 0x80};
// The preview is stored in one page as large as the picture, in steps of 0x400.
constexpr R2007SectionKind preview(std::size_t size) {
  return {"AcDb:Preview", 0x40AA0473, false, static_cast<std::uint32_t>((size + 0x3FF) / 0x400 * 0x400)};
}
inline constexpr R2007SectionKind kAppInfo{"AcDb:AppInfo", 0x3FA0043E, false, 0x300};
inline constexpr R2007SectionKind kAppInfoHistory{"AcDb:AppInfoHistory", 0x96DE0737, false, 0x600};
}  // namespace r2007_sections

class R2007FileWriter;

// The bytes of one section, cut into pages as they arrive. position() is the
// offset inside the section; patch() reaches only the page not yet written.
class R2007SectionSink final : public ByteSink {
 public:
  void write(std::span<const std::uint8_t> bytes) override;
  void patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  std::uint64_t position() const override { return written_; }
  std::string error() const override;

 private:
  friend class R2007FileWriter;
  explicit R2007SectionSink(R2007FileWriter& file) : file_(file) {}
  R2007FileWriter& file_;
  std::uint64_t written_ = 0;
};

class R2007FileWriter {
 public:
  // metadata: the file's first 0x80 bytes; the page addresses in it are
  // filled in by finish().
  R2007FileWriter(ByteSink& out, const std::array<std::uint8_t, 0x80>& metadata);

  // Starts a section; what is written to the returned sink becomes its
  // pages. The previous section ends here.
  R2007SectionSink& section(const R2007SectionKind& kind);
  // Writes a whole section at once.
  void section(const R2007SectionKind& kind, std::span<const std::uint8_t> bytes);
  // Ends the open section; the file offset at which the next section's first
  // page will begin. Sections that locate their own parts by file offset, as
  // the preview does, need it.
  std::uint64_t next_section_address();

  // Ends the last section, writes both copies of the section map and the
  // page map and the file header page's copy, and patches the file header.
  void finish();

  std::string error() const { return error_.empty() ? out_.error() : error_; }

 private:
  friend class R2007SectionSink;
  struct PageRecord {
    std::uint64_t offset, id, size, stored_size, checksum, crc;
  };
  struct SectionRecord {
    R2007SectionKind kind;
    std::uint64_t size = 0;
    std::uint64_t first_page_address = 0;
    std::vector<PageRecord> pages;
  };

  void end_section();
  void flush_page();
  std::uint64_t add_page(std::span<const std::uint8_t> bytes);  // returns the page id
  std::vector<std::uint8_t> section_map() const;

  ByteSink& out_;
  std::array<std::uint8_t, 0x80> metadata_;
  R2007Random random_;
  std::unique_ptr<R2007SectionSink> sink_;
  std::vector<SectionRecord> sections_;
  bool open_ = false;
  std::vector<std::uint8_t> page_;                              // the current section's page not yet written
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pages_;  // (id, size on disk), in file order
  std::string error_;
};

}  // namespace dwg::detail
