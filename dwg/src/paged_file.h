// The container of AutoCAD 2004 and later files:
//
//   0x000  file header: version, addresses of three pages, the encrypted
//          0x6C-byte header (locating the page map), magic bytes
//   0x100  pages, each 32-byte encrypted header + data (LZ77 or stored),
//          padded to 0x20: the sections, one after the other
//          the section map (a system page: which pages make each section)
//          the page map (a system page: every page's id and size)
//          a copy of the encrypted header
//
// Sections are written one at a time through section(); the maps and the
// file header are written by finish(). Where the machine has a second
// processor, pages are compressed on a thread of their own while the next
// ones are filled; they reach the file in order either way.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "dwg/sink.h"
#include "dwg/writer.h"
#include "lz77.h"

namespace dwg::detail {

// How a section is stored: its name and number in the section map, whether
// its pages are compressed, and the most data bytes one page holds.
struct SectionKind {
  const char* name;
  std::uint32_t id;
  bool compressed;
  std::uint32_t max_page;
};

class PagedFileWriter;

// The bytes of one section, cut into pages as they arrive. position() is the
// offset inside the section.
class SectionSink final : public ByteSink {
 public:
  void write(std::span<const std::uint8_t> bytes) override;
  void patch(std::uint64_t, std::span<const std::uint8_t>) override;
  std::uint64_t position() const override { return written_; }
  std::string error() const override;

 private:
  friend class PagedFileWriter;
  explicit SectionSink(PagedFileWriter& file) : file_(file) {}
  PagedFileWriter& file_;
  std::uint64_t written_ = 0;
};

class PagedFileWriter {
 public:
  PagedFileWriter(ByteSink& out, Version v);
  ~PagedFileWriter();
  PagedFileWriter(const PagedFileWriter&) = delete;
  PagedFileWriter& operator=(const PagedFileWriter&) = delete;

  // Starts a section; what is written to the returned sink becomes its
  // pages. The previous section ends here.
  SectionSink& section(const SectionKind& kind);
  // Writes a whole section at once.
  void section(const SectionKind& kind, std::span<const std::uint8_t> bytes);
  // Ends the open section; the file offset at which the next section's data
  // will begin (after its first page's header). Sections that locate their
  // own parts by file offset, as the preview does, need it.
  std::uint64_t next_section_address();

  // Ends the last section, writes the section map, the page map and the
  // header copy, and patches the file header.
  void finish();

  std::string error() const { return error_.empty() ? out_.error() : error_; }

 private:
  friend class SectionSink;
  struct PageRef {
    std::uint32_t id;
    std::uint32_t data_size;
    std::uint64_t start;
  };
  struct SectionRecord {
    SectionKind kind;
    std::uint64_t size = 0;
    std::size_t submitted = 0;   // pages handed on for writing
    std::vector<PageRef> pages;  // pages written
  };
  // A page on its way to the file: compressed (when its section is) and
  // checksummed, then written in the order pages were made.
  struct PendingPage {
    std::size_t section = 0;
    std::uint64_t start = 0;
    std::vector<std::uint8_t> data;  // the page's bytes: the first `size`
    std::size_t size = 0;
    std::vector<std::uint8_t> packed;  // the compressed form: the first `packed_size`
    std::size_t packed_size = 0;
    bool compress = false;
    std::uint32_t data_sum = 0;
    bool done = false;  // guarded by mutex_ while a compression thread runs
    bool failed = false;
    std::exception_ptr error;
  };
  struct MapEntry {
    std::uint32_t id;
    std::uint32_t size;
  };

  void append(std::span<const std::uint8_t> bytes);
  void flush_page(bool last);
  void end_section();
  void submit(std::unique_ptr<PendingPage> page);
  void prepare(PendingPage& page, Lz77Compressor& lz);
  // Writes the finished pages at the head of the queue; with `all`, waits
  // for every page, else only when too many are waiting.
  void write_ready(bool all);
  void write_page(const PendingPage& page);
  void compression_thread();
  // Writes a system page; returns its size with the padding to 0x20 when `pad`.
  std::uint32_t system_page(std::uint32_t type, std::span<const std::uint8_t> plain, bool pad);
  void pad_to(std::uint64_t boundary);

  ByteSink& out_;
  Version version_;
  SectionSink sink_;
  Lz77Compressor lz_;      // of the thread that compresses data pages
  Lz77Compressor map_lz_;  // of the maps, at the end
  std::vector<SectionRecord> sections_;
  bool open_ = false;
  std::vector<std::uint8_t> page_;  // the page being filled: its first page_size_ bytes
  std::size_t page_size_ = 0;
  std::vector<std::uint8_t> compressed_;              // scratch of the maps
  std::deque<std::unique_ptr<PendingPage>> pending_;  // in file order
  std::vector<std::unique_ptr<PendingPage>> spare_;   // written, kept for their buffers
  std::deque<PendingPage*> to_compress_;
  std::mutex mutex_;
  std::condition_variable work_, finished_;
  bool stopping_ = false;
  std::thread compressor_;
  std::vector<MapEntry> page_map_;
  std::uint32_t preview_address_ = 0, summary_address_ = 0, appinfo_address_ = 0;
  std::string error_;
};

}  // namespace dwg::detail
