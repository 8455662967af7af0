#include "r2007_container.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace dwg::detail {
namespace {

constexpr std::uint64_t kPagesStart = 0x480;
// The most data one (255,251) code word holds once padded to 8 bytes.
constexpr std::size_t kOneCodeWord = 248;
// The pseudo-random seed of every file we write: files come out the same for
// the same drawing.
constexpr std::uint64_t kRandomSeed = 0x1D2C3B4A59687706ull;

void put_u32(std::array<std::uint8_t, 0x80>& b, std::size_t at, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void append_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// AutoCAD lists the sections in its map in this order, the empty one last.
int map_rank(std::string_view name) {
  static constexpr std::string_view kOrder[] = {
      "AcDb:AppInfoHistory", "AcDb:AppInfo",  "AcDb:Preview", "AcDb:SummaryInfo", "AcDb:RevHistory", "AcDb:AcDbObjects",
      "AcDb:ObjFreeSpace",   "AcDb:Template", "AcDb:Handles", "AcDb:Classes",     "AcDb:AuxHeader",  "AcDb:Header"};
  const auto* it = std::find(std::begin(kOrder), std::end(kOrder), name);
  return static_cast<int>(it - std::begin(kOrder));
}

}  // namespace

void R2007SectionSink::write(std::span<const std::uint8_t> bytes) {
  R2007FileWriter& f = file_;
  const std::uint32_t max_page = f.sections_.back().kind.max_page;
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), max_page - f.page_.size());
    f.page_.insert(f.page_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes = bytes.subspan(n);
    written_ += n;
    if (f.page_.size() == max_page) f.flush_page();
  }
}

void R2007SectionSink::patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  R2007FileWriter& f = file_;
  const std::uint64_t page_start = written_ - f.page_.size();
  if (offset < page_start || offset + bytes.size() > written_) {
    if (f.error_.empty()) f.error_ = "Internal error: a section was patched after its page was written.";
    return;
  }
  std::copy(bytes.begin(), bytes.end(), f.page_.begin() + static_cast<std::ptrdiff_t>(offset - page_start));
}

std::string R2007SectionSink::error() const {
  return file_.error();
}

R2007FileWriter::R2007FileWriter(ByteSink& out, const std::array<std::uint8_t, 0x80>& metadata)
    : out_(out), metadata_(metadata), random_(kRandomSeed) {
  const std::vector<std::uint8_t> placeholder(kPagesStart, 0);
  out_.write(placeholder);
}

R2007SectionSink& R2007FileWriter::section(const R2007SectionKind& kind) {
  end_section();
  sections_.push_back({kind, 0, 0, {}});
  open_ = true;
  sink_.reset(new R2007SectionSink(*this));
  return *sink_;
}

void R2007FileWriter::section(const R2007SectionKind& kind, std::span<const std::uint8_t> bytes) {
  section(kind).write(bytes);
  end_section();
}

std::uint64_t R2007FileWriter::next_section_address() {
  end_section();
  return out_.position();
}

void R2007FileWriter::end_section() {
  if (!open_) return;
  if (!page_.empty()) flush_page();
  sections_.back().size = sink_->position();
  open_ = false;
}

std::uint64_t R2007FileWriter::add_page(std::span<const std::uint8_t> bytes) {
  const std::uint64_t id = pages_.size() + 1;
  pages_.emplace_back(id, bytes.size());
  out_.write(bytes);
  return id;
}

void R2007FileWriter::flush_page() {
  SectionRecord& s = sections_.back();
  if (s.pages.empty()) s.first_page_address = out_.position();
  std::uint64_t offset = sink_->position() - page_.size();
  auto add = [&](std::span<const std::uint8_t> data, const DataPage& page) {
    const std::uint64_t id = add_page(page.bytes);
    s.pages.push_back({offset, id, data.size(), page.stored_size, page.checksum, page.crc});
    offset += data.size();
  };
  // Sections AutoCAD stores are written stored, the others compressed.
  const DataPage page = encode_data_page(page_, s.kind.interleaved, s.kind.max_page, random_, s.kind.interleaved);
  if (!s.kind.interleaved || page.stored_size < page_.size() || page_.size() <= kOneCodeWord) {
    add(page_, page);
  } else {
    // Data that does not compress goes out in stored pages of one code word
    // each, where interleaving changes nothing: LibreDWG copies stored pages
    // as they lie in the file.
    for (std::size_t at = 0; at < page_.size(); at += kOneCodeWord) {
      const auto part = std::span<const std::uint8_t>(page_).subspan(at, std::min(kOneCodeWord, page_.size() - at));
      add(part, encode_data_page(part, true, s.kind.max_page, random_, false));
    }
  }
  page_.clear();
}

std::vector<std::uint8_t> R2007FileWriter::section_map() const {
  std::vector<const SectionRecord*> order;
  for (const SectionRecord& s : sections_) order.push_back(&s);
  std::stable_sort(order.begin(), order.end(), [](const SectionRecord* a, const SectionRecord* b) {
    return map_rank(a->kind.name) < map_rank(b->kind.name);
  });
  std::vector<std::uint8_t> out;
  auto describe = [&out](std::uint64_t size, std::uint64_t max_page, std::uint64_t hash, std::string_view name,
                         bool interleaved, std::size_t pages) {
    append_u64(out, size);
    append_u64(out, max_page);
    append_u64(out, 0);  // not encrypted
    append_u64(out, hash);
    append_u64(out, name.empty() ? 0 : 2 * (name.size() + 1));  // UTF-16 with its terminator
    append_u64(out, 0);
    append_u64(out, interleaved ? 4 : 1);
    append_u64(out, pages);
    if (!name.empty()) {
      for (char ch : name) out.insert(out.end(), {static_cast<std::uint8_t>(ch), 0});
      out.insert(out.end(), {0, 0});
    }
  };
  for (const SectionRecord* s : order) {
    describe(s->size, s->kind.max_page, s->kind.hash_code, s->kind.name, s->kind.interleaved, s->pages.size());
    for (const PageRecord& p : s->pages) {
      append_u64(out, p.offset);
      append_u64(out, s->kind.max_page);
      append_u64(out, p.id);
      append_u64(out, p.size);
      append_u64(out, p.stored_size);
      append_u64(out, p.checksum);
      append_u64(out, p.crc);
    }
  }
  describe(0, 0xF800, 0, "", true, 0);
  return out;
}

void R2007FileWriter::finish() {
  end_section();
  for (const SectionRecord& s : sections_) {
    if (s.pages.empty()) continue;
    const std::string_view name = s.kind.name;
    if (name == "AcDb:Preview") put_u32(metadata_, 0x0D, s.first_page_address);
    if (name == r2007_sections::kSummaryInfo.name) put_u32(metadata_, 0x20, s.first_page_address);
    if (name == r2007_sections::kAppInfo.name) put_u32(metadata_, 0x2C, s.first_page_address);
    if (name == r2007_sections::kAppInfoHistory.name) put_u32(metadata_, 0x30, s.first_page_address);
  }

  R2007FileHeader h;
  h.random_seed = random_.seed();
  h.crc_seed = 0;
  h.page_map_crc_seed = encode_seed(0, random_.next());
  h.section_map_crc_seed = encode_seed(0, random_.next());
  h.crc_seed_encoded = encode_seed(0, random_.next());

  const SystemPage smap = encode_system_page(section_map(), random_);
  h.section_map_id = add_page(smap.bytes);
  h.section_map_copy_id = add_page(smap.bytes);
  h.section_map_size = smap.data_size;
  h.section_map_repeat_count = smap.repeat_count;
  h.section_map_crc = smap.crc;
  h.section_count = sections_.size() + 1;

  // The page map lists itself and its copy: their ids and sizes are known
  // before its content, which only depends on the page count.
  const std::uint64_t page_count = pages_.size() + 2;
  const std::vector<std::uint8_t> sized(16 * page_count, 0);
  const std::uint64_t map_page_size = encode_system_page(sized, random_).bytes.size();
  std::vector<std::uint8_t> map;
  for (const auto& [id, size] : pages_) {
    append_u64(map, size);
    append_u64(map, id);
  }
  const std::uint64_t map_id = pages_.size() + 1;
  for (std::uint64_t id : {map_id, map_id + 1}) {
    append_u64(map, map_page_size);
    append_u64(map, id);
  }
  const SystemPage pmap = encode_system_page(map, random_);
  h.page_map_offset = out_.position() - kPagesStart;
  h.page_map_id = add_page(pmap.bytes);
  h.page_map_copy_offset = out_.position() - kPagesStart;
  h.page_map_copy_id = add_page(pmap.bytes);
  h.page_map_size = pmap.data_size;
  h.page_map_repeat_count = pmap.repeat_count;
  h.page_map_crc = pmap.crc;
  h.page_count = pages_.size();
  h.max_page_id = pages_.size();

  h.header_copy_offset = out_.position() - kPagesStart;
  h.file_size = out_.position() + kR2007HeaderPageSize;
  const auto header_page = encode_file_header_page(h, random_);
  out_.write(header_page);
  out_.patch(0, metadata_);
  out_.patch(0x80, header_page);
}

}  // namespace dwg::detail
