/*
 * Writes the paged container. The constructor reserves a zeroed 0x100-byte file header. Bytes from
 * section() and the returned SectionSink go through append() into page buffers, and each full or
 * final page passes through flush_page() and submit() into the pending_ queue. With a helper
 * thread, queued pages are compressed and checksummed under mutex_ while filling continues;
 * without one, submit() prepares each page at once. write_ready() writes finished pages only from
 * the head of pending_, so file order matches the order pages were made. finish() comes last: it
 * drains the queue, writes both maps and the header copy, then patches the file header at offset
 * 0.
 */
#include "paged_file.h"

#include <algorithm>
#include <cstring>

#include "dwg/crc.h"
#include "helper_thread.h"
#include "version.h"

namespace dwg::detail {
namespace {

constexpr std::uint32_t kPageMapType = 0x41630E3B;
constexpr std::uint32_t kSectionMapType = 0x4163003B;
constexpr std::uint32_t kDataPageType = 0x4163043B;
// Data page headers are encrypted with this word XOR the page's file offset.
constexpr std::uint32_t kDataPageMask = 0x4164536B;
// The encrypted header sits at 0x80 inside the 0x100-byte file header, and the same encrypted
// bytes are written again after the page map.
constexpr std::uint32_t kFileHeaderSize = 0x100;
constexpr std::uint32_t kEncryptedHeaderAt = 0x80;
constexpr std::size_t kEncryptedHeaderSize = 0x6C;
constexpr std::uint32_t kPageAlignment = 0x20;
constexpr std::uint32_t kDataPageHeaderSize = 32;
constexpr std::uint32_t kSystemPageHeaderSize = 20;
// The section map's own page size, and the size its heading announces.
constexpr std::uint32_t kSectionMapPageSize = 0x7400;

// Stores v little-endian, lowest byte first, whatever the host's byte order.
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
}
void put64(std::uint8_t* p, std::uint64_t v) {
  put32(p, static_cast<std::uint32_t>(v));
  put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
void append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  std::uint8_t b[4];
  put32(b, v);
  out.insert(out.end(), b, b + 4);
}
void append64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  append32(out, static_cast<std::uint32_t>(v));
  append32(out, static_cast<std::uint32_t>(v >> 32));
}

// The byte sequence of the C runtime's rand() seeded with 1: it encrypts the
// file header and fills the padding.
constexpr std::array<std::uint8_t, 0x100> make_magic() {
  std::array<std::uint8_t, 0x100> m{};
  std::uint32_t seed = 1;
  for (auto& b : m) {
    // Each byte takes bits 16 to 23 of the advanced state; unsigned arithmetic makes the state
    // wrap modulo 2^32.
    seed = seed * 0x343FD + 0x269EC3;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return m;
}
constexpr auto kMagic = make_magic();

// `to` must be nonzero; e.g. 45 rounded to 32 gives 64, and 64 stays 64.
std::uint64_t round_up(std::uint64_t v, std::uint64_t to) {
  return (v + to - 1) / to * to;
}

}  // namespace

// Counts bytes for position() and hands them to the writer, which cuts them into pages of the open
// section.
void SectionSink::write(std::span<const std::uint8_t> bytes) {
  written_ += bytes.size();
  file_.append(bytes);
}

// Earlier bytes may already be queued or in the file, so a patch is refused by recording an error
// on the writer rather than throwing.
void SectionSink::patch(std::uint64_t, std::span<const std::uint8_t>) {
  file_.error_ = "Internal error: a section's bytes cannot be changed once written.";
}

std::string SectionSink::error() const {
  return file_.error();
}

// Zeros go first so that pages begin at offset 0x100; finish() patches the real header over them
// once all addresses are known.
PagedFileWriter::PagedFileWriter(ByteSink& out, Version v) : out_(out), version_(v), sink_(*this) {
  const std::array<std::uint8_t, kFileHeaderSize> placeholder{};
  out_.write(placeholder);
  // Without a compression thread pages are compressed as they are made.
  compressor_ = start_helper_thread([this] { compression_thread(); });
}

PagedFileWriter::~PagedFileWriter() {
  // With no helper thread there is nothing to stop.
  if (!compressor_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    // Set under the lock so that the thread's wait predicate sees it.
    stopping_ = true;
  }
  work_.notify_one();
  compressor_.join();
}

void PagedFileWriter::compression_thread() {
  for (;;) {
    PendingPage* page = nullptr;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [this] { return stopping_ || !to_compress_.empty(); });
      // Returns only when stopping with nothing queued, so every queued page is finished before
      // the thread ends.
      if (to_compress_.empty()) return;
      page = to_compress_.front();
      to_compress_.pop_front();
    }
    try {
      prepare(*page, lz_);
    } catch (...) {
      // Stored on the page and rethrown by write_ready() on the writing thread.
      page->error = std::current_exception();
    }
    {
      // done is set under the lock because write_ready() waits on finished_ with a predicate that
      // reads it.
      const std::lock_guard lock(mutex_);
      page->done = true;
    }
    finished_.notify_one();
  }
}

SectionSink& PagedFileWriter::section(const SectionKind& kind) {
  // Ends the previous section first, so at most one section is open. The single shared sink
  // restarts its position at zero, and the page buffer takes this kind's max_page.
  end_section();
  SectionRecord s;
  s.kind = kind;
  sections_.push_back(s);
  open_ = true;
  sink_.written_ = 0;
  page_.resize(kind.max_page);
  page_size_ = 0;
  return sink_;
}

void PagedFileWriter::section(const SectionKind& kind, std::span<const std::uint8_t> bytes) {
  section(kind).write(bytes);
  end_section();
}

std::uint64_t PagedFileWriter::next_section_address() {
  end_section();
  // After this, out_.position() is the true offset of the next page header; adding the 32-byte
  // header gives where that page's data begins.
  write_ready(true);  // the pages before it are in the file, not waiting for compression
  return out_.position() + kDataPageHeaderSize;
}

void PagedFileWriter::append(std::span<const std::uint8_t> bytes) {
  // Needs an open section, since it reads sections_.back().
  const std::uint32_t max = sections_.back().kind.max_page;
  while (!bytes.empty()) {
    // Fills up to max_page and flushes each full page. E.g. with max_page 0x7400, 0x7000 held and
    // 0x1000 arriving: 0x400 is copied, the page flushes, and the next page starts with 0xC00.
    const std::size_t n = std::min<std::size_t>(bytes.size(), max - page_size_);
    std::memcpy(page_.data() + page_size_, bytes.data(), n);
    page_size_ += n;
    bytes = bytes.subspan(n);
    if (page_size_ == max) flush_page(false);
  }
}

void PagedFileWriter::flush_page(bool last) {
  SectionRecord& s = sections_.back();
  const std::uint64_t start = s.size;
  // The size grows even when no page is made, so the section map still announces the full size of
  // an all-zero section.
  s.size += page_size_;
  // a section of nothing but zero bytes needs no page: readers fill in zeros
  const bool nothing =
      page_size_ == 0 || (last && s.submitted == 0 &&
                          std::all_of(page_.begin(), page_.begin() + static_cast<std::ptrdiff_t>(page_size_),
                                      [](std::uint8_t b) { return b == 0; }));
  if (!nothing) {
    std::unique_ptr<PendingPage> page;
    // Reuses a written page and its buffers when one is spare.
    if (spare_.empty()) {
      page = std::make_unique<PendingPage>();
    } else {
      page = std::move(spare_.back());
      spare_.pop_back();
    }
    page->section = sections_.size() - 1;
    page->start = start;
    page->compress = s.kind.compressed;
    page->size = page_size_;
    if (s.kind.compressed) {  // every page expands to the full page size
      // The buffer may hold bytes of an earlier page, so the tail is cleared before it becomes
      // part of the compressed page.
      std::memset(page_.data() + page_size_, 0, s.kind.max_page - page_size_);
      page->size = s.kind.max_page;
    }
    // the page takes the filled buffer and leaves its old one for filling
    std::swap(page->data, page_);
    // The buffer swapped in may be empty or sized for another section, so it is resized before
    // filling resumes.
    page_.resize(s.kind.max_page);
    ++s.submitted;
    submit(std::move(page));
  }
  page_size_ = 0;
}

void PagedFileWriter::submit(std::unique_ptr<PendingPage> page) {
  // The page may be a reused one, so its results are reset.
  page->done = false;
  page->failed = false;
  page->error = nullptr;
  // Without a helper thread, the page is prepared here and written at once. With one, it is queued
  // in the same order as pending_, so write_ready() can write from the head.
  if (!compressor_.joinable()) {
    prepare(*page, lz_);
    page->done = true;
    pending_.push_back(std::move(page));
    write_ready(true);
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    to_compress_.push_back(page.get());
  }
  pending_.push_back(std::move(page));
  work_.notify_one();
  write_ready(false);
}

// Compresses when the section asks. The checksum covers the bytes that reach the file: the packed
// ones for compressed pages. A packed size of zero marks a failure, which write_page() reports.
void PagedFileWriter::prepare(PendingPage& page, Lz77Compressor& lz) {
  std::span<const std::uint8_t> body(page.data.data(), page.size);
  if (page.compress) {
    // the buffer only grows: no clearing between pages
    if (page.packed.size() < Lz77Compressor::bound(page.size)) page.packed.resize(Lz77Compressor::bound(page.size));
    page.packed_size = lz.compress(body, page.packed.data());
    page.failed = page.packed_size == 0;
    body = std::span<const std::uint8_t>(page.packed.data(), page.packed_size);
  }
  page.data_sum = page_checksum(0, body);
}

void PagedFileWriter::write_ready(bool all) {
  // pages waiting hold a page of memory each: beyond a few the filling waits
  constexpr std::size_t kMostWaiting = 4;
  while (!pending_.empty()) {
    PendingPage& page = *pending_.front();
    if (compressor_.joinable()) {
      std::unique_lock lock(mutex_);
      // Returns without blocking while the head page is unfinished and at most four pages wait.
      // With `all`, or a fifth page waiting, it blocks on the head page.
      if (!page.done && !all && pending_.size() <= kMostWaiting) return;
      finished_.wait(lock, [&] { return page.done; });
    }
    // An exception from compression surfaces here, on the caller's thread, before anything of that
    // page is written.
    if (page.error) std::rethrow_exception(page.error);
    write_page(page);
    // Written pages keep their buffers in spare_ for flush_page() to reuse.
    spare_.push_back(std::move(pending_.front()));
    pending_.pop_front();
  }
}

void PagedFileWriter::end_section() {
  if (!open_) return;
  flush_page(true);
  open_ = false;
}

void PagedFileWriter::pad_to(std::uint64_t boundary) {
  const std::uint64_t at = out_.position();
  // Padding bytes are the magic bytes at the file offset modulo 0x100. E.g. at 0x1234 with
  // boundary 0x20, n is 0xC. Since n is below the boundary, a 0x20 boundary fits the 32-byte
  // buffer.
  const std::uint64_t n = round_up(at, boundary) - at;
  std::uint8_t pad[kPageAlignment];
  for (std::uint64_t k = 0; k < n; ++k) pad[k] = kMagic[(at + k) & 0xFF];
  out_.write(std::span<const std::uint8_t>(pad, n));
}

void PagedFileWriter::write_page(const PendingPage& page) {
  if (page.failed) error_ = "Internal error: a page too short to compress.";
  SectionRecord& s = sections_[page.section];
  const std::uint64_t start = page.start;
  const auto body = page.compress ? std::span<const std::uint8_t>(page.packed.data(), page.packed_size)
                                  : std::span<const std::uint8_t>(page.data.data(), page.size);
  const auto address = out_.position();
  // Page ids start at 1 and follow the order pages reach the file, which page_map_ records.
  const std::uint32_t id = static_cast<std::uint32_t>(page_map_.size() + 1);
  const auto size = static_cast<std::uint32_t>(body.size());
  // E.g. a 100-byte body gives 132 bytes with its header, stored as 160.
  const auto on_disk = static_cast<std::uint32_t>(round_up(kDataPageHeaderSize + size, kPageAlignment));

  std::uint8_t head[kDataPageHeaderSize]{};
  put32(head, kDataPageType);
  put32(head + 4, s.kind.id);
  put32(head + 8, size);
  put32(head + 12, on_disk);
  put64(head + 16, start);
  const std::uint32_t data_sum = page.data_sum;
  put32(head + 28, data_sum);
  // The header checksum is seeded with the data checksum and taken over all 32 bytes, while its
  // own field at 24 is still zero.
  put32(head + 24, page_checksum(data_sum, head));
  // Each 32-bit word of the header is XORed with a mask built from the low 32 bits of the page's
  // file offset.
  const std::uint32_t mask = kDataPageMask ^ static_cast<std::uint32_t>(address);
  for (std::size_t k = 0; k < kDataPageHeaderSize; k += 4) {
    std::uint32_t v;
    std::memcpy(&v, head + k, 4);
    v ^= mask;
    std::memcpy(head + k, &v, 4);
  }
  out_.write(head);
  out_.write(body);
  pad_to(kPageAlignment);

  page_map_.push_back({id, on_disk});
  s.pages.push_back({id, size, start});
  // Data address past the page header; for the three named sections the last page written sets the
  // address put into the file header.
  const auto at = static_cast<std::uint32_t>(address + kDataPageHeaderSize);
  const std::string_view name = s.kind.name;
  if (name == "AcDb:Preview") preview_address_ = at;
  if (name == "AcDb:SummaryInfo") summary_address_ = at;
  if (name == "AcDb:AppInfo") appinfo_address_ = at;
}

std::uint32_t PagedFileWriter::system_page(std::uint32_t type, std::span<const std::uint8_t> plain, bool pad) {
  // compressed_ is reused scratch, cleared for each map.
  compressed_.clear();
  if (!map_lz_.compress(plain, compressed_)) error_ = "Internal error: a map too short to compress.";
  std::uint8_t head[kSystemPageHeaderSize]{};
  put32(head, type);
  put32(head + 4, static_cast<std::uint32_t>(plain.size()));
  put32(head + 8, static_cast<std::uint32_t>(compressed_.size()));
  put32(head + 12, 2);
  // The checksum chains over the header, with its own field still zero, and then the compressed
  // bytes.
  put32(head + 16, page_checksum(page_checksum(0, head), compressed_));
  out_.write(head);
  out_.write(compressed_);
  const auto size = static_cast<std::uint32_t>(kSystemPageHeaderSize + compressed_.size());
  if (!pad) return size;
  pad_to(kPageAlignment);
  return static_cast<std::uint32_t>(round_up(size, kPageAlignment));
}

void PagedFileWriter::finish() {
  // Drains every pending page first, so page_map_ and each section's page list are complete before
  // the maps are built.
  end_section();
  write_ready(true);

  // section map: an empty section 0, then the sections by descending id
  std::vector<const SectionRecord*> order;
  for (const SectionRecord& s : sections_) order.push_back(&s);
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->kind.id > b->kind.id; });
  const auto count = static_cast<std::uint32_t>(order.size() + 1);
  std::vector<std::uint8_t> smap;
  for (std::uint32_t v : {count, 2u, kSectionMapPageSize, 0u, count}) append32(smap, v);
  auto describe = [&](std::uint64_t size, std::size_t pages, std::uint32_t max, bool compressed, std::uint32_t id,
                      std::string_view name) {
    append64(smap, size);
    append32(smap, static_cast<std::uint32_t>(pages));
    append32(smap, max);
    append32(smap, 1);
    append32(smap, compressed ? 2 : 1);
    append32(smap, id);
    append32(smap, 0);  // not encrypted
    std::uint8_t field[64]{};
    // Names are cut to 63 bytes, so the 64-byte field always ends with a zero.
    std::memcpy(field, name.data(), std::min<std::size_t>(name.size(), 63));
    smap.insert(smap.end(), field, field + 64);
  };
  describe(0, 0, kSectionMapPageSize, true, 0, "");
  for (const SectionRecord* s : order) {
    describe(s->size, s->pages.size(), s->kind.max_page, s->kind.compressed, s->kind.id, s->kind.name);
    for (const PageRef& p : s->pages) {
      append32(smap, p.id);
      append32(smap, p.data_size);
      append64(smap, p.start);
    }
  }
  // The section map takes the next page id, with its padded size recorded in the page map.
  const auto section_map_id = static_cast<std::uint32_t>(page_map_.size() + 1);
  page_map_.push_back({section_map_id, system_page(kSectionMapType, smap, true)});

  // page map: every page with its size, itself last. Its own size cannot
  // depend on its compressed length, so it announces room for the longest
  // form; the header copy lies inside that room, as in AutoCAD's files.
  const auto page_map_id = static_cast<std::uint32_t>(page_map_.size() + 1);
  // One 8-byte entry for each page already listed, plus one for the page map itself.
  const std::size_t raw = (page_map_.size() + 1) * 8;
  // Room covers the page map's header and worst-case compressed body, the dummy header and the
  // header copy, rounded to 0x20, so it is fixed before compressing.
  const auto room = static_cast<std::uint32_t>(
      round_up(kSystemPageHeaderSize + Lz77Compressor::bound(raw) + kSystemPageHeaderSize + kEncryptedHeaderSize,
               kPageAlignment));
  page_map_.push_back({page_map_id, room});
  std::vector<std::uint8_t> pmap;
  for (const MapEntry& e : page_map_) {
    append32(pmap, e.id);
    append32(pmap, e.size);
  }
  const std::uint64_t page_map_at = out_.position();
  // Written unpadded, so the dummy header and the header copy follow directly after the compressed
  // page map.
  const std::uint32_t written = system_page(kPageMapType, pmap, false);

  // an empty system page header, then the copy of the encrypted header
  std::uint8_t dummy[kSystemPageHeaderSize]{};
  put32(dummy, kPageMapType);
  put32(dummy + 12, 2);
  out_.write(dummy);
  // Where h will land: after the page map and the dummy header.
  const std::uint64_t copy_at = page_map_at + written + kSystemPageHeaderSize;

  std::array<std::uint8_t, kEncryptedHeaderSize> h{};
  std::memcpy(h.data(), "AcFssFcAJMB", 12);
  put32(&h[0x0C], 0);
  put32(&h[0x10], kEncryptedHeaderSize);
  put32(&h[0x14], 4);
  put32(&h[0x24], 1);
  put32(&h[0x28], page_map_id);                           // last page id
  // Page offsets in this header count from the end of the 0x100-byte file header.
  put64(&h[0x2C], page_map_at + room - kFileHeaderSize);  // end of the last page
  put64(&h[0x34], copy_at);                               // header copy
  put32(&h[0x3C], 0);                                     // no gaps
  put32(&h[0x40], static_cast<std::uint32_t>(page_map_.size()));
  put32(&h[0x44], 0x20);
  put32(&h[0x48], 0x80);
  put32(&h[0x4C], 0x40);
  put32(&h[0x50], page_map_id);
  put64(&h[0x54], page_map_at - kFileHeaderSize);
  put32(&h[0x5C], section_map_id);
  put32(&h[0x60], page_map_id);  // page array size
  put32(&h[0x64], 0);            // gap array size
  // The CRC covers all 0x6C bytes with its own field still zero, and is taken before the XOR with
  // the magic bytes.
  put32(&h[0x68], crc32(0, h));
  for (std::size_t i = 0; i < kEncryptedHeaderSize; ++i) h[i] ^= kMagic[i];
  out_.write(h);

  std::array<std::uint8_t, kFileHeaderSize> f{};
  std::memcpy(f.data(), version_id(version_), 6);
  f[0x0B] = maintenance_byte(version_);
  f[0x0C] = 3;
  put32(&f[0x0D], preview_address_);
  f[0x11] = writer_release(version_);
  f[0x12] = app_maintenance_byte(version_);
  f[0x13] = static_cast<std::uint8_t>(kCodePage);
  f[0x14] = static_cast<std::uint8_t>(kCodePage >> 8);
  put32(&f[0x20], summary_address_);
  put32(&f[0x28], 0x80);
  put32(&f[0x2C], appinfo_address_);
  // The same encrypted bytes as the copy go at 0x80; the bytes after them are magic bytes at their
  // own offsets.
  std::memcpy(&f[kEncryptedHeaderAt], h.data(), kEncryptedHeaderSize);
  for (std::size_t i = kEncryptedHeaderAt + kEncryptedHeaderSize; i < kFileHeaderSize; ++i) f[i] = kMagic[i];
  // Patched last, once every address the header names is known.
  out_.patch(0, f);
}

}  // namespace dwg::detail
